#include "logging/format.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace Kest {
namespace {

constexpr char kNullText[] = "(null)";
constexpr char kStringConversions[] = "s";
constexpr char kCharConversions[] = "cdiouxX";
constexpr char kSignedConversions[] = "dciouxX";
constexpr char kUnsignedConversions[] = "ucdioxX";
constexpr char kFloatConversions[] = "gaefGAEF";
constexpr char kFlagCharacters[] = "-+ #0";
// Every character that ends a printf conversion spec.
constexpr char kConversionCharacters[] = "diouxXeEfFgGaAcspn";
constexpr size_t kMaxConversionSpecLength = 59;

const char* ConversionsOf(FormatArgument::Type type) {
  switch (type) {
    case FormatArgument::Type::kString:
      return kStringConversions;
    case FormatArgument::Type::kChar:
      return kCharConversions;
    case FormatArgument::Type::kInt32:
    case FormatArgument::Type::kInt64:
    case FormatArgument::Type::kBool:
      return kSignedConversions;
    case FormatArgument::Type::kUInt32:
    case FormatArgument::Type::kUInt64:
      return kUnsignedConversions;
    case FormatArgument::Type::kDouble:
      return kFloatConversions;
  }
  return kStringConversions;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number, saturating instead of overflowing.
size_t ReadNumber(const char*& p) {
  size_t value = 0;
  while (IsDigit(*p)) {
    value = value > SIZE_MAX / 16 ? SIZE_MAX / 16 : value * 10 + static_cast<size_t>(*p - '0');
    ++p;
  }
  return value;
}

// A width or precision: absent, a literal number, "*" (next argument) or "*M$".
struct Amount {
  bool present = false;
  bool fromArgument = false;
  bool negative = false;
  size_t position = 0;  // 1-based argument for "*M$"; 0 for plain "*"
  size_t value = 0;
};

bool ReadAmount(const char*& p, Amount& amount) {
  if (*p == '*') {
    ++p;
    amount.present = true;
    amount.fromArgument = true;
    if (IsDigit(*p)) {
      const char* start = p;
      const size_t position = ReadNumber(p);
      if (*p != '$' || *start == '0') return false;
      ++p;
      amount.position = position;
    }
    return true;
  }
  if (IsDigit(*p)) {
    amount.present = true;
    amount.value = ReadNumber(p);
  }
  return true;
}

struct ConversionSpec {
  char flags[sizeof(kFlagCharacters) * 2] = {};
  Amount width;
  bool hasPrecision = false;
  Amount precision;
  char length[3] = {};
  char conversion = 0;
};

// Parses flags, width, precision, length and conversion starting at p. On
// success p points past the conversion.
bool ParseConversionSpec(const char*& p, ConversionSpec& spec) {
  size_t flagCount = 0;
  while (*p != '\0' && std::strchr(kFlagCharacters, *p) != nullptr) {
    if (flagCount + 1 < sizeof(spec.flags)) spec.flags[flagCount++] = *p;
    ++p;
  }
  if (!ReadAmount(p, spec.width)) return false;
  if (*p == '.') {
    ++p;
    spec.hasPrecision = true;
    if (!ReadAmount(p, spec.precision)) return false;
    spec.precision.present = true;
  }
  if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
    spec.length[0] = p[0];
    spec.length[1] = p[1];
    p += 2;
  } else if (*p != '\0' && std::strchr("hlLjtz", *p) != nullptr) {
    spec.length[0] = *p++;
  }
  if (*p == '\0' || std::strchr(kConversionCharacters, *p) == nullptr) return false;
  spec.conversion = *p++;
  return true;
}

class PositionalWriter {
 public:
  PositionalWriter(char* out, size_t size, const FormatArgument* args, size_t count)
      : out_(out), size_(size), args_(args), count_(count) {}

