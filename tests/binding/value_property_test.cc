#include "binding/binding_property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/binding_result.h"

namespace Kest {
namespace {

struct Color {};

std::vector<std::string> MemberNames(const BindingProperty& value) {
  std::vector<std::string> names;
  for (const auto& member : value.Members()) names.emplace_back(member.name);
  return names;
}

TEST(ValuePropertyTest, FreshValuesAreEmptyRootsWithoutStorage) {
  BindingProperty value;
  EXPECT_EQ(value.Kind(), BindingPropertyKind::Empty);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(value.Size(), 0u);
  EXPECT_EQ(value.Arena(), nullptr);
  EXPECT_TRUE(value.OwnsArena());
  EXPECT_EQ(value.ToText(), "");

  BindingResult result;
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.property.IsEmpty());
  EXPECT_TRUE(result.property.OwnsArena());
  EXPECT_EQ(result.ErrorText(), "");
}

TEST(ValuePropertyTest, KindNames) {
  const std::pair<int, const char*> cases[] = {
      {0, "empty"}, {1, "bool"},       {2, "signed"},     {3, "unsigned"}, {4, "float"}, {5, "string"},
      {6, "blob"},  {7, "enum"},       {8, "collection"}, {9, "structure"}, {10, ""},    {255, ""},
  };
  for (const auto& [kind, name] : cases) {
    EXPECT_STREQ(KindName(static_cast<BindingPropertyKind>(kind)), name) << kind;
  }
}

// One row per writer: the kind it produces and the Size that follows.
TEST(ValuePropertyTest, WritersSetKindAndSize) {
  const uint8_t bytes[] = {1, 2, 3};
  struct Case {
    const char* label;
    std::function<void(BindingProperty&)> write;
    BindingPropertyKind kind;
    size_t size;
  };
  const Case cases[] = {
      {"bool", [](BindingProperty& v) { v.SetBool(true); }, BindingPropertyKind::Bool, 1},
      {"signed", [](BindingProperty& v) { v.SetSigned(-5); }, BindingPropertyKind::Signed, 1},
      {"unsigned", [](BindingProperty& v) { v.SetUnsigned(5); }, BindingPropertyKind::Unsigned, 1},
      {"float", [](BindingProperty& v) { v.SetFloat(2.5); }, BindingPropertyKind::Float, 1},
      {"enum", [](BindingProperty& v) { v.SetEnum(3, StaticTypeOf<Color>()); }, BindingPropertyKind::Enum, 1},
      {"string", [](BindingProperty& v) { v.SetString("hello"); }, BindingPropertyKind::String, 5},
      {"empty string", [](BindingProperty& v) { v.SetString(""); }, BindingPropertyKind::String, 0},
      {"blob", [&](BindingProperty& v) { v.SetBlob(bytes, sizeof(bytes)); }, BindingPropertyKind::Blob, 3},
      {"collection", [](BindingProperty& v) { v.MakeCollection(); }, BindingPropertyKind::Collection, 0},
      {"structure", [](BindingProperty& v) { v.MakeStructure(); }, BindingPropertyKind::Structure, 0},
      {"two members",
       [](BindingProperty& v) {
         v.MemberRef("a").SetBool(true);
         v.MemberRef("b");
       },
       BindingPropertyKind::Structure, 2},
  };
  for (const Case& c : cases) {
    // Every writer also replaces whatever the value held before.
    BindingProperty value;
    value.SetString("previous content");
    c.write(value);
    EXPECT_EQ(value.Kind(), c.kind) << c.label;
    EXPECT_EQ(value.Size(), c.size) << c.label;
    EXPECT_EQ(value.Arena()->UseCount("previous content"), 0u) << c.label;
  }
}

TEST(ValuePropertyTest, ReadersReturnDefaultsOnKindMismatch) {
  BindingProperty unsignedFive;
  unsignedFive.SetUnsigned(5);
  BindingProperty signedFive;
  signedFive.SetSigned(-5);
  BindingProperty text;
  text.SetString("abc");
  BindingProperty flag;
  flag.SetBool(true);
  BindingProperty number;
  number.SetFloat(0.25);

  EXPECT_EQ(unsignedFive.AsSigned(7), 7);
  EXPECT_EQ(unsignedFive.AsUnsigned(7), 5u);
  EXPECT_EQ(signedFive.AsUnsigned(9), 9u);
  EXPECT_EQ(signedFive.AsSigned(9), -5);
  EXPECT_EQ(signedFive.AsFloat(1.5), 1.5);
  EXPECT_EQ(number.AsFloat(1.5), 0.25);
  EXPECT_EQ(text.AsBool(false), false);
  EXPECT_EQ(flag.AsBool(false), true);
  EXPECT_EQ(flag.AsString("dflt"), "dflt");
  EXPECT_EQ(text.AsString("dflt"), "abc");
  EXPECT_EQ(text.AsBlob(), nullptr);
  EXPECT_EQ(text.AsEnum(BindingEnumValue{4, nullptr}).value, 4);

  BindingProperty narrow;
  narrow.SetSigned(int8_t{-1});
  EXPECT_EQ(narrow.AsSigned(), -1);
  narrow.SetUnsigned(uint8_t{255});
  EXPECT_EQ(narrow.AsUnsigned(), 255u);

  BindingProperty colored;
  colored.SetEnum(-2, StaticTypeOf<Color>());
  EXPECT_EQ(colored.AsEnum().value, -2);
  EXPECT_EQ(colored.AsEnum().type, StaticTypeOf<Color>());
}

TEST(ValuePropertyTest, MembersIterateInBytewiseOrder) {
  struct Case {
    std::vector<std::string> inserted;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"b", "B", "a", "ab"}, {"B", "a", "ab", "b"}},
      {{"ab", "a", "abc", ""}, {"", "a", "ab", "abc"}},
      // Bytes compare unsigned: UTF-8 lead bytes sort after ASCII.
      {{"\xC3\xA9t\xC3\xA9", "zebra", "Zebra"}, {"Zebra", "zebra", "\xC3\xA9t\xC3\xA9"}},
      {{"x", "x", "x"}, {"x"}},
  };
  for (const Case& c : cases) {
    BindingProperty value;
    for (const std::string& name : c.inserted) value.MemberRef(name);
    EXPECT_EQ(MemberNames(value), c.expected);
    EXPECT_EQ(value.Size(), c.expected.size());

    std::vector<std::string> visited;
    value.ForEachMember([&](std::string_view name, const BindingProperty&) { visited.emplace_back(name); });
    EXPECT_EQ(visited, c.expected);
  }
}

