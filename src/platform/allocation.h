// Counted allocation for memory the plug-in hands across the boundary or
// allocates on its own behalf. Every allocation, reallocation, string
// duplication and free made through these functions updates six process-wide
// 64-bit counters together, under one small lock, so they may run on any
// thread. Sizes are the allocator's usable block sizes.
//
// These functions never replace the process's allocator: the host's own
// malloc/free are untouched; only memory that goes through here is counted.
#ifndef QOR_PLATFORM_ALLOCATION_H
#define QOR_PLATFORM_ALLOCATION_H

#include <cstddef>
#include <cstdint>

namespace Kest {
namespace Memory {

struct Statistics {
  uint64_t peakLiveBytes;
  uint64_t liveAllocationsAtPeak;
  uint64_t totalBytesAllocated;
  uint64_t totalAllocations;
  uint64_t totalBytesFreed;
  uint64_t totalFrees;
};

// malloc/realloc/strdup/free with counting. Allocate(0) returns a unique
// non-null block like malloc(1). A null result means the system is out of
// memory; nothing is counted then.
void* Allocate(size_t bytes);
void* Reallocate(void* block, size_t bytes);
char* DuplicateString(const char* text);
void Free(void* block);

// The six counters as one consistent snapshot.
Statistics ReadStatistics();

}  // namespace Memory
}  // namespace Kest

#endif  // QOR_PLATFORM_ALLOCATION_H
