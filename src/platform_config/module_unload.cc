// What the module gives back when the host unloads it. Compiled into the
// plug-in module only, and only where the C++ runtime is linked into it (not
// under the sanitizers, where the module shares the process's runtime).
//
// The statically linked C++ runtime allocates an emergency pool for exception
// objects (used when malloc fails) while the module loads, and never frees it:
// each load and unload of the module would strand that pool.
// __gnu_cxx::__freeres() releases it. That is safe only when no exception
// object can live in the pool and none can be thrown any more:
// - every entry from the host (the export, the callbacks, trampolines,
//   scheduled jobs, endpoints) catches all exceptions before returning, so
//   none outlives a call into the module;
// - a host unloads the module only after Shutdown returned and with no call
//   into it in progress;
// - a plug-in object still alive means the host did not shut it down (the
//   process is ending, or the host skipped Shutdown): then other threads may
//   still be inside the module, and the pool is left alone.
#include "runtime/host_handles.h"

namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace Kest {
namespace {

__attribute__((destructor)) void ReleaseRuntimeAtUnload() {
  if (HostHandles::LivePluginCount() == 0) __gnu_cxx::__freeres();
}

}  // namespace
}  // namespace Kest
