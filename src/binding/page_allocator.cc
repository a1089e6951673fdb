#include "binding/page_allocator.h"

#include <new>

#include "platform/no_destructor.h"
#include "platform/platform.h"

namespace Kest {

// Lives in a free page itself while the page waits in the free list.
struct PageAllocator::FreePageLink {
  FreePageLink* previous;
  FreePageLink* next;
};

namespace {
// Never destroyed: trees in static objects may be released after exit begins.
// It holds no heap memory once every block is back, so unloading the library
// strands nothing.
NoDestructor<PageAllocator> g_pageAllocator;
}  // namespace

PageAllocator& PageAllocator::Instance() { return g_pageAllocator.Get(); }

void PageAllocator::UnlinkFree(FreePageLink* link) {
  if (link->previous != nullptr) {
    link->previous->next = link->next;
  } else {
    freeHead_ = link->next;
  }
  if (link->next != nullptr) link->next->previous = link->previous;
}

void* PageAllocator::AllocatePage() {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  if (freeHead_ == nullptr) {
    void* base = Platform::ReserveBlock(kBlockSize);
    if (base == nullptr) throw std::bad_alloc();
    Block* block = new Block{base, kPagesPerBlock};
    unsigned char* bytes = static_cast<unsigned char*>(base);
    // Push the pages in reverse so the block's first page is handed out first.
    for (size_t i = kPagesPerBlock; i-- > 0;) {
      unsigned char* page = bytes + i * kPageSize;
      blockOfPage_[reinterpret_cast<uintptr_t>(page)] = block;
      FreePageLink* link = reinterpret_cast<FreePageLink*>(page);
      link->previous = nullptr;
      link->next = freeHead_;
      if (freeHead_ != nullptr) freeHead_->previous = link;
      freeHead_ = link;
    }
    ++blocksHeld_;
    pagesFree_ += kPagesPerBlock;
  }
  FreePageLink* link = freeHead_;
  UnlinkFree(link);
  --blockOfPage_[reinterpret_cast<uintptr_t>(link)]->freePages;
  --pagesFree_;
  ++pagesInUse_;
  return link;
}

void PageAllocator::FreePage(void* page) {
  if (page == nullptr) return;
  std::lock_guard<Platform::Mutex> lock(mutex_);
  Block* block = blockOfPage_.at(reinterpret_cast<uintptr_t>(page));
  FreePageLink* link = static_cast<FreePageLink*>(page);
  link->previous = nullptr;
  link->next = freeHead_;
  if (freeHead_ != nullptr) freeHead_->previous = link;
  freeHead_ = link;
  --pagesInUse_;
  ++pagesFree_;
  if (++block->freePages < kPagesPerBlock) return;

  // Every page of the block is back: take them out of the free list and give
  // the block to the platform.
  unsigned char* bytes = static_cast<unsigned char*>(block->base);
  for (size_t i = 0; i < kPagesPerBlock; ++i) {
    unsigned char* each = bytes + i * kPageSize;
    UnlinkFree(reinterpret_cast<FreePageLink*>(each));
    blockOfPage_.erase(reinterpret_cast<uintptr_t>(each));
  }
  pagesFree_ -= kPagesPerBlock;
  --blocksHeld_;
  Platform::ReleaseBlock(block->base, kBlockSize);
  delete block;
  if (blocksHeld_ == 0) std::unordered_map<uintptr_t, Block*>().swap(blockOfPage_);
}

PageAllocator::Statistics PageAllocator::ReadStatistics() {
  std::lock_guard<Platform::Mutex> lock(mutex_);
  return Statistics{blocksHeld_, pagesInUse_, pagesFree_};
}

}  // namespace Kest
