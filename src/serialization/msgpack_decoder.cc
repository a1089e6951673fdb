#include <cstring>
#include <string>
#include <string_view>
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

  bool Read8(uint8_t* out) {
    uint64_t value;
    if (!ReadBigEndian(1, MsgPackMessage::kTruncated8, &value)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
  }
  bool Read16(uint16_t* out) {
    uint64_t value;
    if (!ReadBigEndian(2, MsgPackMessage::kTruncated16, &value)) return false;
    *out = static_cast<uint16_t>(value);
    return true;
  }
  bool Read32(uint32_t* out) {
    uint64_t value;
    if (!ReadBigEndian(4, MsgPackMessage::kTruncated32, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
  }
  bool Read64(uint64_t* out) { return ReadBigEndian(8, MsgPackMessage::kTruncated64, out); }

  // Length-prefixed lengths: 1, 2 or 4 bytes.
  bool ReadLength(int width, uint32_t* out) {
    uint64_t value;
    const char* tmpl = width == 1 ? MsgPackMessage::kTruncated8
                       : width == 2 ? MsgPackMessage::kTruncated16
                                    : MsgPackMessage::kTruncated32;
    if (!ReadBigEndian(width, tmpl, &value)) return false;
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
  bool ReadBigEndian(int width, const char* tmpl, uint64_t* out) {
    if (size_ - position_ < static_cast<size_t>(width)) {
      Fail(tmpl, position_);
      return false;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | data_[position_ + i];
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
  uint64_t expected;  // a map expects keys and values: twice its entry count
  uint64_t next = 0;
};

// Length of a string lead (fixstr, str 8/16/32), or false for any other lead.
bool ReadStringLength(MsgPackInput& in, uint8_t lead, uint32_t* length, bool* isString) {
  *isString = true;
  if (lead >= 0xA0 && lead <= 0xBF) {
    *length = lead & 0x1F;
    return true;
  }
  switch (lead) {
    case 0xD9: return in.ReadLength(1, length);
    case 0xDA: return in.ReadLength(2, length);
    case 0xDB: return in.ReadLength(4, length);
    default: *isString = false; return false;
  }
}

// Reads the map key whose lead byte is `lead` and takes its member.
bool ReadKey(MsgPackInput& in, ValueBuilder& builder, uint8_t lead) {
  uint32_t length = 0;
  bool isString = false;
  if (!ReadStringLength(in, lead, &length, &isString)) {
    if (!isString) in.Fail(MsgPackMessage::kNonStringKey, in.position());
    return false;
  }
  const uint8_t* bytes = nullptr;
  if (!in.ReadBytes(length, MsgPackMessage::kTruncatedString, &bytes)) return false;
  builder.TakeMember(std::string_view(reinterpret_cast<const char*>(bytes), length));
  return true;
}

// Reads the item whose lead byte is `lead` into `slot`. Containers are opened
// on the builder and their counts pushed on `open`; scalars are written.
bool ReadItem(MsgPackInput& in, ValueBuilder& builder, std::vector<OpenContainer>& open, BindingProperty& slot,
              uint8_t lead) {
  const size_t leadAt = in.position() - 1;
  // Containers beyond the nesting limit are refused at their first byte.
  const bool container = (lead >= 0x80 && lead <= 0x9F) || (lead >= 0xDC && lead <= 0xDF);
  if (container && open.size() >= kMaxNestingDepth) {
    in.Fail(MsgPackMessage::kTooDeep, kMaxNestingDepth, leadAt);
    return false;
  }
  if (lead <= 0x7F) {
    slot.SetSigned(lead);
    return true;
  }
  if (lead >= 0xE0) {
    slot.SetSigned(static_cast<int8_t>(lead));
    return true;
  }
  if (lead <= 0x8F) {
    builder.OpenStructure(slot);
    open.push_back(OpenContainer{uint64_t{lead & 0x0Fu} * 2});
    return true;
  }
  if (lead <= 0x9F) {
    builder.OpenCollection(slot);
    open.push_back(OpenContainer{uint64_t{lead & 0x0Fu}});
    return true;
  }
  uint32_t length = 0;
  bool isString = false;
  if (ReadStringLength(in, lead, &length, &isString) || isString) {
    if (in.failed()) return false;
    const uint8_t* bytes = nullptr;
    if (!in.ReadBytes(length, MsgPackMessage::kTruncatedString, &bytes)) return false;
    slot.SetString(std::string_view(reinterpret_cast<const char*>(bytes), length));
    return true;
  }
  switch (lead) {
    case 0xC0:  // nil writes nothing
      return true;
    case 0xC2:
    case 0xC3:
      slot.SetBool(lead == 0xC3);
      return true;
    case 0xC4:
    case 0xC5:
    case 0xC6: {
      if (!in.ReadLength(lead == 0xC4 ? 1 : lead == 0xC5 ? 2 : 4, &length)) return false;
      const uint8_t* bytes = nullptr;
      if (!in.ReadBytes(length, MsgPackMessage::kTruncatedBlob, &bytes)) return false;
      slot.SetBlob(bytes, length);
      return true;
    }
    case 0xCA: {
      uint32_t bits;
      if (!in.Read32(&bits)) return false;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      slot.SetFloat(value);
      return true;
    }
    case 0xCB: {
      uint64_t bits;
      if (!in.Read64(&bits)) return false;
      double value;
      std::memcpy(&value, &bits, sizeof value);
      slot.SetFloat(value);
      return true;
    }
    case 0xCC: {
      uint8_t value;
      if (!in.Read8(&value)) return false;
      slot.SetUnsigned(value);
      return true;
    }
    case 0xCD: {
      uint16_t value;
      if (!in.Read16(&value)) return false;
      slot.SetUnsigned(value);
      return true;
    }
    case 0xCE: {
      uint32_t value;
      if (!in.Read32(&value)) return false;
      slot.SetUnsigned(value);
      return true;
    }
    case 0xCF: {
      uint64_t value;
      if (!in.Read64(&value)) return false;
      slot.SetUnsigned(value);
      return true;
    }
    case 0xD0: {
      uint8_t value;
      if (!in.Read8(&value)) return false;
      slot.SetSigned(static_cast<int8_t>(value));
      return true;
    }
    case 0xD1: {
      uint16_t value;
      if (!in.Read16(&value)) return false;
      slot.SetSigned(static_cast<int16_t>(value));
      return true;
    }
    case 0xD2: {
      uint32_t value;
      if (!in.Read32(&value)) return false;
      slot.SetSigned(static_cast<int32_t>(value));
      return true;
    }
    case 0xD3: {
      uint64_t value;
      if (!in.Read64(&value)) return false;
      slot.SetSigned(static_cast<int64_t>(value));
      return true;
    }
    case 0xDC:
    case 0xDD: {
      if (!in.ReadLength(lead == 0xDC ? 2 : 4, &length)) return false;
      builder.OpenCollection(slot);
      open.push_back(OpenContainer{length});
      return true;
    }
    case 0xDE:
    case 0xDF: {
      if (!in.ReadLength(lead == 0xDE ? 2 : 4, &length)) return false;
      builder.OpenStructure(slot);
      open.push_back(OpenContainer{uint64_t{length} * 2});
      return true;
    }
    default:  // 0xC1, ext 8/16/32, fixext 1/2/4/8/16
      in.Fail(MsgPackMessage::kInvalidData, in.position());
      return false;
  }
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
    if (!open.empty() && open.back().next == open.back().expected) {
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
    in.Read8(&lead);
    if (open.empty()) {
      rootRead = true;
      ReadItem(in, builder, open, builder.NextSlot(), lead);
      continue;
    }
    OpenContainer& top = open.back();
    bool keyPosition = builder.InStructure() && top.next % 2 == 0;
    ++top.next;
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
