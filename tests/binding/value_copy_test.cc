#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "binding/binding_property.h"

namespace Kest {
namespace {

// {"list": [1, "two", {"three": 3.0}], "name": "tree", "flag": true}
void BuildSample(BindingProperty& value) {
  BindingProperty& list = value.MemberRef("list");
  list.Element(0).SetSigned(1);
  list.Element(1).SetString("two");
  list.Element(2).MemberRef("three").SetFloat(3.0);
  value.MemberRef("name").SetString("tree");
  value.MemberRef("flag").SetBool(true);
  const uint8_t bytes[] = {1, 2};
  value.MemberRef("bytes").SetBlob(bytes, 2);
}

TEST(ValueCopyTest, CopiesAreDeepAndIndependent) {
  BindingProperty original;
  BuildSample(original);

  BindingProperty copy(original);
  EXPECT_TRUE(copy.Equals(original));
  EXPECT_NE(copy.Arena(), original.Arena());
  EXPECT_TRUE(copy.OwnsArena());
  EXPECT_EQ(copy.Arena()->UseCount("tree"), 1u);

  copy.MemberRef("list").Element(2).MemberRef("three").SetFloat(4.0);
  EXPECT_EQ(original.Member("list").At(2).Member("three").AsFloat(), 3.0);
  EXPECT_FALSE(copy.Equals(original));

  BindingProperty assigned;
  assigned.SetString("old");
  assigned = original;
  EXPECT_TRUE(assigned.Equals(original));
  EXPECT_EQ(assigned.Arena()->UseCount("old"), 0u);

  // Copying into a member of another tree interns into that tree.
  BindingProperty host;
  host.MemberRef("name").SetString("tree");
  host.MemberRef("child").CopyFrom(original);
  EXPECT_TRUE(host.Member("child").Equals(original));
  EXPECT_EQ(host.Arena()->UseCount("tree"), 2u);  // host's own value and the copied one
  EXPECT_FALSE(host.Member("child").OwnsArena());

  original.CopyFrom(original);  // self-copy
  EXPECT_TRUE(original.Equals(host.Member("child")));
}

// Copying between values of one tree, where source and target may contain
// each other; the result must equal a copy taken beforehand.
TEST(ValueCopyTest, CopiesWithinOneTree) {
  struct Case {
    const char* label;
    std::vector<std::string> targetPath;
    std::vector<std::string> sourcePath;
  };
  const Case cases[] = {
      {"root from descendant", {}, {"list"}},
      {"descendant from root", {"list"}, {}},
      {"sibling", {"name"}, {"list"}},
      {"deeper descendant from ancestor", {"list", "x", "y"}, {"list"}},
  };
  for (const Case& c : cases) {
    BindingProperty tree;
    BuildSample(tree);
    auto resolve = [&tree](const std::vector<std::string>& path) -> BindingProperty& {
      BindingProperty* node = &tree;
      for (const std::string& name : path) node = &node->MemberRef(name);
      return *node;
    };
    BindingProperty& target = resolve(c.targetPath);  // may reshape the source, so first
    const BindingProperty expected(resolve(c.sourcePath));
    target.CopyFrom(resolve(c.sourcePath));
    EXPECT_TRUE(resolve(c.targetPath).Equals(expected)) << c.label;
  }

  // A string copied within its tree shares the interned record.
  BindingProperty tree;
  tree.MemberRef("a").SetString("shared");
  tree.MemberRef("b").CopyFrom(tree.Member("a"));
  EXPECT_EQ(tree.Arena()->UseCount("shared"), 2u);
  tree.MemberRef("a").CopyFrom(tree.Member("a"));
  EXPECT_EQ(tree.Arena()->UseCount("shared"), 2u);
}

TEST(ValueCopyTest, TakeFromBetweenRootsSwaps) {
  BindingProperty source;
  BuildSample(source);
  const BindingProperty expected(source);
  const BindingPropertyArena* sourceArena = source.Arena();

  BindingProperty target;
  target.SetString("replaced");
  const BindingPropertyArena* targetArena = target.Arena();
  target.TakeFrom(source);

  EXPECT_TRUE(target.Equals(expected));
  EXPECT_EQ(target.Arena(), sourceArena);  // exchanged, not copied
  EXPECT_EQ(source.Arena(), targetArena);
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_TRUE(source.OwnsArena());
  EXPECT_EQ(source.Arena()->InternedCount(), 0u);

  // Move construction and assignment follow the same rule.
  BindingProperty moved(std::move(target));
  EXPECT_EQ(moved.Arena(), sourceArena);
  EXPECT_TRUE(moved.Equals(expected));
  EXPECT_TRUE(target.IsEmpty());

  BindingProperty assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.Arena(), sourceArena);
  EXPECT_TRUE(moved.IsEmpty());

  // A vector of roots relocates them without copying.
  std::vector<BindingProperty> roots;
  roots.emplace_back(std::move(assigned));
  for (int i = 0; i < 20; ++i) roots.emplace_back().SetSigned(i);
  EXPECT_EQ(roots[0].Arena(), sourceArena);
  EXPECT_TRUE(roots[0].Equals(expected));
}

TEST(ValueCopyTest, TakeFromAcrossTreesCopies) {
  BindingProperty other;
  BuildSample(other.MemberRef("inner"));
  const BindingProperty expected(other.Member("inner"));

  // From a member of another tree: copied, member left empty.
  BindingProperty root;
  root.TakeFrom(other.MemberRef("inner"));
  EXPECT_TRUE(root.Equals(expected));
  EXPECT_NE(root.Arena(), other.Arena());
  EXPECT_TRUE(other.HasMember("inner"));
  EXPECT_TRUE(other.Member("inner").IsEmpty());
  EXPECT_EQ(other.Arena()->UseCount("tree"), 0u);

  // From a root into a member: copied into the member's tree.
  BindingProperty host;
  host.MemberRef("slot").TakeFrom(root);
  EXPECT_TRUE(host.Member("slot").Equals(expected));
  EXPECT_EQ(host.Member("slot").Arena(), host.Arena());
  EXPECT_TRUE(root.IsEmpty());
  EXPECT_EQ(host.Arena()->UseCount("tree"), 1u);
}

TEST(ValueCopyTest, TakeFromWithinOneTree) {
  BindingProperty tree;
  BuildSample(tree);
  const BindingProperty list(tree.Member("list"));

  // Sibling: moved over, source emptied.
  tree.MemberRef("moved").TakeFrom(tree.MemberRef("list"));
  EXPECT_TRUE(tree.Member("moved").Equals(list));
  EXPECT_TRUE(tree.Member("list").IsEmpty());

  // Root from its own descendant.
  tree.TakeFrom(tree.MemberRef("moved"));
  EXPECT_TRUE(tree.Equals(list));

  // Destination inside the source: the source is cleared, destination with it.
  BindingProperty nested;
  BuildSample(nested);
  nested.MemberRef("list").Element(2).TakeFrom(nested.MemberRef("list"));
  EXPECT_TRUE(nested.Member("list").IsEmpty());
  EXPECT_EQ(nested.Member("name").AsString(), "tree");
}

}  // namespace
}  // namespace Kest
