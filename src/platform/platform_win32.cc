// The Windows implementation of the OS layer (32-bit first).
#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace Kest {
namespace Platform {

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
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(path, length);
}

void DebuggerOutput(const char* text) {
  if (text != nullptr) OutputDebugStringA(text);
}

void* FindSystemFunction(const char* library, const char* symbol) {
  if (library == nullptr || symbol == nullptr) return nullptr;
  // Deliberately never freed: the returned pointer must stay valid.
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, symbol));
}

namespace {
CRITICAL_SECTION* Native(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
}  // namespace

RecursiveMutex::RecursiveMutex() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_), "mutex storage too small");
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

RecursiveMutex::~RecursiveMutex() { DeleteCriticalSection(Native(storage_)); }

void RecursiveMutex::lock() { EnterCriticalSection(Native(storage_)); }

void RecursiveMutex::unlock() { LeaveCriticalSection(Native(storage_)); }

bool RecursiveMutex::try_lock() { return TryEnterCriticalSection(Native(storage_)) != 0; }

}  // namespace Platform
}  // namespace Kest
