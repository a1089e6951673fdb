// StaticType: the build-time identity of a native type.
//
// Every native type T has exactly one StaticType record, returned by
// StaticTypeOf<T>(): a function-local static created on first use (the
// language guards its initialisation) and never freed.
//
// TypeId: constant for a build and distinct between types; const-qualified and
// reference forms are types of their own. By default it is the FNV-1a hash of
// the compiler's spelling of the instantiating function, which names T. A type
// whose id must be fixed across builds (the runtime's built-in types) pins it
// with QOR_FIXED_TYPE_ID.
//
// Display name: "#" followed by the TypeId in eight upper-case hexadecimal
// digits (for example "#F4E3B901"), except for types that carry a readable
// spelling through QOR_STATIC_TYPE_NAME; this header gives readable spellings
// to bool, the fixed-width integers, float, double, std::string and
// Kest::BindingProperty.
#ifndef QOR_BINDING_STATIC_TYPE_H
#define QOR_BINDING_STATIC_TYPE_H

#include <cstdint>
#include <string>

namespace Kest {

class BindingProperty;

struct StaticType {
  uint32_t typeId;
  const char* name;
};

// Specialise (through QOR_FIXED_TYPE_ID) to pin a TypeId; 0 means "derive".
template <class T>
struct FixedTypeId {
  static constexpr uint32_t value = 0;
};

// Specialise (through QOR_STATIC_TYPE_NAME) for a readable display name;
// null means "#%08X" of the TypeId.
template <class T>
struct StaticTypeName {
  static constexpr const char* value = nullptr;
};

namespace StaticTypeInternal {

constexpr uint32_t HashChars(const char* text) {
  uint32_t hash = 0x811C9DC5u;
  for (; *text != '\0'; ++text) {
    hash ^= static_cast<uint8_t>(*text);
    hash *= 0x01000193u;
  }
  return hash == 0 ? 1u : hash;  // 0 is reserved for "no id"
}

template <class T>
constexpr uint32_t DerivedTypeId() {
  return HashChars(__PRETTY_FUNCTION__);
}

// The record plus the storage of its "#%08X" name (10 bytes, NUL included).
// Built at compile time, so a record is constant-initialised (no guard, no
// code at load).
struct Record {
  constexpr Record(uint32_t typeId, const char* readableName) : type{typeId, readableName} {
    if (readableName == nullptr) {
      hexName[0] = '#';
      for (int i = 0; i < 8; ++i) {
        hexName[1 + i] = "0123456789ABCDEF"[(typeId >> (28 - 4 * i)) & 0xF];
      }
      hexName[9] = '\0';
      type.name = hexName;
    }
  }
  StaticType type;
  char hexName[10] = {};
};

}  // namespace StaticTypeInternal

template <class T>
constexpr uint32_t TypeIdOf() {
  return FixedTypeId<T>::value != 0 ? FixedTypeId<T>::value
                                    : StaticTypeInternal::DerivedTypeId<T>();
}

template <class T>
const StaticType* StaticTypeOf() {
  static const StaticTypeInternal::Record record(TypeIdOf<T>(), StaticTypeName<T>::value);
  return &record.type;
}

}  // namespace Kest

// Both macros are used at global namespace scope with a fully qualified type,
// before the first StaticTypeOf<Type>() of the program.
#define QOR_FIXED_TYPE_ID(Type, id)              \
  namespace Kest {                               \
  template <>                                    \
  struct FixedTypeId<Type> {                     \
    static constexpr uint32_t value = (id);      \
  };                                             \
  }

#define QOR_STATIC_TYPE_NAME(Type, text)         \
  namespace Kest {                               \
  template <>                                    \
  struct StaticTypeName<Type> {                  \
    static constexpr const char* value = (text); \
  };                                             \
  }

QOR_STATIC_TYPE_NAME(bool, "bool")
QOR_STATIC_TYPE_NAME(int8_t, "int8_t")
QOR_STATIC_TYPE_NAME(uint8_t, "uint8_t")
QOR_STATIC_TYPE_NAME(int16_t, "int16_t")
QOR_STATIC_TYPE_NAME(uint16_t, "uint16_t")
QOR_STATIC_TYPE_NAME(int32_t, "int32_t")
QOR_STATIC_TYPE_NAME(uint32_t, "uint32_t")
QOR_STATIC_TYPE_NAME(int64_t, "int64_t")
QOR_STATIC_TYPE_NAME(uint64_t, "uint64_t")
QOR_STATIC_TYPE_NAME(float, "float")
QOR_STATIC_TYPE_NAME(double, "double")
QOR_STATIC_TYPE_NAME(std::string, "std::string")
QOR_STATIC_TYPE_NAME(Kest::BindingProperty, "Kest::BindingProperty")

#endif  // QOR_BINDING_STATIC_TYPE_H
