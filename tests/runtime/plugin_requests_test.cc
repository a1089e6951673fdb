// The plug-in's own requests through the host: messages, streamed bodies,
// Yield placement, the release function, and telemetry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "dispatch/http_method.h"
#include "runtime/telemetry_sender.h"
#include "runtime_test_support.h"
#include "serialization/json.h"

namespace Kest {
namespace {

// Fixture that gives each test a fresh harness plus shortcuts to its fake host and plugin. Json
// parses a literal and fails the test if the text does not parse.
class RuntimeRequestTest : public ::testing::Test {
 protected:
  PluginHarness harness;
  FakeHost& host = harness.host;
  TestPlugin& plugin = *harness.plugin;

  BindingProperty Json(const char* text) {
    BindingResult parsed = ReadJson(text);
    EXPECT_TRUE(parsed.ok) << text;
    return parsed.property;
  }
};

// Each error response becomes a failed result with the host status and the message "Error response
// for <method> <url>: <error>". The request must carry the host method code, no arguments, the
// plugin handle as call token and zeroed unused fields, and the response is released once.
TEST_F(RuntimeRequestTest, ErrorResponsesCarryStatusAndNamedMessage) {
  struct Case {
    uint32_t method;
    uint32_t sentMethod;
    uint32_t status;
    const char* url;
    const char* error;
    const char* message;
  };
  // GET, POST, DELETE and other are sent as 2, 6, 1 and 8, and the unknown method 42 as 0. Other
  // and 42 both give an empty method name, hence the double space.
  const Case cases[] = {
      {kHttpGet, 2, 404, "/qor-login/v1/x", "no such thing", "Error response for GET /qor-login/v1/x: no such thing"},
      {kHttpPost, 6, 500, "/a?b=c", "boom", "Error response for POST /a?b=c: boom"},
      {kHttpDelete, 1, 409, "/d", "", "Error response for DELETE /d: "},
      {kHttpOther, 8, 400, "/o", "bad", "Error response for  /o: bad"},
      {42, 0, 503, "/z", "later", "Error response for  /z: later"},
  };
  for (const Case& c : cases) {
    host.requests.clear();
    host.sequence.clear();
    // The responder holds the current case by reference, so it is replaced in each iteration
    // before the request is sent.
    host.responder = [&c](QorHostResponse& response, const QorHostRequest&) {
      RespondWithError(response, c.status, c.error);
    };
    HandlerResult<BindingProperty> result = plugin.Request<BindingProperty>(c.method, c.url);
    ASSERT_FALSE(result.ok()) << c.url;
    EXPECT_EQ(result.status(), c.status);
    EXPECT_EQ(result.message(), c.message);
    ASSERT_EQ(host.requests.size(), 1u);
    const FakeHost::SentRequest& sent = host.requests[0];
    EXPECT_EQ(sent.method, c.sentMethod);
    EXPECT_EQ(sent.target, c.url);
    EXPECT_TRUE(sent.arguments.empty());
    EXPECT_EQ(sent.callToken, FakeHost::kPluginHandle);
    EXPECT_TRUE(sent.unusedFieldsZero);
    // "release" alone shows the response was released once and that no stream read, close or yield
    // took place.
    EXPECT_EQ(host.sequence, std::vector<std::string>{"release"});
  }
}

// A structured body converts to an equal BindingProperty, and its release function runs only after
// the conversion.
TEST_F(RuntimeRequestTest, ValueBodiesConvertAndReleaseComesLast) {
  BindingProperty body = Json(R"({"name":"x","list":[1,2,{"deep":true}]})");
  host.responder = [&body](QorHostResponse& response, const QorHostRequest&) { RespondWithValue(response, body); };
  HandlerResult<BindingProperty> result = plugin.Request<BindingProperty>(kHttpGet, "/v");
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_TRUE(result.value().Equals(body));
  EXPECT_EQ(host.sequence, std::vector<std::string>{"release"});

  // A response without a release function is simply read.
  host.sequence.clear();
  // This responder sets no release function, so the body is read and nothing is added to the
  // sequence.
  host.responder = [](QorHostResponse& response, const QorHostRequest&) {
    response.result.type = QOR_HOST_VALUE_BOOL;
    response.result.payload.boolean = 1;
  };
  result = plugin.Request<BindingProperty>(kHttpGet, "/b");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().AsBool());
  EXPECT_TRUE(host.sequence.empty());
}

// Conversion failures give status 0 and a message that starts "Error converting response for
// <method> <url>: " followed by a non-empty reason. The response is still released.
TEST_F(RuntimeRequestTest, UnconvertibleBodiesFailWithStatusZero) {
  // A host value of an unknown type.
  host.responder = [](QorHostResponse& response, const QorHostRequest&) {
    QorHostValue bad;
    std::memset(&bad, 0, sizeof(bad));
    bad.type = 11;
    RespondWithHostValue(response, bad);
  };
  HandlerResult<BindingProperty> result = plugin.Request<BindingProperty>(kHttpGet, "/bad");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status(), 0u);
  const std::string prefix = "Error converting response for GET /bad: ";
  EXPECT_EQ(result.message().compare(0, prefix.size(), prefix), 0) << result.message();
  EXPECT_GT(result.message().size(), prefix.size());
  EXPECT_EQ(host.sequence, std::vector<std::string>{"release"});

