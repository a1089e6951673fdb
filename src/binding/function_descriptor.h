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

// Calls one native function. Start receives the bound arguments and returns a
// handle for the call (or null); Complete writes the outcome into the context;
// Release frees the handle. Implementations may be called from several threads
// at once when the function is marked thread-safe.
class BindingInvoker {
 public:
  virtual ~BindingInvoker() = default;
  virtual void* Start(CallContext& context, std::vector<BindingProperty>& arguments, uint32_t callToken) = 0;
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
