// Scalar targets: which input kinds each native type accepts, how they are
// coerced, and the exact failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "binding/conversion.h"
#include "binding/number_text.h"
#include "binding/native_types.h"
#include "binding/type_registry.h"
#include "test_values.h"

namespace Kest {
namespace {

using namespace Kest::testing_values;

template <class T>
struct Case {
  const char* what;
  BindingProperty input;
  T expected;            // checked when message is empty
  std::string message;   // expected failure text, empty for success
};

// Converts every case into a destination pre-set to `initial` and checks the
// value or the message.
template <class T>
void RunCases(uint32_t code, const char* label, const std::vector<Case<T>>& cases, T initial = T()) {
  for (const Case<T>& c : cases) {
    SCOPED_TRACE(c.what);
    BindingResult result;
    T destination = initial;
    FromProperty(result, &destination, c.input, label, BindingTypeRef{code, 0, nullptr}, nullptr);
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok) << result.ErrorText();
      EXPECT_EQ(destination, c.expected);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.ErrorText(), c.message);
    }
  }
}

TEST(ConversionScalarTest, Int32) {
  RunCases<int32_t>(kTypeInt32, "count",
               {
                   {"octal text", Str("010"), 8, ""},
                   {"hex text", Str("0x1F"), 31, ""},
                   {"upper hex text", Str("0X1f"), 31, ""},
                   {"leading space and sign", Str(" -42"), -42, ""},
                   {"empty text", Str(""), 0, ""},
                   {"minimum text", Str("-2147483648"), std::numeric_limits<int32_t>::min(), ""},
                   {"trailing garbage", Str("12abc"), 0, "Value 12abc for 'count' of type int32 is in an incorrect format"},
                   {"trailing space", Str("12 "), 0, "Value 12  for 'count' of type int32 is in an incorrect format"},
                   {"above max text", Str("2147483648"), 0, "Value 2147483648 for 'count' of type int32 is out of range"},
                   {"overflowing text", Str("99999999999999999999"), 0,
                    "Value 99999999999999999999 for 'count' of type int32 is out of range"},
                   {"signed", Signed(-7), -7, ""},
                   {"signed above max", Signed(2147483648LL), 0,
                    "Value 2147483648 for 'count' of type int32 is out of range"},
                   {"unsigned", Unsigned(5), 5, ""},
                   {"unsigned above max", Unsigned(4294967295u), 0,
                    "Value 4294967295 for 'count' of type int32 is out of range"},
                   {"float truncates", Float(3.99), 3, ""},
                   {"negative float truncates", Float(-3.99), -3, ""},
                   {"float above max", Float(1e10), 0, "Value 1e+10 for 'count' of type int32 is out of range"},
                   {"enum", Enum(9, nullptr), 9, ""},
                   {"bool", Bool(true), 0,
                    "Couldn't assign value to 'count' of type int32 because the input is of an invalid type bool."},
                   {"blob", Blob({'x'}), 0,
                    "Couldn't assign value to 'count' of type int32 because the input is of an invalid type blob."},
                   {"collection", Coll({}), 0,
                    "Couldn't assign value to 'count' of type int32 because the input is of an invalid type collection."},
                   {"structure", Struct({}), 0,
                    "Couldn't assign value to 'count' of type int32 because the input is of an invalid type structure."},
                   {"empty", Empty(), 0, "A value for 'count' is required."},
               });
}

