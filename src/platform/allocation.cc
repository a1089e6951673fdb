#include "platform/allocation.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/locks.h"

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

// The six counters change together under one spin lock: one atomic exchange
// per allocation instead of a compare-and-swap loop per 64-bit counter (each
// a locked cmpxchg8b loop on 32-bit x86), and a reader always sees a
// consistent set. The lock is held for a few additions only; a waiter that
// spun in vain sleeps, so a preempted or lower-priority holder gets to run.
struct Counters {
  uint64_t peakLiveBytes = 0;
  uint64_t liveAllocationsAtPeak = 0;
  uint64_t bytesAllocated = 0;
  uint64_t allocations = 0;
  uint64_t bytesFreed = 0;
  uint64_t frees = 0;
};

// Constant-initialised: allocations made while the module's static objects
// are built are counted too.
Counters g_counters;
Platform::SpinLock g_countersLock;

using CountersLock = std::lock_guard<Platform::SpinLock>;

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
  CountersLock lock(g_countersLock);
  AddAllocation(size);
}

void CountFree(void* block) {
  const size_t size = BlockSize(block);
  CountersLock lock(g_countersLock);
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
  CountersLock lock(g_countersLock);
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
  CountersLock lock(g_countersLock);
  return Statistics{g_counters.peakLiveBytes, g_counters.liveAllocationsAtPeak, g_counters.bytesAllocated,
                    g_counters.allocations,   g_counters.bytesFreed,            g_counters.frees};
}

}  // namespace Memory
}  // namespace Kest
