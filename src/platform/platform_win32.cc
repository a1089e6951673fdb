// The Windows implementation of the OS layer (32-bit first).
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace Kest {
namespace Platform {

namespace {
// The longest path the system accepts, in UTF-16 units.
constexpr DWORD kLongestPath = 32768;
}  // namespace

void* ReserveBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleaseBlock(void* block, size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth,  now.wDay,         now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds};
}

uint64_t PerformanceCounter() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart);
}

uint64_t PerformanceFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart > 0 ? static_cast<uint64_t>(frequency.QuadPart) : 1;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

std::string ExecutablePath() {
  // The wide call has no MAX_PATH limit and no code page: it reports the
  // path as the system holds it, which UTF-8 then carries whole.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], size);
    if (length == 0) return std::string();
    if (length < size) {
      path.resize(length);
      break;
    }
    if (size >= kLongestPath) return std::string();
    path.resize(size * 2 < kLongestPath ? size * 2 : kLongestPath);
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &text[0], bytes, nullptr, nullptr);
  return text;
}

void DebuggerOutput(const char* text) {
  if (text != nullptr) OutputDebugStringA(text);
}

namespace {

// The system libraries FindSystemFunction has loaded, by name; a handful at
// most (event tracing needs one).
struct LoadedLibrary {
  char name[32];
  HMODULE module;
};
constexpr size_t kMostLibraries = 8;
Mutex g_librariesLock;
LoadedLibrary g_libraries[kMostLibraries] = {};
size_t g_libraryCount = 0;

// Requires g_librariesLock. Null when the name is too long, the table is
// full or the system folder has no such library.
HMODULE LoadSystemLibrary(const char* library) {
  const size_t length = strlen(library);
  for (size_t i = 0; i < g_libraryCount; ++i) {
    if (_stricmp(g_libraries[i].name, library) == 0) return g_libraries[i].module;
  }
  if (length >= sizeof(g_libraries[0].name) || g_libraryCount == kMostLibraries) return nullptr;
  wchar_t wide[sizeof(g_libraries[0].name)];
  for (size_t i = 0; i <= length; ++i) wide[i] = static_cast<unsigned char>(library[i]);
  // Only the system folder: a library of the same name beside the host's
  // executable or in the current folder is never picked up.
  HMODULE module = LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  LoadedLibrary& entry = g_libraries[g_libraryCount++];
  memcpy(entry.name, library, length + 1);
  entry.module = module;
  return module;
}

}  // namespace

void* FindSystemFunction(const char* library, const char* symbol) {
  if (library == nullptr || symbol == nullptr) return nullptr;
  std::lock_guard<Mutex> lock(g_librariesLock);
  HMODULE module = LoadSystemLibrary(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, symbol));
}

void ReleaseSystemLibraries() {
  std::lock_guard<Mutex> lock(g_librariesLock);
  while (g_libraryCount > 0) FreeLibrary(g_libraries[--g_libraryCount].module);
}

void SleepBriefly() { Sleep(1); }

uintptr_t CurrentThreadKey() { return static_cast<uintptr_t>(GetCurrentThreadId()); }

namespace {
SRWLOCK* Native(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }
}  // namespace

// SRWLOCK_INIT is all zeros, so a zero-filled Mutex is an unlocked one.
static_assert(sizeof(SRWLOCK) <= 40, "mutex storage too small");

void Mutex::lock() { AcquireSRWLockExclusive(Native(storage_)); }

void Mutex::unlock() { ReleaseSRWLockExclusive(Native(storage_)); }

bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(Native(storage_)) != 0; }

}  // namespace Platform
}  // namespace Kest