TEST(ConversionScalarTest, NarrowAndWideIntegers) {
  RunCases<int8_t>(kTypeInt8, "small",
              {
                  {"min", Signed(-128), -128, ""},
                  {"below min", Signed(-129), 0, "Value -129 for 'small' of type int8 is out of range"},
                  {"text below min", Str("-129"), 0, "Value -129 for 'small' of type int8 is out of range"},
              });
  RunCases<uint8_t>(kTypeUint8, "byte",
               {
                   {"text 300", Str("300"), 0, "Value 300 for 'byte' of type uint8 is out of range"},
                   {"signed 300", Signed(300), 0, "Value 300 for 'byte' of type uint8 is out of range"},
                   {"signed -1", Signed(-1), 0, "Value -1 for 'byte' of type uint8 is out of range"},
                   {"float -1.5", Float(-1.5), 0, "Value -1.5 for 'byte' of type uint8 is out of range"},
                   {"hex text max", Str("0xff"), 255, ""},
                   {"float 254.9 truncates", Float(254.9), 254, ""},
                   {"float 255.9 is above max", Float(255.9), 0, "Value 255.9 for 'byte' of type uint8 is out of range"},
                   {"negative enum", Enum(-1, nullptr), 0, "Value -1 for 'byte' of type uint8 is out of range"},
               });
  RunCases<int16_t>(kTypeInt16, "mid", {{"unsigned max", Unsigned(32767), 32767, ""}});
  RunCases<uint16_t>(kTypeUint16, "mid", {{"text max", Str("65535"), 65535, ""}});
  RunCases<uint32_t>(kTypeUint32, "wide",
                {{"signed -1", Signed(-1), 0, "Value -1 for 'wide' of type uint32 is out of range"}});
  RunCases<int64_t>(kTypeInt64, "big",
               {
                   {"unsigned max", Unsigned(std::numeric_limits<uint64_t>::max()), 0,
                    "Value 18446744073709551615 for 'big' of type int64 is out of range"},
                   {"min text", Str("-9223372036854775808"), std::numeric_limits<int64_t>::min(), ""},
                   {"overflow text", Str("9223372036854775808"), 0,
                    "Value 9223372036854775808 for 'big' of type int64 is out of range"},
                   // 2^63 is where int64 maximum lands as a double; it does not fit.
                   {"float 2^63", Float(9223372036854775808.0), 0,
                    "Value 9.22337e+18 for 'big' of type int64 is out of range"},
               });
  RunCases<uint64_t>(kTypeUint64, "huge",
                {
                    {"text max", Str("18446744073709551615"), std::numeric_limits<uint64_t>::max(), ""},
                    {"text -1", Str("-1"), 0, "Value -1 for 'huge' of type uint64 is out of range"},
                    {"text space -1", Str(" -1"), 0, "Value  -1 for 'huge' of type uint64 is out of range"},
                    {"text overflow", Str("18446744073709551616"), 0,
                     "Value 18446744073709551616 for 'huge' of type uint64 is out of range"},
                    {"text garbage", Str("-x"), 0, "Value -x for 'huge' of type uint64 is in an incorrect format"},
                    {"float 2^64", Float(18446744073709551616.0), 0,
                     "Value 1.84467e+19 for 'huge' of type uint64 is out of range"},
                    {"signed", Signed(12), 12, ""},
                });
}

TEST(ConversionScalarTest, FloatingPoint) {
  RunCases<float>(kTypeFloat, "ratio",
             {
                 {"float", Float(1.5), 1.5f, ""},
                 {"float above max", Float(1e39), 0, "Value 1e+39 for 'ratio' of type float is out of range"},
                 {"text above max", Str("1e39"), 0, "Value 1e39 for 'ratio' of type float is out of range"},
                 {"signed", Signed(-3), -3.0f, ""},
                 {"enum", Enum(4, nullptr), 4.0f, ""},
             });
  RunCases<double>(kTypeDouble, "ratio",
              {
                  {"float 1e39 fits", Float(1e39), 1e39, ""},
                  {"text", Str("2.5e3"), 2500.0, ""},
                  {"text underflow", Str("1e-400"), 0, "Value 1e-400 for 'ratio' of type double is out of range"},
                  {"text overflow", Str("1e400"), 0, "Value 1e400 for 'ratio' of type double is out of range"},
                  {"text garbage", Str("1.5x"), 0, "Value 1.5x for 'ratio' of type double is in an incorrect format"},
                  {"infinity", Float(INFINITY), 0, "Value inf for 'ratio' of type double is out of range"},
                  {"unsigned", Unsigned(7), 7.0, ""},
                  {"bool", Bool(false), 0,
                   "Couldn't assign value to 'ratio' of type double because the input is of an invalid type bool."},
              });
  // NaN passes the range test and is stored as is.
  BindingResult result;
  double destination = 0;
  FromProperty(result, &destination, Float(NAN), "ratio", BindingTypeRef{kTypeDouble, 0, nullptr}, nullptr);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(std::isnan(destination));
}

TEST(ConversionScalarTest, Bool) {
  const std::string options = "Value TRUE for 'flag' of type bool is in an incorrect format. Options are \"true\", "
                              "\"false\", \"1\", \"0\".";
  RunCases<bool>(kTypeBool, "flag",
            {
                {"bool", Bool(true), true, ""},
                {"text true", Str("true"), true, ""},
                {"text 1", Str("1"), true, ""},
                {"text false", Str("false"), false, ""},
                {"text 0", Str("0"), false, ""},
                {"text TRUE", Str("TRUE"), false, options},
                {"signed", Signed(7), false,
                 "Couldn't assign value to 'flag' of type bool because the input is of an invalid type signed."},
                {"empty", Empty(), false, "A value for 'flag' is required."},
            },
            true);
}

