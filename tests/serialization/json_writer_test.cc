#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "binding/type_registry.h"
#include "serialization/json.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace testing_values;

enum class TestMode : int32_t { kFull = 1, kEpytext = 2, kUnnamed = 3 };

struct WriteCase {
  BindingProperty value;
  const char* json;
};

TEST(JsonWriteTest, WritesCompactJson) {
  const WriteCase cases[] = {
      {Empty(), ""},
      {Coll({Empty(), Bool(true), Bool(false)}), "[null,true,false]"},
      {Struct({{"b", Unsigned(1)}, {"a", Unsigned(2)}}), "{\"a\":2,\"b\":1}"},
      {Struct({{"x", Empty()}}), "{\"x\":null}"},
      {Signed(-5), "-5"},
      {Signed(INT64_MIN), "-9223372036854775808"},
      {Unsigned(UINT64_MAX), "18446744073709551615"},
      {Float(5), "5.0"},
      {Float(0.1), "0.1"},
      {Float(-1.5e300), "-1.5e300"},
      {Float(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Coll({Float(std::numeric_limits<double>::infinity()), Float(-std::numeric_limits<double>::infinity())}),
       "[null,null]"},
      {Str("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\""},
      {Str(""), "\"\""},
      {Blob({1, 2, 3, 4}), "\"AQIDBA==\""},
      {Coll({}), "[]"},
      {Struct({}), "{}"},
      {Struct({{"", Coll({Struct({})})}}), "{\"\":[{}]}"},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(WriteJson(c.value), c.json) << Describe(c.value);
    EXPECT_EQ(WriteJson(c.value, ""), c.json) << "an empty line break also means compact";
  }
}

TEST(JsonWriteTest, PrettyPrintsWithFourSpacesAndTheGivenLineBreak) {
  BindingProperty value = Struct({{"b", Coll({Unsigned(1), Str("x\ny")})}, {"a", Struct({})}});
  const std::string lf = "{\n    \"a\": {},\n    \"b\": [\n        1,\n        \"x\\ny\"\n    ]\n}";
  EXPECT_EQ(WriteJson(value, "\n"), lf);
  std::string crlf = lf;
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.replace(at, 1, "\r\n");
  EXPECT_EQ(WriteJson(value, "\r\n"), crlf);
  EXPECT_EQ(WriteJson(Unsigned(7), "\n"), "7");
}

TEST(JsonWriteTest, EnumsUseTheRegistryNameWhenThereIsOne) {
  BindingRegistry registry;
  const StaticType* type = StaticTypeOf<TestMode>();
  registry.BeginType(4, "TestMode", type, true)
      .AddEnumerator("Full", 1, "")
      .AddEnumerator("Epytext", 2, "")
      .AddEnumerator("Also", 2, "");
  BindingProperty value;
  value.MakeCollection();
  value.Element(0).SetEnum(1, type);
  value.Element(1).SetEnum(2, type);
  value.Element(2).SetEnum(3, type);
  EXPECT_EQ(WriteJson(value, nullptr, &registry), "[\"Full\",\"Also\",3]");
  EXPECT_EQ(WriteJson(value), "[1,2,3]");
}

// Floats are written as the shortest text that reads back to the same double.
TEST(JsonWriteTest, FloatsRoundTripExactly) {
  std::vector<double> numbers = {0.1, 1.0 / 3, 2.0 / 3, 1e-7, 123456.789, 9007199254740993.0, DBL_MAX,
                                 DBL_MIN, 5e-324, -0.0, 1e21, 1e22, 3.141592653589793};
  uint64_t bits = 0x9E3779B97F4A7C15u;
  while (numbers.size() < 2000) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double number;
    std::memcpy(&number, &bits, sizeof number);
    if (std::isfinite(number)) numbers.push_back(number);
  }
  for (double number : numbers) {
    std::string text = WriteJson(Float(number));
    BindingResult back = ReadJson(text);
    ASSERT_TRUE(back.ok) << text;
    ASSERT_EQ(back.property.Kind(), BindingPropertyKind::Float) << text;
    double read = back.property.AsFloat();
    EXPECT_EQ(std::memcmp(&read, &number, sizeof number), 0) << text;
    EXPECT_LE(text.size(), 25u) << text;
  }
}

TEST(JsonWriteTest, ReadingWhatWasWrittenGivesTheSameValue) {
  const char* documents[] = {
      "{\"list\":[1,-2,2.5,\"s\",true,null,{\"k\":[]}],\"name\":\"n\",\"nested\":{\"deeper\":{\"x\":18446744073709551615}}}",
      "[[[[]]],{},\"\\u00e9x\"]",
  };
  for (const char* document : documents) {
    BindingResult first = ReadJson(document);
    ASSERT_TRUE(first.ok) << first.ErrorText();
    std::string written = WriteJson(first.property);
    BindingResult second = ReadJson(written);
    ASSERT_TRUE(second.ok) << written;
    EXPECT_TRUE(second.property.Equals(first.property)) << written;
    EXPECT_EQ(WriteJson(second.property), written);
    BindingResult pretty = ReadJson(WriteJson(first.property, "\n"));
    EXPECT_TRUE(pretty.property.Equals(first.property));
  }
}

TEST(JsonWriteTest, DeepValuesAreWrittenWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  BindingProperty root;
  BindingProperty* value = &root;
  for (size_t i = 1; i < kDepth; ++i) value = &value->Element(0);
  value->MakeCollection();
  EXPECT_EQ(WriteJson(root), std::string(kDepth, '[') + std::string(kDepth, ']'));
}

}  // namespace
}  // namespace Kest
