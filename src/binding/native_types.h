// Binding C++ types to type codes, and typed conversions and registration.
//
// NativeType<T> maps a native type to its BindingTypeRef:
//   bool, int8_t..uint64_t, float, double      codes 1 to 11
//   std::string 12, BindingProperty 13 ("object"), std::vector<uint8_t> 14
//   std::vector<T> 15, enums 16, registered structs 17 (any other class),
//   std::unordered_map<std::string, T> 19.
// Struct and enum descriptors are looked up in the registry by the type's
// StaticType TypeId, so a struct or enum must be registered before it is
// converted or used as a field, parameter or result type.
//
// Typical use:
//   RegisterEnum<Color>(registry, "Color").Value("Red", 1, "A red").Description("...");
//   RegisterStruct<Point>(registry, "Point")
//       .Field("x", &Point::x, "Horizontal").Field("color", &Point::color);
//   BindingResult result;
//   Point point{};
//   if (!ConvertFromProperty(result, point, input, "point", registry)) ... result.ErrorText() ...
//   ConvertToProperty(result, point, registry);   // result.property is the structure
//
// All conversions follow "binding/conversion.h"; the templates here add
// vectors and maps of enums, structs and nested containers, whose elements the
// type-erased code cannot address. Registration takes the registry's lock;
// conversions only read the registry.
#ifndef QOR_BINDING_NATIVE_TYPES_H
#define QOR_BINDING_NATIVE_TYPES_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/binding_property.h"
#include "binding/binding_result.h"
#include "binding/conversion.h"
#include "binding/static_type.h"
#include "binding/type_registry.h"
#include "logging/format.h"

