// The POSIX thread calls that the C++ runtime and libgcc linked into the DLL
// make (locks, once-flags, condition variables and thread-specific values for
// exception handling, the unwinder's frame registry and <future>), built on
// slim reader/writer locks, one-time initialisation, condition variables and
// TLS slots of the system. Linked into the DLL alone, ahead of the
// toolchain's POSIX thread library, which is then not linked at all.
//
// Why: that library keeps a record per thread that touches it (a TLS slot for
// the process, a thread handle, an event and heap blocks) and never gives any
// of it back when the DLL unloads. The unwinder's frame registration runs a
// once-flag while the DLL loads, so every load and unload of the DLL lost a
// TLS slot, two handles and a few hundred bytes, until the process ran out of
// TLS slots. Everything here is released with the module: nothing is kept per
// thread beyond the TLS slots of thread-specific keys, and those go back to
// the system at unload.
//
// The types and initial values are those the toolchain's headers gave the
// runtime when it was compiled: a mutex and a condition variable are one
// pointer-sized word (-1 statically initialised, -3 a statically initialised
// recursive mutex), a once-flag a long (0 initially), a key an unsigned index.
#include "platform/toolchain_threads_win32.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <exception>

namespace Kest {
namespace Platform {
namespace {

using MutexWord = intptr_t;
using ConditionWord = intptr_t;

constexpr MutexWord kStaticNormal = -1;
constexpr MutexWord kStaticErrorCheck = -2;
constexpr MutexWord kStaticRecursive = -3;
constexpr ConditionWord kStaticCondition = -1;

static_assert(sizeof(SRWLOCK) == sizeof(MutexWord), "a mutex word holds a slim lock");
// The words are exchanged with the 32-bit interlocked calls: the DLL is 32-bit.
static_assert(sizeof(MutexWord) == sizeof(LONG), "mutex and condition words are 32 bits wide");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(ConditionWord), "a condition word holds a condition variable");
static_assert(sizeof(INIT_ONCE) == sizeof(long), "a once-flag holds a one-time initialisation");

// A recursive mutex needs an owner and a depth beside its lock; the word of a
// statically initialised one is pointed at one of these records on first use.
// The runtime has a handful of them (one for its static guards), so a fixed
// table in the module's own storage serves, and nothing is allocated.
struct RecursiveRecord {
  SRWLOCK lock;
  DWORD owner;
  unsigned depth;
};
constexpr size_t kRecursiveRecords = 16;
RecursiveRecord g_recursive[kRecursiveRecords];
LONG g_recursiveUsed = 0;

bool IsRecursiveRecord(MutexWord word) {
  const auto address = static_cast<uintptr_t>(word);
  return address >= reinterpret_cast<uintptr_t>(&g_recursive[0]) &&
         address < reinterpret_cast<uintptr_t>(&g_recursive[kRecursiveRecords]);
}

// The word's slim lock, or its recursive record, after turning a static
// initial value into a working one (a lock-free exchange; the loser of a race
// sees the winner's value).
MutexWord Resolve(volatile MutexWord* word) {
  MutexWord value = *word;
  if (value == kStaticNormal || value == kStaticErrorCheck) {
    InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(word), 0, static_cast<LONG>(value));
    return *word;
  }
  if (value == kStaticRecursive) {
    const LONG index = InterlockedIncrement(&g_recursiveUsed) - 1;
    // Out of records: the process cannot keep its promise of a working lock.
    if (index >= static_cast<LONG>(kRecursiveRecords)) FatalAppExitA(0, "out of recursive mutex records");
    RecursiveRecord* record = &g_recursive[index];
    InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(word),
                               static_cast<LONG>(reinterpret_cast<intptr_t>(record)), static_cast<LONG>(value));
    return *word;
  }
  return value;
}

void LockRecursive(RecursiveRecord* record) {
  const DWORD self = GetCurrentThreadId();
  if (record->owner != self) {
    AcquireSRWLockExclusive(&record->lock);
    record->owner = self;
  }
  ++record->depth;
}

