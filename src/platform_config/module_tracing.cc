// Compiled into the plug-in module only, so test programs do not register
// providers.
#include "platform_config/module_tracing.h"

#include <mutex>

#include "logging/event_tracing.h"

namespace Kest {
namespace {

std::once_flag g_registerOnce;

// Unregisters through the functions found at registration, so nothing is
// looked up (no library loaded) while the library unloads.
__attribute__((destructor)) void UnregisterTracingAtUnload() { UnregisterEventTracing(); }

}  // namespace

void EnsureEventTracingRegistered() { std::call_once(g_registerOnce, [] { RegisterEventTracing(); }); }

}  // namespace Kest