TEST(ConversionScalarTest, StringAndEnumNames) {
  enum class Mode : int32_t { Off = 0, On = 1 };
  BindingRegistry registry;
  RegisterEnum<Mode>(registry, "Mode").Value("On", 1).Value("Enabled", 1).Value("Off", 0);
  const StaticType* mode = StaticTypeOf<Mode>();

  struct StringCase {
    const char* what;
    BindingProperty input;
    const BindingRegistry* registry;
    std::string expected;
    std::string message;
  };
  const StringCase cases[] = {
      {"text", Str("hello"), nullptr, "hello", ""},
      {"enum names first in name order", Enum(1, mode), &registry, "Enabled", ""},
      {"enum without enumerator", Enum(5, mode), &registry, "", "5 is not a valid enumeration value for 'name'."},
      {"enum without registry", Enum(1, mode), nullptr, "", "1 is not a valid enumeration value for 'name'."},
      {"signed", Signed(1), &registry, "", "Couldn't assign value to 'name' because the input is not a string."},
      {"bool", Bool(true), &registry, "", "Couldn't assign value to 'name' because the input is not a string."},
      {"empty", Empty(), &registry, "", "A value for 'name' is required."},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    BindingResult result;
    std::string destination;
    FromProperty(result, &destination, c.input, "name", BindingTypeRef{kTypeString, 0, nullptr}, c.registry);
    EXPECT_EQ(result.ErrorText(), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(destination, c.expected);
    }
  }
}

TEST(ConversionScalarTest, Blob) {
  using Bytes = std::vector<uint8_t>;
  const Bytes stale = {9, 9};
  RunCases<Bytes>(kTypeBlob, "data",
             {
                 {"blob copies", Blob({'A', 'B'}), Bytes{'A', 'B'}, ""},
                 {"base64 text", Str("QUJD"), Bytes{'A', 'B', 'C'}, ""},
                 {"padded text", Str("QQ=="), Bytes{'A'}, ""},
                 {"empty text", Str(""), Bytes{}, ""},
                 {"white space", Str("QQ =="), Bytes{},
                  "Couldn't assign string value to 'data' of type blob because the input has invalid base64 "
                  "characters."},
                 {"signed", Signed(1), Bytes{},
                  "Couldn't assign value to 'data' of type blob because the input is not a blob."},
             },
             stale);
  // A failed blob conversion leaves the destination empty.
  BindingResult result;
  Bytes destination = stale;
  FromProperty(result, &destination, Str("!!"), "data", BindingTypeRef{kTypeBlob, 0, nullptr}, nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(destination.empty());
}

TEST(ConversionScalarTest, ObjectTakesAnyKindAsDeepCopy) {
  const BindingProperty inputs[] = {Empty(), Signed(3), Str("x"), Coll({Signed(1), Str("y")}),
                                    Struct({{"a", Coll({Bool(true)})}})};
  for (const BindingProperty& input : inputs) {
    BindingResult result;
    BindingProperty destination = Str("stale");
    FromProperty(result, &destination, input, "value", BindingTypeRef{kTypeObject, 0, nullptr}, nullptr);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(destination.Equals(input)) << KindName(input.Kind());
  }
}

enum class HelpFormat : int32_t { Full = 1, Epytext = 2 };
enum class Small : int8_t { Minus = -1, One = 1 };
enum class Wide : int64_t { Minus = -1, Two = 2 };

TEST(ConversionScalarTest, EnumTargets) {
  BindingRegistry registry;
  RegisterEnum<HelpFormat>(registry, "HelpFormat").Value("Full", 1).Value("Epytext", 2);
  const BindingTypeDescriptor* descriptor = registry.FindType(StaticTypeOf<HelpFormat>()->typeId);
  ASSERT_NE(descriptor, nullptr);
  const BindingTypeRef type{kTypeEnum, 0, descriptor};

  struct EnumCase {
    const char* what;
    BindingProperty input;
    int32_t expected;
    std::string message;
  };
  const EnumCase cases[] = {
      {"name", Str("Epytext"), 2, ""},
      {"number", Signed(2), 2, ""},
      {"number text", Str("2"), 2, ""},
      {"hex text", Str("0x2"), 2, ""},
      {"low 32 bits of unsigned", Unsigned(0x100000001ULL), 1, ""},
      {"enum input of another type", Enum(1, nullptr), 1, ""},
      {"wrong case", Str("epytext"), 0, "epytext is not a valid HelpFormat enumeration value for 'format'."},
      {"text that parses only partly", Str("2abc"), 0, "2abc is not a valid HelpFormat enumeration value for 'format'."},
      {"unknown number", Signed(3), 0, "3 is not a valid HelpFormat enumeration value for 'format'."},
      {"unknown enum value", Enum(7, nullptr), 0, "7 is not a valid HelpFormat enumeration value for 'format'."},
      {"float", Float(1.0), 0,
       "Couldn't assign value to 'format' of enum type because the input is of an invalid type float."},
      {"bool", Bool(true), 0,
       "Couldn't assign value to 'format' of enum type because the input is of an invalid type bool."},
      {"empty", Empty(), 0, "A value for 'format' is required."},
  };
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(c.what);
    BindingResult result;
    HelpFormat destination = HelpFormat::Full;
    FromProperty(result, &destination, c.input, "format", type, &registry);
    EXPECT_EQ(result.ErrorText(), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(static_cast<int32_t>(destination), c.expected);
    }
  }
}

