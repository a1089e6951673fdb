// The registry of bound native types, functions and events of one plug-in.
//
// Registered struct and enum types are described by BindingTypeDescriptor so
// that conversions can move data between native memory and BindingProperty
// without generated code per type. The registry is filled while the plug-in
// loads and only read afterwards; descriptors keep their addresses until the
// registry is destroyed, which deletes every descriptor and field converter.
//
// Functions and events are declared in "binding/function_descriptor.h";
// include that header to call RegisterFunction, RegisterEvent and friends.
#ifndef QOR_BINDING_TYPE_REGISTRY_H
#define QOR_BINDING_TYPE_REGISTRY_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/binding_result.h"
#include "binding/static_type.h"
#include "platform/locks.h"

namespace Kest {

enum BindingTypeCode : uint32_t {
  kTypeNone = 0,
  kTypeBool = 1,
  kTypeInt8 = 2,
  kTypeUint8 = 3,
  kTypeInt16 = 4,
  kTypeUint16 = 5,
  kTypeInt32 = 6,
  kTypeUint32 = 7,
  kTypeInt64 = 8,
  kTypeUint64 = 9,
  kTypeFloat = 10,
  kTypeDouble = 11,
  kTypeString = 12,
  kTypeObject = 13,
  kTypeBlob = 14,
  kTypeVector = 15,
  kTypeEnum = 16,
  kTypeStruct = 17,
  kTypeCallback = 18,
  kTypeMap = 19,
};

// "bool", "int8", ..., "map" for codes 1 to 19; "" for any other code.
const char* TypeName(uint32_t code);

struct BindingTypeDescriptor;
struct BindingFieldDescriptor;
class BindingRegistry;
struct BindingFunctionDescriptor;
struct BindingEventDescriptor;
class BindingInvoker;

// How a field, argument or result refers to its type. `elementCode` is the
// element of a vector or the value of a map (0 otherwise); `descriptor` is the
// struct or enum involved (the type itself for kTypeEnum/kTypeStruct, the
// element type for vectors and maps of them), null otherwise.
struct BindingTypeRef {
  uint32_t code = kTypeNone;
  uint32_t elementCode = kTypeNone;
  const BindingTypeDescriptor* descriptor = nullptr;
};

// Moves one field between native memory and BindingProperty. Owned by its
// field descriptor. Assign reports failure through `result` (keeping the first
// failure); Produce writes the produced value into result.property.
class BindingFieldConverter {
 public:
  virtual ~BindingFieldConverter() = default;
  virtual void Assign(BindingResult& result, void* destination, const BindingProperty& input,
                      const char* label, const BindingFieldDescriptor& field,
                      const BindingRegistry& registry) = 0;
  virtual void Produce(BindingResult& result, const void* source, const BindingFieldDescriptor& field,
                       const BindingRegistry& registry) = 0;
};

// Field flags.
constexpr uint32_t kFieldOmitWhenEmpty = 1u << 0;
constexpr uint32_t kFieldRequired = 1u << 1;

struct BindingFieldDescriptor {
  std::string name;
  uint32_t nameHash = 0;  // HashText(name)
  std::string description;
  const StaticType* staticType = nullptr;
  uint32_t offset = 0;
  BindingTypeRef type;
  BindingTypeRef exportedType;  // code 0 when absent; never used by conversions
  uint32_t flags = 0;
  std::unique_ptr<BindingFieldConverter> converter;
  const BindingRegistry* registry = nullptr;
  bool optional = false;
};

struct BindingEnumerator {
  int32_t value = 0;
  std::string description;
};

struct BindingTypeDescriptor {
  int32_t size = 0;  // struct size in bytes, or the enum's storage size (1, 2, 4, 8)
  bool isEnum = false;
  std::string name;
  uint32_t typeId = 0;
  const StaticType* staticType = nullptr;
  std::string nameSpace;
  std::string description;
  std::vector<std::string> tags;
  std::deque<BindingFieldDescriptor> fields;                // registration order; stable addresses
  std::map<std::string, BindingEnumerator> enumerators;    // byte-wise name order
  const BindingRegistry* registry = nullptr;
};

// What BeginType returns. When the type name was already registered, every
// operation does nothing (a converter passed to AddField is then deleted).
// Each operation takes the registry mutex and returns the builder for chaining.
class BindingTypeBuilder {
 public:
  BindingTypeBuilder(BindingRegistry* registry, BindingTypeDescriptor* descriptor, bool alreadyRegistered)
      : registry_(registry), descriptor_(descriptor), alreadyRegistered_(alreadyRegistered) {}

