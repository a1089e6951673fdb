// Fuzz target: base64 decoding (configuration payloads, blob texts) and
// encoding.
//
// Input: the text to decode; the same bytes are also encoded.
//
// Properties: decoding stops at the first "=" or character outside the
// alphabet, a group of k characters giving k - 1 bytes (three for four);
// decoded bytes encode and decode back, and complete groups encode to the
// same characters; every encoded text passes IsBase64Text and decodes to what
// was encoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/base64.h"
#include "fuzz_support.h"

namespace {

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = QorFuzz::AsText(data, size);
  size_t valid = 0;
  while (valid < text.size() && InAlphabet(text[valid])) ++valid;
  const size_t expected = valid / 4 * 3 + (valid % 4 == 0 ? 0 : valid % 4 - 1);

  const std::vector<uint8_t> decoded = Kest::Base64Decode(text);
  QorFuzz::Check(decoded.size() == expected, "decoding gives 3 bytes per 4 characters, k - 1 for a tail of k");
  const std::string reencoded = Kest::Base64Encode(decoded);
  QorFuzz::Check(Kest::Base64Decode(reencoded) == decoded, "decoded bytes survive encoding and decoding");
  // Complete groups carry no unused bits: they encode back to themselves.
  const size_t whole = valid / 4 * 4;
  QorFuzz::Check(reencoded.compare(0, whole, text.substr(0, whole)) == 0, "complete groups re-encode unchanged");

  const std::string encoded = Kest::Base64Encode(data, size);
  QorFuzz::Check(encoded.size() == (size + 2) / 3 * 4, "encoding gives 4 characters per 3 bytes, padded");
  QorFuzz::Check(Kest::IsBase64Text(encoded), "an encoded text uses the alphabet and padding only");
  QorFuzz::Check(Kest::Base64Decode(encoded) == std::vector<uint8_t>(data, data + size),
                 "encoded bytes decode back");
  return 0;
}
