// The load sequence and the three callbacks the host calls through the
// record's callback table.
#include <cstdlib>
#include <cstring>

#include "binding/builtin_types.h"
#include "dispatch/api_table.h"
#include "logging/diagnostics.h"
#include "logging/format.h"
#include "platform/allocation.h"
#include "runtime/plugin_base.h"
#include "runtime/plugin_log_target.h"
#include "runtime/telemetry_sender.h"

namespace Kest {

namespace {
const char kIncompatibleAssertion[] = "ALE-EECF0606";
const char kIncompatibleMessage[] = "%1 which supports plugin API %2 is not compatible with core's plugin API %3";
const char kPluginsGroup[] = "Plugins";
const char kPluginGroupPrefix[] = "Plugin ";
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
  plugin->name_ = MakePluginName(shortText, kBackendPluginType);
  plugin->logGroups_ = {kPluginsGroup, kPluginGroupPrefix + shortText};

  BindingRegistry& registry = *plugin->ownedRegistry_;
  RegisterBuiltinTypes(registry);
  RegisterRuntimeTypes(registry);
  plugin->AttachRegistry(&registry);

  plugin->RegisterEndpoints();

  plugin->apiTable_ = std::make_unique<ApiTable>(registry, static_cast<void*>(plugin));

  record->versionMajor = own.major;
  record->versionMinor = own.minor;
  record->versionPatch = own.patch;
  record->callbacks = &plugin->callbacks_;
  record->context = plugin;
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
    return 0;
  }
}

uint8_t QOR_CALL PluginBase::InitialiseCallback(void* context, QorHostContext* hostContext) {
  if (context == nullptr || hostContext == nullptr) return 0;
  try {
    return PluginLoader::Initialise(static_cast<PluginBase*>(context), hostContext);
  } catch (...) {
    return 0;
  }
}

void QOR_CALL PluginBase::ShutdownCallback(void* context) {
  if (context == nullptr) return;
  PluginBase* plugin = static_cast<PluginBase*>(context);
  try {
    plugin->Stop();
  } catch (...) {
  }
  delete plugin;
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
