#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serialization/json.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace testing_values;

struct ReadCase {
  const char* text;
  BindingProperty expected;
};

TEST(JsonReadTest, BuildsValuesOfTheExpectedKinds) {
  const ReadCase cases[] = {
      {"5", Unsigned(5)},
      {"-5", Signed(-5)},
      {"-0", Signed(0)},
      {"5.0", Float(5)},
      {"1e2", Float(100)},
      {"18446744073709551615", Unsigned(UINT64_MAX)},
      {"18446744073709551616", Float(18446744073709551616.0)},
      {"-9223372036854775808", Signed(INT64_MIN)},
      {"-9223372036854775809", Float(-9223372036854775809.0)},
      {"4294967296", Unsigned(4294967296u)},
      {"true", Bool(true)},
      {"false", Bool(false)},
      {"null", Empty()},
      {"\"caf\\u00e9 \\\"q\\\"\"", Str("caf\xC3\xA9 \"q\"")},
      {"[null, 1]", Coll({Empty(), Unsigned(1)})},
      {"[]", Coll({})},
      {"{}", Struct({})},
      {"{\"b\": 1, \"a\": [true, {\"c\": null}]}",
       Struct({{"a", Coll({Bool(true), Struct({{"c", Empty()}})})}, {"b", Unsigned(1)}})},
      {"{\"\": 1, \"a\": 2}", Struct({{"", Unsigned(1)}, {"a", Unsigned(2)}})},
      // A repeated member keeps only its last value, even when both are objects.
      {"{\"a\": 1, \"a\": \"x\"}", Struct({{"a", Str("x")}})},
      {"{\"a\": {\"x\": 1}, \"a\": {\"y\": 2}}", Struct({{"a", Struct({{"y", Unsigned(2)}})}})},
      {" \t\r\n[1]\n ", Coll({Unsigned(1)})},
      {"", Empty()},
      {" \t\r\n", Empty()},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    BindingResult result = ReadJson(c.text);
    ASSERT_TRUE(result.ok) << result.ErrorText();
    EXPECT_TRUE(result.property.Equals(c.expected))
        << Describe(result.property) << " vs " << Describe(c.expected);
  }
}

TEST(JsonReadTest, ReportsRapidJsonErrorsWithOffsets) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{} x", "Error: The document root must not be followed by other values. at offset 3."},
      {"[1,]", "Error: Invalid value. at offset 3."},
      {"]", "Error: Invalid value. at offset 0."},
      {"  }", "Error: Invalid value. at offset 2."},
      {"[1 2]", "Error: Missing a comma or ']' after an array element. at offset 3."},
      {"{\"a\" 1}", "Error: Missing a colon after a name of object member. at offset 5."},
      {"{1: 2}", "Error: Missing a name for object member. at offset 1."},
      {"\"abc", "Error: Missing a closing quotation mark in string. at offset 4."},
      {"[NaN]", "Error: Invalid value. at offset 1."},
      {"// c\n1", "Error: Invalid value. at offset 0."},
      {"1.", "Error: Miss fraction part in number. at offset 2."},
      {"1e400", "Error: Number too big to be stored in double. at offset 0."},
      {"\"\\x\"", "Error: Invalid escape character in string. at offset 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BindingResult result = ReadJson(c.text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.ErrorText(), c.message);
    EXPECT_EQ(result.property.Size(), 1u);  // only the "error" member
  }
}

TEST(JsonReadTest, NullPointerIsAnEmptyDocument) {
  BindingResult result = ReadJson(static_cast<const char*>(nullptr));
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.property.IsEmpty());
}

TEST(JsonReadTest, StringFormReadsUpToTheFirstNul) {
  const std::string cases[][2] = {
      {std::string("[1]\0garbage", 11), "[1]"},
      {std::string("\0{", 2), ""},
      {std::string("{\"a\":\0}", 7), "{\"a\":"},
  };
  for (const auto& c : cases) {
    BindingResult whole = ReadJson(c[0]);
    BindingResult prefix = ReadJson(c[1].c_str());
    EXPECT_EQ(whole.ok, prefix.ok) << c[1];
    EXPECT_TRUE(whole.property.Equals(prefix.property)) << c[1];
  }
}

// 100,000 levels must neither overflow the stack nor be refused.
TEST(JsonReadTest, DeepNestingUsesNoCallStack) {
  constexpr size_t kDepth = 100000;
  std::string open(kDepth, '[');
  BindingResult unclosed = ReadJson(open);
  EXPECT_FALSE(unclosed.ok);
  EXPECT_NE(unclosed.ErrorText().find("at offset 100000."), std::string_view::npos) << unclosed.ErrorText();

  BindingResult closed = ReadJson(open + std::string(kDepth, ']'));
  ASSERT_TRUE(closed.ok) << closed.ErrorText();
  size_t depth = 0;
  const BindingProperty* value = &closed.property;
  while (value->Kind() == BindingPropertyKind::Collection) {
    ++depth;
    value = &value->At(0);
  }
  EXPECT_EQ(depth, kDepth);

  std::string objects;
  for (size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kDepth, '}');
  BindingResult nested = ReadJson(objects);
  ASSERT_TRUE(nested.ok) << nested.ErrorText();
  EXPECT_EQ(WriteJson(nested.property), objects);
}

}  // namespace
}  // namespace Kest
