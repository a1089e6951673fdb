#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_libraries.h"

namespace Kest {
namespace Platform {

void* ReserveBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void ReleaseBlock(void* block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

LocalTime CurrentLocalTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  struct tm parts;
  localtime_r(&seconds, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

uint64_t PerformanceCounter() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t PerformanceFrequency() { return 1000000000u; }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

std::string ExecutablePath() {
  char path[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

void DebuggerOutput(const char*) {}

void* OpenSystemLibrary(const char* library) { return dlopen(library, RTLD_NOW | RTLD_LOCAL); }

void* SystemLibrarySymbol(void* handle, const char* symbol) { return dlsym(handle, symbol); }

void CloseSystemLibrary(void* handle) { dlclose(handle); }

bool SameLibraryName(const char* a, const char* b) { return strcmp(a, b) == 0; }

void SleepBriefly() {
  struct timespec pause = {0, 50 * 1000};
  nanosleep(&pause, nullptr);
}

uintptr_t CurrentThreadKey() { return static_cast<uintptr_t>(pthread_self()); }

namespace {
pthread_mutex_t* Native(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
}  // namespace

// glibc's PTHREAD_MUTEX_INITIALIZER is all zeros, so a zero-filled Mutex is
// an unlocked default mutex; it needs no pthread_mutex_destroy either.
static_assert(sizeof(pthread_mutex_t) <= 40, "mutex storage too small");
static_assert(alignof(pthread_mutex_t) <= 8, "mutex storage misaligned");

void Mutex::lock() { pthread_mutex_lock(Native(storage_)); }

void Mutex::unlock() { pthread_mutex_unlock(Native(storage_)); }

bool Mutex::try_lock() { return pthread_mutex_trylock(Native(storage_)) == 0; }

}  // namespace Platform
}  // namespace Kest
