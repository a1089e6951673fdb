#include "runtime/plugin_version.h"

namespace Kest {

PluginApiVersion OwnPluginApiVersion() {
  PluginApiVersion version;
  version.major = kPluginApiMajor;
  version.minor = kPluginApiMinor;
  version.patch = kPluginApiPatch;
  return version;
}

bool IsCompatibleHostVersion(const PluginApiVersion& plugin, const PluginApiVersion& host) {
  if (host.major != plugin.major) return false;
  if (host.minor > plugin.minor) return true;
  return host.minor == plugin.minor && host.patch >= plugin.patch;
}

}  // namespace Kest
