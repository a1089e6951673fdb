// Locks and once-flags for code that lives in someone else's process.
//
// The host may load and unload the module many times and may end the process
// while other threads are inside it. So every lock here is constant-
// initialised (usable before any constructor of the module has run, e.g. by
// the allocation hooks), has a trivial destructor (nothing to tear down at
// unload or exit) and holds no system object that must be released: on
// Windows a slim reader/writer lock, elsewhere a POSIX mutex in its static
// initial state. Nothing here reaches the C++ runtime's thread support
// (std::mutex, std::call_once, thread-safe static guards), whose Windows
// implementation keeps per-thread records and heap blocks that are never
// given back when the module unloads.
//
// All types are neither copyable nor movable; any thread may use them.
#ifndef QOR_PLATFORM_LOCKS_H
#define QOR_PLATFORM_LOCKS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Kest {
namespace Platform {

// A value that identifies the calling thread among the running threads of
// the process: never 0, cheap to read (no system call).
uintptr_t CurrentThreadKey();

// A non-recursive mutex (Lockable: std::lock_guard and std::unique_lock work).
// The holder may not lock it again. Uncontended, lock and unlock are one
// atomic operation each; a contended waiter sleeps in the OS, which
// schedules the holder (no spinning, no priority inversion by yielding).
class Mutex {
 public:
  // The all-zero state is the native lock's unlocked state on every system
  // we build for (checked by the platform tests).
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  // Room for the largest native lock (a POSIX mutex on x86_64: 40 bytes).
  alignas(8) unsigned char storage_[40] = {};
};

// A lock for critical sections of a few instructions on the hottest paths
// (the allocation counters): lock is one atomic exchange, unlock one store. A
// waiter spins briefly, then sleeps (SleepBriefly), which lets the holder run
// whatever its priority; merely yielding would not (on Windows a yield never
// hands the processor to a lower-priority thread). Not for sections that may
// block or run long: use Mutex there.
class SpinLock {
 public:
  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() {
    if (!locked_.exchange(true, std::memory_order_acquire)) return;
    LockContended();
  }
  bool try_lock() { return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire); }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  void LockContended();

  std::atomic<bool> locked_{false};
};

// Gives the processor away for a short while (about a millisecond at most),
// to any ready thread of any priority.
void SleepBriefly();

// A mutex the owning thread may lock again; every lock() needs its unlock().
class RecursiveMutex {
 public:
  constexpr RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() {
    const uintptr_t self = CurrentThreadKey();
    // Only this thread can have stored its own key, so a relaxed read that
    // sees it is certain; any other value means "not mine".
    if (owner_.load(std::memory_order_relaxed) != self) {
      mutex_.lock();
      owner_.store(self, std::memory_order_relaxed);
    }
    ++depth_;
  }
  bool try_lock() {
    const uintptr_t self = CurrentThreadKey();
    if (owner_.load(std::memory_order_relaxed) != self) {
      if (!mutex_.try_lock()) return false;
      owner_.store(self, std::memory_order_relaxed);
    }
    ++depth_;
    return true;
  }
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  Mutex mutex_;
  std::atomic<uintptr_t> owner_{0};
  uint32_t depth_ = 0;  // changed by the owner only
};

// Runs a function once per flag (CallOnce).
class OnceFlag {
 public:
  constexpr OnceFlag() = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }

 private:
  template <class Function>
  friend void CallOnce(OnceFlag& flag, Function&& function);

  Mutex mutex_;
  std::atomic<bool> done_{false};
};

// Calls `function` unless a call for `flag` has already returned normally.
// Concurrent callers wait until it has; a call that throws leaves the flag
// unset (the next caller tries again). `function` must not use `flag`.
template <class Function>
void CallOnce(OnceFlag& flag, Function&& function) {
  if (flag.Done()) return;
  std::lock_guard<Mutex> lock(flag.mutex_);
  if (flag.done_.load(std::memory_order_relaxed)) return;
  std::forward<Function>(function)();
  flag.done_.store(true, std::memory_order_release);
}

static_assert(std::is_trivially_destructible<Mutex>::value, "locks must need no teardown");
static_assert(std::is_trivially_destructible<SpinLock>::value, "locks must need no teardown");
static_assert(std::is_trivially_destructible<RecursiveMutex>::value, "locks must need no teardown");
static_assert(std::is_trivially_destructible<OnceFlag>::value, "once-flags must need no teardown");

}  // namespace Platform
}  // namespace Kest

#endif  // QOR_PLATFORM_LOCKS_H
