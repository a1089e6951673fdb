#include "dispatch/route_captures.h"

#include <algorithm>
#include <cstring>

namespace Kest {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t PercentDecodeTo(std::string_view text, char* out) {
  const size_t n = text.size();
  // Most values have nothing to decode: copy the plain start in one go.
  size_t plain = 0;
  while (plain < n && text[plain] != '%' && text[plain] != '+') ++plain;
  if (plain != 0) std::memcpy(out, text.data(), plain);
  size_t length = plain;
  for (size_t i = plain; i < n;) {
    const char c = text[i];
    if (c == '+') {
      out[length++] = ' ';
      ++i;
    } else if (c != '%') {
      out[length++] = c;
      ++i;
    } else if (i + 2 >= n) {
      // A "%" within the last two characters is dropped.
      for (++i; i < n; ++i) out[length++] = text[i];
    } else {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out[length++] = static_cast<char>(high * 16 + low);
      } else {
        for (size_t k = 0; k < 3; ++k) out[length++] = text[i + k];
      }
      i += 3;
    }
  }
  return length;
}

std::string PercentDecode(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(PercentDecodeTo(text, &out[0]));
  return out;
}

RouteCaptures::RouteCaptures(std::initializer_list<value_type> entries) {
  for (const value_type& entry : entries) Set(entry.first, entry.second);
}

void RouteCaptures::clear() {
  count_ = 0;
  if (!manyEntries_.empty()) std::vector<Entry>().swap(manyEntries_);
  textSize_ = 0;
  if (textIsLong_) std::string().swap(longText_);
  textIsLong_ = false;
}

void RouteCaptures::CopyInlinePart(const RouteCaptures& other) {
  count_ = other.count_;
  textSize_ = other.textSize_;
  textIsLong_ = other.textIsLong_;
  if (count_ <= kInlineEntries) std::copy(other.inlineEntries_, other.inlineEntries_ + count_, inlineEntries_);
  if (!textIsLong_ && textSize_ != 0) std::memcpy(inlineText_, other.inlineText_, textSize_);
}

void RouteCaptures::CopyFrom(const RouteCaptures& other) {
  manyEntries_ = other.manyEntries_;
  longText_ = other.longText_;
  CopyInlinePart(other);
}

void RouteCaptures::MoveFrom(RouteCaptures& other) noexcept {
  CopyInlinePart(other);
  manyEntries_ = std::move(other.manyEntries_);
  longText_ = std::move(other.longText_);
  other.manyEntries_.clear();
  other.longText_.clear();
  other.count_ = 0;
  other.textSize_ = 0;
  other.textIsLong_ = false;
}

RouteCaptures::value_type RouteCaptures::At(size_t index) const {
  const Entry& entry = Entries()[index];
  return value_type(View(entry.nameAt, entry.nameLength), View(entry.valueAt, entry.valueLength));
}

size_t RouteCaptures::Reserve(size_t length) {
  const size_t at = textSize_;
  if (!textIsLong_ && at + length > kInlineText) {
    longText_.reserve(std::max<size_t>(2 * kInlineText, at + length));
    longText_.assign(inlineText_, at);
    textIsLong_ = true;
  }
  if (textIsLong_) longText_.resize(at + length);
  textSize_ = at + length;
  return at;
}

size_t RouteCaptures::Locate(std::string_view name, bool* found) const {
  const Entry* entries = Entries();
  size_t low = 0, high = count_;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const std::string_view key = View(entries[middle].nameAt, entries[middle].nameLength);
    if (key < name) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *found = low < count_ && View(entries[low].nameAt, entries[low].nameLength) == name;
  return low;
}

template <class Write>
void RouteCaptures::Store(std::string_view name, size_t length, Write write) {
  bool found = false;
  const size_t index = Locate(name, &found);
  // Entries refer to the text by offset, which stays valid when the text
  // moves to a larger buffer.
  size_t nameAt = 0;
  if (!found) {
    nameAt = Reserve(name.size());
    if (!name.empty()) std::memcpy(TextAt(nameAt), name.data(), name.size());
  }
  const size_t valueAt = Reserve(length);
  const size_t valueLength = write(TextAt(valueAt));
  textSize_ = valueAt + valueLength;
  if (textIsLong_) longText_.resize(textSize_);
  if (found) {
    Entry& entry = Entries()[index];
    entry.valueAt = valueAt;
    entry.valueLength = valueLength;
    return;
  }
  const Entry entry{nameAt, name.size(), valueAt, valueLength};
  if (manyEntries_.empty() && count_ == kInlineEntries) {
    manyEntries_.assign(inlineEntries_, inlineEntries_ + count_);
  }
  if (!manyEntries_.empty()) {
    manyEntries_.insert(manyEntries_.begin() + static_cast<std::ptrdiff_t>(index), entry);
  } else {
    std::copy_backward(inlineEntries_ + index, inlineEntries_ + count_, inlineEntries_ + count_ + 1);
    inlineEntries_[index] = entry;
  }
  ++count_;
}

void RouteCaptures::Set(std::string_view name, std::string_view value) {
  // A view of this object's own text could move while it is stored: store a
  // copy of it instead.
  if (Holds(name) || Holds(value)) {
    const std::string nameCopy(name), valueCopy(value);
    Set(nameCopy, valueCopy);
    return;
  }
  Store(name, value.size(), [&](char* out) {
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    return value.size();
  });
}

void RouteCaptures::SetDecoded(std::string_view name, std::string_view raw) {
  if (Holds(name) || Holds(raw)) {
    const std::string nameCopy(name), rawCopy(raw);
    SetDecoded(nameCopy, rawCopy);
    return;
  }
  Store(name, raw.size(), [&](char* out) { return PercentDecodeTo(raw, out); });
}

bool RouteCaptures::Contains(std::string_view name) const {
  bool found = false;
  Locate(name, &found);
  return found;
}

std::string_view RouteCaptures::Get(std::string_view name) const {
  bool found = false;
  const size_t index = Locate(name, &found);
  return found ? At(index).second : std::string_view();
}

size_t RouteCaptures::TotalValueLength() const {
  size_t total = 0;
  const Entry* entries = Entries();
  for (size_t i = 0; i < count_; ++i) total += entries[i].valueLength;
  return total;
}

bool operator==(const RouteCaptures& a, const RouteCaptures& b) {
  if (a.size() != b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace Kest
