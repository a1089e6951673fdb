#include "platform/locks.h"

namespace Kest {
namespace Platform {
namespace {

// Spins before the first sleep: the counters' sections last a few dozen
// instructions, so a holder that is running gives the lock back well within
// this.
constexpr unsigned kSpinsBeforeSleeping = 128;

inline void RelaxProcessor() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void SpinLock::LockContended() {
  for (unsigned attempt = 0;; ++attempt) {
    if (!locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire)) return;
    if (attempt < kSpinsBeforeSleeping) {
      RelaxProcessor();
    } else {
      // The holder is not running (preempted, or of lower priority): let it.
      SleepBriefly();
    }
  }
}

}  // namespace Platform
}  // namespace Kest
