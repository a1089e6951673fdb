// Struct, vector and map targets: field-wise conversion, labels of nested
// failures, defaults for missing parts, and the way back to BindingProperty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/conversion.h"
#include "binding/native_types.h"
#include "binding/type_registry.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace Kest::testing_values;

struct Inner {
  int32_t id = 0;
  std::string label;
};

enum class Color : int32_t { Red = 1, Green = 2 };

struct Sample {
  int32_t count = 0;
  std::string name;
  std::vector<int32_t> values;
  Inner inner;
  Color color = Color::Red;
  std::vector<Inner> inners;
  std::vector<Color> colors;
  std::unordered_map<std::string, int32_t> scores;
  std::unordered_map<std::string, Inner> byName;
  BindingProperty data;
  std::vector<uint8_t> bytes;
  std::vector<bool> flags;
  std::vector<std::vector<int32_t>> grid;
};

struct Unregistered {
  int32_t x = 0;
};

struct Strict {
  int32_t id = 0;
  std::string note;
};

struct Sparse {
  int32_t number = 0;
  uint64_t big = 0;
  double ratio = 0;
  bool flag = false;
  std::string text;
  std::vector<int32_t> list;
  Color color = Color::Red;
};

class ConversionCompositeTest : public ::testing::Test {
 protected:
  ConversionCompositeTest() {
    RegisterEnum<Color>(registry_, "Color").Value("Red", 1).Value("Green", 2);
    RegisterStruct<Inner>(registry_, "Inner").Field("id", &Inner::id).Field("label", &Inner::label);
    RegisterStruct<Sample>(registry_, "Sample")
        .Field("count", &Sample::count)
        .Field("name", &Sample::name)
        .Field("values", &Sample::values)
        .Field("inner", &Sample::inner)
        .Field("color", &Sample::color)
        .Field("inners", &Sample::inners)
        .Field("colors", &Sample::colors)
        .Field("scores", &Sample::scores)
        .Field("byName", &Sample::byName)
        .Field("data", &Sample::data)
        .Field("bytes", &Sample::bytes)
        .Field("flags", &Sample::flags)
        .Field("grid", &Sample::grid);
    RegisterStruct<Strict>(registry_, "Strict")
        .Field("id", &Strict::id, "", kFieldRequired)
        .Field("note", &Strict::note);
    RegisterStruct<Sparse>(registry_, "Sparse")
        .Field("number", &Sparse::number, "", kFieldOmitWhenEmpty)
        .Field("big", &Sparse::big, "", kFieldOmitWhenEmpty)
        .Field("ratio", &Sparse::ratio, "", kFieldOmitWhenEmpty)
        .Field("flag", &Sparse::flag, "", kFieldOmitWhenEmpty)
        .Field("text", &Sparse::text, "", kFieldOmitWhenEmpty)
        .Field("list", &Sparse::list, "", kFieldOmitWhenEmpty)
        .Field("color", &Sparse::color, "", kFieldOmitWhenEmpty);
  }

  BindingProperty ColorValue(Color color) { return Enum(static_cast<int32_t>(color), StaticTypeOf<Color>()); }

  // A structure in exactly the shape ToProperty produces for a Sample.
  BindingProperty FullSample() {
    return Struct({
        {"count", Signed(4)},
        {"name", Str("four")},
        {"values", Coll({Signed(1), Signed(2)})},
        {"inner", Struct({{"id", Signed(7)}, {"label", Str("seven")}})},
        {"color", ColorValue(Color::Green)},
        {"inners", Coll({Struct({{"id", Signed(1)}, {"label", Str("a")}}),
                         Struct({{"id", Signed(2)}, {"label", Str("")}})})},
        {"colors", Coll({ColorValue(Color::Red), ColorValue(Color::Green)})},
        {"scores", Struct({{"x", Signed(10)}, {"y", Signed(-1)}})},
        {"byName", Struct({{"k", Struct({{"id", Signed(3)}, {"label", Str("three")}})}})},
        {"data", Struct({{"free", Coll({Bool(true), Str("form")})}})},
        {"bytes", Blob({1, 2})},
        {"flags", Coll({Bool(true), Bool(false)})},
        {"grid", Coll({Coll({Signed(1)}), Coll({}), Coll({Signed(2), Signed(3)})})},
    });
  }