  BindingTypeBuilder& AddField(std::string_view name, std::string_view description, uint32_t offset,
                               const StaticType* staticType, BindingTypeRef type,
                               BindingTypeRef exportedType, uint32_t flags,
                               std::unique_ptr<BindingFieldConverter> converter, bool optional = false);
  // Inserts, or replaces the value and description of an existing name.
  BindingTypeBuilder& AddEnumerator(std::string_view name, int32_t value, std::string_view description);
  BindingTypeBuilder& SetDescription(std::string_view description);
  BindingTypeBuilder& SetNameSpace(std::string_view nameSpace);
  // Appends unless `tag` is empty.
  BindingTypeBuilder& AddTag(std::string_view tag);

  // The descriptor registered under the name (the first registration's when
  // alreadyRegistered()).
  const BindingTypeDescriptor* Descriptor() const { return descriptor_; }
  bool AlreadyRegistered() const { return alreadyRegistered_; }

 private:
  BindingRegistry* registry_;
  BindingTypeDescriptor* descriptor_;
  bool alreadyRegistered_;
};

// Locking: mutex_ guards every member (the type maps and lists, functions and
// events). Any thread may call any method; descriptors are not changed after
// registration, so readers use returned descriptors without the lock.
class BindingRegistry {
 public:
  BindingRegistry();
  ~BindingRegistry();
  BindingRegistry(const BindingRegistry&) = delete;
  BindingRegistry& operator=(const BindingRegistry&) = delete;

  // Types.
  // The first registration of a name wins; later ones get a builder with
  // AlreadyRegistered() set. A TypeId already registered under another name
  // keeps its first descriptor for FindType.
  BindingTypeBuilder BeginType(int32_t size, std::string_view name, const StaticType* staticType,
                               bool isEnum);
  const BindingTypeDescriptor* FindType(uint32_t typeId) const;
  const BindingTypeDescriptor* FindTypeByName(std::string_view name) const;
  // Name of the first enumerator (in name order) of the enum registered under
  // typeId whose value equals `value`; null when there is none.
  const std::string* EnumeratorName(uint32_t typeId, int32_t value) const;
  static bool IsEnumerator(const BindingTypeDescriptor* descriptor, int32_t value);
  // Every type in registration order.
  std::vector<const BindingTypeDescriptor*> Types() const;

  // Functions (first registration of a name wins; the existing descriptor is
  // returned and the new invoker deleted otherwise).
  BindingFunctionDescriptor& RegisterFunction(std::string name, std::unique_ptr<BindingInvoker> invoker);
  const BindingFunctionDescriptor* FindFunction(std::string_view name) const;
  std::vector<const BindingFunctionDescriptor*> Functions() const;  // registration order

  // Events (false when the name exists; the registry keeps the first).
  bool RegisterEvent(BindingEventDescriptor event);
  bool HasEvent(std::string_view name) const;
  std::vector<const BindingEventDescriptor*> Events() const;  // registration order

 private:
  friend class BindingTypeBuilder;

  mutable Platform::Mutex mutex_;
  std::vector<std::unique_ptr<BindingTypeDescriptor>> types_;
  std::unordered_map<std::string, BindingTypeDescriptor*> typesByName_;
  std::unordered_map<uint32_t, BindingTypeDescriptor*> typesById_;
  std::vector<std::unique_ptr<BindingFunctionDescriptor>> functions_;
  std::unordered_map<std::string, BindingFunctionDescriptor*> functionsByName_;
  std::vector<std::unique_ptr<BindingEventDescriptor>> events_;
};

}  // namespace Kest

#endif  // QOR_BINDING_TYPE_REGISTRY_H
