// Fuzz target: the MessagePack decoder, on its own and into a target that
// already holds a value (as request arguments are decoded).
//
// Input: the bytes to decode.
//
// Properties: the decoder never claims more bytes than it was given; a failed
// decode carries a message; a decoded value is written as JSON that reads
// back; decoding the same bytes into a copy of the decoded value succeeds and
// consumes as many bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "serialization/json.h"
#include "serialization/msgpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Kest::MsgPackDecodeResult decoded = Kest::DecodeMsgPack(data, size);
  QorFuzz::Check(decoded.consumed <= size, "the decoder consumes no more than its input");
  if (!decoded.result.ok) {
    QorFuzz::Check(!decoded.result.ErrorText().empty(), "a failed decode carries a message");
    return 0;
  }
  const std::string written = Kest::WriteJson(decoded.result.property);
  QorFuzz::Check(Kest::ReadJson(written).ok, "a decoded value written as JSON reads back");

  Kest::BindingProperty target;
  target.CopyFrom(decoded.result.property);
  Kest::MsgPackDecodeResult into = Kest::DecodeMsgPackInto(target, data, size);
  QorFuzz::Check(into.result.ok, "decoding into an existing value succeeds like the first decode");
  QorFuzz::Check(into.consumed == decoded.consumed, "decoding into an existing value consumes as many bytes");
  // The values may differ: into an existing value, nil keeps what a slot
  // held, so {a: [1], a: nil} leaves a = [1] where a fresh decode gives null.
  return 0;
}