  size_t Run(const char* tmpl) {
    if (size_ == 0) return 0;
    out_[0] = '\0';
    if (tmpl == nullptr) return 0;
    const char* p = tmpl;
    while (*p != '\0' && length_ + 1 < size_) {
      if (*p != '%') {
        out_[length_++] = *p++;
        continue;
      }
      const char* start = p++;
      if (*p == '%') {
        out_[length_++] = '%';
        ++p;
        continue;
      }
      if (*p >= '1' && *p <= '9') {
        const size_t position = ReadNumber(p);
        if (position > count_) break;
        if (*p != '$') {
          if (!Insert(args_[position - 1], ConversionSpec())) break;
          next_ = position;
          continue;
        }
        ++p;
        ConversionSpec spec;
        if (!ParseConversionSpec(p, spec) || Exceeds(start, p)) break;
        if (!Insert(args_[position - 1], spec, true)) break;
        next_ = position;
        continue;
      }
      ConversionSpec spec;
      if (!ParseConversionSpec(p, spec) || Exceeds(start, p)) break;
      if (!ResolveAmounts(spec)) break;
      if (next_ >= count_) break;
      if (!Insert(args_[next_], spec, false)) break;
      ++next_;
    }
    out_[length_] = '\0';
    return length_;
  }

 private:
  static bool Exceeds(const char* start, const char* end) {
    return static_cast<size_t>(end - start) > kMaxConversionSpecLength;
  }

  // Turns "*" and "*M$" into values taken from the arguments.
  bool ResolveAmount(Amount& amount) {
    if (!amount.present || !amount.fromArgument) return true;
    size_t index;
    if (amount.position != 0) {
      index = amount.position - 1;
    } else {
      index = next_++;
    }
    if (index >= count_ || !args_[index].IsInteger()) return false;
    const FormatArgument& arg = args_[index];
    const bool isUnsigned = arg.type() == FormatArgument::Type::kUInt32 ||
                            arg.type() == FormatArgument::Type::kUInt64;
    if (!isUnsigned && arg.signedValue() < 0) {
      amount.negative = true;
      amount.value = static_cast<size_t>(-(arg.signedValue() + 1)) + 1;
    } else {
      amount.value = static_cast<size_t>(isUnsigned ? arg.unsignedValue()
                                                    : static_cast<uint64_t>(arg.signedValue()));
    }
    amount.fromArgument = false;
    return true;
  }

  bool ResolveAmounts(ConversionSpec& spec) {
    return ResolveAmount(spec.width) && ResolveAmount(spec.precision);
  }

  // Builds "%<flags><width>.<precision><length><conversion>" and prints the
  // argument with it. Widths and precisions are capped to the buffer: nothing
  // longer could be kept anyway.
  bool Insert(const FormatArgument& arg, ConversionSpec spec, bool positioned = false) {
    if (positioned && !ResolveAmounts(spec)) return false;
    char conversion = spec.conversion;
    if (conversion == 0 || !arg.Allows(conversion)) conversion = arg.DefaultConversion();

    char format[96];
    size_t n = 0;
    format[n++] = '%';
    for (const char* f = spec.flags; *f != '\0'; ++f) format[n++] = *f;
    if (spec.width.present) {
      if (spec.width.negative) format[n++] = '-';
      n += static_cast<size_t>(std::snprintf(format + n, sizeof(format) - n, "%zu", Cap(spec.width.value)));
    }
    if (spec.hasPrecision && !spec.precision.negative) {
      n += static_cast<size_t>(
          std::snprintf(format + n, sizeof(format) - n, ".%zu", Cap(spec.precision.value)));
    }
    const FormatArgument::Type type = arg.type();
    const bool wide = type == FormatArgument::Type::kInt64 || type == FormatArgument::Type::kUInt64;
    const bool integer = arg.IsInteger();
    if (integer && conversion != 'c') {
      if (wide) {
        format[n++] = 'l';
        format[n++] = 'l';
      } else if (spec.length[0] == 'h') {
        for (const char* l = spec.length; *l != '\0'; ++l) format[n++] = *l;
      }
    }
    format[n++] = conversion;
    format[n] = '\0';

    char* dst = out_ + length_;
    const size_t room = size_ - length_;
    int written;
    const bool signedConversion = conversion == 'd' || conversion == 'i';
    if (type == FormatArgument::Type::kString) {
      written = std::snprintf(dst, room, format, arg.text().c_str());
    } else if (type == FormatArgument::Type::kDouble) {
      written = std::snprintf(dst, room, format, arg.floatValue());
    } else if (conversion == 'c') {
      written = std::snprintf(dst, room, format, static_cast<int>(arg.signedValue()));
    } else if (wide) {
      written = signedConversion
                    ? std::snprintf(dst, room, format, static_cast<long long>(arg.signedValue()))
                    : std::snprintf(dst, room, format,
                                    static_cast<unsigned long long>(arg.unsignedValue()));
    } else {
      written = signedConversion
                    ? std::snprintf(dst, room, format, static_cast<int>(arg.signedValue()))
                    : std::snprintf(dst, room, format, static_cast<unsigned>(arg.unsignedValue()));
    }
    if (written < 0) {
      out_[length_] = '\0';
      return false;
    }
    const size_t kept = static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
    length_ += kept;
    return true;
  }

