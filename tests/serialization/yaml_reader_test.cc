#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "serialization/json.h"
#include "serialization/yaml.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace testing_values;

struct ReadCase {
  const char* text;
  BindingProperty expected;
};

void ExpectReads(const ReadCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ReadCase& c = cases[i];
    SCOPED_TRACE(c.text);
    BindingResult result = ReadYaml(c.text);
    ASSERT_TRUE(result.ok) << result.ErrorText();
    EXPECT_TRUE(result.property.Equals(c.expected)) << Describe(result.property) << " vs " << Describe(c.expected);
  }
}

TEST(YamlReadTest, ResolvesUntaggedScalars) {
  const ReadCase cases[] = {
      {"yes", Bool(true)},       {"Off", Bool(false)},  {"n", Bool(false)},  {"TRUE", Bool(true)},
      {"tRUE", Str("tRUE")},     {"'yes'", Str("yes")}, {"\"5\"", Str("5")}, {"~", Empty()},
      {"null", Empty()},         {"NULL", Empty()},     {"nULL", Str("nULL")},
      {"", Empty()},             {"5", Unsigned(5)},    {"5.0", Unsigned(5)}, {"0x10", Unsigned(16)},
      {"1e3", Unsigned(1000)},   {"-3", Signed(-3)},    {"-3.0", Signed(-3)}, {"-0", Unsigned(0)},
      {"+7", Unsigned(7)},       {"1.5", Float(1.5)},   {".5", Float(0.5)},  {"-2.25", Float(-2.25)},
      {"010", Unsigned(10)},
      // Decimal integers are read exactly, not through a double.
      {"9007199254740993", Unsigned(9007199254740993u)},
      {"18446744073709551615", Unsigned(UINT64_MAX)},
      {"-9223372036854775808", Signed(INT64_MIN)},
      // Integral numbers beyond 64 bits, and -inf, have no integer form.
      {"18446744073709551616", Float(18446744073709551616.0)},
      {"1e30", Float(1e30)},
      {"-inf", Float(-std::numeric_limits<double>::infinity())},
      {"inf", Str("inf")},       {".inf", Str(".inf")}, {"12abc", Str("12abc")},
      {"1_000", Str("1_000")},   {"hello world", Str("hello world")},
      {"|\n  5\n", Str("5\n")},  {"|-\n  5\n", Unsigned(5)}, {">-\n  yes\n", Bool(true)},
      {"'~'", Str("~")},         {"\"\"", Str("")},
  };
  ExpectReads(cases, std::size(cases));
  BindingResult nan = ReadYaml("nan");
  ASSERT_EQ(nan.property.Kind(), BindingPropertyKind::Float);
  EXPECT_TRUE(std::isnan(nan.property.AsFloat()));
}

TEST(YamlReadTest, TagsForceTheKind) {
  const ReadCase cases[] = {
      {"!!int -3", Signed(-3)},
      {"!!int 0x1F", Unsigned(31)},
      {"!!int 010", Unsigned(8)},
      {"!!int 18446744073709551615", Unsigned(UINT64_MAX)},
      {"!!str 5", Str("5")},
      {"!!str yes", Str("yes")},
      {"!!str", Str("")},
      {"!!float 2", Float(2)},
      {"!!float -1e300", Float(-1e300)},
      {"!!bool yes", Bool(true)},
      {"!!bool OFF", Bool(false)},
      {"!!bool maybe", Empty()},
      {"!!int \"12\"", Unsigned(12)},
  };
  ExpectReads(cases, std::size(cases));
}

