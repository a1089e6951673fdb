// The operating-system layer. Everything above this folder reaches the OS
// only through these calls; this is the only folder that includes OS headers.
// Every function may be called from any thread unless noted.
#ifndef QOR_PLATFORM_PLATFORM_H
#define QOR_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/locks.h"

// Calling convention of system functions looked up at run time (the event
// tracing entry points are stdcall on 32-bit Windows).
#if defined(_WIN32) && !defined(_WIN64)
#define QOR_SYSTEM_CALL __stdcall
#else
#define QOR_SYSTEM_CALL
#endif

// Marks the library's export: a DLL export on Windows, default visibility
// (everything else is hidden) elsewhere.
#ifdef _WIN32
#define QOR_MODULE_EXPORT __declspec(dllexport)
#else
#define QOR_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace Kest {
namespace Platform {

// Reserves and commits `bytes` of zero-filled read/write memory aligned to the
// system page size. Returns null on failure (or when bytes is 0).
void* ReserveBlock(size_t bytes);

// Returns a block from ReserveBlock with the same size. Null is ignored.
void ReleaseBlock(void* block, size_t bytes);

// A wall-clock reading in the local time zone. month is 1-12, day 1-31.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime CurrentLocalTime();

// A monotonic high-resolution counter and its ticks per second (never 0).
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

// The calling thread's system id, truncated to 32 bits.
uint32_t CurrentThreadId();

// The full path of the host process's executable in UTF-8 (any length, any
// characters the system allows), or "" when it cannot be read.
std::string ExecutablePath();

// Sends a text to an attached debugger. Does nothing where there is no such
// facility (Linux). `text` may be null.
void DebuggerOutput(const char* text);

// Looks up `symbol` in the system library `library` at run time. Returns null
// when the library or the symbol is absent. On Windows the library is taken
// from the system folder only, never from the application's or the current
// folder. Each library is loaded once and stays loaded, so returned pointers
// stay valid, until ReleaseSystemLibraries.
void* FindSystemFunction(const char* library, const char* symbol);

// Releases every library FindSystemFunction loaded; pointers it returned are
// invalid afterwards. Not to be called while the module unloads (on Windows
// the loader lock is held then, and releasing a library under it is
// forbidden), nor while another thread may use such a pointer.
void ReleaseSystemLibraries();

}  // namespace Platform
}  // namespace Kest

#endif  // QOR_PLATFORM_PLATFORM_H
