// RouteCaptures: the values a route captured, by placeholder name.
//
// A map from placeholder name to percent-decoded value, kept in name order; a
// name stored twice keeps the later value. Names and values are copied into
// one text buffer that lives inside the object up to kInlineText bytes (and
// the entries up to kInlineEntries), so matching a request against a route
// with a few short placeholders allocates nothing. Copies and moves keep the
// content; every view handed out refers to this object's own buffer and stays
// valid until the object is changed or destroyed.
#ifndef QOR_DISPATCH_ROUTE_CAPTURES_H
#define QOR_DISPATCH_ROUTE_CAPTURES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kest {

class RouteCaptures {
 public:
  using value_type = std::pair<std::string_view, std::string_view>;  // name, value

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RouteCaptures::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const { return owner_->At(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    friend class RouteCaptures;
    const_iterator(const RouteCaptures* owner, size_t index) : owner_(owner), index_(index) {}
    const RouteCaptures* owner_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;

  static constexpr size_t kInlineText = 192;
  static constexpr size_t kInlineEntries = 4;

  RouteCaptures() = default;
  RouteCaptures(std::initializer_list<value_type> entries);
  // Copies and moves take only the part of the inline buffers in use.
  RouteCaptures(const RouteCaptures& other) { CopyFrom(other); }
  RouteCaptures(RouteCaptures&& other) noexcept { MoveFrom(other); }
  RouteCaptures& operator=(const RouteCaptures& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  RouteCaptures& operator=(RouteCaptures&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
  }
  ~RouteCaptures() = default;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, count_); }

  // Forgets every entry (and gives back the text a long capture needed).
  void clear();

  // Stores `value` under `name`, replacing a value stored there before.
  void Set(std::string_view name, std::string_view value);
  // Stores the percent-decoded form of `raw` (see PercentDecode) under `name`.
  void SetDecoded(std::string_view name, std::string_view raw);

  bool Contains(std::string_view name) const;
  // The value stored under `name`; empty when there is none.
  std::string_view Get(std::string_view name) const;
  // The length of all values together.
  size_t TotalValueLength() const;

  friend bool operator==(const RouteCaptures& a, const RouteCaptures& b);
  friend bool operator!=(const RouteCaptures& a, const RouteCaptures& b) { return !(a == b); }

 private:
  struct Entry {
    size_t nameAt;
    size_t nameLength;
    size_t valueAt;
    size_t valueLength;
  };

  value_type At(size_t index) const;
  void CopyFrom(const RouteCaptures& other);
  void MoveFrom(RouteCaptures& other) noexcept;
  // Copies what `other`'s inline buffers hold in use: the entries only while
  // they fit there (more live in manyEntries_ alone), the text unless it is long.
  void CopyInlinePart(const RouteCaptures& other);
  const Entry* Entries() const { return manyEntries_.empty() ? inlineEntries_ : manyEntries_.data(); }
  Entry* Entries() { return manyEntries_.empty() ? inlineEntries_ : manyEntries_.data(); }
  const char* Text() const { return textIsLong_ ? longText_.data() : inlineText_; }
  std::string_view View(size_t at, size_t length) const { return std::string_view(Text() + at, length); }
  // Reserves `length` bytes at the end of the text and returns their offset.
  size_t Reserve(size_t length);
  char* TextAt(size_t at) { return (textIsLong_ ? &longText_[0] : inlineText_) + at; }
  // True when `text` lies in this object's own buffer.
  bool Holds(std::string_view text) const {
    return !text.empty() && text.data() >= Text() && text.data() < Text() + textSize_;
  }
  // The index of `name`, or of the entry it would precede; *found tells which.
  size_t Locate(std::string_view name, bool* found) const;
  // Stores a value of `length` bytes under `name`; `write` fills it in place.
  template <class Write>
  void Store(std::string_view name, size_t length, Write write);

  // Only the first count_ entries and textSize_ bytes of the inline buffers
  // are ever read; the rest is left uninitialised on purpose (a route match
  // builds and moves these objects on every request).
  Entry inlineEntries_[kInlineEntries];
  std::vector<Entry> manyEntries_;  // holds every entry once there are more than kInlineEntries
  size_t count_ = 0;
  char inlineText_[kInlineText];
  std::string longText_;     // all of the text once it outgrew kInlineText
  bool textIsLong_ = false;  // longText_ holds the text
  size_t textSize_ = 0;
};

// Decodes "+" as a space and "%XX" (hexadecimal, either case) as one byte.
// A "%" followed by two characters that are not both hexadecimal digits is
// copied with them unchanged; a "%" within the last two characters of the text
// is dropped and what follows it is copied unchanged.
std::string PercentDecode(std::string_view text);
// The same decoding written to `out`, which has room for text.size() bytes
// (decoding never lengthens a text); returns the decoded length.
size_t PercentDecodeTo(std::string_view text, char* out);

}  // namespace Kest

#endif  // QOR_DISPATCH_ROUTE_CAPTURES_H
