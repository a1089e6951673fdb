#include "platform/allocation.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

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

std::atomic<uint64_t> g_peakLiveBytes{0};
std::atomic<uint64_t> g_liveAllocationsAtPeak{0};
std::atomic<uint64_t> g_bytesAllocated{0};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_bytesFreed{0};
std::atomic<uint64_t> g_frees{0};

// Sequentially consistent, so that a free counted on one thread is never seen
// without the allocation it follows (the peak computation relies on that).
void AddTo(std::atomic<uint64_t>& counter, uint64_t amount) {
  uint64_t seen = counter.load();
  while (!counter.compare_exchange_weak(seen, seen + amount)) {
  }
}

void CountAllocation(void* block) {
  AddTo(g_bytesAllocated, BlockSize(block));
  AddTo(g_allocations, 1);
  // Raise the peak when the live byte count exceeds it. The freed total is read
  // first: a block's free is counted after its allocation, so the allocated total
  // read afterwards is never below it, even while other threads allocate and free.
  const uint64_t freed = g_bytesFreed.load();
  const uint64_t live = g_bytesAllocated.load() - freed;
  uint64_t peak = g_peakLiveBytes.load(std::memory_order_relaxed);
  while (live > peak) {
    if (g_peakLiveBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
      const uint64_t frees = g_frees.load();
      g_liveAllocationsAtPeak.store(g_allocations.load() - frees, std::memory_order_relaxed);
      break;
    }
  }
}

void CountFree(void* block) {
  AddTo(g_bytesFreed, BlockSize(block));
  AddTo(g_frees, 1);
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
  AddTo(g_bytesFreed, oldSize);
  AddTo(g_frees, 1);
  CountAllocation(moved);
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
  return Statistics{g_peakLiveBytes.load(), g_liveAllocationsAtPeak.load(), g_bytesAllocated.load(),
                    g_allocations.load(),   g_bytesFreed.load(),            g_frees.load()};
}

}  // namespace Memory
}  // namespace Kest