  size_t Cap(size_t value) const { return value > size_ ? size_ : value; }

  char* out_;
  size_t size_;
  const FormatArgument* args_;
  size_t count_;
  size_t length_ = 0;
  size_t next_ = 0;  // index of the argument an unpositioned conversion spec takes
};

}  // namespace

FormatArgument::FormatArgument(const char* text)
    : type_(Type::kString), text_(text == nullptr ? kNullText : text) {}

FormatArgument::FormatArgument(const std::string& text) : type_(Type::kString), text_(text) {}

FormatArgument::FormatArgument(char value)
    : type_(Type::kChar),
      signed_(value),
      unsigned_(static_cast<unsigned char>(value)),
      float_(value),
      bool_(value != 0) {}

FormatArgument::FormatArgument(int value)
    : type_(Type::kInt32),
      signed_(value),
      unsigned_(static_cast<uint32_t>(value)),
      float_(value),
      bool_(value != 0) {}

FormatArgument::FormatArgument(unsigned int value)
    : type_(Type::kUInt32), signed_(value), unsigned_(value), float_(value), bool_(value != 0) {}

FormatArgument::FormatArgument(long value)
    : type_(sizeof(long) == sizeof(int64_t) ? Type::kInt64 : Type::kInt32),
      signed_(value),
      unsigned_(sizeof(long) == sizeof(int64_t) ? static_cast<uint64_t>(value)
                                                : static_cast<uint32_t>(value)),
      float_(static_cast<double>(value)),
      bool_(value != 0) {}

FormatArgument::FormatArgument(unsigned long value)
    : type_(sizeof(long) == sizeof(int64_t) ? Type::kUInt64 : Type::kUInt32),
      signed_(static_cast<int64_t>(value)),
      unsigned_(value),
      float_(static_cast<double>(value)),
      bool_(value != 0) {}

FormatArgument::FormatArgument(long long value)
    : type_(Type::kInt64),
      signed_(value),
      unsigned_(static_cast<uint64_t>(value)),
      float_(static_cast<double>(value)),
      bool_(value != 0) {}

FormatArgument::FormatArgument(unsigned long long value)
    : type_(Type::kUInt64),
      signed_(static_cast<int64_t>(value)),
      unsigned_(value),
      float_(static_cast<double>(value)),
      bool_(value != 0) {}

FormatArgument::FormatArgument(double value)
    : type_(Type::kDouble), float_(value), bool_(value != 0) {}

FormatArgument::FormatArgument(bool value)
    : type_(Type::kBool), signed_(value), unsigned_(value), float_(value), bool_(value) {}

bool FormatArgument::IsInteger() const {
  return type_ != Type::kString && type_ != Type::kDouble;
}

bool FormatArgument::IsFalsy() const {
  switch (type_) {
    case Type::kString:
      return text_.empty();
    case Type::kDouble:
      return float_ == 0;
    default:
      return unsigned_ == 0;
  }
}

char FormatArgument::DefaultConversion() const { return ConversionsOf(type_)[0]; }

bool FormatArgument::Allows(char conversion) const {
  return conversion != '\0' && std::strchr(ConversionsOf(type_), conversion) != nullptr;
}

size_t FormatPositional(char* out, size_t size, const char* tmpl, const FormatArgument* args,
                        size_t count) {
  return PositionalWriter(out, size, args, count).Run(tmpl);
}

std::string FormatMessage(const char* tmpl, std::initializer_list<FormatArgument> args) {
  char buffer[kFormatBufferSize];
  const size_t length = FormatPositional(buffer, sizeof(buffer), tmpl, args.begin(), args.size());
  return std::string(buffer, length);
}

}  // namespace Kest
