// Interned texts of a value tree.
//
// Every string value and every structure member name of one tree refers to a
// BindingString record owned by the tree's arena; equal texts share one record
// whose use count is the number of references. Empty texts never reach an arena:
// they all refer to the process-wide record returned by EmptyBindingString(),
// which is neither counted nor freed.
#ifndef QOR_BINDING_BINDING_STRING_H
#define QOR_BINDING_BINDING_STRING_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Kest {

// 32-bit FNV-1a over the given bytes: start at 0x811C9DC5, XOR each byte in,
// multiply by 0x01000193 modulo 2^32. Used for interned texts, field and
// parameter names.
constexpr uint32_t HashText(std::string_view text) {
  uint32_t hash = 0x811C9DC5u;
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x01000193u;
  }
  return hash;
}

// Header of an interned text; the bytes follow the header and are
// NUL-terminated. Records are created and freed only by BindingPropertyArena.
struct BindingString {
  BindingString* next;  // chain of the arena's intern bucket
  uint32_t hash;
  uint32_t useCount;
  uint32_t length;

  const char* Data() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view View() const { return std::string_view(Data(), length); }
};

// The shared record of the empty text (length 0, hash of "", never counted).
const BindingString* EmptyBindingString();

}  // namespace Kest

#endif  // QOR_BINDING_BINDING_STRING_H
