// Bound functions and events kept in a BindingRegistry.
#ifndef QOR_BINDING_FUNCTION_DESCRIPTOR_H
#define QOR_BINDING_FUNCTION_DESCRIPTOR_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binding/binding_property.h"
#include "binding/call_context.h"
#include "binding/static_type.h"
#include "binding/type_registry.h"

namespace Kest {

// The bound arguments of one call, in parameter order. The caller owns the
// values and keeps them alive until the call's handle is released.
struct BindingArguments {
  BindingArguments() = default;
  BindingArguments(BindingProperty* values, size_t valueCount) : data(values), count(valueCount) {}
  BindingArguments(std::vector<BindingProperty>& values)  // NOLINT: a vector is an argument list
      : data(values.data()), count(values.size()) {}

  size_t size() const { return count; }
  BindingProperty& operator[](size_t index) const { return data[index]; }

  BindingProperty* data = nullptr;
  size_t count = 0;
};

// Room the caller of Start offers for the call's handle. An invoker whose
// per-call state fits builds it here instead of on the heap, and Release then
// only ends its lifetime; the caller keeps the room until Release returns.
struct alignas(8) CallHandleRoom {
  static constexpr size_t kSize = 128;
  unsigned char bytes[kSize];
};

// Calls one native function. Start receives the bound arguments and returns a
// handle for the call (or null); Complete writes the outcome into the context;
// Release frees the handle. Implementations may be called from several threads
// at once when the function is marked thread-safe.
class BindingInvoker {
 public:
  virtual ~BindingInvoker() = default;
  virtual void* Start(CallContext& context, BindingArguments arguments, CallHandleRoom& room, uint32_t callToken) = 0;
  virtual const StaticType* ResultType() const = 0;
  virtual void Complete(CallContext& context, const RequestInfo* info, void* handle, uint32_t callToken) = 0;
  virtual void Release(void* handle) = 0;
};

struct BindingParameterDescriptor {
  std::string name;
  uint32_t nameHash = 0;  // HashText(name)
  std::string description;
  const StaticType* staticType = nullptr;
  BindingTypeRef type;
  bool optional = false;
  uint32_t location = 0;  // ArgumentLocation
};

struct BindingFunctionDescriptor {
  std::string name;
  std::string nameSpace;
  std::string description;
  std::string help;
  bool threadSafe = false;
  std::string asyncTypeName;
  std::vector<std::string> tags;
  std::vector<BindingParameterDescriptor> parameters;
  BindingTypeRef resultType;
  const StaticType* resultStaticType = nullptr;
  std::unique_ptr<BindingInvoker> invoker;
  std::string path;
  uint32_t method = 0;  // HttpMethod; 0 accepts any
  std::string methodText;
  uint8_t endpointFlag = 0;
  std::vector<std::vector<std::string>> stringLists;
  BindingRegistry* registry = nullptr;
};

struct BindingEventDescriptor {
  std::string name;
  std::string nameSpace;
  std::string description;
  BindingTypeRef payloadType;
  const StaticType* payloadStaticType = nullptr;
  std::vector<std::string> tags;
};

}  // namespace Kest

#endif  // QOR_BINDING_FUNCTION_DESCRIPTOR_H