namespace Kest {

// True for element codes whose vectors and maps conversion.h handles itself.
constexpr bool IsDirectElementCode(uint32_t code) { return code >= kTypeBool && code <= kTypeBlob; }

// Registered struct: every class type without a more specific mapping.
template <class T, class Enable = void>
struct NativeType {
  static_assert(std::is_class<T>::value, "no type code for this native type");
  static constexpr uint32_t kCode = kTypeStruct;
  static constexpr uint32_t kElementCode = kTypeNone;
  static constexpr bool kDirect = true;
  static const BindingTypeDescriptor* Descriptor(const BindingRegistry* registry) {
    return registry != nullptr ? registry->FindType(StaticTypeOf<T>()->typeId) : nullptr;
  }
  static BindingTypeRef Ref(const BindingRegistry* registry) {
    return BindingTypeRef{kCode, kElementCode, Descriptor(registry)};
  }
};

template <uint32_t Code>
struct PrimitiveNativeType {
  static constexpr uint32_t kCode = Code;
  static constexpr uint32_t kElementCode = kTypeNone;
  static constexpr bool kDirect = true;
  static const BindingTypeDescriptor* Descriptor(const BindingRegistry*) { return nullptr; }
  static BindingTypeRef Ref(const BindingRegistry*) { return BindingTypeRef{Code, kTypeNone, nullptr}; }
};

template <> struct NativeType<bool> : PrimitiveNativeType<kTypeBool> {};
template <> struct NativeType<int8_t> : PrimitiveNativeType<kTypeInt8> {};
template <> struct NativeType<uint8_t> : PrimitiveNativeType<kTypeUint8> {};
template <> struct NativeType<int16_t> : PrimitiveNativeType<kTypeInt16> {};
template <> struct NativeType<uint16_t> : PrimitiveNativeType<kTypeUint16> {};
template <> struct NativeType<int32_t> : PrimitiveNativeType<kTypeInt32> {};
template <> struct NativeType<uint32_t> : PrimitiveNativeType<kTypeUint32> {};
template <> struct NativeType<int64_t> : PrimitiveNativeType<kTypeInt64> {};
template <> struct NativeType<uint64_t> : PrimitiveNativeType<kTypeUint64> {};
template <> struct NativeType<float> : PrimitiveNativeType<kTypeFloat> {};
template <> struct NativeType<double> : PrimitiveNativeType<kTypeDouble> {};
template <> struct NativeType<std::string> : PrimitiveNativeType<kTypeString> {};
template <> struct NativeType<BindingProperty> : PrimitiveNativeType<kTypeObject> {};
template <> struct NativeType<std::vector<uint8_t>> : PrimitiveNativeType<kTypeBlob> {};

template <class E>
struct NativeType<E, std::enable_if_t<std::is_enum<E>::value>> {
  static_assert(sizeof(E) == 1 || sizeof(E) == 2 || sizeof(E) == 4 || sizeof(E) == 8, "enum storage size");
  static constexpr uint32_t kCode = kTypeEnum;
  static constexpr uint32_t kElementCode = kTypeNone;
  static constexpr bool kDirect = true;
  static const BindingTypeDescriptor* Descriptor(const BindingRegistry* registry) {
    return registry != nullptr ? registry->FindType(StaticTypeOf<E>()->typeId) : nullptr;
  }
  static BindingTypeRef Ref(const BindingRegistry* registry) {
    return BindingTypeRef{kCode, kElementCode, Descriptor(registry)};
  }
};

// Shared by vectors and maps: the element's code, and its descriptor when the
// element is a struct or an enum.
template <uint32_t Code, class Element>
struct ContainerNativeType {
  static constexpr uint32_t kCode = Code;
  static constexpr uint32_t kElementCode = NativeType<Element>::kCode;
  static constexpr bool kDirect = IsDirectElementCode(kElementCode);
  static const BindingTypeDescriptor* Descriptor(const BindingRegistry* registry) {
    if (kElementCode == kTypeEnum || kElementCode == kTypeStruct) return NativeType<Element>::Descriptor(registry);
    return nullptr;
  }
  static BindingTypeRef Ref(const BindingRegistry* registry) {
    return BindingTypeRef{kCode, kElementCode, Descriptor(registry)};
  }
};

template <class T>
struct NativeType<std::vector<T>> : ContainerNativeType<kTypeVector, T> {};

template <class T>
struct NativeType<std::unordered_map<std::string, T>> : ContainerNativeType<kTypeMap, T> {};

// ---- typed conversions ----

template <class T>
struct NativeConversion;

// Assigns input to `destination` (rules of conversion.h, first failure kept).
template <class T>
void AssignNative(BindingResult& result, T& destination, const BindingProperty& input, const char* label,
                  const BindingRegistry* registry) {
  NativeConversion<T>::Assign(result, destination, input, label, registry);
}

// Produces `source` into `destination`. `destination` must not lie inside
// result.property: a failure replaces that tree with the error.
template <class T>
void ProduceNative(BindingResult& result, BindingProperty& destination, const T& source,
                   const BindingRegistry* registry) {
  NativeConversion<T>::Produce(result, destination, source, registry);
}

template <class T>
struct NativeConversion {
  static void Assign(BindingResult& result, T& destination, const BindingProperty& input, const char* label,
                     const BindingRegistry* registry) {
    FromProperty(result, &destination, input, label, NativeType<T>::Ref(registry), registry);
  }
  static void Produce(BindingResult& result, BindingProperty& destination, const T& source,
                      const BindingRegistry* registry) {
    ProduceInto(result, destination, &source, NativeType<T>::Ref(registry), registry);
  }
};

template <class T>
struct NativeConversion<std::vector<T>> {
  using Vector = std::vector<T>;
  static void Assign(BindingResult& result, Vector& destination, const BindingProperty& input, const char* label,
                     const BindingRegistry* registry) {
    if constexpr (NativeType<Vector>::kDirect) {
      FromProperty(result, &destination, input, label, NativeType<Vector>::Ref(registry), registry);
    } else {
      if (!result.ok) return;
      if (input.Kind() != BindingPropertyKind::Collection) {
        ReportFailure(result, FormatMessage(ConversionMessage::kNotACollection, {label}));
        return;
      }
      const auto elements = input.Elements();
      destination.clear();
      destination.resize(elements.size());
      for (size_t i = 0; i < elements.size() && result.ok; ++i) {
        if (elements[i].IsEmpty()) continue;
        AssignNative<T>(result, destination[i], elements[i], label, registry);
      }
    }
  }
  static void Produce(BindingResult& result, BindingProperty& destination, const Vector& source,
                      const BindingRegistry* registry) {
    if constexpr (NativeType<Vector>::kDirect) {
      ProduceInto(result, destination, &source, NativeType<Vector>::Ref(registry), registry);
    } else {
      destination.Clear();
      destination.MakeCollection();
      destination.Reserve(source.size());
      for (const T& item : source) {
        if (!result.ok) return;
        ProduceNative<T>(result, destination.Append(), item, registry);
      }
    }
  }
};

template <class T>
struct NativeConversion<std::unordered_map<std::string, T>> {
  using Map = std::unordered_map<std::string, T>;
  static void Assign(BindingResult& result, Map& destination, const BindingProperty& input, const char* label,
                     const BindingRegistry* registry) {
    if constexpr (NativeType<Map>::kDirect) {
      FromProperty(result, &destination, input, label, NativeType<Map>::Ref(registry), registry);
    } else {
      if (!result.ok) return;
      if (input.IsEmpty()) {
        ReportFailure(result, FormatMessage(ConversionMessage::kRequired, {label}));
        return;
      }
      if (input.Kind() != BindingPropertyKind::Structure) {
        ReportFailure(result, FormatMessage(ConversionMessage::kMapNotAStructure, {label}));
        return;
      }
      Map().swap(destination);
      destination.reserve(input.Size());
      for (const auto& member : input.Members()) {
        if (!result.ok) break;
        if (member.value.IsEmpty()) continue;
        AssignNative<T>(result, destination[std::string(member.name)], member.value, label, registry);
      }
    }
  }
  static void Produce(BindingResult& result, BindingProperty& destination, const Map& source,
                      const BindingRegistry* registry) {
    if constexpr (NativeType<Map>::kDirect) {
      ProduceInto(result, destination, &source, NativeType<Map>::Ref(registry), registry);
    } else {
      destination.Clear();
      destination.MakeStructure();
      for (const auto& entry : source) {
        if (!result.ok) return;
        ProduceNative<T>(result, destination.MemberRef(entry.first), entry.second, registry);
      }
    }
  }
};

// Top-level typed conversion from a BindingProperty; returns result.ok.
template <class T>
bool ConvertFromProperty(BindingResult& result, T& destination, const BindingProperty& input, const char* label,
                         const BindingRegistry& registry) {
  AssignNative<T>(result, destination, input, label != nullptr ? label : "", &registry);
  return result.ok;
}

// Top-level typed conversion into result.property (ok set first); returns
// result.ok. A struct that is not registered fails with the
// unregistered-structure message.
template <class T>
bool ConvertToProperty(BindingResult& result, const T& source, const BindingRegistry& registry) {
  BindingResult status;
  BindingProperty produced;
  ProduceNative<T>(status, produced, source, &registry);
  result.ok = true;
  if (!status.ok) {
    result.SetError(status.ErrorText());
    return false;
  }
  result.property.TakeFrom(produced);
  return true;
}

// The converter stored with every field registered through RegisterStruct.
// `destination` / `source` point at the field itself (struct base + offset).
// Stateless: any number of threads may use one converter at once.
template <class T>
class NativeFieldConverter final : public BindingFieldConverter {
 public:
  void Assign(BindingResult& result, void* destination, const BindingProperty& input, const char* label,
              const BindingFieldDescriptor&, const BindingRegistry& registry) override {
    AssignNative<T>(result, *static_cast<T*>(destination), input, label, &registry);
  }
  void Produce(BindingResult& result, const void* source, const BindingFieldDescriptor&,
               const BindingRegistry& registry) override {
    BindingResult status;
    BindingProperty produced;
    ProduceNative<T>(status, produced, *static_cast<const T*>(source), &registry);
    if (!status.ok) {
      ReportFailure(result, std::string(status.ErrorText()));
      return;
    }
    result.property.TakeFrom(produced);
  }
};

// ---- registration ----

// Byte offset of a data member, computed on uninitialised storage (nothing is
// constructed or read).
template <class S, class M>
uint32_t MemberOffset(M S::*member) {
  alignas(S) unsigned char storage[sizeof(S)];
  const S* object = reinterpret_cast<const S*>(storage);
  return static_cast<uint32_t>(reinterpret_cast<const unsigned char*>(&(object->*member)) - storage);
}

// Registers struct S under `name` with its fields in call order. When the
// name is already registered every call does nothing (the first wins).
// Each call takes the registry's lock; one registration is used by one thread.
template <class S>
class StructRegistration {
 public:
  StructRegistration(BindingRegistry& registry, std::string_view name)
      : registry_(&registry),
        builder_(registry.BeginType(static_cast<int32_t>(sizeof(S)), name, StaticTypeOf<S>(), false)) {}

