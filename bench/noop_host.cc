#include "noop_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QorBench {

namespace {

const char kConfigEvent[] =
    "OnLcdsEvent_com_kestworks_platform_client_dynamic_configuration_ClientDynamicConfigurationNotification";
const char kConfigClass[] =
    "com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification";
const char kNotFound[] = "Not found";

[[noreturn]] void Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "qor_bench_compare: %s: %s\n", what, detail != nullptr ? detail : "");
  std::abort();
}

// The export of the module, opened once and kept for the whole process: the
// plug-in is loaded and shut down many times, the library only once.
QorLoadPluginFn LoadFunction() {
  static const QorLoadPluginFn load = [] {
    void* handle = dlopen(QOR_CONFIG_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) Fail("cannot open the plug-in module", dlerror());
    void* symbol = dlsym(handle, QOR_PLUGIN_EXPORT_NAME);
    if (symbol == nullptr) Fail("the module lacks its export", dlerror());
    QorLoadPluginFn function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  }();
  return load;
}

QorHostValue StringValue(const char* text) {
  QorHostValue value;
  std::memset(&value, 0, sizeof value);
  value.type = QOR_HOST_VALUE_STRING;
  value.payload.string.text = text;
  return value;
}

QorHostValue BoolValue(bool flag) {
  QorHostValue value;
  std::memset(&value, 0, sizeof value);
  value.type = QOR_HOST_VALUE_BOOL;
  value.payload.boolean = flag ? 1 : 0;
  return value;
}

QorHostValue StructureValue(QorHostStructureEntry* entries, uint32_t count) {
  QorHostValue value;
  std::memset(&value, 0, sizeof value);
  value.type = QOR_HOST_VALUE_STRUCTURE;
  value.payload.structure.entries = entries;
  value.payload.structure.count = count;
  return value;
}

QorHostStructureEntry Entry(const char* name, const QorHostValue& value) {
  QorHostStructureEntry entry;
  entry.name = name;
  entry.value = value;
  entry.ownsName = 0;
  return entry;
}

}  // namespace

NoOpHost::NoOpHost() {
  std::memset(&block_, 0, sizeof block_);
  block_.owner = this;
  QorHostApi& t = block_.table;
  t.request = &NoOpHost::Request;
  t.reserved1 = &NoOpHost::Reserved;
  t.publishEvent = &NoOpHost::Publish;
  t.subscribeEvent = &NoOpHost::Subscribe;
  t.unsubscribeEvent = &NoOpHost::Unsubscribe;
  t.scheduleCallback = &NoOpHost::Schedule;
  t.yieldRun = &NoOpHost::Yield;
  t.yieldBegin = &NoOpHost::YieldBegin;
  t.yieldEnd = &NoOpHost::Yield;
  t.writeLog = &NoOpHost::WriteLog;
  context_.api = &block_.table;
  context_.pluginHandle = 1;

  std::memset(&record_, 0, sizeof record_);
  record_.versionMajor = 18;
  LoadFunction()(&record_);
  if (record_.callbacks == nullptr || record_.apiTable == nullptr) Fail("the export did not fill the record", "");
  if (record_.callbacks->initialise(record_.context, &context_) == 0) Fail("Initialise failed", "");
}

NoOpHost::~NoOpHost() { record_.callbacks->shutdown(record_.context); }

void NoOpHost::DeliverConfig(const std::string& configs, bool delta, bool compressed) {
  QorHostStructureEntry body[] = {
      Entry("compressed", BoolValue(compressed)),
      Entry("configs", StringValue(configs.c_str())),
      Entry("delta", BoolValue(delta)),
  };
  QorHostStructureEntry message[] = {
      Entry("body", StructureValue(body, 3)),
      Entry("clientId", StringValue("")),
      Entry("subtopic", StringValue("")),
      Entry("typeName", StringValue(kConfigClass)),
  };
  QorHostEvent event;
  std::memset(&event, 0, sizeof event);
  event.name = kConfigEvent;
  event.payload = StructureValue(message, 4);
  bool delivered = false;
  for (const Subscription& subscription : subscriptions_) {
    if (subscription.name != kConfigEvent) continue;
    event.context = subscription.context;
    subscription.trampoline(&event);
    delivered = true;
    break;
  }
  if (!delivered) Fail("the plug-in did not subscribe to", kConfigEvent);
  // Jobs may schedule further jobs: copy each before running it.
  for (size_t i = 0; i < jobs_.size(); ++i) {
    const Job job = jobs_[i];
    job.callback(job.argument);
  }
  jobs_.clear();
}

const QorApiFunctionEntry& NoOpHost::Endpoint(const char* pathTemplate) const {
  const QorApiTable* table = record_.apiTable;
  for (uint32_t i = 0; i < table->functionCount; ++i) {
    const QorApiFunctionEntry& entry = table->functions[i];
    if (entry.path != nullptr && std::strcmp(entry.path, pathTemplate) == 0) return entry;
  }
  Fail("the API table has no endpoint for", pathTemplate);
}

QorMemoryStatistics NoOpHost::MemoryStatistics() const {
  QorMemoryStatistics statistics;
  record_.callbacks->getMemoryStatistics(record_.context, &statistics);
  return statistics;
}

uint32_t QOR_CALL NoOpHost::Request(QorHostApi*, QorHostResponse* response, const QorHostRequest*) {
  // No other plug-in answers here: every request is a static 404, nothing to release.
  response->errorText = kNotFound;
  response->status = 404;
  return 1;
}

uint32_t QOR_CALL NoOpHost::Reserved(QorHostApi*, uint32_t, uint32_t) { return 0; }

uint32_t QOR_CALL NoOpHost::Publish(QorHostApi* api, const QorHostEvent*) {
  ++From(api)->published;
  return 1;
}

uint32_t QOR_CALL NoOpHost::Subscribe(QorHostApi* api, const char* name, uint32_t, QorEventTrampolineFn trampoline,
                                      void* context, uint32_t) {
  From(api)->subscriptions_.push_back(Subscription{name, trampoline, context});
  return 1;
}

uint32_t QOR_CALL NoOpHost::Unsubscribe(QorHostApi* api, const char* name, uint32_t) {
  std::vector<Subscription>& subscriptions = From(api)->subscriptions_;
  for (size_t i = 0; i < subscriptions.size(); ++i) {
    if (subscriptions[i].name == name) {
      subscriptions.erase(subscriptions.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return 1;
}

uint32_t QOR_CALL NoOpHost::Schedule(QorHostApi* api, const char*, QorScheduledFn callback, void* argument, double,
                                     uint32_t) {
  From(api)->jobs_.push_back(Job{callback, argument});
  return 1;
}

uint32_t QOR_CALL NoOpHost::Yield(QorHostApi*) { return 1; }

uint32_t QOR_CALL NoOpHost::YieldBegin(QorHostApi*, const char*, uint32_t) { return 1; }

uint32_t QOR_CALL NoOpHost::WriteLog(QorHostApi* api, int32_t, const char*) {
  ++From(api)->logLines;
  return 1;
}

}  // namespace QorBench