  BindingRegistry registry_;
};

TEST_F(ConversionCompositeTest, StructRoundTrip) {
  const BindingProperty input = FullSample();
  BindingResult result;
  Sample sample;
  ASSERT_TRUE(ConvertFromProperty(result, sample, input, "sample", registry_)) << result.ErrorText();
  EXPECT_EQ(sample.count, 4);
  EXPECT_EQ(sample.name, "four");
  EXPECT_EQ(sample.values, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(sample.inner.id, 7);
  EXPECT_EQ(sample.color, Color::Green);
  ASSERT_EQ(sample.inners.size(), 2u);
  EXPECT_EQ(sample.inners[1].id, 2);
  EXPECT_EQ(sample.colors, (std::vector<Color>{Color::Red, Color::Green}));
  EXPECT_EQ(sample.scores.at("y"), -1);
  EXPECT_EQ(sample.byName.at("k").label, "three");
  EXPECT_EQ(sample.bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(sample.flags, (std::vector<bool>{true, false}));
  EXPECT_EQ(sample.grid, (std::vector<std::vector<int32_t>>{{1}, {}, {2, 3}}));

  BindingResult back;
  ASSERT_TRUE(ConvertToProperty(back, sample, registry_)) << back.ErrorText();
  EXPECT_TRUE(back.property.Equals(input));
}

TEST_F(ConversionCompositeTest, NestedFailuresNameTheInnermostLabel) {
  struct FailureCase {
    const char* member;
    BindingProperty value;
    std::string message;
  };
  const FailureCase cases[] = {
      {"count", Str("x"), "Value x for 'count' of type int32 is in an incorrect format"},
      {"values", Coll({Signed(1), Str("bad")}), "Value bad for 'values' of type int32 is in an incorrect format"},
      {"values", Signed(1), "Couldn't assign value to 'values' of type vector because the input not a collection."},
      {"inner", Struct({{"id", Str("q")}}), "Value q for 'id' of type int32 is in an incorrect format"},
      {"inner", Signed(1), "Couldn't assign value to 'inner' of type Inner because the input not a structure."},
      {"inners", Coll({Struct({{"id", Bool(true)}})}),
       "Couldn't assign value to 'id' of type int32 because the input is of an invalid type bool."},
      {"inners", Str("x"), "Couldn't assign value to 'inners' of type vector because the input not a collection."},
      {"colors", Coll({Str("Blue")}), "Blue is not a valid Color enumeration value for 'colors'."},
      {"scores", Struct({{"a", Str("z")}}), "Value z for 'scores' of type int32 is in an incorrect format"},
      {"scores", Coll({}), "Couldn't assign value to 'scores' of type map because the input not a structure."},
      {"byName", Struct({{"k", Signed(3)}}),
       "Couldn't assign value to 'byName' of type Inner because the input not a structure."},
      {"byName", Str("k"), "Couldn't assign value to 'byName' of type map because the input not a structure."},
      {"grid", Coll({Signed(1)}), "Couldn't assign value to 'grid' of type vector because the input not a collection."},
      {"grid", Coll({Coll({Float(1e12)})}), "Value 1e+12 for 'grid' of type int32 is out of range"},
      {"bytes", Str("**"),
       "Couldn't assign string value to 'bytes' of type blob because the input has invalid base64 characters."},
      {"flags", Coll({Signed(2)}),
       "Couldn't assign value to 'flags' of type bool because the input is of an invalid type signed."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.member);
    BindingProperty input = FullSample();
    input.MemberRef(c.member).CopyFrom(c.value);
    BindingResult result;
    Sample sample;
    EXPECT_FALSE(ConvertFromProperty(result, sample, input, "sample", registry_));
    EXPECT_EQ(result.ErrorText(), c.message);
  }
}

TEST_F(ConversionCompositeTest, MissingEmptyAndUnknownMembers) {
  Sample sample;
  sample.count = 11;
  sample.name = "kept";
  sample.inner.id = 5;
  const BindingProperty input = Struct({
      {"name", Empty()},                                 // empty: skipped, value kept
      {"values", Coll({Signed(1), Empty(), Signed(3)})}, // empty element: default
      {"unknown", Signed(1)},                            // no such field: ignored
      {"inner", Struct({{"label", Str("l")}})},         // id missing: kept
  });
  BindingResult result;
  ASSERT_TRUE(ConvertFromProperty(result, sample, input, "sample", registry_)) << result.ErrorText();
  EXPECT_EQ(sample.count, 11);
  EXPECT_EQ(sample.name, "kept");
  EXPECT_EQ(sample.values, (std::vector<int32_t>{1, 0, 3}));
  EXPECT_EQ(sample.inner.id, 5);
  EXPECT_EQ(sample.inner.label, "l");
}

TEST_F(ConversionCompositeTest, ContainersAreReplacedNotMerged) {
  Sample sample;
  sample.values = {9, 9, 9, 9};
  sample.scores = {{"stale", 1}};
  sample.flags = {true, true, true};
  const BindingProperty input = Struct({
      {"values", Coll({Signed(5)})},
      {"scores", Struct({{"fresh", Signed(2)}, {"skipped", Empty()}})},
      {"flags", Coll({Empty(), Bool(false)})},
  });
  BindingResult result;
  ASSERT_TRUE(ConvertFromProperty(result, sample, input, "sample", registry_)) << result.ErrorText();
  EXPECT_EQ(sample.values, (std::vector<int32_t>{5}));
  EXPECT_EQ(sample.scores, (std::unordered_map<std::string, int32_t>{{"fresh", 2}}));
  // A vector of bool keeps the bits of positions that remain.
  EXPECT_EQ(sample.flags, (std::vector<bool>{true, false}));
}

TEST_F(ConversionCompositeTest, TopLevelFailures) {
  struct TopCase {
    const char* what;
    BindingProperty input;
    BindingTypeRef type;
    std::string message;
  };
  const BindingTypeDescriptor* strict = registry_.FindType(StaticTypeOf<Strict>()->typeId);
  const TopCase cases[] = {
      {"empty struct input", Empty(), {kTypeStruct, 0, strict}, "A value for 'arg' is required."},
      {"unregistered struct", Struct({}), {kTypeStruct, 0, nullptr},
       "Couldn't assign value to 'arg' because the input is an unregistered structure or not a structure at all."},
      {"not a structure", Coll({}), {kTypeStruct, 0, strict},
       "Couldn't assign value to 'arg' of type Strict because the input not a structure."},
      {"required field missing", Struct({{"note", Str("n")}}), {kTypeStruct, 0, strict},
       "Couldn't assign value to 'arg' of type Strict because the input structure doesn't have required field 'id'."},
      {"required field empty", Struct({{"id", Empty()}}), {kTypeStruct, 0, strict},
       "Couldn't assign value to 'arg' of type Strict because the input structure doesn't have required field 'id'."},
      {"empty vector of int", Empty(), {kTypeVector, kTypeInt32, nullptr},
       "Couldn't assign value to 'arg' of type vector because the input not a collection."},
      {"empty vector of bool", Empty(), {kTypeVector, kTypeBool, nullptr}, "A value for 'arg' is required."},
      {"empty map", Empty(), {kTypeMap, kTypeInt32, nullptr}, "A value for 'arg' is required."},
  };
  for (const TopCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Storage large enough for any of the destinations above.
    Strict strictValue;
    std::vector<int32_t> ints;
    std::vector<bool> bools;
    std::unordered_map<std::string, int32_t> map;
    void* destination = &strictValue;
    if (c.type.code == kTypeVector) destination = c.type.elementCode == kTypeBool ? static_cast<void*>(&bools) : &ints;
    if (c.type.code == kTypeMap) destination = &map;
    BindingResult result;
    FromProperty(result, destination, c.input, "arg", c.type, &registry_);
    EXPECT_EQ(result.ErrorText(), c.message);
  }
  BindingResult result;
  Strict ok;
  EXPECT_TRUE(ConvertFromProperty(result, ok, Struct({{"id", Signed(3)}}), "arg", registry_));
  EXPECT_EQ(ok.id, 3);
}

TEST_F(ConversionCompositeTest, UnregisteredNativeStruct) {
  BindingResult result;
  result.property.SetString("previous");
  Unregistered value;
  EXPECT_FALSE(ConvertToProperty(result, value, registry_));
  EXPECT_EQ(result.ErrorText(), "Couldn't convert native value because it's an unregistered structure.");
  BindingResult nested;
  std::vector<Unregistered> values(2);
  EXPECT_FALSE(ConvertToProperty(nested, values, registry_));
  EXPECT_EQ(nested.ErrorText(), "Couldn't convert native value because it's an unregistered structure.");
}

TEST_F(ConversionCompositeTest, OmitWhenEmptyDropsOnlyEmptyValues) {
  Sparse empty;
  BindingResult result;
  ASSERT_TRUE(ConvertToProperty(result, empty, registry_));
  // Color::Red is 1, so it stays; every other member is zero, false or empty.
  EXPECT_TRUE(result.property.Equals(Struct({{"color", ColorValue(Color::Red)}})));

  Sparse full;
  full.number = -1;
  full.big = 1;
  full.ratio = NAN;  // not equal to 0.0: kept
  full.flag = true;
  full.text = "t";
  full.list = {0};
  full.color = static_cast<Color>(0);
  ASSERT_TRUE(ConvertToProperty(result, full, registry_));
  const BindingProperty& produced = result.property;
  EXPECT_EQ(produced.Size(), 6u);
  EXPECT_FALSE(produced.HasMember("color"));
  EXPECT_TRUE(std::isnan(produced.Member("ratio").AsFloat()));
  EXPECT_EQ(produced.Member("list").Size(), 1u);
}

TEST_F(ConversionCompositeTest, NativeToPropertyKinds) {
  struct KindCase {
    const char* what;
    BindingResult produced;
    BindingProperty expected;
  };
  const auto make = [&](auto value) {
    BindingResult result;
    ConvertToProperty(result, value, registry_);
    return result;
  };
  const KindCase cases[] = {
      {"int8", make(int8_t{-5}), Signed(-5)},
      {"uint16", make(uint16_t{65535}), Unsigned(65535)},
      {"int64", make(int64_t{-9}), Signed(-9)},
      {"uint64", make(uint64_t{18446744073709551615ull}), Unsigned(18446744073709551615ull)},
      {"float widened", make(1.25f), Float(1.25)},
      {"bool", make(true), Bool(true)},
      {"string", make(std::string("s")), Str("s")},
      {"blob", make(std::vector<uint8_t>{65, 66}), Blob({'A', 'B'})},
      {"empty vector", make(std::vector<int32_t>{}), Coll({})},
      {"map", make(std::unordered_map<std::string, bool>{{"b", true}, {"a", false}}),
       Struct({{"a", Bool(false)}, {"b", Bool(true)}})},
      {"object", make(Struct({{"x", Signed(1)}})), Struct({{"x", Signed(1)}})},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.produced.ok);
    EXPECT_TRUE(c.produced.property.Equals(c.expected)) << c.produced.property.ToText();
  }
}

}  // namespace
}  // namespace Kest