TEST(ConversionScalarTest, EnumStorageSizes) {
  BindingRegistry registry;
  RegisterEnum<Small>(registry, "Small").Value("Minus", -1).Value("One", 1);
  RegisterEnum<Wide>(registry, "Wide").Value("Minus", -1).Value("Two", 2);

  BindingResult result;
  Small small = Small::One;
  EXPECT_TRUE(ConvertFromProperty(result, small, Str("Minus"), "s", registry));
  EXPECT_EQ(small, Small::Minus);
  Wide wide = Wide::Two;
  EXPECT_TRUE(ConvertFromProperty(result, wide, Signed(-1), "w", registry));
  EXPECT_EQ(static_cast<int64_t>(wide), -1);  // sign-extended into 8 bytes

  // Back again: the value read by size, tagged with the enum's type.
  ASSERT_TRUE(ConvertToProperty(result, wide, registry));
  EXPECT_EQ(result.property.Kind(), BindingPropertyKind::Enum);
  EXPECT_EQ(result.property.AsEnum().value, -1);
  EXPECT_EQ(result.property.AsEnum().type, StaticTypeOf<Wide>());
  ASSERT_TRUE(ConvertToProperty(result, small, registry));
  EXPECT_EQ(result.property.AsEnum().value, -1);
}

TEST(ConversionScalarTest, FirstFailureIsKept) {
  BindingResult result;
  int32_t first = 5;
  int32_t second = 6;
  FromProperty(result, &first, Str("x"), "first", BindingTypeRef{kTypeInt32, 0, nullptr}, nullptr);
  FromProperty(result, &second, Signed(1), "second", BindingTypeRef{kTypeInt32, 0, nullptr}, nullptr);
  FromProperty(result, &second, Empty(), "second", BindingTypeRef{kTypeInt32, 0, nullptr}, nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.ErrorText(), "Value x for 'first' of type int32 is in an incorrect format");
  EXPECT_EQ(second, 6);  // nothing is read once the result failed
}

TEST(ConversionScalarTest, TextParsersReportWithTheirOwnTypeName) {
  BindingResult result;
  int64_t signedValue = 0;
  EXPECT_TRUE(ParseSignedText(result, "0x10", "n", "int16", -32768, 32767, &signedValue));
  EXPECT_EQ(signedValue, 16);
  uint64_t unsignedValue = 0;
  EXPECT_TRUE(ParseUnsignedText(result, "017", "n", "uint8", 255, &unsignedValue));
  EXPECT_EQ(unsignedValue, 15u);
  double doubleValue = 0;
  EXPECT_TRUE(ParseDoubleText(result, "-0.25", "n", "double", 1.7976931348623157e308, &doubleValue));
  EXPECT_EQ(doubleValue, -0.25);
  // The text need not be NUL-terminated: only the view is parsed.
  const std::string longer = "123456";
  EXPECT_TRUE(ParseSignedText(result, std::string_view(longer).substr(0, 3), "n", "int32", INT32_MIN, INT32_MAX,
                              &signedValue));
  EXPECT_EQ(signedValue, 123);
  EXPECT_FALSE(ParseUnsignedText(result, "70000", "port", "uint16", 65535, &unsignedValue));
  EXPECT_EQ(result.ErrorText(), "Value 70000 for 'port' of type uint16 is out of range");
}

}  // namespace
}  // namespace Kest
