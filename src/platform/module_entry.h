// The module's unload notification. The entry files (module_entry_win32.cc,
// module_entry_posix.cc) are linked into the plug-in module alone, never into
// programs, and call the hook below, which the module defines.
//
// On Windows the hook runs from the DLL entry point when the host releases the
// module with FreeLibrary, under the loader lock: it may free memory, but must
// not load or release libraries, wait for other threads or take a lock that
// another thread may hold. When the process ends (ExitProcess, or returning
// from main) nothing runs at all: the other threads were stopped wherever they
// were, holding whatever locks they held. On Linux the hook runs when the
// module is closed or the process exits normally (its other threads still
// run then, so locks are released as usual).
#ifndef QOR_PLATFORM_MODULE_ENTRY_H
#define QOR_PLATFORM_MODULE_ENTRY_H

namespace Kest {
namespace Platform {

// Defined by the module that links an entry file.
void ModuleUnloading();

}  // namespace Platform
}  // namespace Kest

#endif  // QOR_PLATFORM_MODULE_ENTRY_H
