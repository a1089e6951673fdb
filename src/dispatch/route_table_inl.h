// Template definitions of route_table.h; include route_table.h instead.
#ifndef QOR_DISPATCH_ROUTE_TABLE_INL_H
#define QOR_DISPATCH_ROUTE_TABLE_INL_H

#include <utility>

#include "dispatch/argument_location.h"

namespace Kest {

template <class F>
BindingFunctionDescriptor& RegisterGetEndpoint(BindingRegistry& registry, const std::vector<std::string>& tags,
                                               const std::string& pathTemplate, F&& handler,
                                               const std::vector<std::string>& parameterNames) {
  std::string name = EndpointFunctionName(MethodText(kHttpGet), pathTemplate);
  if (registry.FindFunction(name) != nullptr) {
    // The first registration stays; this returns it and discards the null invoker.
    return registry.RegisterFunction(std::move(name), nullptr);
  }
  BindingFunctionDescriptor& function =
      RegisterTypedFunction(registry, std::move(name), parameterNames, std::forward<F>(handler));
  SetPath(function, pathTemplate);
  SetMethod(function, kHttpGet);
  for (const std::string& tag : tags) {
    if (!tag.empty()) function.tags.push_back(tag);
  }
  for (BindingParameterDescriptor& parameter : function.parameters) {
    for (const std::string& pathName : parameterNames) {
      if (parameter.name == pathName) {
        parameter.location = kArgumentPath;
        parameter.description.clear();
      }
    }
  }
  return function;
}

}  // namespace Kest

#endif  // QOR_DISPATCH_ROUTE_TABLE_INL_H
