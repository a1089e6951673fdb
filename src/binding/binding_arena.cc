#include "binding/binding_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "binding/page_allocator.h"

namespace Kest {

namespace {

// The table always has a power-of-two number of buckets (kInitialBuckets,
// doubled on growth), so the hash's low bits pick the bucket: no division on
// every lookup.
inline size_t BucketOf(uint32_t hash, size_t bucketCount) { return hash & (bucketCount - 1); }

size_t RoundToCell(size_t bytes) { return bytes == 0 ? 4 : (bytes + 3) & ~size_t{3}; }

size_t PoolIndex(size_t roundedBytes) { return roundedBytes / 4 - 1; }

uint16_t& LinkAt(unsigned char* cell) { return *reinterpret_cast<uint16_t*>(cell); }

}  // namespace

// Nothing is formatted or allocated yet: most trees are small, and a pool is
// set up (its inline page formatted) when it serves its first cell, the
// intern table when the first text is interned. Cells come out in the same
// order as if everything had been prepared up front. Only the pools in use
// are ever read, so building and dropping a small arena touches a few.
BindingPropertyArena::BindingPropertyArena() = default;

BindingPropertyArena::~BindingPropertyArena() {
  FreeLongStrings();
  ReleaseAllPages();
}

void BindingPropertyArena::ReleaseAllPages() {
  for (uint32_t used = poolsInUse_; used != 0; used &= used - 1) ReleasePages(pools_[__builtin_ctz(used)]);
  poolsInUse_ = 0;
}

void BindingPropertyArena::FormatPage(PageHeader* page, size_t pageBytes, uint32_t cellSize) {
  const size_t cellCount = pageBytes / cellSize;
  const size_t firstCell = (kPageHeaderSize + cellSize - 1) / cellSize;
  unsigned char* base = reinterpret_cast<unsigned char*>(page);
  for (size_t i = firstCell; i < cellCount; ++i) {
    LinkAt(base + i * cellSize) = static_cast<uint16_t>(i + 1 < cellCount ? i + 1 : 0);
  }
  page->next = nullptr;
  page->freeHead = static_cast<uint16_t>(firstCell < cellCount ? firstCell : 0);
  page->usedCells = 0;
  page->cellCount = static_cast<uint16_t>(cellCount);
  page->firstCell = static_cast<uint16_t>(firstCell);
}

void BindingPropertyArena::ReleasePages(Pool& pool) {
  const PageHeader* inlinePage = reinterpret_cast<const PageHeader*>(pool.inlinePage);
  for (PageHeader* page = pool.pages; page != nullptr;) {
    PageHeader* next = page->next;
    if (page != inlinePage) PageAllocator::Instance().FreePage(page);
    page = next;
  }
  pool.pages = nullptr;
  pool.current = nullptr;
  pool.pagesWithFree = 0;
}

void BindingPropertyArena::FormatInlinePage(Pool& pool, size_t index) {
  pool.cellSize = static_cast<uint32_t>((index + 1) * 4);
  PageHeader* inlinePage = reinterpret_cast<PageHeader*>(pool.inlinePage);
  FormatPage(inlinePage, kInlinePageSize, pool.cellSize);
  pool.pages = inlinePage;
  pool.current = inlinePage;
  pool.pagesWithFree = inlinePage->freeHead != 0 ? 1 : 0;
}

void* BindingPropertyArena::Allocate(size_t bytes) {
  const size_t rounded = RoundToCell(bytes);
  if (rounded > kLargestCell) return ::operator new(rounded);
  const size_t index = PoolIndex(rounded);
  Pool& pool = pools_[index];
  if ((poolsInUse_ & (uint32_t{1} << index)) == 0) {
    FormatInlinePage(pool, index);
    poolsInUse_ |= uint32_t{1} << index;
  }
  PageHeader* page = pool.current;
  if (page->freeHead == 0) {
    page = nullptr;
    if (pool.pagesWithFree != 0) {
      for (PageHeader* each = pool.pages; each != nullptr; each = each->next) {
        if (each->freeHead != 0) {
          page = each;
          break;
        }
      }
    }
    if (page == nullptr) {
      page = static_cast<PageHeader*>(PageAllocator::Instance().AllocatePage());
      FormatPage(page, PageAllocator::kPageSize, pool.cellSize);
      page->next = pool.pages;
      pool.pages = page;
      ++pool.pagesWithFree;
    }
    pool.current = page;
  }
  unsigned char* base = reinterpret_cast<unsigned char*>(page);
  unsigned char* cell = base + size_t{page->freeHead} * pool.cellSize;
  page->freeHead = LinkAt(cell);
  ++page->usedCells;
  if (page->freeHead == 0) --pool.pagesWithFree;
  return cell;
}

void BindingPropertyArena::Free(void* cell, size_t bytes) {
  if (cell == nullptr) return;
  const size_t rounded = RoundToCell(bytes);
  if (rounded > kLargestCell) {
    ::operator delete(cell);
    return;
  }
  Pool& pool = pools_[PoolIndex(rounded)];
  unsigned char* address = static_cast<unsigned char*>(cell);
  const bool inInline = address >= pool.inlinePage && address < pool.inlinePage + kInlinePageSize;
  PageHeader* page =
      inInline ? reinterpret_cast<PageHeader*>(pool.inlinePage)
               : reinterpret_cast<PageHeader*>(reinterpret_cast<uintptr_t>(address) &
                                               ~uintptr_t{PageAllocator::kPageSize - 1});
  const size_t index = static_cast<size_t>(address - reinterpret_cast<unsigned char*>(page)) / pool.cellSize;
  if (page->freeHead == 0) ++pool.pagesWithFree;
  LinkAt(address) = page->freeHead;
  page->freeHead = static_cast<uint16_t>(index);
  --page->usedCells;
  if (page->usedCells != 0 || inInline) return;

  // A wholly free page goes back to the process-wide allocator.
  PageHeader** link = &pool.pages;
  while (*link != page) link = &(*link)->next;
  *link = page->next;
  --pool.pagesWithFree;
  if (pool.current == page) pool.current = pool.pages;
  PageAllocator::Instance().FreePage(page);
}

size_t BindingPropertyArena::StringBytes(size_t length) {
  const size_t bytes = sizeof(BindingString) + length + 1;
  const size_t align = alignof(BindingString);
  return (bytes + align - 1) / align * align;
}

void BindingPropertyArena::FreeString(BindingString* string) {
  const size_t bytes = StringBytes(string->length);
  if (bytes > kLargestCell) --longStrings_;
  Free(string, bytes);
}

const BindingString* BindingPropertyArena::Find(uint32_t hash, std::string_view text) const {
  if (bucketCount_ == 0) return nullptr;
  for (BindingString* each = buckets_[BucketOf(hash, bucketCount_)]; each != nullptr; each = each->next) {
    if (each->hash == hash && each->View() == text) return each;
  }
  return nullptr;
}

void BindingPropertyArena::Rehash(size_t bucketCount) {
  std::vector<BindingString*> fresh(bucketCount, nullptr);
  for (size_t i = 0; i < bucketCount_; ++i) {
    for (BindingString* head = buckets_[i]; head != nullptr;) {
      BindingString* next = head->next;
      BindingString*& slot = fresh[BucketOf(head->hash, bucketCount)];
      head->next = slot;
      slot = head;
      head = next;
    }
  }
  grownBuckets_.swap(fresh);
  buckets_ = grownBuckets_.data();
  bucketCount_ = bucketCount;
}

const BindingString* BindingPropertyArena::Intern(std::string_view text) {
  return Intern(text, HashText(text));
}

const BindingString* BindingPropertyArena::Intern(std::string_view text, uint32_t hash) {
  if (text.empty()) return EmptyBindingString();
  BindingString* found = const_cast<BindingString*>(Find(hash, text));
  if (found == nullptr) {
    if (text.size() > UINT32_MAX - 64) throw std::bad_alloc();
    if (bucketCount_ == 0) {
      std::fill(inlineBuckets_, inlineBuckets_ + kInitialBuckets, nullptr);
      buckets_ = inlineBuckets_;
      bucketCount_ = kInitialBuckets;
    } else if (internCount_ + 1 > bucketCount_) {
      Rehash(bucketCount_ * 2);  // load factor at most 1
    }
    const size_t recordBytes = StringBytes(text.size());
    found = static_cast<BindingString*>(Allocate(recordBytes));
    if (recordBytes > kLargestCell) ++longStrings_;
    found->hash = hash;
    found->useCount = 0;
    found->length = static_cast<uint32_t>(text.size());
    char* bytes = reinterpret_cast<char*>(found + 1);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    BindingString*& slot = buckets_[BucketOf(hash, bucketCount_)];
    found->next = slot;
    slot = found;
    ++internCount_;
  }
  ++found->useCount;
  return found;
}

void BindingPropertyArena::AddUse(const BindingString* string) {
  if (string == EmptyBindingString()) return;
  ++const_cast<BindingString*>(string)->useCount;
}

void BindingPropertyArena::Release(const BindingString* constString) {
  if (constString == EmptyBindingString()) return;
  BindingString* string = const_cast<BindingString*>(constString);
  if (--string->useCount != 0) return;
  BindingString** link = &buckets_[BucketOf(string->hash, bucketCount_)];
  while (*link != string) link = &(*link)->next;
  *link = string->next;
  FreeString(string);
  if (--internCount_ == 0) ResetBuckets();
}

void BindingPropertyArena::ResetBuckets() noexcept {
  // Back to no table at all (the next intern creates the initial one): giving
  // memory back never needs any.
  std::vector<BindingString*>().swap(grownBuckets_);
  buckets_ = nullptr;
  bucketCount_ = 0;
}

void BindingPropertyArena::FreeLongStrings() {
  // Long texts live on the general heap and must be freed one by one; the
  // rest goes with the pools' pages. The walk ends with the last long text.
  for (size_t i = 0; i < bucketCount_ && longStrings_ != 0; ++i) {
    for (BindingString* head = buckets_[i]; head != nullptr;) {
      BindingString* next = head->next;
      if (StringBytes(head->length) > kLargestCell) FreeString(head);
      head = next;
    }
  }
}

void BindingPropertyArena::Reset() {
  FreeLongStrings();
  ResetBuckets();
  internCount_ = 0;
  heapHolders_ = 0;
  ReleaseAllPages();
}

uint32_t BindingPropertyArena::UseCount(std::string_view text) const {
  if (text.empty()) return 0;
  const BindingString* found = Find(HashText(text), text);
  return found != nullptr ? found->useCount : 0;
}

size_t BindingPropertyArena::PageCount() const {
  size_t count = 0;
  for (uint32_t used = poolsInUse_; used != 0; used &= used - 1) {
    const Pool& pool = pools_[__builtin_ctz(used)];
    for (const PageHeader* page = pool.pages; page != nullptr; page = page->next) {
      if (reinterpret_cast<const unsigned char*>(page) != pool.inlinePage) ++count;
    }
  }
  return count;
}

size_t BindingPropertyArena::CellsInUse() const {
  size_t count = 0;
  for (uint32_t used = poolsInUse_; used != 0; used &= used - 1) {
    const Pool& pool = pools_[__builtin_ctz(used)];
    for (const PageHeader* page = pool.pages; page != nullptr; page = page->next) count += page->usedCells;
  }
  return count;
}

}  // namespace Kest
