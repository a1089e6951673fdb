// The library's only export. Compiled into the plug-in module alone.
#include <new>

#include "platform_config/config_texts.h"
#include "platform_config/platform_config_plugin.h"
#include "qor/plugin_api.h"

extern "C" __attribute__((visibility("default"))) uint32_t QOR_CALL
load_qor_platform_config(QorPluginHostRecord* record) {
  // A failed allocation still goes through the load routine, which then
  // leaves the record unfilled: the host sees a plug-in that did not load.
  Kest::PlatformConfigPlugin* plugin = new (std::nothrow) Kest::PlatformConfigPlugin();
  return Kest::LoadPlugin(plugin, record, Kest::ConfigText::kShortName);
}
