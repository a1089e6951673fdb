#include "binding/base64.h"

namespace Kest {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Index of c in the alphabet, or -1.
int DecodeChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const uint8_t* data, size_t size) {
  // Written into a string of the final length: no capacity check per character.
  std::string out((size + 2) / 3 * 4, '\0');
  char* at = &out[0];
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    at[0] = kAlphabet[b0 >> 2];
    at[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    at[2] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    at[3] = kAlphabet[b2 & 63];
    at += 4;
  }
  const size_t rest = size - i;
  if (rest == 1) {
    const uint32_t b0 = data[i];
    at[0] = kAlphabet[b0 >> 2];
    at[1] = kAlphabet[(b0 & 3) << 4];
    at[2] = '=';
    at[3] = '=';
  } else if (rest == 2) {
    const uint32_t b0 = data[i], b1 = data[i + 1];
    at[0] = kAlphabet[b0 >> 2];
    at[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    at[2] = kAlphabet[(b1 & 15) << 2];
    at[3] = '=';
  }
  return out;
}

std::string Base64Encode(const std::vector<uint8_t>& bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}

std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve((text.size() + 3) / 4 * 3);
  uint32_t group[4] = {0, 0, 0, 0};
  int filled = 0;
  for (char ch : text) {
    const int index = DecodeChar(static_cast<unsigned char>(ch));
    if (index < 0) break;  // "=" or any foreign character ends the text
    group[filled++] = static_cast<uint32_t>(index);
    if (filled == 4) {
      out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
      out.push_back(static_cast<uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
      out.push_back(static_cast<uint8_t>(((group[2] & 3) << 6) | group[3]));
      filled = 0;
    }
  }
  if (filled >= 2) {
    for (int k = filled; k < 4; ++k) group[k] = 0;
    out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
    if (filled == 3) out.push_back(static_cast<uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
  }
  return out;
}

bool IsBase64Text(std::string_view text) {
  for (char ch : text) {
    if (ch != '=' && DecodeChar(static_cast<unsigned char>(ch)) < 0) return false;
  }
  return true;
}

}  // namespace Kest
