#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "binding/nesting_limit.h"
#include "serialization/json.h"
#include "serialization/value_builder.h"

namespace Kest {
namespace {

// The grammar of the default (strict) flags. The iterative parser nests on a
// heap stack instead of the call stack. Numbers come to us as their text and
// are converted here (see JsonHandler::RawNumber): RapidJSON's own conversion
// reads outside its tables and shifts by absurd amounts on long runs of digits.
// The text is parsed in a private copy, in place (kParseInsituFlag): strings
// are decoded where they stand instead of being copied out first.
constexpr unsigned kReadFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag |
                                rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
using Stream = rapidjson::InsituStringStream;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of a number text's leading non-zero digit (the number
// is about d.ddd x 10^result), or 0 for a zero. The text is valid JSON number
// grammar; the exponent is clamped far beyond any double.
long LeadingExponent(std::string_view text) {
  size_t at = text[0] == '-' ? 1 : 0;
  long lead = 0;
  bool found = false;
  long integerDigits = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at, ++integerDigits) {
    if (!found && text[at] != '0') {
      found = true;
      lead = -integerDigits;  // corrected by the digit count below
    }
  }
  if (found) lead += integerDigits - 1;
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (long position = 1; at < text.size() && IsDigit(text[at]); ++at, ++position) {
      if (!found && text[at] != '0') {
        found = true;
        lead = -position;
      }
    }
  }
  if (!found) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    long exponent = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[at] - '0');
    }
    lead += negative ? -exponent : exponent;
  }
  return lead;
}

// Forwards events to the value builder; refuses nesting beyond
// kMaxNestingDepth and converts number texts: an integer text that fits 64
// bits becomes unsigned (no "-") or signed, anything else the nearest double;
// a double beyond the range is an error (as RapidJSON reports it), one below
// it is a signed zero.
class JsonHandler : public ValueBuilder {
 public:
  JsonHandler(BindingProperty& root, Stream& stream) : ValueBuilder(root), stream_(stream) {}

  bool StartObject() { return Enter() && ValueBuilder::StartObject(); }
  bool Key(const char* text, unsigned length, bool) {
    TakeMember(std::string_view(text, length));
    return true;
  }
  bool StartArray() { return Enter() && ValueBuilder::StartArray(); }
  bool EndObject(unsigned count) {
    --depth_;
    return ValueBuilder::EndObject(count);
  }
  bool EndArray(unsigned count) {
    --depth_;
    return ValueBuilder::EndArray(count);
  }

  bool RawNumber(const char* text, unsigned length, bool) {
    const std::string_view number(text, length);
    const char* end = text + length;
    if (number.find_first_of(".eE") == std::string_view::npos) {
      if (text[0] == '-') {
        int64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc()) return ValueBuilder::Int64(value);
      } else {
        uint64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc()) return ValueBuilder::Uint64(value);
      }
    }
    double value = 0;
    const std::from_chars_result read = std::from_chars(text, end, value);
    if (read.ec == std::errc()) return ValueBuilder::Double(value);
    if (LeadingExponent(number) > 0) {
      tooBigAt_ = stream_.Tell() - length;
      return false;
    }
    return ValueBuilder::Double(text[0] == '-' ? -0.0 : 0.0);
  }

  // Offset of the bracket beyond the nesting limit, or -1.
  long tooDeepAt() const { return tooDeepAt_; }
  // Offset of a number too big for a double, or -1.
  long tooBigAt() const { return tooBigAt_; }

 private:
  bool Enter() {
    if (depth_ >= kMaxNestingDepth) {
      tooDeepAt_ = stream_.Tell();
      return false;
    }
    ++depth_;
    return true;
  }

  Stream& stream_;  // where the reader is: numbers refused end there
  size_t depth_ = 0;
  long tooDeepAt_ = -1;
  long tooBigAt_ = -1;
};

}  // namespace

BindingResult ReadJson(const char* text) {
  BindingResult result;
  if (text == nullptr) return result;
  const char* start = text;
  while (IsBlank(*start)) ++start;
  if (*start == '\0') return result;

  std::string copy(text);
  Stream stream(&copy[0]);
  JsonHandler handler(result.property, stream);
  rapidjson::Reader reader;
  rapidjson::ParseResult parsed = reader.Parse<kReadFlags>(stream, handler);
  if (parsed) return result;

  char message[256];
  if (handler.tooDeepAt() >= 0) {
    std::snprintf(message, sizeof message, JsonMessage::kTooDeep, static_cast<unsigned>(kMaxNestingDepth),
                  static_cast<unsigned>(handler.tooDeepAt()));
  } else {
    rapidjson::ParseErrorCode code = parsed.Code();
    size_t offset = parsed.Offset();
    if (handler.tooBigAt() >= 0) {
      code = rapidjson::kParseErrorNumberTooBig;
      offset = static_cast<size_t>(handler.tooBigAt());
    }
    // Blank documents never reach the parser, so "empty" from the iterative
    // parser means a stray closing token or separator where the document
    // starts; the recursive parser calls that an invalid value.
    if (code == rapidjson::kParseErrorDocumentEmpty) code = rapidjson::kParseErrorValueInvalid;
    std::snprintf(message, sizeof message, JsonMessage::kParseError, rapidjson::GetParseError_En(code),
                  static_cast<unsigned>(offset));
  }
  result.SetError(message);
  return result;
}

BindingResult ReadJson(const std::string& text) { return ReadJson(text.c_str()); }

}  // namespace Kest
