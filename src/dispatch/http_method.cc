#include "dispatch/http_method.h"

namespace Kest {

namespace {
const char* const kMethodTexts[] = {"", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"};
}  // namespace

const char* MethodText(uint32_t code) {
  if (code >= kHttpDelete && code <= kHttpPut) return kMethodTexts[code];
  return "";
}

uint32_t NormaliseMethodCode(uint32_t code) {
  return (code >= kHttpDelete && code <= kHttpOther) ? code : static_cast<uint32_t>(kHttpNone);
}

}  // namespace Kest
