#include "runtime/plugin_base.h"

#include "dispatch/api_table.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "runtime/plugin_log_target.h"
#include "runtime/telemetry_sender.h"

namespace Kest {

LoggingReference::LoggingReference() {
  Logger::Acquire();
  RegisterLogCategory(kCategoryLocName);
}

LoggingReference::~LoggingReference() { Logger::Release(); }

PluginBase::PluginBase() : hostVersion_{}, ownedRegistry_(std::make_unique<BindingRegistry>()) {}

QorPluginCallbacks* PluginBase::Callbacks() {
  // Constant-initialised and never destroyed.
  static QorPluginCallbacks table = {&PluginBase::InitialiseCallback, &PluginBase::ShutdownCallback,
                                     &PluginBase::GetMemoryStatisticsCallback};
  return &table;
}

// Members go in reverse order: API table, registry, log groups, name, log
// target, version; the logging reference (declared first) goes last.
PluginBase::~PluginBase() = default;

QorApiTable* PluginBase::ApiTableRecord() const { return apiTable_ ? apiTable_->Table() : nullptr; }

QorHostApi* PluginBase::Api() const { return hostContext_ != nullptr ? hostContext_->api : nullptr; }

// Before Initialise there is no host to call; the mirrors answer 0 instead
// of dereferencing a missing table.
uint32_t PluginBase::HostRequest(QorHostResponse* response, const QorHostRequest* request) {
  QorHostApi* api = Api();
  return api != nullptr && api->request != nullptr ? api->request(api, response, request) : 0;
}

uint32_t PluginBase::HostReserved(uint32_t a, uint32_t b) {
  QorHostApi* api = Api();
  return api != nullptr && api->reserved1 != nullptr ? api->reserved1(api, a, b) : 0;
}

uint32_t PluginBase::HostPublishEvent(const QorHostEvent* event) {
  QorHostApi* api = Api();
  return api != nullptr && api->publishEvent != nullptr ? api->publishEvent(api, event) : 0;
}

uint32_t PluginBase::HostSubscribeEvent(const char* eventName, uint32_t pluginHandle,
                                        QorEventTrampolineFn trampoline, void* context, uint32_t flag) {
  QorHostApi* api = Api();
  return api != nullptr && api->subscribeEvent != nullptr
             ? api->subscribeEvent(api, eventName, pluginHandle, trampoline, context, flag)
             : 0;
}

uint32_t PluginBase::HostUnsubscribeEvent(const char* eventName, uint32_t pluginHandle) {
  QorHostApi* api = Api();
  return api != nullptr && api->unsubscribeEvent != nullptr ? api->unsubscribeEvent(api, eventName, pluginHandle)
                                                            : 0;
}

uint32_t PluginBase::HostScheduleCallback(const char* name, QorScheduledFn callback, void* argument,
                                          double delaySeconds, uint32_t zero) {
  QorHostApi* api = Api();
  return api != nullptr && api->scheduleCallback != nullptr
             ? api->scheduleCallback(api, name, callback, argument, delaySeconds, zero)
             : 0;
}

uint32_t PluginBase::HostYieldRun() {
  QorHostApi* api = Api();
  return api != nullptr && api->yieldRun != nullptr ? api->yieldRun(api) : 0;
}

uint32_t PluginBase::HostYieldBegin(const std::string& label, uint32_t zero) {
  QorHostApi* api = Api();
  return api != nullptr && api->yieldBegin != nullptr ? api->yieldBegin(api, label.c_str(), zero) : 0;
}

uint32_t PluginBase::HostYieldEnd() {
  QorHostApi* api = Api();
  return api != nullptr && api->yieldEnd != nullptr ? api->yieldEnd(api) : 0;
}

void PluginBase::RegisterEndpoints() {}

bool PluginBase::Start() { return true; }

}  // namespace Kest
