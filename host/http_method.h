// HTTP method names and the boundary's method codes.
#ifndef QOR_HOST_HTTP_METHOD_H
#define QOR_HOST_HTTP_METHOD_H

#include <cstdint>
#include <string>

namespace QorHost {

// "GET" -> QOR_HTTP_GET ...; an unknown non-empty text gives QOR_HTTP_OTHER,
// an empty text QOR_HTTP_NONE. Comparison ignores letter case.
uint32_t MethodCode(const std::string &text);

// QOR_HTTP_GET -> "GET"; QOR_HTTP_OTHER gives `otherText`; anything else "".
std::string MethodText(uint32_t code, const std::string &otherText = std::string());

} // namespace QorHost

#endif
