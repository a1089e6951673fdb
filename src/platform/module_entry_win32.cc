// The DLL's entry point. The C runtime's startup code calls it after its own
// start-up on attach and before its own teardown on detach.
#include <windows.h>

#include "platform/module_entry.h"
#include "platform/toolchain_threads_win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_THREAD_DETACH) {
    Kest::Platform::ToolchainThreadEnding();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // reserved is null when FreeLibrary unloads the module. It is non-null
    // when the process is ending: then other threads are already gone,
    // possibly holding locks, and nothing may run.
    Kest::Platform::ModuleUnloading();
    Kest::Platform::ToolchainUnloading();
  }
  return TRUE;
}
