// Text to number, as the run-time library parses it (see
// "binding/number_text.h").
#include "binding/number_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binding/conversion.h"
#include "logging/format.h"

namespace Kest {

namespace {

// strtoll and friends need a NUL-terminated text; short texts stay on the
// stack. A local of one call; no locking.
class TerminatedText {
 public:
  explicit TerminatedText(std::string_view text) {
    if (text.size() < sizeof(small_)) {
      std::memcpy(small_, text.data(), text.size());
      small_[text.size()] = '\0';
      data_ = small_;
    } else {
      large_.assign(text.data(), text.size());
      data_ = large_.c_str();
    }
    size_ = text.size();
  }
  const char* c_str() const { return data_; }
  // True when the parse consumed everything.
  bool ConsumedAll(const char* end) const { return end == data_ + size_; }

 private:
  char small_[64];
  std::string large_;
  const char* data_;
  size_t size_;
};

}  // namespace

NumberTextStatus ScanSignedText(std::string_view text, int64_t* out) {
  const TerminatedText copy(text);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  const bool overflow = errno == ERANGE;
  if (!copy.ConsumedAll(end)) return NumberTextStatus::kIncorrectFormat;
  *out = static_cast<int64_t>(value);
  return overflow ? NumberTextStatus::kOutOfRange : NumberTextStatus::kOk;
}

NumberTextStatus ScanUnsignedText(std::string_view text, uint64_t* out) {
  const TerminatedText copy(text);
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
  const bool overflow = errno == ERANGE;
  if (!copy.ConsumedAll(end)) return NumberTextStatus::kIncorrectFormat;
  *out = static_cast<uint64_t>(value);
  // strtoull negates a "-" number into a huge value; a negative text is never
  // a valid unsigned number, leading white space or not.
  const size_t first = text.find_first_not_of(" \t\n\v\f\r");
  const bool negative = first != std::string_view::npos && text[first] == '-';
  return overflow || negative ? NumberTextStatus::kOutOfRange : NumberTextStatus::kOk;
}

NumberTextStatus ScanDoubleText(std::string_view text, double* out) {
  const TerminatedText copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  const bool overflow = errno == ERANGE;
  if (!copy.ConsumedAll(end)) return NumberTextStatus::kIncorrectFormat;
  *out = value;
  return overflow ? NumberTextStatus::kOutOfRange : NumberTextStatus::kOk;
}

bool ParseSignedText(BindingResult& result, std::string_view text, const char* label, const char* typeName,
                     int64_t min, int64_t max, int64_t* out) {
  int64_t value = 0;
  const NumberTextStatus status = ScanSignedText(text, &value);
  if (status == NumberTextStatus::kIncorrectFormat) {
    ReportFailure(result, FormatMessage(ConversionMessage::kIncorrectFormat, {std::string(text), label, typeName}));
    return false;
  }
  if (status == NumberTextStatus::kOutOfRange || value < min || value > max) {
    ReportFailure(result, FormatMessage(ConversionMessage::kOutOfRange, {std::string(text), label, typeName}));
    return false;
  }
  *out = value;
  return true;
}

bool ParseUnsignedText(BindingResult& result, std::string_view text, const char* label, const char* typeName,
                       uint64_t max, uint64_t* out) {
  uint64_t value = 0;
  const NumberTextStatus status = ScanUnsignedText(text, &value);
  if (status == NumberTextStatus::kIncorrectFormat) {
    ReportFailure(result, FormatMessage(ConversionMessage::kIncorrectFormat, {std::string(text), label, typeName}));
    return false;
  }
  if (status == NumberTextStatus::kOutOfRange || value > max) {
    ReportFailure(result, FormatMessage(ConversionMessage::kOutOfRange, {std::string(text), label, typeName}));
    return false;
  }
  *out = value;
  return true;
}

bool ParseDoubleText(BindingResult& result, std::string_view text, const char* label, const char* typeName,
                     double max, double* out) {
  double value = 0;
  const NumberTextStatus status = ScanDoubleText(text, &value);
  if (status == NumberTextStatus::kIncorrectFormat) {
    ReportFailure(result, FormatMessage(ConversionMessage::kIncorrectFormat, {std::string(text), label, typeName}));
    return false;
  }
  if (status == NumberTextStatus::kOutOfRange || value < -max || value > max) {
    ReportFailure(result, FormatMessage(ConversionMessage::kOutOfRange, {std::string(text), label, typeName}));
    return false;
  }
  *out = value;
  return true;
}

}  // namespace Kest