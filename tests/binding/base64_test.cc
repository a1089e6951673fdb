#include "binding/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Kest {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(Base64Test, EncodesWithPadding) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {"ABCD", "QUJDRA=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\xFD\x00\x3F", 5), "//79AD8="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.input), c.expected) << c.input;
    EXPECT_EQ(Base64Encode(Bytes(c.input)), c.expected) << c.input;
  }
}

TEST(Base64Test, DecodesUntilPaddingOrForeignCharacter) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ", "A"},             // two trailing characters: one byte
      {"QUI", "AB"},           // three: two bytes
      {"Q", ""},               // one: nothing
      {"QQ==", "A"},
      {"QQ==QUJD", "A"},       // everything after "=" is ignored
      {"QUJD QUJD", "ABC"},    // white space ends the text too
      {"QUJD*QUJD", "ABC"},
      {"Zm9vYmFy", "foobar"},
      {"//79AD8=", std::string("\xFF\xFE\xFD\x00\x3F", 5)},
      {"QUJDRA", "ABCD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Decode(c.input), Bytes(c.expected)) << c.input;
  }
}

TEST(Base64Test, RoundTripsEveryByteValueAndLength) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i * 7 + 3));
  for (size_t length = 0; length <= data.size(); length += 17) {
    std::vector<uint8_t> part(data.begin(), data.begin() + length);
    const std::string text = Base64Encode(part);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(text), part) << length;
  }
}

TEST(Base64Test, AlphabetCheck) {
  EXPECT_TRUE(IsBase64Text(""));
  EXPECT_TRUE(IsBase64Text("AZaz09+/=="));
  EXPECT_FALSE(IsBase64Text("QQ =="));
  EXPECT_FALSE(IsBase64Text("QQ-_"));
  EXPECT_FALSE(IsBase64Text("QQ\n"));
}

}  // namespace
}  // namespace Kest