  template <class M>
  StructRegistration& Field(std::string_view name, M S::*member, std::string_view description = std::string_view(),
                            uint32_t flags = 0) {
    builder_.AddField(name, description, MemberOffset(member), StaticTypeOf<M>(), NativeType<M>::Ref(registry_),
                      BindingTypeRef{}, flags, std::make_unique<NativeFieldConverter<M>>());
    return *this;
  }
  StructRegistration& Description(std::string_view text) {
    builder_.SetDescription(text);
    return *this;
  }
  StructRegistration& Tag(std::string_view tag) {
    builder_.AddTag(tag);
    return *this;
  }
  StructRegistration& NameSpace(std::string_view nameSpace) {
    builder_.SetNameSpace(nameSpace);
    return *this;
  }
  const BindingTypeDescriptor* Descriptor() const { return builder_.Descriptor(); }
  BindingTypeBuilder& Builder() { return builder_; }

 private:
  BindingRegistry* registry_;
  BindingTypeBuilder builder_;
};

// Registers enum E under `name` with storage `size` (1, 2, 4 or 8 bytes).
// Each call takes the registry's lock; one registration is used by one thread.
template <class E>
class EnumRegistration {
  static_assert(std::is_enum<E>::value, "RegisterEnum needs an enum type");

 public:
  EnumRegistration(BindingRegistry& registry, std::string_view name, int32_t size)
      : builder_(registry.BeginType(size, name, StaticTypeOf<E>(), true)) {}

