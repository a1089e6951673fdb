#include "binding/binding_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binding/binding_property.h"
#include "binding/page_allocator.h"

namespace Kest {
namespace {

struct Flavor {};

TEST(ValueArenaTest, TextsAreInternedOncePerTree) {
  BindingProperty tree;
  tree.MemberRef("a").SetString("same");
  tree.MemberRef("b").SetString("same");
  const BindingPropertyArena* arena = tree.Arena();
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->UseCount("same"), 2u);
  // Member names are interned as well: "a", "b" and "same".
  EXPECT_EQ(arena->InternedCount(), 3u);

  // A member named like a value shares the record.
  tree.MemberRef("same");
  EXPECT_EQ(arena->UseCount("same"), 3u);

  tree.MemberRef("a").Clear();
  EXPECT_EQ(arena->UseCount("same"), 2u);
  tree.MemberRef("b").SetSigned(1);
  EXPECT_EQ(arena->UseCount("same"), 1u);
  EXPECT_TRUE(tree.EraseMember("same"));
  EXPECT_EQ(arena->UseCount("same"), 0u);
  EXPECT_EQ(arena->InternedCount(), 2u);

  // Read lookups intern nothing.
  EXPECT_TRUE(tree.Member("not interned").IsEmpty());
  EXPECT_FALSE(tree.HasMember("nor this"));
  EXPECT_EQ(arena->InternedCount(), 2u);
}

TEST(ValueArenaTest, InternTableGrowsAndResetsWhenEmptied) {
  BindingProperty tree;
  tree.MakeCollection();
  const BindingPropertyArena* arena = tree.Arena();
  EXPECT_EQ(arena->BucketCount(), BindingPropertyArena::kInitialBuckets);
  for (int i = 0; i < 100; ++i) tree.Append().SetString("text number " + std::to_string(i));
  EXPECT_EQ(arena->InternedCount(), 100u);
  EXPECT_GE(arena->BucketCount(), 100u);  // load factor at most 1
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(tree.At(static_cast<size_t>(i)).AsString(), "text number " + std::to_string(i));
  }

  // Releasing strings one by one (inside the tree) empties and resets the table.
  for (BindingProperty& element : tree.Elements()) element.Clear();
  EXPECT_EQ(arena->InternedCount(), 0u);
  EXPECT_EQ(arena->BucketCount(), BindingPropertyArena::kInitialBuckets);
  EXPECT_EQ(tree.Size(), 100u);

  // Clearing a root resets the whole arena too.
  for (int i = 0; i < 20; ++i) tree.Element(static_cast<size_t>(i)).SetString(std::string(100 + i, 'x'));
  tree.Clear();
  EXPECT_EQ(tree.Arena(), arena);  // kept for reuse
  EXPECT_EQ(arena->InternedCount(), 0u);
  EXPECT_EQ(arena->BucketCount(), BindingPropertyArena::kInitialBuckets);
  EXPECT_EQ(arena->CellsInUse(), 0u);
  EXPECT_EQ(arena->PageCount(), 0u);
}

TEST(ValueArenaTest, EmptyStringsUseNoStorage) {
  BindingProperty root;
  root.SetString("");
  EXPECT_EQ(root.Kind(), BindingPropertyKind::String);
  EXPECT_EQ(root.Size(), 0u);
  EXPECT_EQ(root.Arena(), nullptr);
  EXPECT_EQ(root.AsString("default"), "");

  BindingProperty tree;
  tree.MemberRef("e").SetString("");
  EXPECT_EQ(tree.Arena()->InternedCount(), 1u);  // only the name "e"
  EXPECT_EQ(tree.Arena()->UseCount(""), 0u);
}