  // A body that does not fit the native record asked for.
  host.sequence.clear();
  BindingProperty text;
  text.SetString("not a record");
  host.responder = [&text](QorHostResponse& response, const QorHostRequest&) { RespondWithValue(response, text); };
  // A plain string cannot fill the PluginLcdsEvent record, so the typed conversion fails with the
  // same prefix.
  HandlerResult<PluginLcdsEvent> typed = plugin.Request<PluginLcdsEvent>(kHttpGet, "/rec");
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.status(), 0u);
  const std::string typedPrefix = "Error converting response for GET /rec: ";
  EXPECT_EQ(typed.message().compare(0, typedPrefix.size(), typedPrefix), 0) << typed.message();
  EXPECT_EQ(host.sequence, std::vector<std::string>{"release"});
}

// A JSON object whose keys match the registered PluginLcdsEvent fields converts into the native
// record, nested body included.
TEST_F(RuntimeRequestTest, TypedRequestsConvertThroughTheRegistry) {
  BindingProperty body = Json(R"({"clientId":"c1","subtopic":"s","typeName":"com.x.Y","body":{"n":7}})");
  host.responder = [&body](QorHostResponse& response, const QorHostRequest&) { RespondWithValue(response, body); };
  HandlerResult<PluginLcdsEvent> result = plugin.Request<PluginLcdsEvent>(kHttpGet, "/lcds");
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result.value().clientId, "c1");
  EXPECT_EQ(result.value().subtopic, "s");
  EXPECT_EQ(result.value().typeName, "com.x.Y");
  EXPECT_EQ(result.value().body.Member("n").AsUnsigned(), 7u);
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Streams are read in 4096-byte requests. Yield is called only after a chunk shorter than 4096
// that says more is coming; full chunks are read back to back. The final chunk is followed by
// close and then release.
TEST_F(RuntimeRequestTest, StreamedBodiesYieldOnlyAfterShortChunks) {
  // A JSON string spread over the chunks; only the JSON text as a whole parses.
  const std::string full = "\"" + Repeat('a', 4095) + Repeat('b', 4096) + "tail\"";
  struct Case {
    const char* name;
    std::vector<StreamScript::Chunk> chunks;
    std::vector<std::string> sequence;
  };
  // Case 1: 4096, 4096 and a last chunk of 5, so no yield. Case 2: 100 is short with more to come,
  // so one yield; then 4096 and the last 4001. Case 3: the empty chunk and the 4000 chunk each
  // yield; then 4096 and the last 101.
  const Case cases[] = {
      {"full chunks never yield",
       {{full.substr(0, 4096), true}, {full.substr(4096, 4096), true}, {full.substr(8192), false}},
       {"read:4096", "read:4096", "read:4096", "close", "release"}},
      {"a short chunk with more yields once",
       {{full.substr(0, 100), true}, {full.substr(100, 4096), true}, {full.substr(4196), false}},
       {"read:4096", "begin:Wait: yield:0", "run", "end", "read:4096", "read:4096", "close", "release"}},
      {"an empty chunk with more yields too",
       {{"", true}, {full.substr(0, 4000), true}, {full.substr(4000, 4096), true}, {full.substr(8096), false}},
       {"read:4096", "begin:Wait: yield:0", "run", "end", "read:4096", "begin:Wait: yield:0", "run", "end",
        "read:4096", "read:4096", "close", "release"}},
  };
  for (const Case& c : cases) {
    host.sequence.clear();
    StreamScript script;
    script.chunks = c.chunks;
    // The script is told the whole body length, 8197 characters.
    script.expectedSize = static_cast<uint32_t>(full.size());
    host.responder = [&script](QorHostResponse& response, const QorHostRequest&) {
      RespondWithStream(response, &script);
    };
    HandlerResult<BindingProperty> result = plugin.Request<BindingProperty>(kHttpGet, "/stream");
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
    // The result is the decoded JSON string, so the quotes at both ends are gone: substr(1, size -
    // 2).
    EXPECT_EQ(result.value().AsString(), full.substr(1, full.size() - 2)) << c.name;
    EXPECT_EQ(host.sequence, c.sequence) << c.name;
  }
}

