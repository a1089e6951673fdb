// Case mapping of ASCII letters for the protocol texts of dispatch (methods,
// header names, content types): every other byte, UTF-8 included, stays as
// it is, whatever the C locale says.
#ifndef QOR_DISPATCH_ASCII_CASE_H
#define QOR_DISPATCH_ASCII_CASE_H

namespace Kest {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace Kest

#endif  // QOR_DISPATCH_ASCII_CASE_H