// Roots without an arena can keep their content in one shared arena; the
// texts are then interned there, and copies or moves of them are roots again.
TEST(ValueArenaTest, FreshRootsShareAnArenaAndGiveItBackWhole) {
  BindingPropertyArena shared;
  {
    BindingProperty first;
    BindingProperty second;
    ASSERT_TRUE(first.ShareArena(&shared));
    ASSERT_TRUE(second.ShareArena(&shared));
    first.SetString("ns-with-a-long-name");
    second.SetString("ns-with-a-long-name");
    EXPECT_EQ(first.Arena(), &shared);
    EXPECT_EQ(shared.UseCount("ns-with-a-long-name"), 2u);

    BindingProperty copy(first);
    EXPECT_NE(copy.Arena(), &shared);
    BindingProperty moved(std::move(second));
    EXPECT_NE(moved.Arena(), &shared);
    EXPECT_EQ(moved.AsString(), "ns-with-a-long-name");
    EXPECT_EQ(shared.UseCount("ns-with-a-long-name"), 1u);

    second.MemberRef("m").SetString("member text");
    EXPECT_EQ(second.Member("m").AsString(), "member text");
    EXPECT_EQ(shared.UseCount("member text"), 1u);
  }
  EXPECT_EQ(shared.InternedCount(), 0u);
  EXPECT_EQ(shared.CellsInUse(), 0u);

  // Only a root that has no arena yet can share one.
  BindingProperty owner;
  owner.SetString("own");
  EXPECT_FALSE(owner.ShareArena(&shared));
  BindingProperty tree;
  BindingProperty& member = tree.MemberRef("a");
  EXPECT_FALSE(member.ShareArena(&shared));
  EXPECT_EQ(member.Arena(), tree.Arena());
}

// Blobs and collections keep storage on the general heap, so the arena counts
// them: a tree without any is dropped without a walk, one with some is walked
// (the sanitizer build reports anything either way leaves behind).
TEST(ValueArenaTest, ValuesHoldingHeapStorageAreCounted) {
  const uint8_t bytes[] = {1, 2, 3};
  BindingProperty tree;
  tree.MemberRef("list").Element(9).SetString("x");
  tree.MemberRef("blob").SetBlob(bytes, sizeof bytes);
  tree.MemberRef("nested").MemberRef("deep").Element(0).Element(0).SetBlob(bytes, sizeof bytes);
  const BindingPropertyArena* arena = tree.Arena();
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->HeapHolders(), 5u);

  tree.MemberRef("list").Clear();
  EXPECT_TRUE(tree.EraseMember("blob"));
  EXPECT_EQ(arena->HeapHolders(), 3u);
  tree.MemberRef("nested").SetSigned(1);  // replaces a subtree holding three
  EXPECT_EQ(arena->HeapHolders(), 0u);

  // Roots exchange arenas, and the counts go with them.
  BindingProperty other;
  other.Element(0).SetBlob(bytes, sizeof bytes);
  tree.TakeFrom(other);
  EXPECT_EQ(tree.Arena()->HeapHolders(), 2u);
  EXPECT_EQ(tree.Element(0).AsBlob()->size(), sizeof bytes);

  // Copies count their own.
  BindingProperty copy(tree);
  EXPECT_EQ(copy.Arena()->HeapHolders(), 2u);
  copy.Clear();
  tree.Clear();
  BindingProperty plain;
  plain.MemberRef("a").MemberRef("b").SetString("no heap storage here");
  EXPECT_EQ(plain.Arena()->HeapHolders(), 0u);
}