// A failed read ends the request with status 0 and a fixed read-error message. Close, when the
// response has one, and release still run, in that order.
TEST_F(RuntimeRequestTest, StreamFailuresStillCloseAndRelease) {
  struct Case {
    const char* name;
    std::vector<StreamScript::Chunk> chunks;
    int failAt;
    bool withClose;
    const char* message;
    std::vector<std::string> sequence;
  };
  // failAt counts reads from zero. 0 fails the first read; 1 fails the second, after the short
  // "[1," chunk has caused one yield.
  const Case cases[] = {
      {"first read fails", {}, 0, true, "Error reading streamed response for GET /s: Stream read error",
       {"read:4096", "close", "release"}},
      {"later read fails", {{"[1,", true}}, 1, true, "Error reading streamed response for GET /s: Stream read error",
       {"read:4096", "begin:Wait: yield:0", "run", "end", "read:4096", "close", "release"}},
      {"no close function", {}, 0, false, "Error reading streamed response for GET /s: Stream read error",
       {"read:4096", "release"}},
  };
  for (const Case& c : cases) {
    host.sequence.clear();
    StreamScript script;
    script.chunks = c.chunks;
    script.failAt = c.failAt;
    host.responder = [&script, &c](QorHostResponse& response, const QorHostRequest&) {
      RespondWithStream(response, &script, c.withClose);
    };
    HandlerResult<BindingProperty> result = plugin.Request<BindingProperty>(kHttpGet, "/s");
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.status(), 0u) << c.name;
    EXPECT_EQ(result.message(), c.message) << c.name;
    EXPECT_EQ(host.sequence, c.sequence) << c.name;
  }

  // A complete stream that is not JSON fails to convert.
  host.sequence.clear();
  StreamScript script;
  // A single short final chunk causes no yield. The body is read completely but is not valid JSON,
  // so the conversion fails instead of the read.
  script.chunks = {{"{not json", false}};
  host.responder = [&script](QorHostResponse& response, const QorHostRequest&) {
    RespondWithStream(response, &script);
  };
  HandlerResult<BindingProperty> result = plugin.Request<BindingProperty>(kHttpGet, "/s");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status(), 0u);
  const std::string prefix = "Error converting response for GET /s: ";
  EXPECT_EQ(result.message().compare(0, prefix.size(), prefix), 0) << result.message();
  EXPECT_EQ(host.sequence, (std::vector<std::string>{"read:4096", "close", "release"}));
}

