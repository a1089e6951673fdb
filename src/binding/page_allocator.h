// The process-wide source of the 4096-byte pages behind every value tree.
//
// Pages are cut from 64 KiB blocks reserved from the platform (16 pages per
// block) and handed out last-in, first-out. When all 16 pages of a block are
// back, the block is returned to the platform at once.
#ifndef QOR_BINDING_PAGE_ALLOCATOR_H
#define QOR_BINDING_PAGE_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/locks.h"

namespace Kest {

template <class T>
class NoDestructor;

// Locking: mutex_ guards every member; any thread may call any method.
class PageAllocator {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kPagesPerBlock = kBlockSize / kPageSize;

  // The one instance, created on first use and never destroyed (value trees
  // may be released during static destruction).
  static PageAllocator& Instance();

  // Returns a page of kPageSize bytes aligned to kPageSize. Never returns null:
  // when the platform refuses a block this throws std::bad_alloc, exactly as
  // exhausted general memory does.
  void* AllocatePage();

  // Gives back a page obtained from AllocatePage.
  void FreePage(void* page);

  // Inspection, for tests and diagnostics.
  struct Statistics {
    size_t blocksHeld;   // 64 KiB blocks currently reserved from the platform
    size_t pagesInUse;   // pages handed out and not yet given back
    size_t pagesFree;    // pages of held blocks that wait in the free list
  };
  Statistics ReadStatistics();

  PageAllocator(const PageAllocator&) = delete;
  PageAllocator& operator=(const PageAllocator&) = delete;

 private:
  friend class NoDestructor<PageAllocator>;
  PageAllocator() = default;
  ~PageAllocator() = default;

  struct FreePageLink;
  struct Block {
    void* base;
    size_t freePages;
  };

  void UnlinkFree(FreePageLink* link);

  Platform::Mutex mutex_;
  FreePageLink* freeHead_ = nullptr;  // LIFO of free pages, doubly linked in the pages
  std::unordered_map<uintptr_t, Block*> blockOfPage_;  // page address -> owning block
  size_t blocksHeld_ = 0;
  size_t pagesInUse_ = 0;
  size_t pagesFree_ = 0;
};

}  // namespace Kest

#endif  // QOR_BINDING_PAGE_ALLOCATOR_H