// A value staged beside a tree lives in the tree's arena: clearing the tree
// (with or without heap storage, whose walk ends in a reset as well) or
// destroying it first must leave the staged value whole.
TEST(ValueArenaTest, StagedValueOutlivesClearingOrDestroyingItsTree) {
  const uint8_t bytes[] = {1, 2, 3};
  const std::string text(100, 't');  // past the largest cell: a heap text
  for (const bool treeHoldsHeap : {false, true}) {
    for (const bool destroyTree : {false, true}) {
      SCOPED_TRACE(std::string(treeHoldsHeap ? "heap " : "cells only ") + (destroyTree ? "destroyed" : "cleared"));
      auto tree = std::make_unique<BindingProperty>();
      tree->MemberRef("ns").MemberRef("k").SetString("value");
      tree->MemberRef("ns").MemberRef("long").SetString(text);
      if (treeHoldsHeap) tree->MemberRef("blob").SetBlob(bytes, sizeof bytes);
      const BindingPropertyArena* arena = tree->Arena();
      {
        BindingProperty staged;
        ASSERT_TRUE(staged.ShareArenaOf(*tree));
        EXPECT_FALSE(staged.OwnsArena());
        staged.CopyFromDisjoint(tree->Member("ns"));
        staged.MemberRef("added").Element(1).SetString("staged");

        if (destroyTree) {
          tree.reset();
        } else {
          tree->Clear();
          // New content takes whatever cells the tree gave back.
          for (int i = 0; i < 20; ++i) {
            tree->MemberRef("n" + std::to_string(i)).SetString("overwrite" + std::to_string(i));
          }
        }
        ASSERT_EQ(staged.Size(), 3u);
        EXPECT_EQ(staged.Member("k").AsString(), "value");
        EXPECT_EQ(staged.Member("long").AsString(), text);
        EXPECT_EQ(staged.Member("added").At(1).AsString(), "staged");
        EXPECT_EQ(staged.Arena(), arena);
      }
      if (!destroyTree) {
        tree->Clear();
        EXPECT_EQ(arena->CellsInUse(), 0u);
        EXPECT_EQ(arena->InternedCount(), 0u);
      }
    }
  }
}

TEST(ValueArenaTest, FreshPagesHandOutTheCellAfterTheHeader) {
  // For each cell size: exhaust the inline page, then the first cell of a
  // fresh 4096-byte page sits right after the 16-byte header.
  const size_t sizes[] = {4, 8, 12, 16, 20, 40, 72};
  for (size_t size : sizes) {
    BindingPropertyArena arena;
    std::vector<void*> cells;
    const size_t inlineCells =
        BindingPropertyArena::kInlinePageSize / size - (BindingPropertyArena::kPageHeaderSize + size - 1) / size;
    for (size_t i = 0; i < inlineCells; ++i) cells.push_back(arena.Allocate(size));
    EXPECT_EQ(arena.PageCount(), 0u) << size;
    void* first = arena.Allocate(size);
    cells.push_back(first);
    EXPECT_EQ(arena.PageCount(), 1u) << size;
    const size_t headerCells = (BindingPropertyArena::kPageHeaderSize + size - 1) / size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % PageAllocator::kPageSize, headerCells * size) << size;

    // A freed cell of the page in use is the next one handed out.
    void* second = arena.Allocate(size);
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), static_cast<ptrdiff_t>(size)) << size;
    arena.Free(second, size);
    EXPECT_EQ(arena.Allocate(size), second) << size;
    arena.Free(second, size);

    // A wholly free page goes back; the inline page stays.
    arena.Free(first, size);
    EXPECT_EQ(arena.PageCount(), 0u) << size;
    EXPECT_EQ(arena.CellsInUse(), inlineCells) << size;
    for (size_t i = 0; i < inlineCells; ++i) arena.Free(cells[i], size);
    EXPECT_EQ(arena.CellsInUse(), 0u) << size;
  }
}

TEST(ValueArenaTest, ValuesInsideTreesReturnTheirPages) {
  BindingProperty tree;
  tree.MemberRef("keep").SetString("kept");
  BindingProperty& big = tree.MemberRef("big");
  const size_t baseCells = tree.Arena()->CellsInUse();
  const size_t basePages = tree.Arena()->PageCount();
  for (int i = 0; i < 2000; ++i) big.MemberRef("member" + std::to_string(i)).SetEnum(i, StaticTypeOf<Flavor>());
  EXPECT_GT(tree.Arena()->PageCount(), basePages + 10u);

  big.Clear();  // a value inside the tree gives back each cell
  EXPECT_EQ(tree.Arena()->PageCount(), basePages);
  EXPECT_EQ(tree.Arena()->CellsInUse(), baseCells);
  EXPECT_EQ(tree.Member("keep").AsString(), "kept");
}

