// The library's only export. Compiled into the plug-in module alone.
#include "platform/platform.h"
#include "platform_config/config_texts.h"
#include "platform_config/module_tracing.h"
#include "platform_config/platform_config_plugin.h"
#include "qor/plugin_api.h"
#include "runtime/host_handles.h"

extern "C" QOR_MODULE_EXPORT uint32_t QOR_CALL
load_qor_platform_config(QorPluginHostRecord* record) {
  // Not done while the library loads: on Windows that runs under the loader
  // lock, where loading another library (the tracing functions live in one)
  // is forbidden.
  Kest::EnsureEventTracingRegistered();
  // ...and released again once the last plug-in object is shut down, not at
  // unload (under the loader lock a library must not be released).
  Kest::HostHandles::SetIdleHook(&Kest::ReleaseEventTracing);
  // A failed construction (memory exhausted) still goes through the load
  // routine, which then leaves the record unfilled: the host sees a plug-in
  // that did not load.
  Kest::PlatformConfigPlugin* plugin = nullptr;
  try {
    plugin = new Kest::PlatformConfigPlugin();
  } catch (...) {
  }
  uint32_t loaded = Kest::LoadPlugin(plugin, record, Kest::ConfigText::kShortName);
  // An unfilled record gives the host no way to shut the object down.
  if (loaded == 0) {
    delete plugin;
    Kest::HostHandles::RunIdleHookIfIdle();
  }
  return loaded;
}
