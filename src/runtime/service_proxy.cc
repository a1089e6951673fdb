// The service-proxy tables: responses stored by key, pending requests and
// async handlers, all under the proxy lock.
#include "logging/format.h"
#include "logging/log.h"
#include "runtime/plugin_event_core.h"

namespace Kest {

namespace {
const char kKeyFormat[] = "%1.%2";
const char kNoAsyncHandler[] = "%s: Could not find registered handler for async service proxy event %s";
const char kFulfilled[] = "%s: Fulfilled service proxy request: %s";
constexpr uint32_t kServiceProxyFlag = 1;
}  // namespace

const char kServiceProxyUuidEventName[] = "OnServiceProxyUuidEvent";
const char kServiceProxyMethodEventName[] = "OnServiceProxyMethodEvent";
const char kServiceProxyAsyncEventName[] = "OnServiceProxyAsyncEvent";

std::string PluginEventCore::ServiceProxyKey(const std::string& serviceName, const std::string& methodName) {
  return FormatMessage(kKeyFormat, {serviceName, methodName});
}

void PluginEventCore::RegisterServiceProxyHandlers() {
  RegisterEventHandler(kServiceProxyUuidEventName, ServiceProxyHandler([this](const PluginServiceProxyResponse& r) {
                         HandleServiceProxyUuid(r);
                       }),
                       kServiceProxyFlag);
  RegisterEventHandler(kServiceProxyMethodEventName,
                       ServiceProxyHandler([this](const PluginServiceProxyResponse& r) { HandleServiceProxyMethod(r); }),
                       kServiceProxyFlag);
  RegisterEventHandler(kServiceProxyAsyncEventName,
                       ServiceProxyHandler([this](const PluginServiceProxyResponse& r) { HandleServiceProxyAsync(r); }),
                       kServiceProxyFlag);
}

void PluginEventCore::StoreServiceProxyResponse(const std::string& key, const PluginServiceProxyResponse& response) {
  {
    std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
    serviceProxyResponses_[key] = response;
  }
  FulfilServiceProxyRequests();
}

void PluginEventCore::HandleServiceProxyUuid(const PluginServiceProxyResponse& response) {
  StoreServiceProxyResponse(response.uuid, response);
}

void PluginEventCore::HandleServiceProxyMethod(const PluginServiceProxyResponse& response) {
  StoreServiceProxyResponse(ServiceProxyKey(response.serviceName, response.methodName), response);
}

void PluginEventCore::HandleServiceProxyAsync(const PluginServiceProxyResponse& response) {
  std::string key = ServiceProxyKey(response.serviceName, response.methodName);
  std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
  auto found = asyncServiceProxyHandlers_.find(key);
  if (found == asyncServiceProxyHandlers_.end()) {
    Log(kLogError, kCategoryDbg, kNoAsyncHandler, shortName_.c_str(), key.c_str());
    return;
  }
  ServiceProxyHandler handler = found->second;
  if (handler) handler(response);
}

void PluginEventCore::AddServiceProxyRequest(const std::string& key, ServiceProxyHandler handler) {
  std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
  pendingServiceProxyRequests_[key] = std::move(handler);
}

void PluginEventCore::AddAsyncServiceProxyHandler(const std::string& serviceName, const std::string& methodName,
                                                  ServiceProxyHandler handler) {
  std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
  asyncServiceProxyHandlers_[ServiceProxyKey(serviceName, methodName)] = std::move(handler);
}

void PluginEventCore::FulfilServiceProxyRequests() {
  std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
  for (auto stored = serviceProxyResponses_.begin(); stored != serviceProxyResponses_.end(); ++stored) {
    auto pending = pendingServiceProxyRequests_.find(stored->first);
    if (pending == pendingServiceProxyRequests_.end()) continue;
    // Both entries leave the tables before the handler runs, so a handler
    // that adds requests (the lock is recursive) cannot disturb this walk.
    std::string key = stored->first;
    ServiceProxyHandler handler = std::move(pending->second);
    PluginServiceProxyResponse response = std::move(stored->second);
    pendingServiceProxyRequests_.erase(pending);
    serviceProxyResponses_.erase(stored);
    if (handler) handler(response);
    Log(kLogAlways, kCategoryDbg, kFulfilled, shortName_.c_str(), key.c_str());
    return;
  }
}

size_t PluginEventCore::StoredServiceProxyResponseCount() const {
  std::lock_guard<Platform::RecursiveMutex> lock(proxyLock_);
  return serviceProxyResponses_.size();
}

}  // namespace Kest
