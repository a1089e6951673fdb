// The plug-in API version this runtime implements, and the test a host's
// version must pass before the plug-in agrees to load.
#ifndef QOR_RUNTIME_PLUGIN_VERSION_H
#define QOR_RUNTIME_PLUGIN_VERSION_H

#include <cstdint>

#include "logging/diagnostics.h"

namespace Kest {

// major.minor.patch with optional pre-release and build labels (always empty
// here); VersionText renders it.
using PluginApiVersion = VersionNumber;

constexpr uint32_t kPluginApiMajor = 18;
constexpr uint32_t kPluginApiMinor = 0;
constexpr uint32_t kPluginApiPatch = 0;

// 18.0.0 with empty labels.
PluginApiVersion OwnPluginApiVersion();

// A host can load the plug-in when its major version equals the plug-in's and
// its (minor, patch) is not older than the plug-in's. All comparisons are
// unsigned.
bool IsCompatibleHostVersion(const PluginApiVersion& plugin, const PluginApiVersion& host);

}  // namespace Kest

#endif  // QOR_RUNTIME_PLUGIN_VERSION_H
