// Request bodies: content types, parsing, trailing data and bodies nobody takes.
#include <gtest/gtest.h>

#include <string>

#include "dispatch/dispatch.h"
#include "dispatch_test_functions.h"
#include "serialization/json.h"
#include "serialization/msgpack.h"
#include "serialization/yaml.h"

namespace Kest {
namespace DispatchTest {
namespace {

// The body member of GetLocatedByP's result, or "error: " and the message.
std::string BodyOutcome(TestApi& api, RequestBuilder& request) {
  ScopedResponse out;
  CallFunction(out, api, "GetLocatedByP", request, {{"p", "pv"}});
  if (out.response.errorText != nullptr) return std::string("error: ") + out.response.errorText;
  return WriteJson(ResultOf(out.response).Member("body"));
}

TEST(DispatchBodyTest, ContentTypeSelectsTheReader) {
  const std::string msgpack = "\x81\xA1" "a\x01";
  const std::string badMsgPack = "\xCD\x01";
  const struct {
    const char* contentType;
    std::string body;
    std::string expected;
  } cases[] = {
      {"application/json", "{\"a\":1}", "{\"a\":1}"},
      {"Application/JSON; charset=UTF-8", "{\"a\":1}", "{\"a\":1}"},
      {"application/vnd.api+json", "[true]", "[true]"},
      {"APPLICATION/X-YAML", "a: 1", "{\"a\":1}"},
      {"application/x-msgpack", msgpack, "{\"a\":1}"},
      {"application/x-msgpack-ext", msgpack, "{\"a\":1}"},
      {"text/plain", "x", "error: Unsupported body content type"},
      {"", "{}", "error: Unsupported body content type"},
      {"application/jso", "{}", "error: Unsupported body content type"},
      {"application/x-msgpack", msgpack + "\x02", "error: Extra MessgePack data found in body"},
      {"application/json", "{\"a\":", "error: " + std::string(ReadJson("{\"a\":").ErrorText())},
      {"application/x-yaml", "a: [1", "error: " + std::string(ReadYaml("a: [1").ErrorText())},
      {"application/x-msgpack", badMsgPack,
       "error: " + std::string(DecodeMsgPack(reinterpret_cast<const uint8_t*>(badMsgPack.data()), badMsgPack.size())
                                   .result.ErrorText())},
  };
  TestApi api;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.contentType) + " " + c.body);
    RequestBuilder request(kHttpGet, "/located/pv");
    request.Body(c.contentType, c.body);
    EXPECT_EQ(BodyOutcome(api, request), c.expected);
  }
}

TEST(DispatchBodyTest, ReadsNoFurtherThanTheBodyLength) {
  const struct {
    const char* contentType;
    std::string bytes;
    uint32_t length;
    const char* expected;
  } cases[] = {
      {"application/json", "{\"a\":1}trailing", 7, "{\"a\":1}"},
      {"application/json", std::string("{\"a\":1}\0{", 9), 9, "{\"a\":1}"},
      {"application/x-yaml", "a: 1 and more", 4, "{\"a\":1}"},
      {"application/x-yaml", std::string("a: 1\0b: 2", 9), 9, "{\"a\":1}"},
      {"application/x-msgpack", "\x91\x05\x06", 2, "[5]"},
      {"application/json", "   ", 0, ""},
  };
  TestApi api;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    RequestBuilder request(kHttpGet, "/located/pv");
    request.Body(c.contentType, c.bytes, c.length);
    EXPECT_EQ(BodyOutcome(api, request), c.expected);
  }
}

TEST(DispatchBodyTest, BodyWithoutBodyParameterIsIgnored) {
  TestApi api;
  for (const char* contentType : {"text/plain", "application/json", "application/x-msgpack"}) {
    RequestBuilder request(kHttpPost, "x?object=1");
    request.Body(contentType, "\x01\x02 not parsed");
    ScopedResponse out;
    CallFunction(out, api, "Object", request);
    EXPECT_EQ(Outcome(out.response), "\"1\"") << contentType;
  }
}

TEST(DispatchBodyTest, BodyReplacesOtherValuesOfTheBodyParameter) {
  TestApi api;
  RequestBuilder request(kHttpGet, "/located/pv");
  request.Body("application/json", "{\"from\":\"body\"}");
  request.Argument("body", StringValue("explicit"));
  EXPECT_EQ(BodyOutcome(api, request), "{\"from\":\"body\"}");
}

}  // namespace
}  // namespace DispatchTest
}  // namespace Kest