TEST(ValuePropertyTest, MemberReadAndWriteAccess) {
  BindingProperty value;
  value.MemberRef("count").SetSigned(3);
  value.MemberRef("name").SetString("x");

  EXPECT_TRUE(value.HasMember("count"));
  EXPECT_FALSE(value.HasMember("missing"));
  EXPECT_EQ(value.Member("count").AsSigned(), 3);
  EXPECT_EQ(&value.Member("missing"), &BindingProperty::EmptyValue());
  EXPECT_EQ(value.Size(), 2u);  // a read lookup inserts nothing

  BindingProperty& count = value.MemberRef("count");
  count.SetSigned(4);
  EXPECT_EQ(value.Member("count").AsSigned(), 4);
  EXPECT_FALSE(count.OwnsArena());
  EXPECT_EQ(count.Arena(), value.Arena());

  // Writing through the members range changes the tree.
  for (auto member : value.Members()) member.value.SetBool(true);
  EXPECT_TRUE(value.Member("name").AsBool());

  EXPECT_TRUE(value.EraseMember("count"));
  EXPECT_FALSE(value.EraseMember("count"));
  EXPECT_EQ(MemberNames(value), std::vector<std::string>{"name"});

  // Member access on other kinds.
  BindingProperty scalar;
  scalar.SetSigned(1);
  EXPECT_EQ(&scalar.Member("x"), &BindingProperty::EmptyValue());
  EXPECT_FALSE(scalar.HasMember("x"));
  EXPECT_TRUE(scalar.Members().empty());
  scalar.MemberRef("x").SetSigned(2);
  EXPECT_EQ(scalar.Kind(), BindingPropertyKind::Structure);
  EXPECT_EQ(scalar.Member("x").AsSigned(), 2);
}