TEST(YamlReadTest, BuildsStructuresAndCollections) {
  const ReadCase cases[] = {
      {"b: 1\na: [x, 2]", Struct({{"a", Coll({Str("x"), Unsigned(2)})}, {"b", Unsigned(1)}})},
      {"- a\n- - 1\n  - ~\n- {k: v}", Coll({Str("a"), Coll({Unsigned(1), Empty()}), Struct({{"k", Str("v")}})})},
      {"1: one\ntrue: two\n!!str x: three",
       Struct({{"1", Str("one")}, {"true", Str("two")}, {"x", Str("three")}})},
      {"a:\nb: 2", Struct({{"a", Empty()}, {"b", Unsigned(2)}})},
      {"[]", Coll({})},
      {"{}", Struct({})},
      // An empty key is a key like any other.
      {"\"\": 1\nb: 2", Struct({{"", Unsigned(1)}, {"b", Unsigned(2)}})},
      // A repeated key keeps only its last value.
      {"a: {x: 1}\na: {y: 2}", Struct({{"a", Struct({{"y", Unsigned(2)}})}})},
      {"a: [1, 2, 3]\na: [4]", Struct({{"a", Coll({Unsigned(4)})}})},
      // Tags on containers are ignored.
      {"!!map {a: !!seq [1]}", Struct({{"a", Coll({Unsigned(1)})}})},
  };
  ExpectReads(cases, std::size(cases));
}

TEST(YamlReadTest, AliasesCopyAnchoredValues) {
  const ReadCase cases[] = {
      {"a: &x {b: 1}\nc: *x", Struct({{"a", Struct({{"b", Unsigned(1)}})}, {"c", Struct({{"b", Unsigned(1)}})}})},
      {"- &s hello\n- *s\n- [*s]", Coll({Str("hello"), Str("hello"), Coll({Str("hello")})})},
      {"- &n 1\n- &l [*n, *n]\n- *l\n- *l", Coll({Unsigned(1), Coll({Unsigned(1), Unsigned(1)}),
                                                  Coll({Unsigned(1), Unsigned(1)}), Coll({Unsigned(1), Unsigned(1)})})},
      {"&k key: 1\nother: *k", Struct({{"key", Unsigned(1)}, {"other", Str("key")}})},
      {"a: &v name\n*v : 2", Struct({{"a", Str("name")}, {"name", Unsigned(2)}})},
      {"a: &e\nb: *e", Struct({{"a", Empty()}, {"b", Empty()}})},
  };
  ExpectReads(cases, std::size(cases));
}

TEST(YamlReadTest, ReportsReaderErrorsWithOneBasedPositions) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"a\n---\nb", "Multi-document YAML is not supported."},
      {"--- 1\n--- 2", "Multi-document YAML is not supported."},
      {"? [1]\n: 2", "Unexpected start of sequence. At line: 1 col: 3"},
      {"x: 1\n? {a: 1}\n: 2", "Unexpected start of mapping. At line: 2 col: 3"},
      {"a: 1\n!!int 2: 3", "Invalid mapping key. Only string scalar keys are allowed. At line: 2 col: 1"},
      {"a: &l [1]\n*l : 2", "Invalid mapping key. Only string scalar keys are allowed. At line: 2 col: 1"},
      {"a: !custom x", "Unsupported YAML tag '!custom'."},
      {"a: !!timestamp 2001-12-14", "Unsupported YAML tag 'tag:yaml.org,2002:timestamp'."},
      {"a: &x 1\nb: &x 2", "Duplicate occurrence of anchor \"x\". At line: 2 col: 4"},
      {"- &a [1, *a]", "Cannot deserialize cyclic aliases. Alias \"a\". At line: 1 col: 10"},
      {"top: &t\n  in: *t", "Cannot deserialize cyclic aliases. Alias \"t\". At line: 2 col: 7"},
      {"a: *y", "Undefined alias encountered: \"y\". At line: 1 col: 4"},
      {"- *later\n- &later 1", "Undefined alias encountered: \"later\". At line: 1 col: 3"},
      {"!!int 12abc", "Value 12abc for 'yaml' of type uint64_t is in an incorrect format"},
      {"!!int -12abc", "Value -12abc for 'yaml' of type int64_t is in an incorrect format"},
      {"!!int 18446744073709551616", "Value 18446744073709551616 for 'yaml' of type uint64_t is out of range"},
      {"!!int -9223372036854775809", "Value -9223372036854775809 for 'yaml' of type int64_t is out of range"},
      {"!!float 1e400", "Value 1e400 for 'yaml' of type double is out of range"},
      {"!!float one", "Value one for 'yaml' of type double is in an incorrect format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BindingResult result = ReadYaml(c.text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.ErrorText(), c.message);
  }
}

