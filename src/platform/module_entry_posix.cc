// The shared object's unload notification: ELF destructors run when the
// module is closed and when the process exits normally.
#include "platform/module_entry.h"

namespace {

__attribute__((destructor)) void Unloading() { Kest::Platform::ModuleUnloading(); }

}  // namespace
