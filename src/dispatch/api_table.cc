#include "dispatch/api_table.h"

#include <cstring>

#include "binding/function_descriptor.h"
#include "binding/host_description.h"
#include "binding/type_registry.h"
#include "dispatch/argument_location.h"
#include "dispatch/dispatch.h"
#include "dispatch/http_method.h"
#include "dispatch/route.h"

namespace Kest {

ApiTable::ApiTable(const BindingRegistry& registry, void* plugin)
    : description_(std::make_unique<HostDescription>(registry)) {
  const std::vector<const BindingFunctionDescriptor*> functions = registry.Functions();
  const size_t count = functions.size();
  functions_.resize(count);
  bindings_.reset(new EndpointBinding[count]);
  routes_.reserve(count);
  locations_.resize(count);
  stringLists_.resize(count);

  for (size_t i = 0; i < count; ++i) {
    const BindingFunctionDescriptor& function = *functions[i];
    QorApiFunctionEntry& entry = functions_[i];
    std::memset(static_cast<void*>(&entry), 0, sizeof(entry));

    if (const QorHostFunctionDescription* host = description_->FindFunction(function.name)) {
      std::memcpy(static_cast<void*>(&entry.description), host, sizeof(entry.description));
    } else {
      entry.description.name = Keep(function.name);
    }
    routes_.push_back(std::make_unique<Route>(BuildRoute(function)));
    bindings_[i].cookie.plugin = plugin;
    bindings_[i].cookie.function = &function;
    bindings_[i].route = routes_.back().get();
    entry.description.next = i + 1 < count ? &functions_[i + 1].description : nullptr;
    entry.description.zero = 0;
    entry.description.cookie = &bindings_[i].cookie;
    entry.endpoint = &ApiTable::Endpoint;

    std::vector<QorArgumentLocationEntry>& locations = locations_[i];
    locations.resize(function.parameters.size());
    for (size_t p = 0; p < locations.size(); ++p) {
      locations[p].next = p + 1 < locations.size() ? &locations[p + 1] : nullptr;
      locations[p].location = ExportedArgumentLocation(function.parameters[p].location);
    }
    entry.locations = locations.empty() ? nullptr : locations.data();

    entry.path = Keep(function.path);
    entry.method = NormaliseMethodCode(function.method);
    entry.endpointFlag = function.endpointFlag;
    entry.methodText = Keep(function.methodText);

    std::vector<QorStringListEntry>& lists = stringLists_[i];
    lists.resize(function.stringLists.size());
    for (size_t l = 0; l < lists.size(); ++l) {
      stringArrays_.emplace_back();
      std::vector<const char*>& strings = stringArrays_.back();
      for (const std::string& text : function.stringLists[l]) strings.push_back(Keep(text));
      lists[l].next = l + 1 < lists.size() ? &lists[l + 1] : nullptr;
      lists[l].strings = strings.empty() ? nullptr : strings.data();
      lists[l].count = static_cast<uint32_t>(strings.size());
    }
    entry.stringLists = lists.empty() ? nullptr : lists.data();
    entry.stringListCount = static_cast<uint32_t>(lists.size());
  }

  table_.functions = functions_.empty() ? nullptr : functions_.data();
  table_.functionCount = static_cast<uint32_t>(count);
  table_.types = description_->Types();
  table_.typeCount = description_->TypeCount();
  table_.events = description_->Events();
  table_.eventCount = description_->EventCount();
}

ApiTable::~ApiTable() = default;

const char* ApiTable::Keep(const std::string& text) {
  texts_.push_back(text);
  return texts_.back().c_str();
}

void QOR_CALL ApiTable::Endpoint(QorHostResponse* response, const QorHostRequest* request) {
  const EndpointBinding* binding = nullptr;
  if (request != nullptr && request->endpointCookie != nullptr) {
    // The cookie is the first member of an EndpointBinding handed out by a table.
    binding = reinterpret_cast<const EndpointBinding*>(request->endpointCookie);
  }
  const Route* route = binding != nullptr ? binding->route : nullptr;
  Dispatch(response, request, &route, route != nullptr ? 1 : 0);
}

}  // namespace Kest