void UnlockRecursive(RecursiveRecord* record) {
  if (--record->depth != 0) return;
  record->owner = 0;
  ReleaseSRWLockExclusive(&record->lock);
}

// Thread-specific keys: a TLS slot each, with the destructor POSIX runs for a
// non-null value when its thread ends.
struct Key {
  DWORD slot;
  void (*destructor)(void*);
  bool used;
};
constexpr unsigned kKeys = 64;
// The runtime tries a thread's destructors again while they leave values.
constexpr int kDestructorRounds = 4;
SRWLOCK g_keysLock = SRWLOCK_INIT;
Key g_keys[kKeys];

void RunDestructors() {
  for (int round = 0; round < kDestructorRounds; ++round) {
    bool ranAny = false;
    for (Key& key : g_keys) {
      if (!key.used || key.destructor == nullptr) continue;
      void* value = TlsGetValue(key.slot);
      if (value == nullptr) continue;
      TlsSetValue(key.slot, nullptr);
      key.destructor(value);
      ranAny = true;
    }
    if (!ranAny) return;
  }
}

// An exception must not unwind through the system's one-time initialisation
// (it has no unwind information for the C++ runtime): it is caught here and
// thrown again once InitOnceExecuteOnce has returned. The call then counts as
// not made, so the next caller tries again, as std::call_once promises.
struct OnceCall {
  void (*function)();
  std::exception_ptr failure;
};

BOOL CALLBACK RunOnce(PINIT_ONCE, PVOID parameter, PVOID*) {
  auto* call = static_cast<OnceCall*>(parameter);
  try {
    call->function();
    return TRUE;
  } catch (...) {
    call->failure = std::current_exception();
    return FALSE;
  }
}

constexpr int kClockRealtime = 0;
constexpr int kClockMonotonic = 1;
// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ull;

}  // namespace

void ToolchainThreadEnding() { RunDestructors(); }

void ToolchainUnloading() {
  RunDestructors();
  AcquireSRWLockExclusive(&g_keysLock);
  for (Key& key : g_keys) {
    if (key.used) TlsFree(key.slot);
    key = Key{};
  }
  ReleaseSRWLockExclusive(&g_keysLock);
}

}  // namespace Platform
}  // namespace Kest

using Kest::Platform::ConditionWord;
using Kest::Platform::MutexWord;

extern "C" {

int pthread_mutex_init(MutexWord* mutex, const void* /*attributes: none the runtime passes*/) {
  *mutex = 0;
  return 0;
}

int pthread_mutex_destroy(MutexWord*) { return 0; }

int pthread_mutex_lock(MutexWord* mutex) {
  const MutexWord word = Kest::Platform::Resolve(mutex);
  if (Kest::Platform::IsRecursiveRecord(word)) {
    Kest::Platform::LockRecursive(reinterpret_cast<Kest::Platform::RecursiveRecord*>(word));
  } else {
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(mutex));
  }
  return 0;
}

int pthread_mutex_unlock(MutexWord* mutex) {
  const MutexWord word = *mutex;
  if (Kest::Platform::IsRecursiveRecord(word)) {
    Kest::Platform::UnlockRecursive(reinterpret_cast<Kest::Platform::RecursiveRecord*>(word));
  } else {
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(mutex));
  }
  return 0;
}

int pthread_once(long* once, void (*function)()) {
  Kest::Platform::OnceCall call{function, nullptr};
  InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(once), &Kest::Platform::RunOnce, &call, nullptr);
  if (call.failure) std::rethrow_exception(call.failure);
  return 0;
}

int pthread_cond_init(ConditionWord* condition, const void*) {
  *condition = 0;
  return 0;
}

int pthread_cond_destroy(ConditionWord*) { return 0; }

