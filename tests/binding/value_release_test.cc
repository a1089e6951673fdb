// Releasing never fails: when the walk's stack cannot grow past its inline
// part, the rest of the tree is released in place. This program's operator
// new (refusable_new.h) refuses allocations on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "binding/binding_property.h"
#include "binding/page_allocator.h"
#include "refusable_new.h"

namespace {
std::atomic<bool> g_refuseAllocations{false};
bool AllowAllocation() { return !g_refuseAllocations.load(); }
[[maybe_unused]] const bool g_gateSet = (QorTest::SetAllocationGate(&AllowAllocation), true);
}  // namespace

namespace Kest {
namespace {

// A chain of containers `depth` deep (collections and structures taking
// turns); every level also holds a blob, a text and an enum.
void BuildChain(BindingProperty& root, size_t depth) {
  BindingProperty* node = &root;
  for (size_t level = 0; level < depth; ++level) {
    const uint8_t bytes[] = {1, 2, 3};
    if (level % 2 == 0) {
      node->Element(0).SetBlob(bytes, sizeof(bytes));
      node->Element(1).SetString("text " + std::to_string(level % 7));
      node->Element(2).SetEnum(static_cast<int32_t>(level), nullptr);
      node = &node->Element(3);
    } else {
      node->MemberRef("blob").SetBlob(bytes, sizeof(bytes));
      node->MemberRef("text").SetString("text " + std::to_string(level % 7));
      node->MemberRef("enum").SetEnum(static_cast<int32_t>(level), nullptr);
      node = &node->MemberRef("next");
    }
  }
}

TEST(ValueReleaseTest, ReleasingWithoutMemoryStillGivesEverythingBack) {
  const size_t pagesBefore = PageAllocator::Instance().ReadStatistics().pagesInUse;
  for (size_t depth : {size_t{10}, size_t{65}, size_t{500}}) {
    BindingProperty tree;
    tree.MemberRef("keep").SetString("kept");
    const BindingPropertyArena* arena = tree.Arena();
    const size_t cells = arena->CellsInUse();
    const size_t holders = arena->HeapHolders();
    const size_t interned = arena->InternedCount();

    // A member, so its cells go back one by one rather than with the arena.
    BuildChain(tree.MemberRef("chain"), depth);
    g_refuseAllocations = true;
    EXPECT_TRUE(tree.EraseMember("chain"));
    g_refuseAllocations = false;

    EXPECT_EQ(arena->CellsInUse(), cells) << depth;
    EXPECT_EQ(arena->HeapHolders(), holders) << depth;
    EXPECT_EQ(arena->InternedCount(), interned) << depth;
    EXPECT_EQ(tree.Member("keep").AsString(), "kept");

    // The owner dropping its whole arena takes the same path.
    BuildChain(tree, depth);
    g_refuseAllocations = true;
    tree.Clear();
    g_refuseAllocations = false;
    EXPECT_EQ(arena->HeapHolders(), 0u) << depth;
    EXPECT_EQ(arena->CellsInUse(), 0u) << depth;
  }
  EXPECT_EQ(PageAllocator::Instance().ReadStatistics().pagesInUse, pagesBefore);
}

}  // namespace
}  // namespace Kest