  EnumRegistration& Value(std::string_view name, int32_t value, std::string_view description = std::string_view()) {
    builder_.AddEnumerator(name, value, description);
    return *this;
  }
  EnumRegistration& Value(std::string_view name, E value, std::string_view description = std::string_view()) {
    return Value(name, static_cast<int32_t>(value), description);
  }
  EnumRegistration& Description(std::string_view text) {
    builder_.SetDescription(text);
    return *this;
  }
  EnumRegistration& Tag(std::string_view tag) {
    builder_.AddTag(tag);
    return *this;
  }
  EnumRegistration& NameSpace(std::string_view nameSpace) {
    builder_.SetNameSpace(nameSpace);
    return *this;
  }
  const BindingTypeDescriptor* Descriptor() const { return builder_.Descriptor(); }
  BindingTypeBuilder& Builder() { return builder_; }

 private:
  BindingTypeBuilder builder_;
};

template <class S>
StructRegistration<S> RegisterStruct(BindingRegistry& registry, std::string_view name) {
  return StructRegistration<S>(registry, name);
}

template <class E>
EnumRegistration<E> RegisterEnum(BindingRegistry& registry, std::string_view name,
                                 int32_t size = static_cast<int32_t>(sizeof(E))) {
  return EnumRegistration<E>(registry, name, size);
}

}  // namespace Kest

#endif  // QOR_BINDING_NATIVE_TYPES_H
