// Native storage to property: ToProperty, ProduceInto and the production of
// each native type (see "binding/conversion.h").
#include "binding/conversion.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "binding/field_routing.h"

namespace Kest {

namespace {

using Kind = BindingPropertyKind;
namespace Msg = ConversionMessage;

int32_t LoadEnum(const void* source, int32_t size) {
  switch (size) {
    case 1: return *static_cast<const int8_t*>(source);
    case 2: return *static_cast<const int16_t*>(source);
    case 4: return *static_cast<const int32_t*>(source);
    case 8: return static_cast<int32_t>(static_cast<uint32_t>(*static_cast<const uint64_t*>(source)));
    default: return 0;
  }
}

template <class T>
void ProduceVectorOf(BindingResult& result, BindingProperty& destination, const void* source,
                     const BindingTypeRef& element, const BindingRegistry* registry) {
  const auto& items = *static_cast<const std::vector<T>*>(source);
  destination.Clear();
  destination.MakeCollection();
  destination.Reserve(items.size());
  for (const T& item : items) {
    if (!result.ok) return;
    ProduceInto(result, destination.Append(), &item, element, registry);
  }
}

void ProduceVectorOfBool(BindingResult&, BindingProperty& destination, const void* source, const BindingTypeRef&,
                         const BindingRegistry*) {
  const auto& items = *static_cast<const std::vector<bool>*>(source);
  destination.Clear();
  destination.MakeCollection();
  destination.Reserve(items.size());
  for (bool item : items) destination.Append().SetBool(item);
}

template <class T>
void ProduceMapOf(BindingResult& result, BindingProperty& destination, const void* source,
                  const BindingTypeRef& element, const BindingRegistry* registry) {
  const auto& entries = *static_cast<const std::unordered_map<std::string, T>*>(source);
  destination.Clear();
  destination.MakeStructure();
  for (const auto& entry : entries) {
    if (!result.ok) return;
    ProduceInto(result, destination.MemberRef(entry.first), &entry.second, element, registry);
  }
}

using ContainerProduce = void (*)(BindingResult&, BindingProperty&, const void*, const BindingTypeRef&,
                                  const BindingRegistry*);

ContainerProduce VectorProducer(uint32_t elementCode) {
  switch (elementCode) {
    case kTypeBool: return &ProduceVectorOfBool;
    case kTypeInt8: return &ProduceVectorOf<int8_t>;
    case kTypeUint8: return &ProduceVectorOf<uint8_t>;
    case kTypeInt16: return &ProduceVectorOf<int16_t>;
    case kTypeUint16: return &ProduceVectorOf<uint16_t>;
    case kTypeInt32: return &ProduceVectorOf<int32_t>;
    case kTypeUint32: return &ProduceVectorOf<uint32_t>;
    case kTypeInt64: return &ProduceVectorOf<int64_t>;
    case kTypeUint64: return &ProduceVectorOf<uint64_t>;
    case kTypeFloat: return &ProduceVectorOf<float>;
    case kTypeDouble: return &ProduceVectorOf<double>;
    case kTypeString: return &ProduceVectorOf<std::string>;
    case kTypeObject: return &ProduceVectorOf<BindingProperty>;
    case kTypeBlob: return &ProduceVectorOf<std::vector<uint8_t>>;
    default: return nullptr;
  }
}

ContainerProduce MapProducer(uint32_t elementCode) {
  switch (elementCode) {
    case kTypeBool: return &ProduceMapOf<bool>;
    case kTypeInt8: return &ProduceMapOf<int8_t>;
    case kTypeUint8: return &ProduceMapOf<uint8_t>;
    case kTypeInt16: return &ProduceMapOf<int16_t>;
    case kTypeUint16: return &ProduceMapOf<uint16_t>;
    case kTypeInt32: return &ProduceMapOf<int32_t>;
    case kTypeUint32: return &ProduceMapOf<uint32_t>;
    case kTypeInt64: return &ProduceMapOf<int64_t>;
    case kTypeUint64: return &ProduceMapOf<uint64_t>;
    case kTypeFloat: return &ProduceMapOf<float>;
    case kTypeDouble: return &ProduceMapOf<double>;
    case kTypeString: return &ProduceMapOf<std::string>;
    case kTypeObject: return &ProduceMapOf<BindingProperty>;
    case kTypeBlob: return &ProduceMapOf<std::vector<uint8_t>>;
    default: return nullptr;
  }
}

void ProduceStruct(BindingResult& result, BindingProperty& destination, const void* source,
                   const BindingTypeDescriptor* descriptor, const BindingRegistry* registry) {
  if (descriptor == nullptr) {
    ReportFailure(result, Msg::kUnregisteredNative);
    return;
  }
  destination.Clear();
  destination.MakeStructure();
  const char* base = static_cast<const char*>(source);
  for (const BindingFieldDescriptor& field : descriptor->fields) {
    if (!result.ok) return;
    const void* fieldSource = base + field.offset;
    BindingProperty& member = destination.MemberRef(field.name);
    const BindingRegistry* fieldRegistry = registry != nullptr ? registry : field.registry;
    if (UsesOwnConverter(field) && fieldRegistry != nullptr) {
      BindingResult produced;
      field.converter->Produce(produced, fieldSource, field, *fieldRegistry);
      if (!produced.ok) {
        ReportFailure(result, std::string(produced.ErrorText()));
        return;
      }
      member.TakeFrom(produced.property);
    } else {
      ProduceInto(result, member, fieldSource, field.type, registry);
      if (!result.ok) return;
    }
    if ((field.flags & kFieldOmitWhenEmpty) != 0 && IsOmittableValue(member)) destination.EraseMember(field.name);
  }
}

}  // namespace

void ProduceInto(BindingResult& result, BindingProperty& destination, const void* source, const BindingTypeRef& type,
                 const BindingRegistry* registry) {
  switch (type.code) {
    case kTypeBool: return destination.SetBool(*static_cast<const bool*>(source));
    case kTypeInt8: return destination.SetSigned(*static_cast<const int8_t*>(source));
    case kTypeUint8: return destination.SetUnsigned(*static_cast<const uint8_t*>(source));
    case kTypeInt16: return destination.SetSigned(*static_cast<const int16_t*>(source));
    case kTypeUint16: return destination.SetUnsigned(*static_cast<const uint16_t*>(source));
    case kTypeInt32: return destination.SetSigned(*static_cast<const int32_t*>(source));
    case kTypeUint32: return destination.SetUnsigned(*static_cast<const uint32_t*>(source));
    case kTypeInt64: return destination.SetSigned(*static_cast<const int64_t*>(source));
    case kTypeUint64: return destination.SetUnsigned(*static_cast<const uint64_t*>(source));
    case kTypeFloat: return destination.SetFloat(*static_cast<const float*>(source));
    case kTypeDouble: return destination.SetFloat(*static_cast<const double*>(source));
    case kTypeString: return destination.SetString(*static_cast<const std::string*>(source));
    case kTypeObject: {
      const auto& value = *static_cast<const BindingProperty*>(source);
      if (&value == &destination) return;
      destination.Clear();
      destination.CopyFrom(value);
      return;
    }
    case kTypeBlob: {
      const auto& bytes = *static_cast<const std::vector<uint8_t>*>(source);
      return destination.SetBlob(bytes.data(), bytes.size());
    }
    case kTypeEnum: {
      const BindingTypeDescriptor* descriptor = type.descriptor;
      const int32_t value = descriptor != nullptr ? LoadEnum(source, descriptor->size) : 0;
      return destination.SetEnum(value, descriptor != nullptr ? descriptor->staticType : nullptr);
    }
    case kTypeStruct: return ProduceStruct(result, destination, source, type.descriptor, registry);
    case kTypeVector: {
      const ContainerProduce produce = VectorProducer(type.elementCode);
      if (produce == nullptr) return destination.Clear();
      return produce(result, destination, source, BindingTypeRef{type.elementCode, kTypeNone, type.descriptor},
                     registry);
    }
    case kTypeMap: {
      const ContainerProduce produce = MapProducer(type.elementCode);
      if (produce == nullptr) return destination.Clear();
      return produce(result, destination, source, BindingTypeRef{type.elementCode, kTypeNone, type.descriptor},
                     registry);
    }
    default:
      return destination.Clear();
  }
}

void ToProperty(BindingResult& result, const void* source, const BindingTypeRef& type,
                const BindingRegistry* registry) {
  // Produced aside, so that a failure deep inside never clears a tree that
  // the walk still holds references into.
  BindingResult status;
  BindingProperty produced;
  ProduceInto(status, produced, source, type, registry);
  result.ok = true;
  if (!status.ok) {
    result.SetError(status.ErrorText());
    return;
  }
  result.property.TakeFrom(produced);
}

bool IsOmittableValue(const BindingProperty& value) {
  switch (value.Kind()) {
    case Kind::Empty: return true;
    case Kind::Bool: return !value.AsBool();
    case Kind::Signed: return value.AsSigned() == 0;
    case Kind::Unsigned: return value.AsUnsigned() == 0;
    case Kind::Float: return value.AsFloat() == 0.0;
    case Kind::Enum: return value.AsEnum().value == 0;
    default: return value.Size() == 0;
  }
}

}  // namespace Kest