TEST(ValuePropertyTest, ElementGrowsAndReplacesOtherKinds) {
  BindingProperty value;
  value.SetString("discarded");
  BindingProperty& fourth = value.Element(3);
  EXPECT_EQ(value.Kind(), BindingPropertyKind::Collection);
  EXPECT_EQ(value.Size(), 4u);
  EXPECT_TRUE(fourth.IsEmpty());
  for (const BindingProperty& element : value.Elements()) {
    EXPECT_TRUE(element.IsEmpty());
    EXPECT_FALSE(element.OwnsArena());
    EXPECT_EQ(element.Arena(), value.Arena());
  }

  value.Element(1).SetSigned(11);
  value.Append().SetSigned(44);
  EXPECT_EQ(value.Size(), 5u);
  EXPECT_EQ(value.At(1).AsSigned(), 11);
  EXPECT_EQ(value.At(4).AsSigned(), 44);
  EXPECT_EQ(value.Element(1).AsSigned(), 11);  // existing elements are kept

  // Many appends move the element array; contents must survive.
  for (int i = 0; i < 1000; ++i) value.Append().SetString("item" + std::to_string(i));
  EXPECT_EQ(value.Size(), 1005u);
  EXPECT_EQ(value.At(1004).AsString(), "item999");
  EXPECT_EQ(value.At(1).AsSigned(), 11);

  BindingProperty fresh;
  fresh.Append().SetBool(true);
  EXPECT_EQ(fresh.Size(), 1u);
}

TEST(ValuePropertyTest, ReadAccessOnWrongKindsChangesNothing) {
  BindingProperty list;
  list.Element(1).SetSigned(2);
  EXPECT_EQ(&list.At(10), &BindingProperty::EmptyValue());
  EXPECT_EQ(&list.At(2), &BindingProperty::EmptyValue());
  EXPECT_EQ(&list.Member("x"), &BindingProperty::EmptyValue());
  EXPECT_FALSE(list.HasMember("x"));
  EXPECT_EQ(list.Kind(), BindingPropertyKind::Collection);
  EXPECT_EQ(list.Size(), 2u);

  BindingProperty structure;
  structure.MemberRef("a");
  EXPECT_EQ(&structure.At(0), &BindingProperty::EmptyValue());
  EXPECT_TRUE(structure.Elements().empty());
  EXPECT_EQ(structure.Kind(), BindingPropertyKind::Structure);
}

TEST(ValuePropertyTest, ReserveLimits) {
  BindingProperty list;
  list.MakeCollection();
  list.Reserve(100);
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_THROW(list.Reserve(BindingProperty::kMaxElements + 1), std::length_error);

  BindingProperty scalar;
  scalar.SetSigned(1);
  scalar.Reserve(BindingProperty::kMaxElements + 1);  // not a collection: nothing happens
  EXPECT_EQ(scalar.AsSigned(), 1);
}

TEST(ValuePropertyTest, BlobsCopyOrTakeBytes) {
  const uint8_t bytes[] = {0, 255, 7};
  BindingProperty copied;
  copied.SetBlob(bytes, sizeof(bytes));
  ASSERT_NE(copied.AsBlob(), nullptr);
  EXPECT_EQ(*copied.AsBlob(), std::vector<uint8_t>(bytes, bytes + 3));
  EXPECT_NE(copied.AsBlob()->data(), bytes);

  std::vector<uint8_t> storage(1000, 9);
  const uint8_t* data = storage.data();
  BindingProperty taken;
  taken.SetBlob(std::move(storage));
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(taken.AsBlob()->data(), data);
  EXPECT_EQ(taken.Size(), 1000u);

  // A blob set from its own bytes.
  taken.SetBlob(taken.AsBlob()->data() + 10, 5);
  EXPECT_EQ(*taken.AsBlob(), std::vector<uint8_t>(5, 9));
}

TEST(ValuePropertyTest, StringsSetFromTheirOwnTree) {
  BindingProperty value;
  value.SetString("prefix-text");
  value.SetString(value.AsString().substr(7));
  EXPECT_EQ(value.AsString(), "text");

  value.MemberRef("a").SetString("inner");
  value.SetString(value.Member("a").AsString());
  EXPECT_EQ(value.AsString(), "inner");

  BindingProperty tree;
  tree.MemberRef("x").SetString("name-from-tree");
  BindingProperty& x = tree.MemberRef("x");
  x.MemberRef(x.AsString()).SetSigned(1);
  EXPECT_TRUE(tree.Member("x").HasMember("name-from-tree"));

  BindingResult result;
  result.SetError("first");
  result.SetError(result.ErrorText());
  EXPECT_EQ(result.ErrorText(), "first");
}

