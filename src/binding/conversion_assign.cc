// Property to native storage: FromProperty and the assignment of each
// native type (see "binding/conversion.h" for the rules and messages).
#include "binding/conversion.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/base64.h"
#include "binding/field_routing.h"
#include "binding/number_text.h"
#include "logging/format.h"

namespace Kest {

namespace {

using Kind = BindingPropertyKind;
namespace Msg = ConversionMessage;

// 2^63 and 2^64: the first doubles that no longer fit int64 and uint64 (their
// maxima round up to these when taken as doubles).
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

void ReportInvalidType(BindingResult& result, const char* label, uint32_t code, Kind kind) {
  ReportFailure(result, FormatMessage(Msg::kNumberInvalidType, {label, TypeName(code), KindName(kind)}));
}

void ReportOutOfRange(BindingResult& result, const FormatArgument& value, const char* label, uint32_t code) {
  ReportFailure(result, FormatMessage(Msg::kOutOfRange, {value, label, TypeName(code)}));
}

template <class T>
void AssignSigned(BindingResult& result, T* destination, const BindingProperty& input, const char* label,
                  uint32_t code) {
  constexpr int64_t kMin = std::numeric_limits<T>::min();
  constexpr int64_t kMax = std::numeric_limits<T>::max();
  switch (input.Kind()) {
    case Kind::Signed: {
      const int64_t value = input.AsSigned();
      if (value < kMin || value > kMax) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::Unsigned: {
      const uint64_t value = input.AsUnsigned();
      if (value > static_cast<uint64_t>(kMax)) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::Float: {
      const double value = input.AsFloat();
      if (std::isnan(value)) {
        *destination = 0;  // the range test lets NaN through; it has no integer value
        return;
      }
      if (value < static_cast<double>(kMin) || value > static_cast<double>(kMax) || value >= kTwoTo63) {
        return ReportOutOfRange(result, value, label, code);
      }
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::String: {
      int64_t value = 0;
      if (ParseSignedText(result, input.AsString(), label, TypeName(code), kMin, kMax, &value)) {
        *destination = static_cast<T>(value);
      }
      return;
    }
    case Kind::Enum: {
      const int32_t value = input.AsEnum().value;
      if (value < kMin || value > kMax) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    default:
      return ReportInvalidType(result, label, code, input.Kind());
  }
}

template <class T>
void AssignUnsigned(BindingResult& result, T* destination, const BindingProperty& input, const char* label,
                    uint32_t code) {
  constexpr uint64_t kMax = std::numeric_limits<T>::max();
  switch (input.Kind()) {
    case Kind::Signed: {
      const int64_t value = input.AsSigned();
      if (value < 0 || static_cast<uint64_t>(value) > kMax) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::Unsigned: {
      const uint64_t value = input.AsUnsigned();
      if (value > kMax) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::Float: {
      const double value = input.AsFloat();
      if (std::isnan(value)) {
        *destination = 0;
        return;
      }
      if (value < 0 || value > static_cast<double>(kMax) || value >= kTwoTo64) {
        return ReportOutOfRange(result, value, label, code);
      }
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::String: {
      uint64_t value = 0;
      if (ParseUnsignedText(result, input.AsString(), label, TypeName(code), kMax, &value)) {
        *destination = static_cast<T>(value);
      }
      return;
    }
    case Kind::Enum: {
      const int32_t value = input.AsEnum().value;
      if (value < 0 || static_cast<uint64_t>(value) > kMax) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    default:
      return ReportInvalidType(result, label, code, input.Kind());
  }
}

template <class T>
void AssignFloating(BindingResult& result, T* destination, const BindingProperty& input, const char* label,
                    uint32_t code) {
  const double kMax = static_cast<double>(std::numeric_limits<T>::max());
  switch (input.Kind()) {
    case Kind::Signed:
      *destination = static_cast<T>(static_cast<double>(input.AsSigned()));
      return;
    case Kind::Unsigned:
      *destination = static_cast<T>(static_cast<double>(input.AsUnsigned()));
      return;
    case Kind::Enum:
      *destination = static_cast<T>(input.AsEnum().value);
      return;
    case Kind::Float: {
      const double value = input.AsFloat();
      if (value < -kMax || value > kMax) return ReportOutOfRange(result, value, label, code);
      *destination = static_cast<T>(value);
      return;
    }
    case Kind::String: {
      double value = 0;
      if (ParseDoubleText(result, input.AsString(), label, TypeName(code), kMax, &value)) {
        *destination = static_cast<T>(value);
      }
      return;
    }
    default:
      return ReportInvalidType(result, label, code, input.Kind());
  }
}

void AssignBool(BindingResult& result, bool* destination, const BindingProperty& input, const char* label) {
  switch (input.Kind()) {
    case Kind::Bool:
      *destination = input.AsBool();
      return;
    case Kind::String: {
      const std::string_view text = input.AsString();
      if (text == "1" || text == "true") {
        *destination = true;
      } else if (text == "0" || text == "false") {
        *destination = false;
      } else {
        ReportFailure(result, FormatMessage(Msg::kBoolIncorrectFormat, {std::string(text), label}));
      }
      return;
    }
    default:
      ReportFailure(result, FormatMessage(Msg::kBoolInvalidType, {label, KindName(input.Kind())}));
  }
}

void AssignString(BindingResult& result, std::string* destination, const BindingProperty& input, const char* label,
                  const BindingRegistry* registry) {
  switch (input.Kind()) {
    case Kind::String:
      destination->assign(input.AsString());
      return;
    case Kind::Enum: {
      const BindingEnumValue value = input.AsEnum();
      const std::string* name =
          registry != nullptr && value.type != nullptr ? registry->EnumeratorName(value.type->typeId, value.value)
                                                       : nullptr;
      if (name == nullptr) {
        ReportFailure(result, FormatMessage(Msg::kEnumWithoutName, {value.value, label}));
        return;
      }
      *destination = *name;
      return;
    }
    default:
      ReportFailure(result, FormatMessage(Msg::kNotAString, {label}));
  }
}

void AssignBlob(BindingResult& result, std::vector<uint8_t>* destination, const BindingProperty& input,
                const char* label) {
  std::vector<uint8_t> produced;
  switch (input.Kind()) {
    case Kind::Blob: {
      const std::vector<uint8_t>* bytes = input.AsBlob();
      if (bytes != nullptr) produced = *bytes;
      break;
    }
    case Kind::String: {
      const std::string_view text = input.AsString();
      if (!IsBase64Text(text)) {
        ReportFailure(result, FormatMessage(Msg::kInvalidBase64, {label}));
      } else {
        produced = Base64Decode(text);
      }
      break;
    }
    default:
      ReportFailure(result, FormatMessage(Msg::kNotABlob, {label}));
  }
  // A failed conversion leaves the destination empty, never half-old.
  *destination = std::move(produced);
}

void StoreEnum(void* destination, int32_t size, int32_t value) {
  switch (size) {
    case 1: *static_cast<int8_t*>(destination) = static_cast<int8_t>(value); break;
    case 2: *static_cast<int16_t*>(destination) = static_cast<int16_t>(value); break;
    case 4: *static_cast<int32_t*>(destination) = value; break;
    case 8: *static_cast<int64_t*>(destination) = value; break;
    default: break;
  }
}


void AssignEnum(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                const BindingTypeDescriptor* descriptor) {
  if (descriptor == nullptr) {
    ReportFailure(result, FormatMessage(Msg::kUnregisteredStruct, {label}));
    return;
  }
  const auto invalid = [&](const FormatArgument& shown) {
    ReportFailure(result, FormatMessage(Msg::kEnumInvalidValue, {shown, descriptor->name, label}));
  };
  int32_t value = 0;
  switch (input.Kind()) {
    case Kind::Signed:
    case Kind::Unsigned: {
      const uint64_t raw = input.Kind() == Kind::Signed ? static_cast<uint64_t>(input.AsSigned()) : input.AsUnsigned();
      value = static_cast<int32_t>(static_cast<uint32_t>(raw));
      if (!BindingRegistry::IsEnumerator(descriptor, value)) {
        if (input.Kind() == Kind::Signed) return invalid(input.AsSigned());
        return invalid(input.AsUnsigned());
      }
      break;
    }
    case Kind::String: {
      const std::string_view text = input.AsString();
      const auto named = descriptor->enumerators.find(std::string(text));
      if (named != descriptor->enumerators.end()) {
        value = named->second.value;
        break;
      }
      int64_t number = 0;
      if (ScanSignedText(text, &number) != NumberTextStatus::kOk ||
          !BindingRegistry::IsEnumerator(descriptor, static_cast<int32_t>(static_cast<uint32_t>(number)))) {
        return invalid(std::string(text));
      }
      value = static_cast<int32_t>(static_cast<uint32_t>(number));
      break;
    }
    case Kind::Enum:
      value = input.AsEnum().value;
      if (!BindingRegistry::IsEnumerator(descriptor, value)) return invalid(value);
      break;
    default:
      ReportFailure(result, FormatMessage(Msg::kEnumInvalidType, {label, KindName(input.Kind())}));
      return;
  }
  StoreEnum(destination, descriptor->size, value);
}


template <class T>
void AssignVectorOf(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                    const BindingTypeRef& element, const BindingRegistry* registry) {
  auto& target = *static_cast<std::vector<T>*>(destination);
  const auto elements = input.Elements();
  target.clear();
  target.resize(elements.size());
  for (size_t i = 0; i < elements.size() && result.ok; ++i) {
    if (elements[i].IsEmpty()) continue;
    FromProperty(result, &target[i], elements[i], label, element, registry);
  }
}

void AssignVectorOfBool(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                        const BindingTypeRef& element, const BindingRegistry* registry) {
  auto& target = *static_cast<std::vector<bool>*>(destination);
  const auto elements = input.Elements();
  target.resize(elements.size());  // keeps the bits of positions that remain
  for (size_t i = 0; i < elements.size() && result.ok; ++i) {
    if (elements[i].IsEmpty()) continue;
    bool bit = target[i];
    FromProperty(result, &bit, elements[i], label, element, registry);
    target[i] = bit;
  }
}

template <class T>
void AssignMapOf(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                 const BindingTypeRef& element, const BindingRegistry* registry) {
  auto& target = *static_cast<std::unordered_map<std::string, T>*>(destination);
  std::unordered_map<std::string, T>().swap(target);
  target.reserve(input.Size());
  for (const auto& member : input.Members()) {
    if (!result.ok) break;
    if (member.value.IsEmpty()) continue;
    T& slot = target[std::string(member.name)];
    FromProperty(result, &slot, member.value, label, element, registry);
  }
}

using ContainerAssign = void (*)(BindingResult&, void*, const BindingProperty&, const char*, const BindingTypeRef&,
                                 const BindingRegistry*);

ContainerAssign VectorAssigner(uint32_t elementCode) {
  switch (elementCode) {
    case kTypeBool: return &AssignVectorOfBool;
    case kTypeInt8: return &AssignVectorOf<int8_t>;
    case kTypeUint8: return &AssignVectorOf<uint8_t>;
    case kTypeInt16: return &AssignVectorOf<int16_t>;
    case kTypeUint16: return &AssignVectorOf<uint16_t>;
    case kTypeInt32: return &AssignVectorOf<int32_t>;
    case kTypeUint32: return &AssignVectorOf<uint32_t>;
    case kTypeInt64: return &AssignVectorOf<int64_t>;
    case kTypeUint64: return &AssignVectorOf<uint64_t>;
    case kTypeFloat: return &AssignVectorOf<float>;
    case kTypeDouble: return &AssignVectorOf<double>;
    case kTypeString: return &AssignVectorOf<std::string>;
    case kTypeObject: return &AssignVectorOf<BindingProperty>;
    case kTypeBlob: return &AssignVectorOf<std::vector<uint8_t>>;
    default: return nullptr;
  }
}

ContainerAssign MapAssigner(uint32_t elementCode) {
  switch (elementCode) {
    case kTypeBool: return &AssignMapOf<bool>;
    case kTypeInt8: return &AssignMapOf<int8_t>;
    case kTypeUint8: return &AssignMapOf<uint8_t>;
    case kTypeInt16: return &AssignMapOf<int16_t>;
    case kTypeUint16: return &AssignMapOf<uint16_t>;
    case kTypeInt32: return &AssignMapOf<int32_t>;
    case kTypeUint32: return &AssignMapOf<uint32_t>;
    case kTypeInt64: return &AssignMapOf<int64_t>;
    case kTypeUint64: return &AssignMapOf<uint64_t>;
    case kTypeFloat: return &AssignMapOf<float>;
    case kTypeDouble: return &AssignMapOf<double>;
    case kTypeString: return &AssignMapOf<std::string>;
    case kTypeObject: return &AssignMapOf<BindingProperty>;
    case kTypeBlob: return &AssignMapOf<std::vector<uint8_t>>;
    default: return nullptr;
  }
}

// Fields of callback type, fields marked optional and containers of
// composites go through their own converter; everything else follows the

void AssignStruct(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                  const BindingTypeDescriptor* descriptor, const BindingRegistry* registry) {
  if (descriptor == nullptr) {
    ReportFailure(result, FormatMessage(Msg::kUnregisteredStruct, {label}));
    return;
  }
  if (input.Kind() != Kind::Structure) {
    ReportFailure(result, FormatMessage(Msg::kStructNotAStructure, {label, descriptor->name}));
    return;
  }
  char* base = static_cast<char*>(destination);
  for (const BindingFieldDescriptor& field : descriptor->fields) {
    if (!result.ok) break;
    const BindingProperty& member = input.Member(field.name);
    if (member.IsEmpty()) {
      if ((field.flags & kFieldRequired) != 0) {
        ReportFailure(result, FormatMessage(Msg::kMissingField, {label, descriptor->name, field.name}));
      }
      continue;
    }
    void* target = base + field.offset;
    const BindingRegistry* fieldRegistry = registry != nullptr ? registry : field.registry;
    if (UsesOwnConverter(field) && fieldRegistry != nullptr) {
      field.converter->Assign(result, target, member, field.name.c_str(), field, *fieldRegistry);
    } else {
      FromProperty(result, target, member, field.name.c_str(), field.type, registry);
    }
  }
}

}  // namespace

void ReportFailure(BindingResult& result, const std::string& message) {
  if (result.ok) result.SetError(message);
}

void FromProperty(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
                  const BindingTypeRef& type, const BindingRegistry* registry) {
  if (!result.ok) return;
  if (label == nullptr) label = "";
  if (type.code == kTypeObject) {
    auto& target = *static_cast<BindingProperty*>(destination);
    if (&target == &input) return;
    target.Clear();
    target.CopyFrom(input);
    return;
  }
  if (type.code == kTypeBlob && input.IsEmpty()) {
    static_cast<std::vector<uint8_t>*>(destination)->clear();
  }
  if (input.IsEmpty()) {
    if (type.code == kTypeVector && type.elementCode != kTypeBool) {
      ReportFailure(result, FormatMessage(Msg::kNotACollection, {label}));
    } else {
      ReportFailure(result, FormatMessage(Msg::kRequired, {label}));
    }
    return;
  }
  switch (type.code) {
    case kTypeBool: return AssignBool(result, static_cast<bool*>(destination), input, label);
    case kTypeInt8: return AssignSigned(result, static_cast<int8_t*>(destination), input, label, type.code);
    case kTypeUint8: return AssignUnsigned(result, static_cast<uint8_t*>(destination), input, label, type.code);
    case kTypeInt16: return AssignSigned(result, static_cast<int16_t*>(destination), input, label, type.code);
    case kTypeUint16: return AssignUnsigned(result, static_cast<uint16_t*>(destination), input, label, type.code);
    case kTypeInt32: return AssignSigned(result, static_cast<int32_t*>(destination), input, label, type.code);
    case kTypeUint32: return AssignUnsigned(result, static_cast<uint32_t*>(destination), input, label, type.code);
    case kTypeInt64: return AssignSigned(result, static_cast<int64_t*>(destination), input, label, type.code);
    case kTypeUint64: return AssignUnsigned(result, static_cast<uint64_t*>(destination), input, label, type.code);
    case kTypeFloat: return AssignFloating(result, static_cast<float*>(destination), input, label, type.code);
    case kTypeDouble: return AssignFloating(result, static_cast<double*>(destination), input, label, type.code);
    case kTypeString:
      return AssignString(result, static_cast<std::string*>(destination), input, label, registry);
    case kTypeBlob: return AssignBlob(result, static_cast<std::vector<uint8_t>*>(destination), input, label);
    case kTypeEnum: return AssignEnum(result, destination, input, label, type.descriptor);
    case kTypeStruct: return AssignStruct(result, destination, input, label, type.descriptor, registry);
    case kTypeVector: {
      if (input.Kind() != Kind::Collection) {
        ReportFailure(result, FormatMessage(Msg::kNotACollection, {label}));
        return;
      }
      const ContainerAssign assign = VectorAssigner(type.elementCode);
      if (assign == nullptr) return ReportInvalidType(result, label, type.code, input.Kind());
      return assign(result, destination, input, label, BindingTypeRef{type.elementCode, kTypeNone, type.descriptor},
                    registry);
    }
    case kTypeMap: {
      if (input.Kind() != Kind::Structure) {
        ReportFailure(result, FormatMessage(Msg::kMapNotAStructure, {label}));
        return;
      }
      const ContainerAssign assign = MapAssigner(type.elementCode);
      if (assign == nullptr) return ReportInvalidType(result, label, type.code, input.Kind());
      return assign(result, destination, input, label, BindingTypeRef{type.elementCode, kTypeNone, type.descriptor},
                    registry);
    }
    default:
      return ReportInvalidType(result, label, type.code, input.Kind());
  }
}

}  // namespace Kest
