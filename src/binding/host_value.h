// Conversion between BindingProperty and the QorHostValue records that cross
// the boundary with the host.
//
// Ownership: types 6 (owned string), 8 (owned blob), 9 (collection) and
// 10 (structure) own their buffers, and structure entries own their names when
// ownsName is 1. Everything owned comes from Kest::Memory::Allocate /
// DuplicateString and goes back through Kest::Memory::Free, so the plug-in's
// allocation counters see it. Types 5 and 7 borrow their buffers.
//
// Trees of any depth are walked without recursion (WalkDepthFirst), so
// hostile input 100,000+ levels deep cannot exhaust the thread stack.
// All functions are reentrant.
#ifndef QOR_BINDING_HOST_VALUE_H
#define QOR_BINDING_HOST_VALUE_H

#include "binding/binding_property.h"
#include "binding/type_registry.h"
#include "qor/plugin_api.h"

namespace Kest {

// Filled when a host value cannot be converted: the value is released and
// reset, errorText is an owned copy of the message (free it with
// Kest::Memory::Free; a text already there is freed first) and failed is 1.
// Start from a zeroed record: `HostResultRecord record{};`.
struct HostResultRecord {
  QorHostValue value;
  char* errorText;
  uint8_t failed;
};

// Display name of a host value type in messages ("" for unknown types).
const char* HostValueTypeName(uint32_t type);

// Converts `value` into `destination`: 0 clears it; 1 to 4 give bool, signed,
// unsigned, float; 5 and 6 a string (up to the first NUL); 7 and 8 a blob
// copy; 9 a collection; 10 a structure (a repeated name converts into the
// same member). Returns true on success. A type code above 10 anywhere, or
// containers nested deeper than kMaxNestingDepth, fails: `record` (when not
// null) receives the incompatible-type or too-deep message naming `label`,
// and what was already written into destination stays. `value` is only read.
bool HostToProperty(HostResultRecord* record, BindingProperty& destination, const QorHostValue& value,
                    const char* label);

// Fills `destination` (whose previous content is overwritten, not released)
// with an owned copy of `value`. Strings become type 6, blobs type 8,
// collections 9, structures 10 (members in structure order, names owned).
// Enums become type 6 with the enumerator name when `registry` names the
// value, else type 2. Always returns true. Release the result with
// ReleaseHostValue.
bool PropertyToHost(QorHostValue& destination, const BindingProperty& value, const BindingRegistry* registry);

// Fills `destination` (overwritten, not released) with an owned copy of
// `text` up to its first NUL: type 6, as PropertyToHost converts a string.
void SetOwnedHostString(QorHostValue& destination, std::string_view text);

// Frees everything `value` owns and resets it to type 0 with a zero payload.
void ReleaseHostValue(QorHostValue& value);

}  // namespace Kest

#endif  // QOR_BINDING_HOST_VALUE_H
