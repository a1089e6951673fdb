#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "logging/format.h"
#include "serialization/msgpack.h"
#include "binding/nesting_limit.h"
#include "serialization/value_builder.h"

namespace Kest {
namespace {

// Reads big-endian payloads from the input; every read checks the remaining
// bytes first and records the matching message on failure.
// Not synchronised: one input serves one decode on one thread.
class MsgPackInput {
 public:
  MsgPackInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return position_; }
  bool AtEnd() const { return position_ >= size_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void Fail(const char* tmpl, uint64_t position) { error_ = FormatMessage(tmpl, {position}); }
  void Fail(const char* tmpl, uint64_t size, uint64_t position) { error_ = FormatMessage(tmpl, {size, position}); }

  // Reads a big-endian unsigned integer of sizeof(Bits) bytes.
  template <class Bits>
  bool Read(Bits* out) {
    static_assert(std::is_unsigned_v<Bits>, "payloads are read as unsigned bits");
    uint64_t value;
    if (!ReadBigEndian(sizeof(Bits), &value)) return false;
    *out = static_cast<Bits>(value);
    return true;
  }

  // Length-prefixed lengths: 1, 2 or 4 bytes.
  bool ReadLength(size_t width, uint32_t* out) {
    uint64_t value;
    if (!ReadBigEndian(width, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
  }

  // Hands out `length` raw bytes, or fails with `tmpl` (size, position).
  bool ReadBytes(uint32_t length, const char* tmpl, const uint8_t** out) {
    if (size_ - position_ < length) {
      Fail(tmpl, length, position_);
      return false;
    }
    *out = data_ + position_;
    position_ += length;
    return true;
  }

 private:
  // A cut-off read of `width` bytes fails with the message of its width.
  bool ReadBigEndian(size_t width, uint64_t* out) {
    if (size_ - position_ < width) {
      Fail(width == 1   ? MsgPackMessage::kTruncated8
           : width == 2 ? MsgPackMessage::kTruncated16
           : width == 4 ? MsgPackMessage::kTruncated32
                        : MsgPackMessage::kTruncated64,
           position_);
      return false;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | data_[position_ + i];
    position_ += width;
    *out = value;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  std::string error_;
};

// Item counts of the open containers, parallel to the builder's stack.
struct OpenContainer {
  uint64_t itemCount;  // a map counts keys and values: twice its entry count
  uint64_t itemsRead = 0;
};

// The lead byte families ReadItem tells apart by range; ReadOtherScalar
// takes the remaining leads one by one.
bool IsFixInt(uint8_t lead) { return lead <= 0x7F || lead >= 0xE0; }
bool IsContainerLead(uint8_t lead) { return (lead >= 0x80 && lead <= 0x9F) || (lead >= 0xDC && lead <= 0xDF); }
bool IsStringLead(uint8_t lead) { return (lead >= 0xA0 && lead <= 0xBF) || (lead >= 0xD9 && lead <= 0xDB); }

// Reads the string whose lead byte `lead` passed IsStringLead: its length,
// then its bytes, which stay in the input. Inline: every key and text comes
// through here, and a call costs about as much as the body.
inline bool ReadString(MsgPackInput& in, uint8_t lead, std::string_view* out) {
  uint32_t length = lead & 0x1Fu;
  if (lead > 0xBF && !in.ReadLength(lead == 0xD9 ? 1 : lead == 0xDA ? 2 : 4, &length)) return false;
  const uint8_t* bytes = nullptr;
  if (!in.ReadBytes(length, MsgPackMessage::kTruncatedString, &bytes)) return false;
  *out = std::string_view(reinterpret_cast<const char*>(bytes), length);
  return true;
}

// Reads the map key whose lead byte is `lead` and takes its member.
bool ReadKey(MsgPackInput& in, ValueBuilder& builder, uint8_t lead) {
  if (!IsStringLead(lead)) {
    in.Fail(MsgPackMessage::kNonStringKey, in.position());
    return false;
  }
  std::string_view key;
  if (!ReadString(in, lead, &key)) return false;
  builder.TakeMember(key);
  return true;
}

// Opens the container whose lead byte `lead` passed IsContainerLead on the
// builder and pushes its item count on `open`. Containers beyond the nesting
// limit are refused at their first byte.
bool OpenContainerItem(MsgPackInput& in, ValueBuilder& builder, std::vector<OpenContainer>& open,
                       BindingProperty& slot, uint8_t lead) {
  if (open.size() >= kMaxNestingDepth) {
    in.Fail(MsgPackMessage::kTooDeep, kMaxNestingDepth, in.position() - 1);
    return false;
  }
  uint32_t entries = lead & 0x0Fu;  // fixmap, fixarray
  if (lead >= 0xDC && !in.ReadLength(lead == 0xDC || lead == 0xDE ? 2 : 4, &entries)) return false;
  if (lead <= 0x8F || lead >= 0xDE) {
    builder.OpenStructure(slot);
    open.push_back(OpenContainer{uint64_t{entries} * 2});
  } else {
    builder.OpenCollection(slot);
    open.push_back(OpenContainer{entries});
  }
  return true;
}

// Reads a number whose payload is sizeof(Bits) big-endian bytes into `slot`
// as a Number: the bits reinterpreted for floats, converted for integers.
template <class Bits, class Number>
bool ReadNumber(MsgPackInput& in, BindingProperty& slot) {
  static_assert(sizeof(Bits) == sizeof(Number), "the payload is the number's own width");
  Bits bits;
  if (!in.Read(&bits)) return false;
  if constexpr (std::is_floating_point_v<Number>) {
    Number value;
    std::memcpy(&value, &bits, sizeof value);
    slot.SetFloat(value);
  } else if constexpr (std::is_signed_v<Number>) {
    slot.SetSigned(static_cast<Number>(bits));
  } else {
    slot.SetUnsigned(bits);
  }
  return true;
}

// Reads the raw bytes (bin 8/16/32) whose lead byte is `lead` into `slot`.
bool ReadBlob(MsgPackInput& in, BindingProperty& slot, uint8_t lead) {
  uint32_t length = 0;
  if (!in.ReadLength(lead == 0xC4 ? 1 : lead == 0xC5 ? 2 : 4, &length)) return false;
  const uint8_t* bytes = nullptr;
  if (!in.ReadBytes(length, MsgPackMessage::kTruncatedBlob, &bytes)) return false;
  slot.SetBlob(bytes, length);
  return true;
}

// Reads the scalar whose lead byte is `lead` (neither a fixint nor a string)
// into `slot`; nil writes nothing.
bool ReadOtherScalar(MsgPackInput& in, BindingProperty& slot, uint8_t lead) {
  switch (lead) {
    case 0xC0: return true;
    case 0xC2: slot.SetBool(false); return true;
    case 0xC3: slot.SetBool(true); return true;
    case 0xC4:
    case 0xC5:
    case 0xC6: return ReadBlob(in, slot, lead);
    case 0xCA: return ReadNumber<uint32_t, float>(in, slot);
    case 0xCB: return ReadNumber<uint64_t, double>(in, slot);
    case 0xCC: return ReadNumber<uint8_t, uint8_t>(in, slot);
    case 0xCD: return ReadNumber<uint16_t, uint16_t>(in, slot);
    case 0xCE: return ReadNumber<uint32_t, uint32_t>(in, slot);
    case 0xCF: return ReadNumber<uint64_t, uint64_t>(in, slot);
    case 0xD0: return ReadNumber<uint8_t, int8_t>(in, slot);
    case 0xD1: return ReadNumber<uint16_t, int16_t>(in, slot);
    case 0xD2: return ReadNumber<uint32_t, int32_t>(in, slot);
    case 0xD3: return ReadNumber<uint64_t, int64_t>(in, slot);
    default:  // 0xC1, ext 8/16/32, fixext 1/2/4/8/16
      in.Fail(MsgPackMessage::kInvalidData, in.position());
      return false;
  }
}

// Reads the item whose lead byte is `lead` into `slot`. Containers are opened
// on the builder and their counts pushed on `open`; scalars are written.
bool ReadItem(MsgPackInput& in, ValueBuilder& builder, std::vector<OpenContainer>& open, BindingProperty& slot,
              uint8_t lead) {
  if (IsContainerLead(lead)) return OpenContainerItem(in, builder, open, slot, lead);
  if (IsFixInt(lead)) {
    slot.SetSigned(static_cast<int8_t>(lead));
    return true;
  }
  if (IsStringLead(lead)) {
    std::string_view text;
    if (!ReadString(in, lead, &text)) return false;
    slot.SetString(text);
    return true;
  }
  return ReadOtherScalar(in, slot, lead);
}

// Decodes into `target`; `keepExisting` as for ValueBuilder.
MsgPackDecodeResult Decode(BindingProperty& target, const uint8_t* data, size_t size, bool keepExisting) {
  MsgPackDecodeResult decoded;
  MsgPackInput in(data, size);
  ValueBuilder builder(target, keepExisting);
  std::vector<OpenContainer> open;
  open.reserve(16);
  bool rootRead = false;

  while (!in.failed()) {
    if (!open.empty() && open.back().itemsRead == open.back().itemCount) {
      open.pop_back();
      builder.Close();
      if (open.empty()) break;
      continue;
    }
    if (rootRead && open.empty()) break;
    if (in.AtEnd()) {
      // A container still waits for items: the input was cut short.
      if (!open.empty()) in.Fail(MsgPackMessage::kTruncated8, in.position());
      break;
    }
    uint8_t lead = 0;
    in.Read(&lead);
    if (open.empty()) {
      rootRead = true;
      ReadItem(in, builder, open, builder.NextSlot(), lead);
      continue;
    }
    OpenContainer& top = open.back();
    bool keyPosition = builder.InStructure() && top.itemsRead % 2 == 0;
    ++top.itemsRead;
    if (keyPosition) {
      ReadKey(in, builder, lead);
    } else {
      ReadItem(in, builder, open, builder.NextSlot(), lead);
    }
  }

  decoded.consumed = static_cast<uint32_t>(in.position());
  if (in.failed()) decoded.result.SetError(in.error());
  return decoded;
}

}  // namespace

MsgPackDecodeResult DecodeMsgPackInto(BindingProperty& target, const uint8_t* data, size_t size) {
  return Decode(target, data, size, true);
}

MsgPackDecodeResult DecodeMsgPack(const uint8_t* data, size_t size) {
  MsgPackDecodeResult decoded;
  MsgPackDecodeResult status = Decode(decoded.result.property, data, size, false);
  decoded.consumed = status.consumed;
  if (!status.result.ok) decoded.result.SetError(status.result.ErrorText());
  return decoded;
}

}  // namespace Kest
