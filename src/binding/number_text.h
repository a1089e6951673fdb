// Text to number, as the run-time library parses it.
//
// Signed and unsigned texts use base detection ("0x"/"0X" hexadecimal, a
// leading "0" octal, else decimal; leading white space and a sign allowed);
// doubles parse as strtod does. An empty text gives 0. `text` need not be
// NUL-terminated.
#ifndef QOR_BINDING_NUMBER_TEXT_H
#define QOR_BINDING_NUMBER_TEXT_H

#include <cstdint>
#include <string_view>

#include "binding/binding_result.h"

namespace Kest {

enum class NumberTextStatus { kOk, kIncorrectFormat, kOutOfRange };

// Whole-text parses without messages. kOutOfRange means overflow (ERANGE);
// for unsigned also a "-" sign.
NumberTextStatus ScanSignedText(std::string_view text, int64_t* out);
NumberTextStatus ScanUnsignedText(std::string_view text, uint64_t* out);
NumberTextStatus ScanDoubleText(std::string_view text, double* out);

// Parses `text` into [min, max] (or [-max, max] for doubles). On failure
// reports the incorrect-format or out-of-range message (naming the text, the
// label and typeName) into `result` and returns false.
bool ParseSignedText(BindingResult& result, std::string_view text, const char* label, const char* typeName,
                     int64_t min, int64_t max, int64_t* out);
bool ParseUnsignedText(BindingResult& result, std::string_view text, const char* label, const char* typeName,
                       uint64_t max, uint64_t* out);
bool ParseDoubleText(BindingResult& result, std::string_view text, const char* label, const char* typeName,
                     double max, double* out);

}  // namespace Kest

#endif  // QOR_BINDING_NUMBER_TEXT_H
