// JSON text to and from the dynamic value.
//
// Reading uses RapidJSON's strict default grammar (no comments, no trailing
// commas, no NaN/Infinity literals) through its iterative SAX reader, so a
// document nested arbitrarily deep never grows the call stack; the value is
// built by ValueBuilder. Nesting deeper than kMaxNestingDepth is refused
// (JsonMessage::kTooDeep) at the bracket that goes too deep. Numbers are
// converted from their text with std::from_chars, so every float reads as the
// nearest double, written floats read back unchanged, and no length of digits
// reaches RapidJSON's own number conversion.
// Writing walks the value without recursion as well (WalkDepthFirst).
//
// All functions are reentrant and touch only their arguments; the registry is
// read under its own lock.
#ifndef QOR_SERIALIZATION_JSON_H
#define QOR_SERIALIZATION_JSON_H

#include <string>

#include "binding/binding_property.h"
#include "binding/binding_result.h"

namespace Kest {

class BindingRegistry;

namespace JsonMessage {
// printf-style: RapidJSON's English text for the error code, then the byte
// offset at which parsing stopped.
constexpr const char kParseError[] = "Error: %s at offset %u.";
// printf-style: the nesting limit, then the offset of the bracket beyond it.
constexpr const char kTooDeep[] = "Error: Nesting deeper than %u levels at offset %u.";
}  // namespace JsonMessage

// Reads one JSON document from NUL-terminated `text` (null counts as empty).
// A document of only spaces, tabs, CR and LF gives ok and an empty value.
// Numbers: an integer without "-" that fits 64 bits is unsigned, one with "-"
// that fits is signed, anything else (fraction, exponent, too large) is float;
// a float beyond the double range fails ("Number too big to be stored in
// double."), one too small for it reads as zero of its sign.
// `null` leaves its slot empty (an array keeps the empty element); a repeated
// member name keeps the last value. On failure ok is false and the "error"
// member holds JsonMessage::kParseError filled in; trailing content after the
// root value is such a failure.
BindingResult ReadJson(const char* text);

// Same, reading `text` up to its first NUL character.
BindingResult ReadJson(const std::string& text);

// Writes `value` as JSON. Compact when `lineBreak` is null or empty; otherwise
// pretty-printed with four spaces per level and every line break written as
// `lineBreak`. An empty value gives "" at the top level and null inside
// containers. Floats are written as the shortest decimal that reads back to
// the same double; NaN and infinities, which JSON cannot express, are written
// as null. Blobs become base64 strings. Enums become the enumerator's name
// when `registry` names that value of the enum type, else their number.
// Structure members come in the structure's (byte-wise name) order.
std::string WriteJson(const BindingProperty& value, const char* lineBreak = nullptr,
                      const BindingRegistry* registry = nullptr);

}  // namespace Kest

#endif  // QOR_SERIALIZATION_JSON_H