TEST(ValuePropertyTest, ResultErrors) {
  BindingResult result;
  result.property.SetSigned(5);
  result.SetError("went wrong");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.property.Kind(), BindingPropertyKind::Structure);
  EXPECT_EQ(result.property.Size(), 1u);
  EXPECT_EQ(result.property.Member("error").AsString(), "went wrong");
  EXPECT_EQ(result.ErrorText(), "went wrong");

  // A failed result whose error member is not a string has no text.
  result.property.MemberRef("error").SetSigned(3);
  EXPECT_EQ(result.ErrorText(), "");
  result.ok = true;
  result.property.MemberRef("error").SetString("ignored");
  EXPECT_EQ(result.ErrorText(), "");
}

TEST(ValuePropertyTest, EqualsTable) {
  const uint8_t ab[] = {'a', 'b'};
  const uint8_t ac[] = {'a', 'c'};
  using Build = std::function<void(BindingProperty&)>;
  struct Case {
    const char* label;
    Build left;
    Build right;
    bool equal;
  };
  const Build empty = [](BindingProperty&) {};
  const Case cases[] = {
      {"empty", empty, empty, true},
      {"signed 1 vs unsigned 1", [](BindingProperty& v) { v.SetSigned(1); },
       [](BindingProperty& v) { v.SetUnsigned(1); }, false},
      {"signed", [](BindingProperty& v) { v.SetSigned(-1); }, [](BindingProperty& v) { v.SetSigned(-1); }, true},
      {"unsigned differs", [](BindingProperty& v) { v.SetUnsigned(1); },
       [](BindingProperty& v) { v.SetUnsigned(2); }, false},
      {"zero signs", [](BindingProperty& v) { v.SetFloat(0.0); }, [](BindingProperty& v) { v.SetFloat(-0.0); },
       true},
      {"nan", [](BindingProperty& v) { v.SetFloat(std::nan("")); },
       [](BindingProperty& v) { v.SetFloat(std::nan("")); }, false},
      {"bool", [](BindingProperty& v) { v.SetBool(true); }, [](BindingProperty& v) { v.SetBool(false); }, false},
      {"strings", [](BindingProperty& v) { v.SetString("abc"); }, [](BindingProperty& v) { v.SetString("abc"); },
       true},
      {"strings differ", [](BindingProperty& v) { v.SetString("abc"); },
       [](BindingProperty& v) { v.SetString("abd"); }, false},
      {"empty strings", [](BindingProperty& v) { v.SetString(""); }, [](BindingProperty& v) { v.SetString(""); },
       true},
      {"empty string vs empty", [](BindingProperty& v) { v.SetString(""); }, empty, false},
      {"blobs", [&](BindingProperty& v) { v.SetBlob(ab, 2); }, [&](BindingProperty& v) { v.SetBlob(ab, 2); }, true},
      {"blobs differ", [&](BindingProperty& v) { v.SetBlob(ab, 2); }, [&](BindingProperty& v) { v.SetBlob(ac, 2); },
       false},
      {"blob vs string", [&](BindingProperty& v) { v.SetBlob(ab, 2); }, [](BindingProperty& v) { v.SetString("ab"); },
       false},
      {"enum", [](BindingProperty& v) { v.SetEnum(1, StaticTypeOf<Color>()); },
       [](BindingProperty& v) { v.SetEnum(1, StaticTypeOf<Color>()); }, true},
      {"enum other type", [](BindingProperty& v) { v.SetEnum(1, StaticTypeOf<Color>()); },
       [](BindingProperty& v) { v.SetEnum(1, StaticTypeOf<int>()); }, false},
      {"enum other value", [](BindingProperty& v) { v.SetEnum(1, StaticTypeOf<Color>()); },
       [](BindingProperty& v) { v.SetEnum(2, StaticTypeOf<Color>()); }, false},
      {"collections",
       [](BindingProperty& v) {
         v.Element(0).SetSigned(1);
         v.Element(1).SetString("x");
       },
       [](BindingProperty& v) {
         v.Element(0).SetSigned(1);
         v.Element(1).SetString("x");
       },
       true},
      {"collection order",
       [](BindingProperty& v) {
         v.Element(0).SetSigned(1);
         v.Element(1).SetSigned(2);
       },
       [](BindingProperty& v) {
         v.Element(0).SetSigned(2);
         v.Element(1).SetSigned(1);
       },
       false},
      {"collection length", [](BindingProperty& v) { v.Element(1); }, [](BindingProperty& v) { v.Element(2); },
       false},
      {"structures built in other orders",
       [](BindingProperty& v) {
         v.MemberRef("a").SetSigned(1);
         v.MemberRef("b").MemberRef("c").SetString("d");
       },
       [](BindingProperty& v) {
         v.MemberRef("b").MemberRef("c").SetString("d");
         v.MemberRef("a").SetSigned(1);
       },
       true},
      {"structure names differ", [](BindingProperty& v) { v.MemberRef("a"); },
       [](BindingProperty& v) { v.MemberRef("b"); }, false},
      {"nested value differs", [](BindingProperty& v) { v.MemberRef("a").Element(0).SetSigned(1); },
       [](BindingProperty& v) { v.MemberRef("a").Element(0).SetSigned(2); }, false},
      {"structure vs collection", [](BindingProperty& v) { v.MakeStructure(); },
       [](BindingProperty& v) { v.MakeCollection(); }, false},
  };
  for (const Case& c : cases) {
    BindingProperty left;
    BindingProperty right;
    c.left(left);
    c.right(right);
    EXPECT_EQ(left.Equals(right), c.equal) << c.label;
    EXPECT_EQ(right.Equals(left), c.equal) << c.label;
    // Values inside one tree compare the same way.
    BindingProperty tree;
    c.left(tree.MemberRef("l"));
    c.right(tree.MemberRef("r"));
    EXPECT_EQ(tree.Member("l").Equals(tree.Member("r")), c.equal) << c.label << " (same tree)";
  }
}

