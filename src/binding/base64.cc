#include "binding/base64.h"

namespace Kest {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Index of each byte in the alphabet, or -1.
struct DecodeTable {
  int8_t value[256] = {};
  constexpr DecodeTable() {
    for (int8_t& entry : value) entry = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};

constexpr DecodeTable kDecoding;

int DecodeChar(unsigned char c) { return kDecoding.value[c]; }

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
  // Written into a vector of the largest possible length, then trimmed: no
  // capacity check per byte.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 2);
  uint8_t* at = out.data();
  const int8_t* const value = kDecoding.value;
  uint32_t bits = 0;
  int filled = 0;
  for (char ch : text) {
    const int index = value[static_cast<unsigned char>(ch)];
    if (index < 0) break;  // "=" or any foreign character ends the text
    bits = (bits << 6) | static_cast<uint32_t>(index);
    if (++filled == 4) {
      at[0] = static_cast<uint8_t>(bits >> 16);
      at[1] = static_cast<uint8_t>(bits >> 8);
      at[2] = static_cast<uint8_t>(bits);
      at += 3;
      bits = 0;
      filled = 0;
    }
  }
  // A last group of two or three characters carries one or two bytes; a lone
  // character carries none.
  if (filled == 2) {
    *at++ = static_cast<uint8_t>(bits >> 4);
  } else if (filled == 3) {
    *at++ = static_cast<uint8_t>(bits >> 10);
    *at++ = static_cast<uint8_t>(bits >> 2);
  }
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

bool IsBase64Text(std::string_view text) {
  for (char ch : text) {
    if (ch != '=' && DecodeChar(static_cast<unsigned char>(ch)) < 0) return false;
  }
  return true;
}

}  // namespace Kest
