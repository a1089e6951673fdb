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

// Nesting up to the limit is read; one level more is refused at the bracket
// that goes too deep, however much input follows, before anything big is built.
TEST(JsonReadTest, NestingBeyondTheLimitIsRefusedAtOnce) {
  const std::string tooDeep = "Error: Nesting deeper than 1000 levels at offset ";
  struct Case {
    std::string text;
    std::string error;  // "" when the text must be read
  } cases[] = {
      {std::string(1000, '[') + std::string(1000, ']'), ""},
      {std::string(1001, '[') + std::string(1001, ']'), tooDeep + "1000."},
      {std::string(1000000, '['), tooDeep + "1000."},
      {"{\"a\":" + std::string(998, '[') + "{\"b\":1}" + std::string(998, ']') + "}", ""},
      {"{\"a\":" + std::string(998, '[') + "{\"b\":{}}" + std::string(998, ']') + "}", tooDeep + "1008."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    BindingResult result = ReadJson(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok) << result.ErrorText();
      EXPECT_EQ(WriteJson(result.property), c.text);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.ErrorText(), c.error);
    }
  }
}

// Numbers are converted from their text: correctly rounded however many
// digits they have, with no path into RapidJSON's own conversion (which reads
// outside its tables on such input).
TEST(JsonReadTest, NumbersOfAnyLengthReadAsTheNearestValue) {
  const std::string zeros70(70, '0');
  const std::string zeros470(470, '0');
  const std::string digits5000(5000, '7');
  const struct {
    std::string text;
    BindingProperty expected;
  } cases[] = {
      {"-0." + zeros70 + "1", Float(-1e-71)},
      {"[-0." + zeros470 + "]", Coll({Float(-0.0)})},
      {"0." + zeros470 + "1e400", Float(1e-71)},
      {"0." + digits5000, Float(0.7777777777777778)},
      {"2.2250738585072011e-308", Float(2.2250738585072011e-308)},  // largest subnormal-ish boundary
      {"4.9406564584124654e-324", Float(4.9406564584124654e-324)},  // smallest subnormal
      {"2e-324", Float(0.0)},                                         // rounds down to zero
      {"-1e-400", Float(-0.0)},
      {"1.7976931348623157e308", Float(1.7976931348623157e308)},
      {"9007199254740993.0", Float(9007199254740992.0)},              // halfway: ties to even
      {"9007199254740995.0", Float(9007199254740996.0)},
      {"0.1", Float(0.1)},
      {"123456789012345678901234567890", Float(1.2345678901234568e29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    BindingResult result = ReadJson(c.text);
    ASSERT_TRUE(result.ok) << result.ErrorText();
    const BindingProperty& value = c.expected.Kind() == BindingPropertyKind::Collection ? result.property.At(0)
                                                                                         : result.property;
    const BindingProperty& expected = c.expected.Kind() == BindingPropertyKind::Collection ? c.expected.At(0)
                                                                                            : c.expected;
    ASSERT_EQ(value.Kind(), BindingPropertyKind::Float);
    EXPECT_EQ(value.AsFloat(), expected.AsFloat());
    EXPECT_EQ(std::signbit(value.AsFloat()), std::signbit(expected.AsFloat()));
  }
  const struct {
    std::string text;
    const char* message;
  } errors[] = {
      {"1" + digits5000, "Error: Number too big to be stored in double. at offset 0."},
      {"[1, 2e309]", "Error: Number too big to be stored in double. at offset 4."},
      {"[0." + digits5000 + "e400]", "Error: Number too big to be stored in double. at offset 1."},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.text.substr(0, 40));
    BindingResult result = ReadJson(c.text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.ErrorText(), c.message);
  }
}

// Every double written reads back as the same double.
TEST(JsonReadTest, WrittenFloatsReadBackUnchanged) {
  const double values[] = {0.1, -0.0, 1e-300, 4.9406564584124654e-324, 1.7976931348623157e308,
                           3.141592653589793, 123456.789e10, 2.2250738585072014e-308};
  for (double v : values) {
    BindingProperty value;
    value.SetFloat(v);
    const std::string text = WriteJson(value);
    BindingResult back = ReadJson(text);
    ASSERT_TRUE(back.ok) << text;
    EXPECT_EQ(back.property.AsFloat(), v) << text;
    EXPECT_EQ(std::signbit(back.property.AsFloat()), std::signbit(v)) << text;
  }
}

}  // namespace
}  // namespace Kest
