// The positional formatter ("%1", "%2$5s", ...) and named-placeholder
// templates ("{method} {url}: {error}") used for user-visible texts.
// All functions are pure and may be called from any thread.
#ifndef QOR_LOGGING_FORMAT_H
#define QOR_LOGGING_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

namespace Kest {

// Size of the buffer FormatMessage/FormatNamed render into; results keep at
// most kFormatBufferSize - 1 characters.
constexpr size_t kFormatBufferSize = 4096;

// One typed argument. Each type allows a set of printf conversions, the first
// being its default:
//   string "s"; char "cdiouxX"; int32 "dciouxX"; uint32 "ucdioxX";
//   int64 "dciouxX" and uint64 "ucdioxX" (always with length "ll");
//   double "gaefGAEF"; bool formats as an int32.
// A string argument owns a copy of its text, so arguments may outlive it.
class FormatArgument {
 public:
  enum class Type { kString, kChar, kInt32, kUInt32, kInt64, kUInt64, kDouble, kBool };

  // A null string is rendered as "(null)".
  FormatArgument(const char* text);          // NOLINT(runtime/explicit)
  FormatArgument(const std::string& text);   // NOLINT(runtime/explicit)
  FormatArgument(char value);                // NOLINT(runtime/explicit)
  FormatArgument(int value);                 // NOLINT(runtime/explicit)
  FormatArgument(unsigned int value);        // NOLINT(runtime/explicit)
  FormatArgument(long value);                // NOLINT(runtime/explicit)
  FormatArgument(unsigned long value);       // NOLINT(runtime/explicit)
  FormatArgument(long long value);           // NOLINT(runtime/explicit)
  FormatArgument(unsigned long long value);  // NOLINT(runtime/explicit)
  FormatArgument(double value);              // NOLINT(runtime/explicit)
  FormatArgument(bool value);                // NOLINT(runtime/explicit)

  Type type() const { return type_; }
  // The value as each family reads it (integers and bool widen; char is its code).
  const std::string& text() const { return text_; }
  int64_t signedValue() const { return signed_; }
  uint64_t unsignedValue() const { return unsigned_; }
  double floatValue() const { return float_; }
  bool boolValue() const { return bool_; }

  bool IsInteger() const;  // char, the four integer types and bool
  // False, zero or the empty string.
  bool IsFalsy() const;
  // The default conversion character of the type ('s', 'c', 'd', 'u' or 'g').
  char DefaultConversion() const;
  // Whether `conversion` is in the type's allowed set.
  bool Allows(char conversion) const;

 private:
  Type type_;
  std::string text_;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double float_ = 0;
  bool bool_ = false;
};

// Renders `tmpl` into out (size bytes) and returns the length written (at most
// size - 1; out is always NUL-terminated when size > 0).
//   "%%" gives "%".
//   "%N" (N from 1, not followed by "$") inserts argument N in its default
//   conversion.
//   "%N$spec" inserts argument N with a printf spec: flags "-+ #0", width,
//   ".precision", a length ("h", "hh", "l", "ll", "L", "j", "t", "z"; replaced by
//   what the argument's type needs) and a conversion. Width and precision may be
//   "*" (the next argument) or "*M$" (argument M).
//   "%spec" without a position takes the next argument: the one after the
//   argument used last (the first at the start).
//   A conversion outside the argument's set is replaced by its default; "n" is
//   never performed.
// Formatting stops, keeping what was written, at a conversion spec longer than 59
// characters, at a position larger than `count`, or at a "%" that starts no
// valid conversion spec. Width and precision arguments must be integers.
size_t FormatPositional(char* out, size_t size, const char* tmpl, const FormatArgument* args,
                        size_t count);

// FormatPositional into a 4096-byte buffer; the result has at most 4095 chars.
std::string FormatMessage(const char* tmpl, std::initializer_list<FormatArgument> args);

// A named-placeholder template turned into a positional one plus the named
// fields it recorded.
struct NamedTemplate {
  std::string positional;
  std::map<std::string, FormatArgument> fields;
};

// Turns a named-placeholder template into a positional template.
//   "{{" gives "{", "}}" gives "}", "%%" is kept as "%%".
//   "{...}" is a placeholder running to the next "}"; the k-th placeholder takes
//   values[k-1]. Inside: the name; "#" right after "{" asks for a typed name
//   (the value's type suffix "_bool", "_int", "_float" or "_str" is appended
//   unless the name already ends in "_bool", "_int", "_long", "_float", "_str",
//   "_time" or "_ip"); ":" starts a printf spec; "?" an alternative text printed
//   instead of a false, zero or empty value (no field then); "!" records the
//   field, prints nothing and trims trailing white space; "\" quotes the next
//   character.
//   A "%" printf spec outside braces is kept and counts as a placeholder.
//   A named placeholder becomes "%k" (or "%k$spec"); a named value is stored in
//   `fields`, a later one replacing an earlier one of the same name.
// A placeholder without a value produces nothing. An unterminated "{" is copied
// literally. Where "%k" would run into a following digit or "$", "%k$" and the
// value's default conversion is written instead.
NamedTemplate ParseNamedTemplate(const char* tmpl, std::initializer_list<FormatArgument> values);

// ParseNamedTemplate followed by FormatPositional (4096-byte buffer).
std::string FormatNamed(const char* tmpl, std::initializer_list<FormatArgument> values);

}  // namespace Kest

#endif  // QOR_LOGGING_FORMAT_H