TEST(ValuePropertyTest, ToTextTable) {
  const uint8_t man[] = {'M', 'a', 'n'};
  const uint8_t ma[] = {'M', 'a'};
  using Build = std::function<void(BindingProperty&)>;
  const std::pair<Build, std::string> cases[] = {
      {[](BindingProperty&) {}, ""},
      {[](BindingProperty& v) { v.SetBool(true); }, "true"},
      {[](BindingProperty& v) { v.SetBool(false); }, "false"},
      {[](BindingProperty& v) { v.SetSigned(-42); }, "-42"},
      {[](BindingProperty& v) { v.SetSigned(std::numeric_limits<int64_t>::min()); }, "-9223372036854775808"},
      {[](BindingProperty& v) { v.SetUnsigned(std::numeric_limits<uint64_t>::max()); }, "18446744073709551615"},
      {[](BindingProperty& v) { v.SetFloat(1.5); }, "1.500000"},
      {[](BindingProperty& v) { v.SetFloat(-0.0000004); }, "-0.000000"},
      {[](BindingProperty& v) { v.SetFloat(1e20); }, "100000000000000000000.000000"},
      {[](BindingProperty& v) { v.SetFloat(1.0f / 3.0f); }, "0.333333"},
      {[](BindingProperty& v) { v.SetString("plain text"); }, "plain text"},
      {[&](BindingProperty& v) { v.SetBlob(man, 3); }, "TWFu"},
      {[&](BindingProperty& v) { v.SetBlob(ma, 2); }, "TWE="},
      {[&](BindingProperty& v) { v.SetBlob(man, 1); }, "TQ=="},
      {[](BindingProperty& v) { v.SetEnum(-3, StaticTypeOf<Color>()); }, "-3"},
      {[](BindingProperty& v) { v.Element(0).SetSigned(1); }, ""},
      {[](BindingProperty& v) { v.MemberRef("a").SetSigned(1); }, ""},
  };
  for (const auto& [build, expected] : cases) {
    BindingProperty value;
    build(value);
    EXPECT_EQ(value.ToText(), expected) << KindName(value.Kind());
  }
  // The largest double still renders in full.
  BindingProperty huge;
  huge.SetFloat(std::numeric_limits<double>::max());
  const std::string text = huge.ToText();
  EXPECT_EQ(text.size(), 309u + 7u);
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

}  // namespace
}  // namespace Kest
