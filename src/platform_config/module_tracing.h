// Event tracing for the plug-in module: its providers are registered once per
// load of the library, before any plug-in object exists, and unregistered when
// the library unloads.
#ifndef QOR_PLATFORM_CONFIG_MODULE_TRACING_H
#define QOR_PLATFORM_CONFIG_MODULE_TRACING_H

namespace Kest {

// Registers the providers on the first call; later calls do nothing. Called by
// the export before it creates the plug-in object. Safe from any thread.
void EnsureEventTracingRegistered();

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_MODULE_TRACING_H
