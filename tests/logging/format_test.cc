#include "logging/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Kest {
namespace {

std::string Positional(const char* tmpl, const std::vector<FormatArgument>& args,
                       size_t size = kFormatBufferSize) {
  std::vector<char> out(size + 1, '\x7f');
  const size_t length = FormatPositional(out.data(), size, tmpl, args.data(), args.size());
  const std::string text(out.data());
  EXPECT_EQ(length, text.size()) << tmpl;
  EXPECT_EQ(out[size], '\x7f') << "wrote past the buffer for " << tmpl;
  return text;
}

TEST(LoggingFormatTest, PositionalPlaceholders) {
  const int64_t minusFive = -5;
  const uint64_t maxU64 = std::numeric_limits<uint64_t>::max();
  const uint64_t bit40 = uint64_t{1} << 40;
  const int32_t minusOne = -1;
  const uint32_t u255 = 255;
  const struct {
    const char* tmpl;
    std::vector<FormatArgument> args;
    std::string expected;
  } cases[] = {
      {"Could not find the key \"%1\":\"%2\"", {"ns", "key"}, "Could not find the key \"ns\":\"key\""},
      {"[%2$5s|%1]", {"a", "bc"}, "[   bc|a]"},
      {"%1 %1 %2", {"x", "y"}, "x x y"},
      {"100%% sure", {}, "100% sure"},
      {"%1%%", {7}, "7%"},
      {"/v1/namespaces/%1/%2", {std::string("ns"), std::string("key")}, "/v1/namespaces/ns/key"},
      // Default conversions per type.
      {"%1", {minusFive}, "-5"},
      {"%1", {maxU64}, "18446744073709551615"},
      {"%1", {1.5}, "1.5"},
      {"%1", {true}, "1"},
      {"%1", {false}, "0"},
      {"%1", {'A'}, "A"},
      {"%1", {u255}, "255"},
      {"%1", {minusOne}, "-1"},
      {"%1", {static_cast<const char*>(nullptr)}, "(null)"},
      // Allowed conversions and their replacements.
      {"%1$x", {255}, "ff"},
      {"%1$X", {u255}, "FF"},
      {"%1$o", {8}, "10"},
      {"%1$c", {65}, "A"},
      {"%1$d", {'A'}, "65"},
      {"%1$x", {bit40}, "10000000000"},
      {"%1$d", {maxU64}, "-1"},
      {"%1$u", {minusOne}, "4294967295"},
      {"%1$.2f", {3.14159}, "3.14"},
      {"%1$e", {1500.0}, "1.500000e+03"},
      {"%1$d", {"text"}, "text"},
      {"%1$s", {2.5}, "2.5"},
      {"%1$s", {42}, "42"},
      {"%1$n", {5}, "5"},
      {"%1$p", {5}, "5"},
      {"%1$f", {7}, "7"},
      {"%1$ld", {12}, "12"},
      {"%1$lld", {12}, "12"},
      {"%1$hd", {5}, "5"},
      {"%1$ls", {"wide"}, "wide"},
      {"%1$Lf", {0.5}, "0.500000"},
      {"%1$lc", {'z'}, "z"},
      {"%1$c", {int64_t{66}}, "B"},
      // Flags, width and precision.
      {"%1$-4s|", {"ab"}, "ab  |"},
      {"%1$05d", {42}, "00042"},
      {"%1$+d", {42}, "+42"},
      {"%1$#x", {255}, "0xff"},
      {"%1$.2s", {"abcdef"}, "ab"},
      {"%1$*2$d", {7, 4}, "   7"},
      {"%1$.*2$f", {2.0, 3}, "2.000"},
      {"%1$*2$d", {7, -4}, "7   "},
      // ConversionSpecs without a position take the argument after the last one used.
      {"%s and %s", {"a", "b"}, "a and b"},
      {"%1 then %s", {"a", "b"}, "a then b"},
      {"%2 then %s", {"a", "b", "c"}, "b then c"},
      {"%*d|", {3, 5}, "  5|"},
      {"%-3d|%d", {1, 2}, "1  |2"},
      // Formatting stops, keeping the text so far.
      {"ab%3cd", {"a", "b"}, "ab"},
      {"%10", {"a"}, ""},
      {"ok %s %s", {"a"}, "ok a "},
      {"ab%", {}, "ab"},
      {"ab%qcd", {}, "ab"},
      {"x%1$", {"a"}, "x"},
      {"x%1$*9$d", {1}, "x"},
      {"x%1$*2$d", {1, "wide"}, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Positional(c.tmpl, c.args), c.expected) << c.tmpl;

  // 59 characters is still a conversion spec.
  std::string longest = "%1$" + std::string(54, '0') + "3d";
  ASSERT_EQ(longest.size(), 59u);
  EXPECT_EQ(Positional(longest.c_str(), {5}), "005");
  const std::string tooLong = "x%1$" + std::string(55, '0') + "3dy";
  EXPECT_EQ(Positional(tooLong.c_str(), {5}), "x");
}

TEST(LoggingFormatTest, OutputIsCutToTheBuffer) {
  const struct {
    const char* tmpl;
    std::vector<FormatArgument> args;
    size_t size;
    std::string expected;
  } cases[] = {
      {"%1", {"abcdef"}, 4, "abc"},
      {"xy%1", {"abcdef"}, 4, "xya"},
      {"abcdef", {}, 4, "abc"},
      {"%1$10d", {5}, 6, "     "},
      {"%1", {"a"}, 1, ""},
      {"%1$999999999999s", {"a"}, 8, "       "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Positional(c.tmpl, c.args, c.size), c.expected) << c.tmpl << " into " << c.size;
  }
  EXPECT_EQ(FormatPositional(nullptr, 0, "%1", nullptr, 0), 0u);

  const std::string big(5000, 'b');
  const std::string message = FormatMessage("<%1>", {big});
  ASSERT_EQ(message.size(), kFormatBufferSize - 1);
  EXPECT_EQ(message, "<" + big.substr(0, kFormatBufferSize - 2));
}

TEST(LoggingFormatTest, ArgumentTypesFollowTheirWidth) {
  const long l = 1;
  const unsigned long ul = 1;
  const size_t sz = 1;
  const int64_t i64 = 1;
  const short s = 1;
  const float f = 1;
  const bool wideLong = sizeof(long) == 8;
  EXPECT_EQ(FormatArgument(l).type(), wideLong ? FormatArgument::Type::kInt64 : FormatArgument::Type::kInt32);
  EXPECT_EQ(FormatArgument(ul).type(), wideLong ? FormatArgument::Type::kUInt64 : FormatArgument::Type::kUInt32);
  EXPECT_EQ(FormatArgument(sz).type(),
            sizeof(size_t) == 8 ? FormatArgument::Type::kUInt64 : FormatArgument::Type::kUInt32);
  EXPECT_EQ(FormatArgument(i64).type(), FormatArgument::Type::kInt64);
  EXPECT_EQ(FormatArgument(s).type(), FormatArgument::Type::kInt32);
  EXPECT_EQ(FormatArgument(f).type(), FormatArgument::Type::kDouble);
  EXPECT_EQ(FormatArgument("x").type(), FormatArgument::Type::kString);
  EXPECT_EQ(FormatArgument(true).type(), FormatArgument::Type::kBool);

  // A string argument owns its text.
  std::vector<FormatArgument> kept;
  {
    std::string temporary = "short-lived";
    kept.emplace_back(temporary);
    temporary.assign("overwritten");
  }
  EXPECT_EQ(FormatMessage("%1", {kept[0]}), "short-lived");

  const struct {
    FormatArgument arg;
    bool falsy;
  } truth[] = {{0, true},   {1, false},        {0.0, true},  {0.5, false}, {"", true},
               {"a", false}, {false, true},    {true, false}, {'\0', true}, {uint64_t{0}, true}};
  for (const auto& t : truth) EXPECT_EQ(t.arg.IsFalsy(), t.falsy) << FormatMessage("%1", {t.arg});
}

}  // namespace
}  // namespace Kest
