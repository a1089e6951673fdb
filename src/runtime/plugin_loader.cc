// The load sequence and the three callbacks the host calls through the
// record's callback table.
#include <cstdlib>
#include <cstring>

#include "binding/builtin_types.h"
#include "dispatch/api_table.h"
#include "dispatch/dispatch.h"
#include "logging/diagnostics.h"
#include "logging/format.h"
#include "platform/allocation.h"
#include "runtime/host_handles.h"
#include "runtime/plugin_base.h"
#include "runtime/plugin_log_target.h"
#include "runtime/telemetry_sender.h"

namespace Kest {

namespace {
const char kIncompatibleAssertion[] = "ALE-EECF0606";
const char kIncompatibleMessage[] = "%1 which supports plugin API %2 is not compatible with core's plugin API %3";
const char kPluginsGroup[] = "Plugins";
const char kPluginGroupPrefix[] = "Plugin ";

// The endpoint callback of every API table entry. The cookie of a function
// whose plug-in was shut down points into freed memory: such a request is
// answered like one for an unknown function ("Invalid function", 404).
void QOR_CALL GuardedEndpoint(QorHostResponse* response, const QorHostRequest* request) {
  if (request != nullptr && request->endpointCookie != nullptr &&
      !HostHandles::IsLiveEndpoint(request->endpointCookie)) {
    ReportHostMistake(kIgnoredRequest, request->target != nullptr ? request->target : "");
    Dispatch(response, request, std::vector<const Route*>());
    return;
  }
  ApiTable::Endpoint(response, request);
}

// Hands the host the guarded callback in every entry and records the
// entries' cookies as live for `plugin`.
void GuardEndpoints(PluginEventCore* plugin, QorApiTable* table) {
  std::vector<const void*> cookies;
  cookies.reserve(table->functionCount);
  for (uint32_t i = 0; i < table->functionCount; ++i) {
    QorApiFunctionEntry& entry = table->functions[i];
    const void* cookie = entry.description.cookie;  // packed: copy, never bind
    cookies.push_back(cookie);
    entry.endpoint = &GuardedEndpoint;
  }
  HostHandles::SetEndpoints(plugin, cookies);
}

// The plug-in object behind a live context of the record.
PluginBase* FromContext(void* context) {
  return static_cast<PluginBase*>(static_cast<PluginEventCore*>(context));
}
}  // namespace

// Reaches PluginBase's private state for the load sequence and callbacks.
class PluginLoader {
 public:
  static uint32_t Load(PluginBase* plugin, QorPluginHostRecord* record, const char* shortName);
  static uint8_t Initialise(PluginBase* plugin, QorHostContext* hostContext);
};

uint32_t PluginLoader::Load(PluginBase* plugin, QorPluginHostRecord* record, const char* shortName) {
  if (plugin == nullptr || record == nullptr) return 0;
  std::string shortText = shortName != nullptr ? shortName : "";

  PluginApiVersion own = OwnPluginApiVersion();
  PluginApiVersion host{};
  host.major = record->versionMajor;
  host.minor = record->versionMinor;
  host.patch = record->versionPatch;
  if (!IsCompatibleHostVersion(own, host)) {
    // Composed for the record; the report itself carries no description.
    std::string message = FormatMessage(kIncompatibleMessage, {shortText, VersionText(own), VersionText(host)});
    (void)message;
    ReportAssertion(kIncompatibleAssertion, "", "", 0, "");
    std::abort();
  }

  plugin->hostVersion_ = host;
  plugin->name_ = MakePluginName(shortText, BackendPluginType());
  plugin->logGroups_ = {kPluginsGroup, kPluginGroupPrefix + shortText};

  BindingRegistry& registry = *plugin->ownedRegistry_;
  RegisterBuiltinTypes(registry);
  RegisterRuntimeTypes(registry);
  plugin->AttachRegistry(&registry);

  plugin->RegisterEndpoints();

  plugin->apiTable_ = std::make_unique<ApiTable>(registry, static_cast<void*>(plugin));
  GuardEndpoints(plugin, plugin->apiTable_->Table());

  record->versionMajor = own.major;
  record->versionMinor = own.minor;
  record->versionPatch = own.patch;
  record->callbacks = PluginBase::Callbacks();
  // The same address the event core gives as the context of its
  // subscriptions, under which HostHandles knows the object.
  record->context = static_cast<PluginEventCore*>(plugin);
  record->shortName = plugin->name_.shortName.c_str();
  record->apiTable = plugin->apiTable_->Table();
  return 1;
}

uint8_t PluginLoader::Initialise(PluginBase* plugin, QorHostContext* hostContext) {
  plugin->hostContext_ = hostContext;
  std::unique_ptr<PluginLogTarget> target = HandLoggingOverToHost(hostContext->api);
  if (target) plugin->logTarget_ = std::move(target);
  plugin->SetIdentity(hostContext->pluginHandle, plugin->name_.shortName);
  plugin->ReplaceTelemetry(std::make_unique<TelemetrySender>(plugin));
  plugin->RegisterServiceProxyHandlers();
  return plugin->Start() ? 1 : 0;
}

uint32_t LoadPlugin(PluginBase* plugin, QorPluginHostRecord* record, const char* shortName) {
  // Nothing may unwind into the host; a failed load leaves the record as the
  // host wrote it.
  try {
    return PluginLoader::Load(plugin, record, shortName);
  } catch (...) {
    ReportStoppedException("loading the plug-in");
    return 0;
  }
}

uint8_t QOR_CALL PluginBase::InitialiseCallback(void* context, QorHostContext* hostContext) {
  if (context == nullptr || hostContext == nullptr) return 0;
  if (!HostHandles::IsLive(context)) {
    ReportHostMistake("%s", kIgnoredInitialise);
    return 0;
  }
  try {
    return PluginLoader::Initialise(FromContext(context), hostContext);
  } catch (...) {
    ReportStoppedException("initialising the plug-in");
    return 0;
  }
}

void QOR_CALL PluginBase::ShutdownCallback(void* context) {
  if (context == nullptr) return;
  // Retired first: from here on the host's late calls (trampolines, jobs,
  // endpoints, a second Shutdown) are recognised and ignored.
  if (!HostHandles::Retire(context)) {
    ReportHostMistake("%s", kIgnoredShutdown);
    return;
  }
  PluginBase* plugin = FromContext(context);
  try {
    plugin->Stop();
  } catch (...) {
    ReportStoppedException("shutting the plug-in down");
  }
  delete plugin;
  HostHandles::RunIdleHookIfIdle();
}

void QOR_CALL PluginBase::GetMemoryStatisticsCallback(void* /*context*/, QorMemoryStatistics* out) {
  if (out == nullptr) return;
  Memory::Statistics statistics = Memory::ReadStatistics();
  out->peakLiveBytes = statistics.peakLiveBytes;
  out->liveAllocationsAtPeak = statistics.liveAllocationsAtPeak;
  out->totalBytesAllocated = statistics.totalBytesAllocated;
  out->totalAllocations = statistics.totalAllocations;
  out->totalBytesFreed = statistics.totalBytesFreed;
  out->totalFrees = statistics.totalFrees;
  std::memset(out->reserved, 0, sizeof(out->reserved));
}

}  // namespace Kest