// Yield runs begin, run and end on the host, with "Wait: yield:0" as the begin label.
TEST_F(RuntimeRequestTest, YieldCallsBeginRunEnd) {
  plugin.Yield();
  EXPECT_EQ(host.sequence, (std::vector<std::string>{"begin:Wait: yield:0", "run", "end"}));
}

// The parameter map is sent as one positional structure argument with no named arguments, whether
// the call fails or succeeds. A successful body is ignored.
TEST_F(RuntimeRequestTest, ParametersTravelAsOnePositionalStructure) {
  RequestParameters parameters;
  parameters["b"].SetSigned(2);
  parameters["a"].SetString("x");
  parameters["nested"] = Json(R"({"k":[true,null]})");
  BindingProperty expected;
  expected.MakeStructure();
  // expected copies each parameter into one structure, the single value the request must send.
  for (const auto& p : parameters) expected.MemberRef(p.first) = p.second;

  struct Case {
    bool fail;
    uint32_t status;
    const char* message;
  };
  const Case cases[] = {{false, 0, ""}, {true, 503, "Error response for PUT /p: unavailable"}};
  for (const Case& c : cases) {
    host.requests.clear();
    host.sequence.clear();
    host.responder = [&c](QorHostResponse& response, const QorHostRequest&) {
      if (c.fail) {
        RespondWithError(response, c.status, "unavailable");
      } else {
        BindingProperty ignored;
        ignored.SetString("ignored body");
        RespondWithValue(response, ignored);
      }
    };
    PluginEventCore::RequestResult result = plugin.RequestWithParameters(kHttpPut, "/p", parameters);
    EXPECT_EQ(result.ok(), !c.fail);
    if (c.fail) {
      EXPECT_EQ(result.status(), c.status);
      EXPECT_EQ(result.message(), c.message);
    }
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].method, static_cast<uint32_t>(kHttpPut));
    EXPECT_EQ(host.requests[0].namedArguments, 0u);
    ASSERT_EQ(host.requests[0].arguments.size(), 1u);
    EXPECT_TRUE(host.requests[0].arguments[0].Equals(expected));
    EXPECT_EQ(host.sequence, std::vector<std::string>{"release"});
  }
}

// SendTelemetry posts the parameters to "/telemetry/v1/events/" followed by the event name. It
// returns a future that is already ready, so the request has finished before the call returns,
// whether it succeeded or failed.
TEST_F(RuntimeRequestTest, TelemetryPostsToTheEventPathAndReturnsAReadyFuture) {
  ASSERT_NE(plugin.Telemetry(), nullptr);
  struct Case {
    const char* eventName;
    bool fail;
    const char* target;
  };
  const Case cases[] = {
      {"x", false, "/telemetry/v1/events/x"},
      {"login-done", true, "/telemetry/v1/events/login-done"},
      {"a b/c", false, "/telemetry/v1/events/a b/c"},  // not escaped
  };
  RequestParameters parameters;
  parameters["count"].SetUnsigned(3);
  for (const Case& c : cases) {
    host.requests.clear();
    // When the case does not fail, the responder writes nothing, and the post counts as a success.
    host.responder = [&c](QorHostResponse& response, const QorHostRequest&) {
      if (c.fail) RespondWithError(response, 500, "down");
    };
    std::future<HandlerResult<void>> future = plugin.Telemetry()->SendTelemetry(c.eventName, parameters);
    // A zero-second wait shows that the future was completed before SendTelemetry returned.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    HandlerResult<void> result = future.get();
    EXPECT_EQ(result.ok(), !c.fail) << c.eventName;
    if (c.fail) {
      EXPECT_EQ(result.message(), std::string("Error response for POST ") + c.target + ": down");
    }
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].method, static_cast<uint32_t>(kHttpPost));
    EXPECT_EQ(host.requests[0].target, c.target);
    ASSERT_EQ(host.requests[0].arguments.size(), 1u);
    EXPECT_EQ(host.requests[0].arguments[0].Member("count").AsUnsigned(), 3u);
  }
}

}  // namespace
}  // namespace Kest
