// MessagePack bytes to the dynamic value (decoding only).
//
// The decoder keeps its open containers on an explicit heap stack, so deeply
// nested input never grows the call stack. Exactly one top-level value is
// read; bytes after it are left for the caller, who learns how many bytes
// were consumed.
//
// Reentrant: each call touches only its arguments.
#ifndef QOR_SERIALIZATION_MSGPACK_H
#define QOR_SERIALIZATION_MSGPACK_H

#include <cstddef>
#include <cstdint>

#include "binding/binding_property.h"
#include "binding/binding_result.h"

namespace Kest {

namespace MsgPackMessage {
constexpr const char kInvalidData[] = "Invalid MessagePack data at position %1.";
constexpr const char kNonStringKey[] = "Invalid MessagePack data at position %1. Map keys must be strings.";
constexpr const char kTruncated8[] = "Invalid MessagePack data. 8-bit integer value at position %1 is truncated.";
constexpr const char kTruncated16[] = "Invalid MessagePack data. 16-bit integer value at position %1 is truncated.";
constexpr const char kTruncated32[] = "Invalid MessagePack data. 32-bit integer value at position %1 is truncated.";
constexpr const char kTruncated64[] = "Invalid MessagePack data. 64-bit integer value at position %1 is truncated.";
constexpr const char kTruncatedString[] =
    "Invalid MessagePack data. String of size %1 at position %2 is truncated.";
constexpr const char kTooDeep[] = "Invalid MessagePack data. Nesting deeper than %1 levels at position %2.";
constexpr const char kTruncatedBlob[] =
    "Invalid MessagePack data. Raw bytes of size %1 at position %2 are truncated.";
}  // namespace MsgPackMessage

struct MsgPackDecodeResult {
  // ok with the decoded value, or the error structure of the first failure.
  BindingResult result;
  // Bytes read, up to and including the top-level value (or up to the
  // failure).
  uint32_t consumed = 0;
};

// Decodes one value from `data` (`size` bytes, no terminator needed).
// Empty input gives ok, an empty value and 0 consumed. Integers keep their
// class: uint formats give unsigned, int formats and fixints give signed.
// nil writes nothing. Map keys must be strings; a repeated key keeps the last
// value. ext formats and the unused lead byte 0xC1 are refused. Input that
// ends inside a container before its declared item count is reached fails
// with the 8-bit truncation message at the end position: a short body is
// never taken for a complete one. Error positions are byte offsets (the
// offset where a cut-off read starts, or just after a refused lead byte).
MsgPackDecodeResult DecodeMsgPack(const uint8_t* data, size_t size);

// Decodes like DecodeMsgPack but writes into `target`, which may already hold
// a value: an array or map lead keeps an existing collection or structure and
// writes elements by index and members by name, so elements and members the
// input does not mention stay. On failure `target` is left partly written and
// the returned result carries the error; on success the returned result is ok
// with an empty property.
MsgPackDecodeResult DecodeMsgPackInto(BindingProperty& target, const uint8_t* data, size_t size);

}  // namespace Kest

#endif  // QOR_SERIALIZATION_MSGPACK_H
