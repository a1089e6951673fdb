// Compiled into the plug-in module only, so test programs do not register
// providers.
#include "platform_config/module_tracing.h"

#include <mutex>

#include "logging/event_tracing.h"
#include "platform/locks.h"
#include "platform/platform.h"

namespace Kest {
namespace {

// Guards g_registered. The export, Initialise and Shutdown never overlap, but
// the lock keeps that a promise the module does not depend on.
Platform::Mutex g_tracingLock;
bool g_registered = false;

}  // namespace

void EnsureEventTracingRegistered() {
  std::lock_guard<Platform::Mutex> lock(g_tracingLock);
  if (g_registered) return;
  RegisterEventTracing();
  g_registered = true;
}

void ReleaseEventTracing() {
  std::lock_guard<Platform::Mutex> lock(g_tracingLock);
  if (!g_registered) return;
  UnregisterEventTracing();
  // The tracing library was the only system library looked up.
  Platform::ReleaseSystemLibraries();
  g_registered = false;
}

}  // namespace Kest