// libyaml's problem texts, with its problem position counted from 0.
TEST(YamlReadTest, ReportsParserErrorsWithLibyamlPositions) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"a: [1, 2", "YAML parser error: did not find expected ',' or ']'. At line: 1 col: 0"},
      {"a: b: c", "YAML parser error: mapping values are not allowed in this context. At line: 0 col: 4"},
      {"\"open", "YAML parser error: found unexpected end of stream. At line: 0 col: 5"},
      {"a:\n\tb: 1", "YAML parser error: found character that cannot start any token. At line: 1 col: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BindingResult result = ReadYaml(c.text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.ErrorText(), c.message);
  }
}

TEST(YamlReadTest, ReadsOnlyTheGivenLength) {
  const char text[] = "a: 1\nb: 2";
  BindingResult result = ReadYaml(text, 4);
  ASSERT_TRUE(result.ok) << result.ErrorText();
  EXPECT_TRUE(result.property.Equals(Struct({{"a", Unsigned(1)}})));
  BindingResult none = ReadYaml(nullptr, 0);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.property.IsEmpty());
}

// Each level below references the previous one ten times: without a budget
// the last alias would copy 10^(levels) values.
TEST(YamlReadTest, AliasExpansionIsBounded) {
  const auto document = [](int levels) {
    std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level < levels; ++level) {
      const std::string previous = "*l" + std::to_string(level - 1);
      text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
      for (int i = 0; i < 10; ++i) text += (i ? ", " : "") + previous;
      text += "]\n";
    }
    return text;
  };
  // 4 levels copy 10*11 + 10*111 + 10*1111 = 12330 values: within budget.
  BindingResult small = ReadYaml(document(4));
  ASSERT_TRUE(small.ok) << small.ErrorText();
  EXPECT_EQ(small.property.Member("l3").At(9).At(9).At(9).At(9).AsString(), "x");
  BindingResult bomb = ReadYaml(document(9));
  EXPECT_FALSE(bomb.ok);
  EXPECT_EQ(bomb.ErrorText().rfind("YAML aliases expand to more than 1000000 values. At line: ", 0), 0u)
      << bomb.ErrorText();
}

// Nesting up to the limit is read; deeper nesting, block or flow, is refused
// quickly and without growing the call stack.
TEST(YamlReadTest, NestingIsLimited) {
  const size_t depths[] = {kMaxYamlDepth, kMaxYamlDepth + 1, 100000};
  for (size_t depth : depths) {
    SCOPED_TRACE(depth);
    std::string dashes;
    for (size_t i = 0; i < depth; ++i) dashes += "- ";
    dashes += "1";
    const std::string flow = std::string(depth, '[') + std::string(depth, ']');
    for (const std::string& text : {dashes, flow, std::string(depth, '[')}) {
      BindingResult result = ReadYaml(text);
      if (depth > kMaxYamlDepth) {
        EXPECT_FALSE(result.ok);
        const size_t column = text[0] == '-' ? 2 * kMaxYamlDepth + 1 : kMaxYamlDepth + 1;
        EXPECT_EQ(result.ErrorText(), "YAML nesting deeper than 1000 levels is not supported. At line: 1 col: " +
                                          std::to_string(column));
      } else if (text.back() == '[') {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.ErrorText().rfind("YAML parser error: ", 0), 0u) << result.ErrorText();
      } else {
        ASSERT_TRUE(result.ok) << result.ErrorText();
        size_t levels = 0;
        const BindingProperty* value = &result.property;
        while (value->Kind() == BindingPropertyKind::Collection && value->Size() == 1) {
          ++levels;
          value = &value->At(0);
        }
        EXPECT_EQ(levels, text[0] == '-' ? depth : depth - 1);
      }
    }
  }
}

}  // namespace
}  // namespace Kest
