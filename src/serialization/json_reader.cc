#include <cstdio>
#include <string>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "serialization/json.h"
#include "serialization/value_builder.h"

namespace Kest {
namespace {

// The grammar of the default (strict) flags. The iterative parser nests on a
// heap stack instead of the call stack; full precision makes every number
// read back as the nearest double, so written floats survive a round trip.
constexpr unsigned kReadFlags =
    rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

BindingResult ReadJson(const char* text) {
  BindingResult result;
  if (text == nullptr) return result;
  const char* start = text;
  while (IsBlank(*start)) ++start;
  if (*start == '\0') return result;

  ValueBuilder builder(result.property);
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text);
  rapidjson::ParseResult parsed = reader.Parse<kReadFlags>(stream, builder);
  if (!parsed) {
    rapidjson::ParseErrorCode code = parsed.Code();
    // Blank documents never reach the parser, so "empty" from the iterative
    // parser means a stray closing token or separator where the document
    // starts; the recursive parser calls that an invalid value.
    if (code == rapidjson::kParseErrorDocumentEmpty) code = rapidjson::kParseErrorValueInvalid;
    char message[256];
    std::snprintf(message, sizeof message, JsonMessage::kParseError, rapidjson::GetParseError_En(code),
                  static_cast<unsigned>(parsed.Offset()));
    result.SetError(message);
  }
  return result;
}

BindingResult ReadJson(const std::string& text) { return ReadJson(text.c_str()); }

}  // namespace Kest
