// BindingPropertyArena: the storage of one value tree.
//
// The root of a tree owns the arena; every nested node, container header and
// interned text of the tree is allocated here. Small cells come from 18 pools
// (cell sizes 4, 8, ..., 72 bytes); each pool starts with an inline page of 144
// bytes inside the arena and then takes 4096-byte pages from the process-wide
// PageAllocator, returning a page as soon as it is wholly free. Requests larger
// than 72 bytes (long interned texts) go to the general heap.
#ifndef QOR_BINDING_BINDING_ARENA_H
#define QOR_BINDING_BINDING_ARENA_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/binding_string.h"

namespace Kest {

// Not synchronised: one thread at a time uses a tree and therefore its arena.
// The only shared state it touches is PageAllocator, which has its own mutex.
class BindingPropertyArena {
 public:
  static constexpr size_t kPoolCount = 18;
  static constexpr size_t kLargestCell = 72;
  static constexpr size_t kInlinePageSize = 144;
  static constexpr size_t kPageHeaderSize = 16;
  static constexpr size_t kInitialBuckets = 8;

  BindingPropertyArena();
  ~BindingPropertyArena();  // returns every page and frees every interned text
  BindingPropertyArena(const BindingPropertyArena&) = delete;
  BindingPropertyArena& operator=(const BindingPropertyArena&) = delete;

  // Raw cells. `bytes` is rounded up to a multiple of 4; the same byte count
  // must be passed to Free. Cells are aligned to 8 bytes when the rounded size
  // is a multiple of 8, else to 4. Never returns null (throws std::bad_alloc).
  void* Allocate(size_t bytes);
  void Free(void* cell, size_t bytes);

  template <class T, class... Args>
  T* New(Args&&... args) {
    return new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }
  template <class T>
  void Delete(T* object) {
    object->~T();
    Free(object, sizeof(T));
  }

  // Interns `text` and counts one more use of it. The empty text yields the
  // shared EmptyBindingString() and touches nothing.
  const BindingString* Intern(std::string_view text);
  // The same, for a text whose HashText is already known.
  const BindingString* Intern(std::string_view text, uint32_t hash);
  // Counts one more use of a record of this arena (or of the empty record).
  void AddUse(const BindingString* string);
  // Drops one use; the last use removes the record from the table, and an
  // emptied table is reset to kInitialBuckets buckets.
  void Release(const BindingString* string);

  // Drops every cell, page and interned text at once, as if freshly built.
  // Only for the owner of a tree that is about to forget all its content.
  void Reset();

  // Values of this arena that hold storage of the general heap (blobs and
  // collections, whose bytes and element arrays live there): while there are
  // none, dropping the whole tree needs no walk over it (Reset frees the rest).
  void AddHeapHolder() { ++heapHolders_; }
  void RemoveHeapHolder() { --heapHolders_; }
  size_t HeapHolders() const { return heapHolders_; }

  // Roots that keep their content here without owning the arena (see
  // BindingProperty::ShareArena). While there are any, the owner's tree gives
  // its cells back one by one instead of resetting the arena, and an owner
  // that goes first leaves the arena to the last of them (Orphan).
  void AddGuest() { ++guests_; }
  // True when that was the last guest of an orphaned arena: the caller deletes it.
  bool RemoveGuest() { return --guests_ == 0 && orphaned_; }
  size_t Guests() const { return guests_; }
  void Orphan() { orphaned_ = true; }

  // Inspection, for tests and diagnostics.
  size_t InternedCount() const { return internCount_; }
  size_t BucketCount() const { return bucketCount_ == 0 ? kInitialBuckets : bucketCount_; }
  // Use count of the interned record for `text`, 0 when not interned.
  uint32_t UseCount(std::string_view text) const;
  // 4096-byte pages currently taken from the PageAllocator.
  size_t PageCount() const;
  // Cells handed out and not yet freed, over all pools.
  size_t CellsInUse() const;

 private:
  struct PageHeader {
    PageHeader* next;
    uint16_t freeHead;   // index of the first free cell, 0 when full
    uint16_t usedCells;
    uint16_t cellCount;
    uint16_t firstCell;  // cells taken by this header
  };
  struct Pool {
    PageHeader* pages;       // every page of the pool, inline page included
    PageHeader* current;     // page tried first
    size_t pagesWithFree;
    uint32_t cellSize;
    alignas(8) unsigned char inlinePage[kInlinePageSize];
  };

  static void FormatPage(PageHeader* page, size_t pageBytes, uint32_t cellSize);
  // Gives every page but the inline one back.
  static void ReleasePages(Pool& pool);
  // ReleasePages for every pool in use; afterwards none is.
  void ReleaseAllPages();
  // Sets up pools_[index] (cell size, inline page) for its first cell.
  static void FormatInlinePage(Pool& pool, size_t index);
  void FreeLongStrings();
  static size_t StringBytes(size_t length);
  void FreeString(BindingString* string);
  void Rehash(size_t bucketCount);
  // Empties the intern table and frees it.
  void ResetBuckets() noexcept;
  const BindingString* Find(uint32_t hash, std::string_view text) const;

  // Bit i set: pools_[i] is set up. The others are left uninitialised and
  // never read.
  static_assert(kPoolCount <= 32, "one bit per pool");
  uint32_t poolsInUse_ = 0;
  Pool pools_[kPoolCount];
  // The intern table: bucketCount_ heads at buckets_ (none while 0). The
  // initial table lives inside the arena, a grown one in grownBuckets_.
  BindingString** buckets_ = nullptr;
  size_t bucketCount_ = 0;
  BindingString* inlineBuckets_[kInitialBuckets];
  std::vector<BindingString*> grownBuckets_;
  size_t internCount_ = 0;
  size_t longStrings_ = 0;  // interned texts on the general heap
  size_t heapHolders_ = 0;
  size_t guests_ = 0;
  bool orphaned_ = false;  // its owner is gone; the last guest deletes it
};

}  // namespace Kest

#endif  // QOR_BINDING_BINDING_ARENA_H
