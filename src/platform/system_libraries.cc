#include "platform/system_libraries.h"

#include <cstring>
#include <mutex>

#include "platform/locks.h"
#include "platform/platform.h"

namespace Kest {
namespace Platform {
namespace {

// The libraries FindSystemFunction has loaded, each once, by name: a handful
// at most (event tracing needs one). Guarded by g_librariesLock.
struct LoadedLibrary {
  char name[kLongestLibraryName + 1];
  void* handle;
};
constexpr size_t kMostLibraries = 8;
Mutex g_librariesLock;
LoadedLibrary g_libraries[kMostLibraries] = {};
size_t g_libraryCount = 0;

// Requires g_librariesLock. Null when the name is too long, the table is full
// or the system has no such library.
void* LoadOnce(const char* library) {
  for (size_t i = 0; i < g_libraryCount; ++i) {
    if (SameLibraryName(g_libraries[i].name, library)) return g_libraries[i].handle;
  }
  const size_t length = std::strlen(library);
  if (length > kLongestLibraryName || g_libraryCount == kMostLibraries) return nullptr;
  void* handle = OpenSystemLibrary(library);
  if (handle == nullptr) return nullptr;
  LoadedLibrary& entry = g_libraries[g_libraryCount++];
  std::memcpy(entry.name, library, length + 1);
  entry.handle = handle;
  return handle;
}

}  // namespace

void* FindSystemFunction(const char* library, const char* symbol) {
  if (library == nullptr || symbol == nullptr) return nullptr;
  std::lock_guard<Mutex> lock(g_librariesLock);
  void* handle = LoadOnce(library);
  return handle == nullptr ? nullptr : SystemLibrarySymbol(handle, symbol);
}

void ReleaseSystemLibraries() {
  std::lock_guard<Mutex> lock(g_librariesLock);
  while (g_libraryCount > 0) CloseSystemLibrary(g_libraries[--g_libraryCount].handle);
}

}  // namespace Platform
}  // namespace Kest
