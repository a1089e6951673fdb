// The Windows implementation of the OS layer (32-bit first).
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/system_libraries.h"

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

void* OpenSystemLibrary(const char* library) {
  wchar_t wide[kLongestLibraryName + 1];
  size_t length = 0;
  for (; library[length] != '\0'; ++length) {
    if (length == kLongestLibraryName) return nullptr;
    wide[length] = static_cast<unsigned char>(library[length]);
  }
  wide[length] = L'\0';
  // Only the system folder: a library of the same name beside the host's
  // executable or in the current folder is never picked up.
  return LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* SystemLibrarySymbol(void* handle, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), symbol));
}

void CloseSystemLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

bool SameLibraryName(const char* a, const char* b) { return _stricmp(a, b) == 0; }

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
