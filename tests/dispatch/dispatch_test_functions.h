// Small functions registered for dispatch tests, and helpers that build host
// requests the way a host would.
#ifndef QOR_TESTS_DISPATCH_DISPATCH_TEST_FUNCTIONS_H
#define QOR_TESTS_DISPATCH_DISPATCH_TEST_FUNCTIONS_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "binding/binding_property.h"
#include "binding/call_context.h"
#include "binding/type_registry.h"
#include "dispatch/route.h"
#include "qor/plugin_api.h"

namespace Kest {
namespace DispatchTest {

struct Record {
  std::string name;
  int32_t count = 0;
};

// What the response-shaping function puts into its call context.
struct ResponseShape {
  uint32_t status = 0;
  std::string contentType;
  std::map<std::string, std::string> headers;
  uint8_t responseFlag = 0;
  uint32_t responseMode = 0;
  std::string streamText;  // streamed in chunks of at most 3 bytes when not empty
  bool failAfterStream = false;
};

// A registry holding the test functions (each counts its calls in `calls`):
//  one-parameter echoes, any method, returning their argument:
//    "Flag" (bool flag), "Text" (std::string text), "Number" (int32_t number),
//    "List" (std::vector<std::string> list), "Rec" (Record record),
//    "Object" (BindingProperty object);
//  "Pair" (std::string text, BindingProperty object), any method: {text, object};
//  "GET /located/{p}" (GetLocatedByP): p string (path), then objects q (query),
//    X-Foo (header), any (anywhere), body (body), host (location 3); returns
//    a structure with one member per parameter;
//  "GET /items/{id}" (GetItemsById), registered with RegisterGetEndpoint:
//    id string (path); returns {"id": id};
//  "Fail" (any method): fails with status 409 and "Conflict here";
//  "Throw" (any method): throws std::runtime_error("boom");
//  "Aware" (any method): request-aware; returns what it learnt of the request;
//  "Shape" (any method): a hand-written invoker that applies `shape` to its
//    call context and returns {"shaped": true}.
class TestApi {
 public:
  TestApi();
  BindingRegistry& registry() { return registry_; }
  const BindingFunctionDescriptor& Function(const char* name) const;
  ResponseShape shape;
  std::atomic<int> calls{0};
  std::atomic<int> liveStreams{0};  // body streams made by "Shape" and not yet destroyed

 private:
  BindingRegistry registry_;
};

// A request record with owned storage for its texts and arrays.
class RequestBuilder {
 public:
  RequestBuilder(uint32_t method, std::string target);
  RequestBuilder& Header(std::string name, std::string value);
  RequestBuilder& Body(std::string contentType, std::string bytes);
  RequestBuilder& Body(std::string contentType, std::string bytes, uint32_t length);
  RequestBuilder& MethodText(std::string text);
  RequestBuilder& Argument(const char* name, const QorHostValue& value);  // null name: positional
  RequestBuilder& Cookie(const void* cookie);
  RequestBuilder& Token(uint32_t token);
  const QorHostRequest* Get();

 private:
  QorHostRequest request_{};
  std::string target_;
  std::string methodText_;
  std::vector<std::pair<std::string, std::string>> headerTexts_;
  std::vector<QorHeader> headers_;
  std::unique_ptr<std::string> contentType_;
  std::string body_;
  bool hasBody_ = false;
  uint32_t bodyLength_ = 0;
  std::vector<std::unique_ptr<std::string>> argumentNames_;
  std::vector<QorRequestArgument> arguments_;
};

// A copy of a field of a packed boundary record. Assertions take their
// operands by reference, and a reference to a misaligned packed field is not
// allowed; a copy is.
template <class T>
T Copy(T field) {
  return field;
}

// A response record released (through its release function) when it goes.
struct ScopedResponse {
  ScopedResponse() = default;
  ScopedResponse(const ScopedResponse&) = delete;
  ScopedResponse& operator=(const ScopedResponse&) = delete;
  ~ScopedResponse();
  QorHostResponse response{};
};

// "error: " and the error text, or the result written as compact JSON.
std::string Outcome(const QorHostResponse& response);

// Calls the named function of `api` directly (no routing) with `request`,
// as if its route had captured `captures`.
void CallFunction(ScopedResponse& out, TestApi& api, const char* name, RequestBuilder& request,
                  RouteCaptures captures = {});

// The response's result as a BindingProperty (empty for type 0).
BindingProperty ResultOf(const QorHostResponse& response);

// A string host value borrowing `text`.
QorHostValue StringValue(const char* text);
QorHostValue SignedValue(int64_t value);

}  // namespace DispatchTest
}  // namespace Kest

#endif  // QOR_TESTS_DISPATCH_DISPATCH_TEST_FUNCTIONS_H
