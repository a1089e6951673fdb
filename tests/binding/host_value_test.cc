// BindingProperty <-> QorHostValue: the type mapping, member order, name and
// buffer ownership, the incompatible-type failure, and trees far deeper and
// wider than any recursion could handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/host_value.h"
#include "binding/native_types.h"
#include "test_values.h"
#include "platform/allocation.h"

namespace Kest {
namespace {

// Copies a field of a packed boundary record: the test macros bind
// references, which must never point at a misaligned packed member.
template <class T>
T Value(T value) {
  return value;
}

using namespace Kest::testing_values;

// Every byte of the record is zeroed, so payload and flags start at 0. The "none" case shows that
// an all-zero record converts to an empty property.
QorHostValue HostNone() {
  QorHostValue value;
  std::memset(&value, 0, sizeof(value));
  return value;
}
QorHostValue HostSigned(int64_t number) {
  QorHostValue value = HostNone();
  value.type = QOR_HOST_VALUE_SIGNED;
  value.payload.i64 = number;
  return value;
}
// The length comes from strlen and so excludes the terminator. The same helper builds the
// owned-string variant when another type is passed.
QorHostValue HostText(const char* text, uint32_t type = QOR_HOST_VALUE_STRING) {
  QorHostValue value = HostNone();
  value.type = type;
  value.payload.string.text = text;
  value.payload.string.length = static_cast<uint32_t>(std::strlen(text));
  return value;
}
// The size is given explicitly, because blob bytes may contain zeros.
QorHostValue HostBlob(const uint8_t* data, uint32_t size, uint32_t type = QOR_HOST_VALUE_BLOB) {
  QorHostValue value = HostNone();
  value.type = type;
  value.payload.blob.data = data;
  value.payload.blob.size = size;
  return value;
}
// The items array belongs to the caller, here a stack array that outlives the conversion.
QorHostValue HostList(QorHostValue* items, uint32_t count) {
  QorHostValue value = HostNone();
  value.type = QOR_HOST_VALUE_COLLECTION;
  value.payload.collection.items = items;
  value.payload.collection.count = count;
  return value;
}
QorHostValue HostStruct(QorHostStructureEntry* entries, uint32_t count) {
  QorHostValue value = HostNone();
  value.type = QOR_HOST_VALUE_STRUCTURE;
  value.payload.structure.entries = entries;
  value.payload.structure.count = count;
  return value;
}
QorHostStructureEntry Entry(const char* name, QorHostValue value) {
  QorHostStructureEntry entry;
  entry.name = name;
  entry.value = value;
  // ownsName is 0 because these names are borrowed literals. Entries built by PropertyToHost set
  // it to 1, as checked further down.
  entry.ownsName = 0;
  return entry;
}

// Live blocks of the counted allocator (what the host would see leak).
int64_t LiveBlocks() {
  // This is the count of allocations minus the count of frees. Comparing the value before and
  // after a conversion shows whether anything it allocated stayed alive.
  const Memory::Statistics stats = Memory::ReadStatistics();
  return static_cast<int64_t>(stats.totalAllocations - stats.totalFrees);
}

TEST(HostValueTest, HostToPropertyByType) {
  const uint8_t bytes[] = {1, 0, 2};
  QorHostValue boolean = HostNone();
  boolean.type = QOR_HOST_VALUE_BOOL;
  boolean.payload.boolean = 1;
  QorHostValue unsignedValue = HostNone();
  unsignedValue.type = QOR_HOST_VALUE_UNSIGNED;
  // The largest uint64 value checks that unsigned input reaches the property with no narrowing or
  // sign change.
  unsignedValue.payload.u64 = 18446744073709551615ull;
  QorHostValue floatValue = HostNone();
  floatValue.type = QOR_HOST_VALUE_FLOAT;
  floatValue.payload.f64 = -2.5;
  QorHostValue items[] = {HostSigned(1), HostText("two")};
  QorHostStructureEntry entries[] = {Entry("b", HostSigned(2)), Entry("a", HostSigned(1)),
                                     Entry("b", HostSigned(3))};  // a repeated name lands in the same member

  struct Case {
    const char* what;
    QorHostValue input;
    // The expected member b holds 3, the value of the later of the two "b" entries.
    BindingProperty expected;
  };
  const Case cases[] = {
      {"none", HostNone(), Empty()},
      {"bool", boolean, Bool(true)},
      {"signed", HostSigned(-4), Signed(-4)},
      {"unsigned", unsignedValue, Unsigned(18446744073709551615ull)},
      {"float", floatValue, Float(-2.5)},
      {"string", HostText("hi"), Str("hi")},
      {"owned string", HostText("own", QOR_HOST_VALUE_OWNED_STRING), Str("own")},
      {"blob", HostBlob(bytes, 3), Blob({1, 0, 2})},
      {"owned blob", HostBlob(bytes, 2, QOR_HOST_VALUE_OWNED_BLOB), Blob({1, 0})},
      {"collection", HostList(items, 2), Coll({Signed(1), Str("two")})},
      {"structure", HostStruct(entries, 3), Struct({{"a", Signed(1)}, {"b", Signed(3)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The destination starts as a string, so Equals fails if a conversion merges into the old
    // value instead of replacing it.
    BindingProperty destination = Str("stale");
    // The record is zero-initialized; success must leave failed at 0 and errorText null.
    HostResultRecord record{};
    EXPECT_TRUE(HostToProperty(&record, destination, c.input, "body"));
    EXPECT_TRUE(destination.Equals(c.expected)) << destination.ToText();
    EXPECT_EQ(Value(record.failed), 0);
    EXPECT_EQ(Value(record.errorText), nullptr);
  }
}

TEST(HostValueTest, IncompatibleTypeFillsTheRecord) {
  QorHostValue bad = HostNone();
  // The test relies on this type code being one the conversion rejects.
  bad.type = 12;
  QorHostValue items[] = {HostSigned(1), bad, HostSigned(3)};
  // The rejected value is tried both on its own and in the middle of a collection, to show that a
  // nested failure is reported through the same record.
  const QorHostValue inputs[] = {bad, HostList(items, 3)};
  for (const QorHostValue& input : inputs) {
    HostResultRecord record{};
    // Whatever the record held is released first.
    BindingProperty previous = Str("old");
    PropertyToHost(record.value, previous, nullptr);
    BindingProperty destination;
    EXPECT_FALSE(HostToProperty(&record, destination, input, "payload"));
    EXPECT_EQ(Value(record.failed), 1);
    ASSERT_NE(Value(record.errorText), nullptr);
    // The message names the target given by the caller ('payload') and reports the input's type
    // name as empty.
    EXPECT_STREQ(record.errorText,
                 "Couldn't assign value to 'payload' of type object because the input is of an incompatible type ''.");
    EXPECT_EQ(Value(record.value.type), static_cast<uint32_t>(QOR_HOST_VALUE_NONE));
    // The caller owns the error text and frees it with the same allocator that counts live blocks.
    Memory::Free(record.errorText);
    if (input.type == QOR_HOST_VALUE_COLLECTION) {
      // What was converted before the failure stays.
      EXPECT_EQ(Value(destination.At(0).AsSigned()), 1);
    }
  }
  BindingProperty destination;
  // With a null record the failure is still reported through the return value; there is just
  // nowhere to write a message.
  EXPECT_FALSE(HostToProperty(nullptr, destination, bad, "payload"));
}

enum class Level : int32_t { Low = 1, High = 2 };

TEST(HostValueTest, PropertyToHostByKind) {
  BindingRegistry registry;
  RegisterEnum<Level>(registry, "Level").Value("Low", 1).Value("High", 2);
  const StaticType* level = StaticTypeOf<Level>();

  struct Case {
    const char* what;
    BindingProperty input;
    const BindingRegistry* registry;
    uint32_t type;
    std::string text;  // owned strings and blobs: the bytes
    int64_t number;    // signed results
  };
  // An enum becomes an owned string only when a registry is given and the value has a name.
  // Otherwise it becomes a signed number: -7 has no name, and 2 without a registry stays 2. An
  // empty string is still an owned string, with length 0.
  const Case cases[] = {
      {"empty", Empty(), nullptr, QOR_HOST_VALUE_NONE, "", 0},
      {"signed", Signed(-3), nullptr, QOR_HOST_VALUE_SIGNED, "", -3},
      {"string", Str("hello"), nullptr, QOR_HOST_VALUE_OWNED_STRING, "hello", 0},
      {"empty string", Str(""), nullptr, QOR_HOST_VALUE_OWNED_STRING, "", 0},
      {"blob", Blob({'a', 'b'}), nullptr, QOR_HOST_VALUE_OWNED_BLOB, "ab", 0},
      {"enum with a name", Enum(2, level), &registry, QOR_HOST_VALUE_OWNED_STRING, "High", 0},
      {"enum without a name", Enum(-7, level), &registry, QOR_HOST_VALUE_SIGNED, "", -7},
      {"enum without registry", Enum(2, level), nullptr, QOR_HOST_VALUE_SIGNED, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorHostValue value;
    EXPECT_TRUE(PropertyToHost(value, c.input, c.registry));
    EXPECT_EQ(Value(value.type), c.type);
    if (c.type == QOR_HOST_VALUE_OWNED_STRING) {
      EXPECT_STREQ(value.payload.string.text, c.text.c_str());
      EXPECT_EQ(Value(value.payload.string.length), c.text.size());
    } else if (c.type == QOR_HOST_VALUE_OWNED_BLOB) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.payload.blob.data), value.payload.blob.size), c.text);
    } else if (c.type == QOR_HOST_VALUE_SIGNED) {
      EXPECT_EQ(Value(value.payload.i64), c.number);
    }
    // Release is expected to free owned buffers and reset the type to 0, which lets the same value
    // be refilled.
    ReleaseHostValue(value);
    EXPECT_EQ(Value(value.type), 0u);
  }
}

TEST(HostValueTest, StructureEntriesComeInNameOrderAndOwnTheirNames) {
  // The members are given as b then a, to show that the host entries come out sorted by name.
  const BindingProperty input = Struct({{"b", Signed(2)}, {"a", Coll({Str("x"), Empty()})}});
  const int64_t before = LiveBlocks();
  QorHostValue value;
  ASSERT_TRUE(PropertyToHost(value, input, nullptr));
  ASSERT_EQ(Value(value.type), static_cast<uint32_t>(QOR_HOST_VALUE_STRUCTURE));
  ASSERT_EQ(Value(value.payload.structure.count), 2u);
  const QorHostStructureEntry* entries = value.payload.structure.entries;
  EXPECT_STREQ(entries[0].name, "a");
  EXPECT_STREQ(entries[1].name, "b");
  EXPECT_EQ(Value(entries[0].ownsName), 1);
  EXPECT_EQ(Value(entries[1].ownsName), 1);
  ASSERT_EQ(Value(entries[0].value.type), static_cast<uint32_t>(QOR_HOST_VALUE_COLLECTION));
  EXPECT_EQ(Value(entries[0].value.payload.collection.count), 2u);
  EXPECT_EQ(Value(entries[0].value.payload.collection.items[1].type), static_cast<uint32_t>(QOR_HOST_VALUE_NONE));
  EXPECT_GT(LiveBlocks(), before);  // names, arrays and texts are counted allocations

  // And back: the host form converts to an equal value.
  BindingProperty back;
  HostResultRecord record{};
  EXPECT_TRUE(HostToProperty(&record, back, value, "value"));
  // Converting back yields an equal property even though the entry names are now owned copies.
  EXPECT_TRUE(back.Equals(input));

  ReleaseHostValue(value);
  // The count returns to its starting value only if release freed every name, array and text made
  // by the conversion.
  EXPECT_EQ(LiveBlocks(), before);
  EXPECT_EQ(Value(value.type), 0u);
}

// Values built by code may nest without limit on the way to the host; what
// comes from the host is refused beyond the nesting limit of every reader of
// outside input, with nothing left behind.
TEST(HostValueTest, DeepTreesBothWays) {
  // Levels alternate between element 0 of a collection and member "m" of a structure, with a
  // string leaf at the bottom. depth therefore counts nesting levels exactly.
  auto nested = [](size_t depth) {
    BindingProperty root;
    BindingProperty* cursor = &root;
    for (size_t i = 0; i < depth; ++i) cursor = i % 2 == 0 ? &cursor->Element(0) : &cursor->MemberRef("m");
    cursor->SetString("leaf");
    return root;
  };
  const int64_t before = LiveBlocks();
  // 1000 is the deepest input accepted from the host, and 1001 is the first depth refused. 200000
  // checks that conversion to the host and release both handle trees far past that limit.
  for (size_t depth : {size_t{1000}, size_t{1001}, size_t{200000}}) {
    SCOPED_TRACE(depth);
    const BindingProperty root = nested(depth);
    QorHostValue host;
    // The conversion toward the host has no depth limit, so this must succeed at every depth.
    ASSERT_TRUE(PropertyToHost(host, root, nullptr));
    BindingProperty back;
    HostResultRecord record{};
    if (depth <= 1000) {
      ASSERT_TRUE(HostToProperty(&record, back, host, "deep"));
      EXPECT_TRUE(back.Equals(root));
    } else {
      EXPECT_FALSE(HostToProperty(&record, back, host, "deep"));
      ASSERT_NE(record.errorText, nullptr);
      EXPECT_STREQ(record.errorText,
                   "Couldn't assign value to 'deep' of type object because the input nests deeper than 1000 levels.");
      Memory::Free(record.errorText);
    }
    // Release runs in both branches. Because before is read ahead of the loop and root and back
    // are scoped to each pass, the final check covers every pass, refusals included.
    ReleaseHostValue(host);
  }
  EXPECT_EQ(LiveBlocks(), before);
}

TEST(HostValueTest, WideTreesBothWays) {
  constexpr size_t kWidth = 100000;
  BindingProperty root;
  // The names compare as text, so "member10" sorts before "member2". The strict strcmp check below
  // also rules out duplicate entries.
  for (size_t i = 0; i < kWidth; ++i) root.MemberRef("member" + std::to_string(i)).SetUnsigned(i);
  // The baseline is taken after root is built, so only the conversion's own allocations are
  // counted.
  const int64_t before = LiveBlocks();
  QorHostValue host;
  ASSERT_TRUE(PropertyToHost(host, root, nullptr));
  ASSERT_EQ(Value(host.payload.structure.count), kWidth);
  for (uint32_t i = 1; i < kWidth; ++i) {
    ASSERT_LT(std::strcmp(host.payload.structure.entries[i - 1].name, host.payload.structure.entries[i].name), 0);
  }
  BindingProperty back;
  HostResultRecord record{};
  ASSERT_TRUE(HostToProperty(&record, back, host, "wide"));
  EXPECT_TRUE(back.Equals(root));
  ReleaseHostValue(host);
  EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace
}  // namespace Kest
