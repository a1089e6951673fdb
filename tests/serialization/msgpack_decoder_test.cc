#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serialization/msgpack.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace testing_values;
using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

struct DecodeCase {
  const char* name;
  Bytes bytes;
  BindingProperty expected;
  uint32_t consumed;
};

TEST(MsgPackDecodeTest, DecodesEveryLeadByteClass) {
  const DecodeCase cases[] = {
      {"positive fixint 0", {0x00}, Signed(0), 1},
      {"positive fixint 127", {0x7F}, Signed(127), 1},
      {"negative fixint -1", {0xFF}, Signed(-1), 1},
      {"negative fixint -32", {0xE0}, Signed(-32), 1},
      {"nil", {0xC0}, Empty(), 1},
      {"false", {0xC2}, Bool(false), 1},
      {"true", {0xC3}, Bool(true), 1},
      {"uint 8", {0xCC, 0xFF}, Unsigned(255), 2},
      {"uint 16", {0xCD, 0x12, 0x34}, Unsigned(0x1234), 3},
      {"uint 32", {0xCE, 0x89, 0xAB, 0xCD, 0xEF}, Unsigned(0x89ABCDEFu), 5},
      {"uint 64", {0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Unsigned(0xFFFFFFFFFFFFFFFEu), 9},
      {"int 8", {0xD0, 0xFF}, Signed(-1), 2},
      {"int 8 positive", {0xD0, 0x7F}, Signed(127), 2},
      {"int 16", {0xD1, 0x80, 0x00}, Signed(-32768), 3},
      {"int 32", {0xD2, 0xFF, 0xFF, 0xFF, 0xFE}, Signed(-2), 5},
      {"int 64", {0xD3, 0x80, 0, 0, 0, 0, 0, 0, 0}, Signed(INT64_MIN), 9},
      {"float 32", {0xCA, 0x3F, 0xC0, 0x00, 0x00}, Float(1.5), 5},
      {"float 64", {0xCB, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}, Float(-2.5), 9},
      {"fixstr", {0xA3, 'a', 'b', 'c'}, Str("abc"), 4},
      {"empty fixstr", {0xA0}, Str(""), 1},
      {"str 8", {0xD9, 0x02, 'h', 'i'}, Str("hi"), 4},
      {"str 16", {0xDA, 0x00, 0x01, 'x'}, Str("x"), 4},
      {"str 32", {0xDB, 0, 0, 0, 0x02, 0xC3, 0xA9}, Str("\xC3\xA9"), 7},
      {"bin 8", {0xC4, 0x03, 1, 2, 3}, Blob({1, 2, 3}), 5},
      {"bin 16", {0xC5, 0x00, 0x01, 0xFF}, Blob({0xFF}), 4},
      {"bin 32", {0xC6, 0, 0, 0, 0}, Blob({}), 5},
      {"fixarray", {0x93, 0x01, 0xC0, 0xA1, 'z'}, Coll({Signed(1), Empty(), Str("z")}), 5},
      {"array 16", {0xDC, 0x00, 0x02, 0xC3, 0xC2}, Coll({Bool(true), Bool(false)}), 5},
      {"array 32", {0xDD, 0, 0, 0, 1, 0x05}, Coll({Signed(5)}), 6},
      {"empty fixarray", {0x90}, Coll({}), 1},
      {"fixmap", {0x81, 0xA1, 'a', 0x01}, Struct({{"a", Signed(1)}}), 4},
      {"map 16", {0xDE, 0x00, 0x01, 0xD9, 0x01, 'k', 0x91, 0x02}, Struct({{"k", Coll({Signed(2)})}}), 8},
      {"map 32", {0xDF, 0, 0, 0, 1, 0xA0, 0xC3}, Struct({{"", Bool(true)}}), 7},
      {"empty fixmap", {0x80}, Struct({}), 1},
      {"nil member", {0x81, 0xA1, 'n', 0xC0}, Struct({{"n", Empty()}}), 4},
      {"repeated key keeps the last value", {0x82, 0xA1, 'a', 0x81, 0xA1, 'x', 0x01, 0xA1, 'a', 0x81, 0xA1, 'y', 0x02},
       Struct({{"a", Struct({{"y", Signed(2)}})}}), 13},
      {"trailing bytes are left alone", {0x92, 0x01, 0x02, 0x03}, Coll({Signed(1), Signed(2)}), 3},
      {"empty input", {}, Empty(), 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    MsgPackDecodeResult decoded = DecodeMsgPack(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(decoded.result.ok) << decoded.result.ErrorText();
    EXPECT_TRUE(decoded.result.property.Equals(c.expected))
        << Describe(decoded.result.property) << " vs " << Describe(c.expected);
    EXPECT_EQ(decoded.consumed, c.consumed);
  }
}

TEST(MsgPackDecodeTest, ReportsInvalidAndTruncatedDataWithPositions) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"never used", {0xC1}, "Invalid MessagePack data at position 1."},
      {"ext 8", {0xC7, 0x01, 0x01, 0x00}, "Invalid MessagePack data at position 1."},
      {"ext 16", {0xC8}, "Invalid MessagePack data at position 1."},
      {"ext 32", {0xC9}, "Invalid MessagePack data at position 1."},
      {"fixext 1", {0xD4, 0x01, 0x00}, "Invalid MessagePack data at position 1."},
      {"fixext 16 inside an array", {0x92, 0x01, 0xD8}, "Invalid MessagePack data at position 3."},
      {"integer key", {0x81, 0x01, 0x01}, "Invalid MessagePack data at position 2. Map keys must be strings."},
      {"nil key", {0x81, 0xC0, 0x01}, "Invalid MessagePack data at position 2. Map keys must be strings."},
      {"array key", {0x82, 0xA1, 'a', 0x01, 0x90, 0x01},
       "Invalid MessagePack data at position 5. Map keys must be strings."},
      {"uint 8", {0xCC}, "Invalid MessagePack data. 8-bit integer value at position 1 is truncated."},
      {"uint 16", {0xCD, 0x01}, "Invalid MessagePack data. 16-bit integer value at position 1 is truncated."},
      {"int 32", {0xD2, 1, 2, 3}, "Invalid MessagePack data. 32-bit integer value at position 1 is truncated."},
      {"float 32", {0xCA, 1}, "Invalid MessagePack data. 32-bit integer value at position 1 is truncated."},
      {"float 64", {0xCB, 1, 2, 3, 4, 5, 6, 7},
       "Invalid MessagePack data. 64-bit integer value at position 1 is truncated."},
      {"uint 64 in a map", {0x81, 0xA1, 'a', 0xCF, 0},
       "Invalid MessagePack data. 64-bit integer value at position 4 is truncated."},
      {"fixstr", {0xA5, 0x61, 0x62}, "Invalid MessagePack data. String of size 5 at position 1 is truncated."},
      {"str 8 length", {0xD9}, "Invalid MessagePack data. 8-bit integer value at position 1 is truncated."},
      {"str 16 length", {0xDA, 0x00}, "Invalid MessagePack data. 16-bit integer value at position 1 is truncated."},
      {"str 32 length", {0xDB, 0, 0}, "Invalid MessagePack data. 32-bit integer value at position 1 is truncated."},
      {"str 32 bytes", {0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       "Invalid MessagePack data. String of size 4294967295 at position 5 is truncated."},
      {"key string", {0x81, 0xA3, 'a'}, "Invalid MessagePack data. String of size 3 at position 2 is truncated."},
      {"bin 8 bytes", {0xC4, 0x02, 0x01}, "Invalid MessagePack data. Raw bytes of size 2 at position 2 are truncated."},
      {"bin 32 length", {0xC6, 0x00}, "Invalid MessagePack data. 32-bit integer value at position 1 is truncated."},
      {"array 16 count", {0xDC, 0x00}, "Invalid MessagePack data. 16-bit integer value at position 1 is truncated."},
      {"map 32 count", {0xDF, 0, 0, 0}, "Invalid MessagePack data. 32-bit integer value at position 1 is truncated."},
      // A container cut short at an item boundary is not a complete value.
      {"array missing an element", {0x92, 0x01}, "Invalid MessagePack data. 8-bit integer value at position 2 is truncated."},
      {"map missing a value", {0x81, 0xA1, 'a'}, "Invalid MessagePack data. 8-bit integer value at position 3 is truncated."},
      {"huge declared count", {0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       "Invalid MessagePack data. 8-bit integer value at position 6 is truncated."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsgPackDecodeResult decoded = DecodeMsgPack(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(decoded.result.ok);
    EXPECT_EQ(decoded.result.ErrorText(), c.message);
    EXPECT_EQ(decoded.result.property.Size(), 1u);  // only the "error" member
  }
}

TEST(MsgPackDecodeTest, DecodingIntoAnExistingTargetKeepsWhatTheInputDoesNotMention) {
  BindingProperty target;
  target.MemberRef("keep").SetString("old");
  target.MemberRef("replace").SetSigned(1);
  target.MemberRef("list").Element(2).SetSigned(30);
  target.MemberRef("nilled").SetSigned(9);
  // {"replace": "new", "list": [10], "nilled": nil, "added": true}
  const Bytes bytes = {0x84, 0xA7, 'r', 'e', 'p', 'l', 'a', 'c', 'e', 0xA3, 'n', 'e', 'w', 0xA4, 'l', 'i',
                       's',  't',  0x91, 0x0A, 0xA6, 'n', 'i', 'l', 'l', 'e', 'd', 0xC0, 0xA5, 'a', 'd', 'd',
                       'e',  'd',  0xC3, 0xFF};
  MsgPackDecodeResult decoded = DecodeMsgPackInto(target, bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.result.ok) << decoded.result.ErrorText();
  EXPECT_TRUE(decoded.result.property.IsEmpty());
  EXPECT_EQ(decoded.consumed, bytes.size() - 1);
  BindingProperty expected = Struct({{"keep", Str("old")},
                                     {"replace", Str("new")},
                                     {"list", Coll({Signed(10), Empty(), Signed(30)})},
                                     {"nilled", Signed(9)},
                                     {"added", Bool(true)}});
  EXPECT_TRUE(target.Equals(expected)) << Describe(target);

  // A scalar replaces whatever the target held; a failure leaves the target
  // partly written and reports the error in the result.
  BindingProperty scalarTarget = Struct({{"a", Signed(1)}});
  const Bytes five = {0x05};
  EXPECT_TRUE(DecodeMsgPackInto(scalarTarget, five.data(), five.size()).result.ok);
  EXPECT_TRUE(scalarTarget.Equals(Signed(5)));
  BindingProperty partial;
  const Bytes cut = {0x92, 0x07, 0xCD, 0x01};
  MsgPackDecodeResult failed = DecodeMsgPackInto(partial, cut.data(), cut.size());
  EXPECT_FALSE(failed.result.ok);
  EXPECT_EQ(failed.result.ErrorText(), "Invalid MessagePack data. 16-bit integer value at position 3 is truncated.");
  EXPECT_TRUE(partial.At(0).Equals(Signed(7)));
}

// Nesting up to the limit is read; a container one level deeper is refused
// at its first byte, however much input follows.
TEST(MsgPackDecodeTest, NestingBeyondTheLimitIsRefusedAtOnce) {
  const Bytes deepest = Concat({Repeat(0x91, 1000), {0x2A}});
  MsgPackDecodeResult decoded = DecodeMsgPack(deepest.data(), deepest.size());
  ASSERT_TRUE(decoded.result.ok) << decoded.result.ErrorText();
  EXPECT_EQ(decoded.consumed, deepest.size());
  size_t depth = 0;
  const BindingProperty* value = &decoded.result.property;
  while (value->Kind() == BindingPropertyKind::Collection) {
    ++depth;
    value = &value->At(0);
  }
  EXPECT_EQ(depth, 1000u);
  EXPECT_TRUE(value->Equals(Signed(42)));

  const std::string tooDeep = "Invalid MessagePack data. Nesting deeper than 1000 levels at position ";
  Bytes maps;
  for (size_t i = 0; i < 1001; ++i) maps.insert(maps.end(), {0x81, 0xA1, 'k'});
  const struct {
    Bytes bytes;
    std::string error;
  } refused[] = {
      {Concat({Repeat(0x91, 1001), {0x2A}}), tooDeep + "1000."},
      {Concat({Repeat(0x91, 1000), {0xDD, 0, 0, 0, 1, 0x2A}}), tooDeep + "1000."},
      {Repeat(0x91, 1000000), tooDeep + "1000."},
      {maps, tooDeep + "3000."},
  };
  for (const auto& c : refused) {
    MsgPackDecodeResult result = DecodeMsgPack(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(result.result.ok);
    EXPECT_EQ(result.result.ErrorText(), c.error);
  }
}

}  // namespace
}  // namespace Kest
