#include "platform/allocation.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Kest {
namespace Memory {
namespace {

// The usable size of a heap block, as the C runtime reports it.
size_t BlockSize(void* block) {
#ifdef _WIN32
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

// The six counters change together under one small spin lock: a single
// atomic exchange per allocation instead of a compare-and-swap loop per
// 64-bit counter (each of which is a locked cmpxchg8b loop on 32-bit x86),
// and a reader always sees a consistent set. The lock is held for a few
// additions only; a thread that finds it taken yields after a short spin.
struct Counters {
  uint64_t peakLiveBytes = 0;
  uint64_t liveAllocationsAtPeak = 0;
  uint64_t bytesAllocated = 0;
  uint64_t allocations = 0;
  uint64_t bytesFreed = 0;
  uint64_t frees = 0;
};

Counters g_counters;
std::atomic<bool> g_countersLocked{false};

class CountersLock {
 public:
  CountersLock() {
    for (unsigned spins = 0; g_countersLocked.exchange(true, std::memory_order_acquire); ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
  }
  ~CountersLock() { g_countersLocked.store(false, std::memory_order_release); }
  CountersLock(const CountersLock&) = delete;
  CountersLock& operator=(const CountersLock&) = delete;
};

// Under the lock: counts an allocation of `size` bytes and raises the peak
// when the live byte count exceeds it.
void AddAllocation(size_t size) {
  g_counters.bytesAllocated += size;
  g_counters.allocations += 1;
  const uint64_t live = g_counters.bytesAllocated - g_counters.bytesFreed;
  if (live > g_counters.peakLiveBytes) {
    g_counters.peakLiveBytes = live;
    g_counters.liveAllocationsAtPeak = g_counters.allocations - g_counters.frees;
  }
}

void AddFree(size_t size) {
  g_counters.bytesFreed += size;
  g_counters.frees += 1;
}

void CountAllocation(void* block) {
  const size_t size = BlockSize(block);
  CountersLock lock;
  AddAllocation(size);
}

void CountFree(void* block) {
  const size_t size = BlockSize(block);
  CountersLock lock;
  AddFree(size);
}

}  // namespace

void* Allocate(size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) CountAllocation(block);
  return block;
}

void* Reallocate(void* block, size_t bytes) {
  if (block == nullptr) return Allocate(bytes);
  const size_t oldSize = BlockSize(block);
  void* moved = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (moved == nullptr) return nullptr;  // the old block is still valid and still counted
  const size_t newSize = BlockSize(moved);
  CountersLock lock;
  AddFree(oldSize);
  AddAllocation(newSize);
  return moved;
}

char* DuplicateString(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void Free(void* block) {
  if (block == nullptr) return;
  CountFree(block);
  std::free(block);
}

Statistics ReadStatistics() {
  CountersLock lock;
  return Statistics{g_counters.peakLiveBytes, g_counters.liveAllocationsAtPeak, g_counters.bytesAllocated,
                    g_counters.allocations,   g_counters.bytesFreed,            g_counters.frees};
}

}  // namespace Memory
}  // namespace Kest
