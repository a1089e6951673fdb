// What the module gives back when the host unloads it (see
// platform/module_entry.h for when this runs, and what it may do there).
// Compiled into the plug-in module only.
//
// Where the C++ runtime is linked into the module (not under the sanitizers,
// where the module shares the process's runtime), that runtime allocates an
// emergency pool for exception objects (used when malloc fails) while the
// module loads, and never frees it: each load and unload would strand that
// pool. __gnu_cxx::__freeres() releases it. That is safe only when no
// exception object can live in the pool and none can be thrown any more:
// - every entry from the host (the export, the callbacks, trampolines,
//   scheduled jobs, endpoints) catches all exceptions before returning, so
//   none outlives a call into the module;
// - a host unloads the module only after Shutdown returned and with no call
//   into it in progress;
// - a plug-in object still alive means the host did not shut it down (the
//   process is ending, or the host skipped Shutdown): then other threads may
//   still be inside the module, and the pool is left alone.
#include "platform/module_entry.h"
#include "runtime/host_handles.h"

#if QOR_MODULE_OWNS_CXX_RUNTIME
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx
#endif

namespace Kest {
namespace Platform {

void ModuleUnloading() {
#if QOR_MODULE_OWNS_CXX_RUNTIME
  if (HostHandles::LivePluginCount() == 0) __gnu_cxx::__freeres();
#endif
}

}  // namespace Platform
}  // namespace Kest