static PCONDITION_VARIABLE Condition(volatile ConditionWord* condition) {
  if (*condition == Kest::Platform::kStaticCondition) {
    InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(condition), 0,
                               static_cast<LONG>(Kest::Platform::kStaticCondition));
  }
  return reinterpret_cast<PCONDITION_VARIABLE>(const_cast<ConditionWord*>(condition));
}

int pthread_cond_wait(ConditionWord* condition, MutexWord* mutex) {
  PCONDITION_VARIABLE variable = Condition(condition);
  const MutexWord word = Kest::Platform::Resolve(mutex);
  if (Kest::Platform::IsRecursiveRecord(word)) {
    auto* record = reinterpret_cast<Kest::Platform::RecursiveRecord*>(word);
    const unsigned depth = record->depth;
    record->depth = 0;
    record->owner = 0;
    SleepConditionVariableSRW(variable, &record->lock, INFINITE, 0);
    record->owner = GetCurrentThreadId();
    record->depth = depth;
  } else {
    SleepConditionVariableSRW(variable, reinterpret_cast<PSRWLOCK>(mutex), INFINITE, 0);
  }
  return 0;
}

int pthread_cond_signal(ConditionWord* condition) {
  WakeConditionVariable(Condition(condition));
  return 0;
}

int pthread_cond_broadcast(ConditionWord* condition) {
  WakeAllConditionVariable(Condition(condition));
  return 0;
}

int pthread_key_create(unsigned* key, void (*destructor)(void*)) {
  using Kest::Platform::g_keys;
  AcquireSRWLockExclusive(&Kest::Platform::g_keysLock);
  int result = EAGAIN;
  for (unsigned i = 0; i < Kest::Platform::kKeys; ++i) {
    if (g_keys[i].used) continue;
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    g_keys[i] = Kest::Platform::Key{slot, destructor, true};
    *key = i;
    result = 0;
    break;
  }
  ReleaseSRWLockExclusive(&Kest::Platform::g_keysLock);
  return result;
}

int pthread_key_delete(unsigned key) {
  using Kest::Platform::g_keys;
  if (key >= Kest::Platform::kKeys) return EINVAL;
  AcquireSRWLockExclusive(&Kest::Platform::g_keysLock);
  const bool used = g_keys[key].used;
  if (used) TlsFree(g_keys[key].slot);
  g_keys[key] = Kest::Platform::Key{};
  ReleaseSRWLockExclusive(&Kest::Platform::g_keysLock);
  return used ? 0 : EINVAL;
}

void* pthread_getspecific(unsigned key) {
  if (key >= Kest::Platform::kKeys || !Kest::Platform::g_keys[key].used) return nullptr;
  // TlsGetValue clears the thread's last error; the runtime's callers do not
  // expect that.
  const DWORD error = GetLastError();
  void* value = TlsGetValue(Kest::Platform::g_keys[key].slot);
  SetLastError(error);
  return value;
}

int pthread_setspecific(unsigned key, const void* value) {
  if (key >= Kest::Platform::kKeys || !Kest::Platform::g_keys[key].used) return EINVAL;
  return TlsSetValue(Kest::Platform::g_keys[key].slot, const_cast<void*>(value)) ? 0 : ENOMEM;
}

int clock_gettime(int clock, struct timespec* time) {
  if (time == nullptr) return -1;
  if (clock == Kest::Platform::kClockMonotonic) {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    time->tv_sec = static_cast<time_t>(ticks / perSecond);
    time->tv_nsec = static_cast<long>((ticks % perSecond) * 1000000000ull / perSecond);
    return 0;
  }
  if (clock == Kest::Platform::kClockRealtime) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const uint64_t since1601 = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t since1970 = since1601 - Kest::Platform::kUnixEpochInFileTime;
    time->tv_sec = static_cast<time_t>(since1970 / 10000000u);
    time->tv_nsec = static_cast<long>(since1970 % 10000000u * 100);
    return 0;
  }
  errno = EINVAL;
  return -1;
}

}  // extern "C"
