// HTTP method codes shared by functions and requests, and their texts.
#ifndef QOR_DISPATCH_HTTP_METHOD_H
#define QOR_DISPATCH_HTTP_METHOD_H

#include <cstdint>

namespace Kest {

// The 32-bit method code carried on a function and on a request. On a
// function, kHttpNone accepts any method; kHttpOther means the method's text
// travels beside the code.
enum HttpMethod : uint32_t {
  kHttpNone = 0,
  kHttpDelete = 1,
  kHttpGet = 2,
  kHttpHead = 3,
  kHttpOptions = 4,
  kHttpPatch = 5,
  kHttpPost = 6,
  kHttpPut = 7,
  kHttpOther = 8,
};

// "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT" for codes 1..7;
// "" for every other code (8 and 0 included). Never null.
const char* MethodText(uint32_t code);

// A code received from the host: 1..8 unchanged, anything else kHttpNone.
uint32_t NormaliseMethodCode(uint32_t code);

}  // namespace Kest

#endif  // QOR_DISPATCH_HTTP_METHOD_H
