// Malformed input can nest values very deeply; no operation may use stack
// space proportional to the depth.
#include <gtest/gtest.h>

#include <utility>

#include "binding/binding_property.h"
#include "binding/page_allocator.h"

namespace Kest {
namespace {

constexpr size_t kDepth = 200000;

BindingProperty& Deepest(BindingProperty& root, bool structures) {
  BindingProperty* node = &root;
  const BindingPropertyKind container = structures ? BindingPropertyKind::Structure : BindingPropertyKind::Collection;
  while (node->Kind() == container) node = structures ? &node->MemberRef("n") : &node->Element(0);
  return *node;
}

void BuildNesting(BindingProperty& root, bool structures) {
  BindingProperty* node = &root;
  for (size_t i = 0; i < kDepth; ++i) node = structures ? &node->MemberRef("n") : &node->Element(0);
  node->SetString("bottom");
}

TEST(ValueDeepTest, DeepTreesCopyCompareAndDestroy) {
  const PageAllocator::Statistics before = PageAllocator::Instance().ReadStatistics();
  for (bool structures : {false, true}) {
    {
      BindingProperty root;
      BuildNesting(root, structures);
      BindingProperty copy(root);
      EXPECT_TRUE(copy.Equals(root)) << structures;
      EXPECT_EQ(Deepest(copy, structures).AsString(), "bottom");

      Deepest(copy, structures).SetString("changed");
      EXPECT_FALSE(copy.Equals(root)) << structures;

      // A member of another tree (released cell by cell) and a move.
      BindingProperty host;
      host.MemberRef("deep");
      const size_t hostPages = host.Arena()->PageCount();
      host.MemberRef("deep").CopyFrom(root);
      EXPECT_TRUE(host.Member("deep").Equals(root));
      host.MemberRef("deep").Clear();
      EXPECT_EQ(host.Arena()->PageCount(), hostPages);

      BindingProperty moved(std::move(copy));
      EXPECT_EQ(Deepest(moved, structures).AsString(), "changed");
      root.Clear();
      EXPECT_TRUE(root.IsEmpty());
    }
    EXPECT_EQ(PageAllocator::Instance().ReadStatistics().pagesInUse, before.pagesInUse) << structures;
  }
}

}  // namespace
}  // namespace Kest
