// Event tracing for the plug-in module: its providers are registered while
// plug-in objects of the module exist. The export registers them before it
// creates a plug-in object; when the last plug-in object has been shut down
// they are unregistered and the system library that provides them is
// released, so nothing of it is left for the unload (which must not release
// libraries: on Windows it runs under the loader lock).
#ifndef QOR_PLATFORM_CONFIG_MODULE_TRACING_H
#define QOR_PLATFORM_CONFIG_MODULE_TRACING_H

namespace Kest {

// Registers the providers unless they are registered. Safe from any thread.
void EnsureEventTracingRegistered();

// Unregisters the providers and releases the tracing library, if registered.
// No tracing call may be running or follow until the next registration.
void ReleaseEventTracing();

}  // namespace Kest

#endif  // QOR_PLATFORM_CONFIG_MODULE_TRACING_H
