// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
// Blobs travel as this text whenever a value is rendered as text.
#ifndef QOR_BINDING_BASE64_H
#define QOR_BINDING_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Kest {

// Returns 4 * ceil(size / 3) characters; a final partial group is padded with
// "=" ("==" after one byte, "=" after two). Zero bytes give "".
std::string Base64Encode(const uint8_t* data, size_t size);
std::string Base64Encode(const std::vector<uint8_t>& bytes);
std::string Base64Encode(std::string_view bytes);

// Decodes until the first "=" or the first character outside the alphabet;
// everything from there on is ignored. A trailing group of k characters
// (1 to 3) gives k - 1 bytes. Never fails: validation, where wanted, is the
// caller's (see IsBase64Text).
std::vector<uint8_t> Base64Decode(std::string_view text);

// True when every character is in the alphabet or is "=" (the test applied to
// text assigned to a blob). The empty text passes.
bool IsBase64Text(std::string_view text);

}  // namespace Kest

#endif  // QOR_BINDING_BASE64_H
