// What FindSystemFunction and ReleaseSystemLibraries (system_libraries.cc)
// need of each OS; defined by platform_posix.cc and platform_win32.cc.
#ifndef QOR_PLATFORM_SYSTEM_LIBRARIES_H
#define QOR_PLATFORM_SYSTEM_LIBRARIES_H

#include <cstddef>

namespace Kest {
namespace Platform {

// Library names longer than this are refused.
constexpr size_t kLongestLibraryName = 63;

// Loads a system library (on Windows from the system folder only); null when
// it is absent.
void* OpenSystemLibrary(const char* library);
void* SystemLibrarySymbol(void* handle, const char* symbol);
void CloseSystemLibrary(void* handle);
// Whether two library names name the same library (case-blind on Windows).
bool SameLibraryName(const char* a, const char* b);

}  // namespace Platform
}  // namespace Kest

#endif  // QOR_PLATFORM_SYSTEM_LIBRARIES_H
