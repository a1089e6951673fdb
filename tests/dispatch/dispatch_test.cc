// Routing a request to its function, filling and releasing the response.
#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "dispatch/argument_location.h"
#include "dispatch_test_functions.h"

namespace Kest {
namespace DispatchTest {
namespace {

// Compares the raw bytes with a value-initialised record, so any field left non-zero by release
// fails the check.
bool AllZero(const QorHostResponse& response) {
  static const QorHostResponse zero{};
  return std::memcmp(&response, &zero, sizeof(response)) == 0;
}

// Dispatches to the single route of `function`.
void DispatchTo(ScopedResponse& out, const BindingFunctionDescriptor& function, RequestBuilder& request) {
  // The route is built from the descriptor, and Dispatch gets a list holding only that route.
  const Route route = BuildRoute(function);
  Dispatch(&out.response, request.Get(), {&route});
}

// Rows with status 404 matched no route. Rows with status 0 reached argument binding, where errors
// keep status 0. A method of kHttpOther is refused even when its text is "GET".
TEST(DispatchTest, RoutesOnlyFittingRequests) {
  const struct {
    uint32_t method;
    const char* methodText;
    const char* target;
    std::string expected;
    uint32_t status;
  } cases[] = {
      {kHttpGet, "", "/items/abc", "{\"id\":\"abc\"}", 0},
      {kHttpGet, "", "/items/a%20b+c", "{\"id\":\"a b c\"}", 0},
      // An empty capture is an empty value, which a string parameter refuses.
      {kHttpGet, "", "/items/", "error: Expected value for argument 'id'.", 0},
      {kHttpPost, "", "/items/abc", "error: Invalid function", 404},
      {kHttpNone, "", "/items/abc", "error: Invalid function", 404},
      {9, "", "/items/abc", "error: Invalid function", 404},
      {kHttpOther, "GET", "/items/abc", "error: Invalid function", 404},
      {kHttpGet, "", "/items/abc/def", "error: Invalid function", 404},
      {kHttpGet, "", "/item/abc", "error: Invalid function", 404},
      {kHttpGet, "", "/items", "error: Invalid function", 404},
      // The target is matched as the host gives it; a query lands in the capture
      // and is bound as well.
      {kHttpGet, "", "/items/abc?x=1", "error: Unknown argument 'x' for 'GetItemsById'.", 0},
  };
  TestApi api;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RequestBuilder request(c.method, c.target);
    request.MethodText(c.methodText);
    ScopedResponse out;
    DispatchTo(out, api.Function("GetItemsById"), request);
    EXPECT_EQ(Outcome(out.response), c.expected);
    EXPECT_EQ(Copy(out.response.status), c.status);
    // Every response gets ReleaseDispatchResponse, failed routing included, so ScopedResponse can
    // always free it.
    EXPECT_EQ(Copy(out.response.release), &ReleaseDispatchResponse);
    // For a routing failure the error text is not owned by the response and no result type is set.
    if (c.status == 404) {
      EXPECT_EQ(Copy(out.response.errorTextOwned), 0);
      EXPECT_EQ(Copy(out.response.result.type), 0u);
    }
  }
}

// A null request and an empty route list both give "Invalid function" with status 404. A null
// response pointer is simply ignored.
TEST(DispatchTest, NullRequestOrNoRouteIsInvalidFunction) {
  ScopedResponse out;
  Dispatch(&out.response, nullptr, {});
  EXPECT_STREQ(out.response.errorText, "Invalid function");
  EXPECT_EQ(Copy(out.response.status), 404u);

  TestApi api;
  RequestBuilder request(kHttpGet, "/items/x");
  ScopedResponse none;
  Dispatch(&none.response, request.Get(), {});
  EXPECT_STREQ(none.response.errorText, "Invalid function");
  Dispatch(nullptr, request.Get(), {});  // nothing to fill; must not crash
}

// TestApi registered the path as "/items/{id}/", and the descriptor keeps "/items/{id}". Method
// text stays empty for a known method.
TEST(DispatchTest, RegisterGetEndpointDescribesAPathFunction) {
  TestApi api;
  const BindingFunctionDescriptor& function = api.Function("GetItemsById");
  EXPECT_EQ(function.path, "/items/{id}");
  EXPECT_EQ(function.method, static_cast<uint32_t>(kHttpGet));
  EXPECT_EQ(function.methodText, "");
  EXPECT_EQ(function.tags, (std::vector<std::string>{"Plugins", "Plugin test"}));
  ASSERT_EQ(function.parameters.size(), 1u);
  EXPECT_EQ(function.parameters[0].name, "id");
  EXPECT_EQ(function.parameters[0].description, "");
  EXPECT_EQ(function.parameters[0].location, static_cast<uint32_t>(kArgumentPath));
  EXPECT_EQ(function.parameters[0].type.code, static_cast<uint32_t>(kTypeString));

  // A second registration of the same route keeps the first.
  BindingFunctionDescriptor& again = RegisterGetEndpoint(
      api.registry(), {"Other"}, "/items/{id}",
      std::function<HandlerResult<BindingProperty>(int32_t)>([](int32_t) -> HandlerResult<BindingProperty> {
        return BindingProperty();
      }),
      {"other"});
  // The duplicate registration returns the existing descriptor unchanged: its tags, its parameter
  // name and its string type survive the int32 handler.
  EXPECT_EQ(&again, &function);
  EXPECT_EQ(function.tags, (std::vector<std::string>{"Plugins", "Plugin test"}));
  EXPECT_EQ(function.parameters[0].name, "id");
}

// The name comes from the method and the path placeholders, giving "GetSumByAByB". The empty tag
// is dropped, and both parameters take int32 from the lambda's signature.
TEST(DispatchTest, RegisterGetEndpointTakesAnyHandlerShape) {
  BindingRegistry registry;
  BindingFunctionDescriptor& function = RegisterGetEndpoint(
      registry, {"", "Tag"}, "/sum/{a}/{b}",
      [](int32_t a, int32_t b) -> HandlerResult<int32_t> { return a + b; }, {"a", "b"});
  EXPECT_EQ(function.name, "GetSumByAByB");
  EXPECT_EQ(function.tags, std::vector<std::string>{"Tag"});
  ASSERT_EQ(function.parameters.size(), 2u);
  for (const BindingParameterDescriptor& parameter : function.parameters) {
    EXPECT_EQ(parameter.location, static_cast<uint32_t>(kArgumentPath));
    EXPECT_EQ(parameter.type.code, static_cast<uint32_t>(kTypeInt32));
  }
  // "0x10" is read as hex 16, and 16 + (-1) = 15. A non-numeric value is reported with the
  // parameter name and its type.
  const struct {
    const char* target;
    std::string expected;
  } cases[] = {
      {"/sum/2/40", "42"},
      {"/sum/0x10/-1", "15"},
      {"/sum/2/x", "error: Value x for 'b' of type int32 is in an incorrect format"},
  };
  for (const auto& c : cases) {
    RequestBuilder request(kHttpGet, c.target);
    ScopedResponse out;
    DispatchTo(out, function, request);
    EXPECT_EQ(Outcome(out.response), c.expected) << c.target;
  }
}

// responseMode passes through for 2 and 3, but 7 is replaced by 0. Every other shape field arrives
// unchanged.
TEST(DispatchTest, ResponseCarriesWhatTheHandlerSet) {
  const struct {
    const char* name;
    ResponseShape shape;
    uint32_t expectedMode;
  } cases[] = {
      {"everything", {201, "text/x-test", {{"b", "2"}, {"a", "1"}}, 1, 2, "", false}, 2},
      {"mode out of range", {0, "", {}, 0, 7, "", false}, 0},
      {"mode 3", {0, "", {}, 1, 3, "", false}, 3},
  };
  TestApi api;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api.shape = c.shape;
    RequestBuilder request(kHttpGet, "Shape");
    ScopedResponse out;
    DispatchTo(out, api.Function("Shape"), request);
    const QorHostResponse& response = out.response;
    EXPECT_EQ(Outcome(response), "{\"shaped\":true}");
    EXPECT_EQ(Copy(response.errorText), nullptr);
    EXPECT_EQ(Copy(response.status), c.shape.status);
    ASSERT_NE(Copy(response.contentType), nullptr);
    EXPECT_EQ(std::string(response.contentType), c.shape.contentType);
    EXPECT_EQ(Copy(response.responseFlag), c.shape.responseFlag);
    EXPECT_EQ(Copy(response.responseMode), c.expectedMode);
    std::map<std::string, std::string> headers;
    // Headers are gathered into a map, so the order of the response array does not matter.
    for (uint32_t i = 0; i < response.headerCount; ++i) headers[response.headers[i].name] = response.headers[i].value;
    EXPECT_EQ(headers, c.shape.headers);
    // The header array is null exactly when the handler set no headers.
    EXPECT_EQ(response.headers == nullptr, c.shape.headers.empty());
    EXPECT_EQ(Copy(response.streamRead), nullptr);
    EXPECT_EQ(Copy(response.streamContext), nullptr);
  }
}

// TextStream hands out at most 3 bytes per read, so these 21 bytes come back in 7 reads. The loop
// stops when more turns 0.
TEST(DispatchTest, BodyStreamMovesIntoTheResponse) {
  TestApi api;
  api.shape.streamText = "hello, streamed world";
  RequestBuilder request(kHttpGet, "Shape");
  ScopedResponse out;
  DispatchTo(out, api.Function("Shape"), request);
  QorHostResponse& response = out.response;
  ASSERT_NE(Copy(response.streamRead), nullptr);
  ASSERT_NE(Copy(response.streamClose), nullptr);
  EXPECT_EQ(Copy(response.expectedSize), api.shape.streamText.size());
  std::string read;
  uint8_t more = 1;
  while (more != 0) {
    uint8_t buffer[4096];
    uint32_t length = sizeof(buffer);
    ASSERT_EQ(response.streamRead(response.streamContext, buffer, &length, &more), 1);
    read.append(reinterpret_cast<const char*>(buffer), length);
  }
  EXPECT_EQ(read, api.shape.streamText);
  // The stream stays alive after being read to the end and is destroyed only by streamClose.
  EXPECT_EQ(api.liveStreams, 1);
  response.streamClose(response.streamContext);
  EXPECT_EQ(api.liveStreams, 0);
  response.streamClose(nullptr);  // tolerated
}

// A host may end a stream twice, read it after closing it, or release the
// response without closing it: each stream is destroyed exactly once, and a
// stale context is never followed.
TEST(DispatchTest, StreamMistakesOfTheHostDestroyEachStreamOnce) {
  // Each order ends with liveStreams back at 0: never negative from a double destroy, never 1 from
  // a leak.
  enum class Order { kCloseTwice, kReadAfterClose, kReleaseOnly, kReleaseThenClose, kCloseThenRelease };
  for (Order order : {Order::kCloseTwice, Order::kReadAfterClose, Order::kReleaseOnly, Order::kReleaseThenClose,
                      Order::kCloseThenRelease}) {
    SCOPED_TRACE(static_cast<int>(order));
    TestApi api;
    api.shape.streamText = "streamed";
    RequestBuilder request(kHttpGet, "Shape");
    ScopedResponse out;
    DispatchTo(out, api.Function("Shape"), request);
    QorHostResponse& response = out.response;
    ASSERT_EQ(api.liveStreams, 1);
    // Copies are taken first because release zeroes the whole record, including streamClose and
    // streamContext.
    auto close = Copy(response.streamClose);
    auto read = Copy(response.streamRead);
    void* stream = Copy(response.streamContext);
    uint8_t buffer[16];
    uint32_t length = sizeof(buffer);
    uint8_t more = 0;
    switch (order) {
      case Order::kCloseTwice:
        close(stream);
        close(stream);
        break;
      case Order::kReadAfterClose:
        close(stream);
        // A read on a closed stream returns 0 instead of touching the destroyed object.
        EXPECT_EQ(read(stream, buffer, &length, &more), 0);
        break;
      case Order::kReleaseOnly:
        response.release(&response);
        break;
      case Order::kReleaseThenClose:
        response.release(&response);
        close(stream);
        break;
      case Order::kCloseThenRelease:
        close(stream);
        response.release(&response);
        break;
    }
    EXPECT_EQ(api.liveStreams, 0);
  }
}

// The invoker attaches a stream and then sets an error. The response keeps the owned error text
// and the 503 status, but has no result and no stream.
TEST(DispatchTest, FailedCallDropsTheStreamAndReportsTheError) {
  TestApi api;
  api.shape.streamText = "never sent";
  api.shape.failAfterStream = true;
  api.shape.status = 503;
  RequestBuilder request(kHttpGet, "Shape");
  ScopedResponse out;
  DispatchTo(out, api.Function("Shape"), request);
  EXPECT_STREQ(out.response.errorText, "Shape failed");
  EXPECT_EQ(Copy(out.response.errorTextOwned), 1);
  EXPECT_EQ(Copy(out.response.status), 503u);
  EXPECT_EQ(Copy(out.response.result.type), 0u);
  EXPECT_EQ(Copy(out.response.streamRead), nullptr);
  EXPECT_EQ(Copy(out.response.streamContext), nullptr);
}

// ErrorResult(409, …) becomes owned error text plus status 409, with no result. The handler ran
// exactly once.
TEST(DispatchTest, HandlerErrorBecomesErrorTextAndStatus) {
  TestApi api;
  RequestBuilder request(kHttpDelete, "Fail");
  ScopedResponse out;
  DispatchTo(out, api.Function("Fail"), request);
  EXPECT_STREQ(out.response.errorText, "Conflict here");
  EXPECT_EQ(Copy(out.response.errorTextOwned), 1);
  EXPECT_EQ(Copy(out.response.status), 409u);
  EXPECT_EQ(Copy(out.response.result.type), 0u);
  EXPECT_EQ(api.calls, 1);
}

// The thrown message is prefixed with "Internal error: " and given status 500; the response still
// gets its release function.
TEST(DispatchTest, ExceptionFromTheCallStaysInside) {
  TestApi api;
  RequestBuilder request(kHttpGet, "Throw");
  ScopedResponse out;
  DispatchTo(out, api.Function("Throw"), request);
  EXPECT_STREQ(out.response.errorText, "Internal error: boom");
  EXPECT_EQ(Copy(out.response.errorTextOwned), 1);
  EXPECT_EQ(Copy(out.response.status), 500u);
  EXPECT_EQ(Copy(out.response.release), &ReleaseDispatchResponse);
}

// Method text reaches the handler only for kHttpOther (8); with kHttpPut (7) it arrives empty. X-A
// is sent twice and its last value "2" is what the handler sees.
TEST(DispatchTest, RequestAwareFunctionsLearnTheRequest) {
  const struct {
    uint32_t method;
    const char* methodText;
    std::string expected;
  } cases[] = {
      {kHttpOther, "PURGE",
       "{\"headers\":{\"X-A\":\"2\",\"b\":\"3\"},\"method\":8,\"methodText\":\"PURGE\",\"registry\":true,"
       "\"started\":true,\"target\":\"Aware\",\"token\":77}"},
      {kHttpPut, "PURGE",
       "{\"headers\":{\"X-A\":\"2\",\"b\":\"3\"},\"method\":7,\"methodText\":\"\",\"registry\":true,"
       "\"started\":true,\"target\":\"Aware\",\"token\":77}"},
  };
  TestApi api;
  for (const auto& c : cases) {
    RequestBuilder request(c.method, "Aware");
    request.MethodText(c.methodText).Token(77).Header("X-A", "1").Header("b", "3").Header("X-A", "2");
    ScopedResponse out;
    DispatchTo(out, api.Function("Aware"), request);
    EXPECT_EQ(Outcome(out.response), c.expected);
  }
}

// Dispatching into a record that is already filled replaces its contents. Shape's headers are gone
// after Fail, and Shape's single header is back after the third dispatch.
TEST(DispatchTest, ReleaseFreesEverythingAndZeroesTheRecord) {
  TestApi api;
  api.shape = ResponseShape{418, "text/x-tea", {{"k", "v"}}, 1, 1, "", false};
  const Route shape = BuildRoute(api.Function("Shape"));
  const Route fail = BuildRoute(api.Function("Fail"));
  RequestBuilder shapeRequest(kHttpGet, "Shape");
  RequestBuilder failRequest(kHttpGet, "Fail");
  QorHostResponse response{};
  // Dispatching into a filled response first frees what it held (the leak
  // checker of the sanitizer build sees anything lost).
  Dispatch(&response, shapeRequest.Get(), {&shape});
  Dispatch(&response, failRequest.Get(), {&fail});
  EXPECT_STREQ(response.errorText, "Conflict here");
  EXPECT_EQ(Copy(response.headers), nullptr);
  // After a failure the content type points to an empty string rather than being null.
  EXPECT_EQ(response.contentType[0], '\0');
  Dispatch(&response, shapeRequest.Get(), {&shape});
  EXPECT_EQ(Copy(response.headerCount), 1u);
  EXPECT_EQ(Copy(response.result.type), static_cast<uint32_t>(QOR_HOST_VALUE_STRUCTURE));
  ASSERT_EQ(Copy(response.release), &ReleaseDispatchResponse);
  response.release(&response);
  // Release zeroes every field, release itself included. Releasing a zeroed record again or
  // passing null changes nothing.
  EXPECT_TRUE(AllZero(response));
  ReleaseDispatchResponse(&response);  // a zeroed record stays zeroed
  EXPECT_TRUE(AllZero(response));
  ReleaseDispatchResponse(nullptr);
}

}  // namespace
}  // namespace DispatchTest
}  // namespace Kest
