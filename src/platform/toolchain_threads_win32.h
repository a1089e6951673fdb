// The thread support the DLL's statically linked C++ runtime and libgcc call
// (see toolchain_threads_win32.cc). Module-only, Windows-only; called from
// the DLL entry point.
#ifndef QOR_PLATFORM_TOOLCHAIN_THREADS_WIN32_H
#define QOR_PLATFORM_TOOLCHAIN_THREADS_WIN32_H

namespace Kest {
namespace Platform {

// A thread is ending: runs the destructors of its thread-specific values.
void ToolchainThreadEnding();

// The module is being released with FreeLibrary: runs the calling thread's
// destructors and gives every thread-specific slot back to the system.
void ToolchainUnloading();

}  // namespace Platform
}  // namespace Kest

#endif  // QOR_PLATFORM_TOOLCHAIN_THREADS_WIN32_H