TEST(ValueArenaTest, PageAllocatorReturnsABlockWhenAllItsPagesAreBack) {
  PageAllocator& allocator = PageAllocator::Instance();
  const PageAllocator::Statistics before = allocator.ReadStatistics();

  // Take pages until a new block is reserved: the free list was empty then,
  // so the rest of that block's pages are the next ones handed out.
  std::vector<void*> older;
  void* page = allocator.AllocatePage();
  while (allocator.ReadStatistics().blocksHeld == before.blocksHeld) {
    older.push_back(page);
    page = allocator.AllocatePage();
  }
  std::vector<void*> block{page};
  for (size_t i = 1; i < PageAllocator::kPagesPerBlock; ++i) block.push_back(allocator.AllocatePage());
  EXPECT_EQ(allocator.ReadStatistics().blocksHeld, before.blocksHeld + 1);
  EXPECT_EQ(allocator.ReadStatistics().pagesFree, 0u);
  for (void* each : block) EXPECT_EQ(reinterpret_cast<uintptr_t>(each) % PageAllocator::kPageSize, 0u);

  for (size_t i = 0; i + 1 < block.size(); ++i) allocator.FreePage(block[i]);
  EXPECT_EQ(allocator.ReadStatistics().blocksHeld, before.blocksHeld + 1);
  EXPECT_EQ(allocator.ReadStatistics().pagesFree, PageAllocator::kPagesPerBlock - 1);
  // Last in, first out.
  void* again = allocator.AllocatePage();
  EXPECT_EQ(again, block[block.size() - 2]);
  allocator.FreePage(again);

  allocator.FreePage(block.back());
  EXPECT_EQ(allocator.ReadStatistics().blocksHeld, before.blocksHeld);
  for (void* each : older) allocator.FreePage(each);
  const PageAllocator::Statistics after = allocator.ReadStatistics();
  EXPECT_EQ(after.blocksHeld, before.blocksHeld);
  EXPECT_EQ(after.pagesInUse, before.pagesInUse);
  EXPECT_EQ(after.pagesFree, before.pagesFree);
}

TEST(ValueArenaTest, DestroyingTreesGivesEveryPageBack) {
  const PageAllocator::Statistics before = PageAllocator::Instance().ReadStatistics();
  {
    std::vector<BindingProperty> trees(4);
    for (BindingProperty& tree : trees) {
      for (int i = 0; i < 3000; ++i) tree.MemberRef("k" + std::to_string(i)).Element(1).SetString("v");
    }
    EXPECT_GT(PageAllocator::Instance().ReadStatistics().pagesInUse, before.pagesInUse);
  }
  const PageAllocator::Statistics after = PageAllocator::Instance().ReadStatistics();
  EXPECT_EQ(after.pagesInUse, before.pagesInUse);
  EXPECT_EQ(after.blocksHeld, before.blocksHeld);
}

TEST(ValueArenaTest, TreesOnSeveralThreadsShareThePageAllocator) {
  const PageAllocator::Statistics before = PageAllocator::Instance().ReadStatistics();
  std::vector<std::thread> threads;
  std::vector<char> intact(4, 0);
  for (size_t t = 0; t < intact.size(); ++t) {
    threads.emplace_back([t, &intact] {
      bool ok = true;
      for (int round = 0; round < 20; ++round) {
        BindingProperty tree;
        for (int i = 0; i < 500; ++i) tree.MemberRef("m" + std::to_string(i)).SetEnum(i, StaticTypeOf<Flavor>());
        BindingProperty copy(tree);
        ok = ok && copy.Equals(tree) && copy.Member("m499").AsEnum().value == 499;
      }
      intact[t] = ok;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < intact.size(); ++t) EXPECT_TRUE(intact[t]) << t;
  EXPECT_EQ(PageAllocator::Instance().ReadStatistics().pagesInUse, before.pagesInUse);
}

}  // namespace
}  // namespace Kest
