// Per-call state of a bound function invocation.
#ifndef QOR_BINDING_CALL_CONTEXT_H
#define QOR_BINDING_CALL_CONTEXT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "binding/binding_result.h"

namespace Kest {

class BindingRegistry;

// A response body produced piece by piece. Read fills up to *length bytes of
// `buffer`, stores the count in *length and sets *more while bytes remain;
// false reports a failure.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual bool Read(uint8_t* buffer, uint32_t* length, bool* more) = 0;
  virtual uint32_t ExpectedSize() const = 0;
};

// Locking: none; a context belongs to one call on one thread at a time.
struct CallContext {
  BindingResult result;
  uint8_t responseFlag = 0;
  uint32_t responseMode = 0;
  uint32_t status = 0;
  std::string contentType;
  std::map<std::string, std::string> headers;
  std::unique_ptr<BodyStream> bodyStream;

  // Replaces the result with the error structure (ok = false) and drops any
  // body stream.
  void SetError(std::string_view message) {
    result.SetError(message);
    bodyStream.reset();
  }
};

// What a handler may learn about the request that called it.
struct RequestInfo {
  uint32_t callToken = 0;
  uint64_t startTime = 0;
  const BindingRegistry* registry = nullptr;
  std::string target;
  uint32_t method = 0;
  std::string methodText;
  std::map<std::string, std::string> headers;
};

// The RequestInfo a request-aware handler gets when no request called it: all
// members at their defaults. Never destroyed.
const RequestInfo& NoRequestInfo();

}  // namespace Kest

#endif  // QOR_BINDING_CALL_CONTEXT_H
