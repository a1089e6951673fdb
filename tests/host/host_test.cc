/*
 * Drives the reference host against the fake plug-in and a few unloadable files, covering load
 * errors, the handshake, initialisation, event delivery, scheduled jobs, requests in both
 * directions, resource change events, LCDS delivery and shutdown. The HostWithFake fixture loads
 * and initialises the fake, runs its start-up job and then clears the host's records, so each test
 * starts from an empty trace of events, logs and requests. Several tests call the plug-in-side
 * QorHostApi directly through ApiFor. Their callbacks are plain function pointers, so what those
 * callbacks see is collected through file-level globals.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
#include "host/host_value_bridge.h"
#include "host/text_formats.h"

namespace QorHost {
namespace {

// Same path and channel name the fake plug-in uses.
const char kLoginData[] = "/qor-login/v1/login-data-packet";
const char kLoginChannel[] = "OnJsonApiEvent_qor-login_v1_login-data-packet";

// Builds an object by calling Set for each member in the order given.
Value Obj(std::initializer_list<std::pair<const char *, Value>> members) {
    Value v = Value::Object();
    for (const auto &m : members) v.Set(m.first, m.second);
    return v;
}

// Formats each record as "level message", the form the expected lines use, such as "1 fake
// initialised".
std::vector<std::string> LogLines(const Host &host) {
    std::vector<std::string> out;
    for (const LogRecord &r : host.Logs()) out.push_back(std::to_string(r.level) + " " + r.message);
    return out;
}

std::vector<std::string> EventNames(const Host &host) {
    std::vector<std::string> out;
    for (const EventRecord &r : host.Events()) out.push_back(r.name);
    return out;
}

class HostWithFake : public ::testing::Test {
protected:
    // A failed ASSERT in this helper returns only from the helper, so a caller that goes on must
    // not count on plugin_ being set.
    void LoadFake() {
        Status s = host_.Load(QOR_HOST_FAKE_PLUGIN, &plugin_);
        ASSERT_TRUE(s.ok()) << s.message();
    }
    // Running pending jobs consumes "fake-job". Clearing then drops OnFakeReady, OnFakeJobRan, the
    // log lines and the login request record, though the subscriptions stay, as the shutdown test
    // counts three of them.
    void StartFake() {
        LoadFake();
        Status s = host_.Initialise(plugin_);
        ASSERT_TRUE(s.ok()) << s.message();
        host_.RunPendingJobs();
        host_.ClearRecords();
    }

    Host host_;
    Plugin *plugin_ = nullptr;
};

TEST(HostLoad, ReportsClearErrors) {
    struct Case {
        std::string path;
        HostVersion version;
        std::string message;
    } cases[] = {
        {"/nonexistent/qor/plugin.so", HostVersion(), "Plug-in file not found: /nonexistent/qor/plugin.so"},
        {QOR_HOST_NO_EXPORT_PLUGIN, HostVersion(), "does not export load_qor_platform_config"},
        {std::string(QOR_SOURCE_DIR) + "/host/host.h", HostVersion(), "Could not load plug-in"},
        {QOR_SOURCE_DIR, HostVersion(), "is not a file"},
        // The fake leaves the record unfilled for a host it does not support.
        {QOR_HOST_FAKE_PLUGIN, HostVersion{19, 0, 0}, "returned no callbacks table"},
    };
    // Each case gets a fresh Host. Messages are matched as substrings, and a failed load must
    // leave no plug-in pointer and nothing registered.
    for (const Case &c : cases) {
        Host host;
        Plugin *plugin = nullptr;
        Status s = host.Load(c.path, &plugin, c.version);
        EXPECT_FALSE(s.ok()) << c.path;
        EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
        EXPECT_EQ(plugin, nullptr);
        EXPECT_TRUE(host.plugins().empty());
    }
}

TEST_F(HostWithFake, HandshakeReadsTheRecordAndTheApiTable) {
    // The fake compares only the major number, so host 18.2.1 is accepted while the plug-in still
    // reports 18.0.0. The first plug-in loaded gets handle 1.
    Status s = host_.Load(QOR_HOST_FAKE_PLUGIN, &plugin_, HostVersion{18, 2, 1});
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(plugin_->handle(), 1u);
    EXPECT_EQ(plugin_->version().ToString(), "18.0.0");
    EXPECT_EQ(plugin_->short_name(), "fake-plugin");
    EXPECT_EQ(plugin_->state(), Plugin::State::kLoaded);
    const ApiTableInfo &api = plugin_->api();
    EXPECT_TRUE(api.warnings.empty());
    ASSERT_EQ(api.functions.size(), 4u);
    struct Expected {
        const char *name, *path;
        uint32_t method;
    } expected[] = {{"GetFakeV1ItemsById", "/fake/v1/items/{id}", QOR_HTTP_GET},
                    {"GetFakeV1Stream", "/fake/v1/stream", QOR_HTTP_GET},
                    {"GetFakeV1Fail", "/fake/v1/fail", QOR_HTTP_GET},
                    {"PostFakeV1FilesByPath", "/fake/v1/files/{+path}", QOR_HTTP_POST}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(api.functions[i].name, expected[i].name);
        EXPECT_EQ(api.functions[i].path, expected[i].path);
        EXPECT_EQ(api.functions[i].method, expected[i].method);
        EXPECT_TRUE(api.functions[i].hasEndpoint);
    }
    const FunctionInfo &items = api.functions[0];
    ASSERT_EQ(items.arguments.size(), 2u);
    EXPECT_EQ(items.arguments[0].name, "id");
    EXPECT_EQ(items.arguments[0].location, static_cast<uint32_t>(QOR_ARGUMENT_PATH));
    EXPECT_STREQ(TypeCodeName(items.arguments[0].typeCode), "string");
    EXPECT_EQ(items.arguments[1].name, "verbose");
    EXPECT_EQ(items.arguments[1].location, static_cast<uint32_t>(QOR_ARGUMENT_QUERY));
    EXPECT_TRUE(items.arguments[1].optional);
    ASSERT_EQ(api.types.size(), 2u);
    ASSERT_EQ(api.types[0].fields.size(), 2u);
    EXPECT_EQ(api.types[0].fields[1].typeName, "FakeKind");
    ASSERT_EQ(api.types[1].enumerators.size(), 2u);
    EXPECT_EQ(api.types[1].enumerators[0].name, "Big");
    EXPECT_EQ(api.types[1].enumerators[0].value, 2);
    ASSERT_EQ(api.events.size(), 1u);
    EXPECT_EQ(api.events[0].name, "OnFakeReady");
    EXPECT_EQ(api.events[0].payloadTypeName, "FakeItem");
}

TEST_F(HostWithFake, InitialiseRecordsTheExactStreams) {
    struct Case {
        bool serveLoginData;
        std::string loginLine;
    } cases[] = {
        {true, "0 login data: status 200 type 10 error -"},
        {false, "0 login data: status 404 type 0 error Not found"},
    };
    // Run once with the login resource served and once without. Only the status, type number and
    // error text in the login line differ, 200 versus 404 "Not found".
    for (const Case &c : cases) {
        Host host;
        if (c.serveLoginData) host.SetResource(kLoginData, Obj({{"user", Value::String("u")}}), false);
        Plugin *plugin = nullptr;
        ASSERT_TRUE(host.Load(QOR_HOST_FAKE_PLUGIN, &plugin).ok());
        Status s = host.Initialise(plugin);
        ASSERT_TRUE(s.ok()) << s.message();
        EXPECT_EQ(plugin->state(), Plugin::State::kInitialised);

        std::vector<EventRecord> events = host.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "OnFakeReady");
        EXPECT_EQ(events[0].publisher, 1u);
        EXPECT_EQ(events[0].word, 7u);
        EXPECT_EQ(events[0].payload, Obj({{"ready", Value::Bool(true)}, {"name", Value::String("fake-plugin")}}));
        EXPECT_EQ(LogLines(host), (std::vector<std::string>{c.loginLine, "1 fake initialised"}));
        std::vector<RequestRecord> requests = host.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, static_cast<uint32_t>(QOR_HTTP_GET));
        EXPECT_EQ(requests[0].target, kLoginData);
        // The fake sends its own handle, 1, as the call token.
        EXPECT_EQ(requests[0].callToken, 1u);
        EXPECT_EQ(requests[0].status, c.serveLoginData ? 200u : 404u);

        std::vector<JobInfo> jobs = host.PendingJobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].name, "fake-job");
        EXPECT_EQ(jobs[0].plugin, 1u);
        // The first run executes FakeJob and publishes count 1. Nothing schedules it again, so the
        // second run returns 0.
        EXPECT_EQ(host.RunPendingJobs(), 1u);
        EXPECT_EQ(EventNames(host), (std::vector<std::string>{"OnFakeReady", "OnFakeJobRan"}));
        EXPECT_EQ(host.Events()[1].payload, Obj({{"count", Value::Signed(1)}}));
        EXPECT_EQ(host.RunPendingJobs(), 0u);
    }
}

TEST_F(HostWithFake, EventsReachSubscribersWithTheirContext) {
    StartFake();
    Value payload = Obj({{"x", Value::Array({Value::Signed(1), Value::String("y")})}});
    // Publishing from the host side delivers to the fake at once, and the fake queues its echo
    // job. Host-published events carry publisher 0.
    host_.Publish("OnFakeEvent", payload, 3);
    // Delivered before Publish returned; the fake answers with a job.
    EXPECT_EQ(LogLines(host_), (std::vector<std::string>{"0 event OnFakeEvent type 10 word 3"}));
    EXPECT_EQ(host_.RunPendingJobs(), 1u);
    std::vector<EventRecord> events = host_.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].publisher, 0u);
    EXPECT_EQ(events[1].name, "OnFakeEcho");
    EXPECT_EQ(events[1].publisher, plugin_->handle());
    // The payload travels host to Copy to Publish and back, and must come back equal to the
    // original.
    EXPECT_EQ(events[1].payload, payload);
    // Nobody listens to the echo: no delivery is queued for it.
    EXPECT_TRUE(host_.PendingJobs().empty());
    // An event with no subscriber is recorded only.
    host_.Publish("OnNobody", Value(), 0);
    // Still one line: the fake has no subscription for "OnNobody", so nothing logs it.
    EXPECT_EQ(host_.Logs().size(), 1u);
    EXPECT_EQ(host_.Events().back().name, "OnNobody");
}

// Collects what TestTrampoline sees. event->context is the thing under test, so the collector has
// to be reached through a global instead.
struct Received {
    std::vector<std::string> names;
    std::vector<Value> payloads;
    std::vector<uint32_t> words;
    std::vector<void *> contexts;
};

Received *g_received = nullptr;

void QOR_CALL TestTrampoline(const QorHostEvent *event) {
    g_received->names.push_back(event->name);
    QorHostValue payload;
    std::memcpy(&payload, &event->payload, sizeof(payload));
    // Converted to a Value while the callback runs, so Received holds nothing that points into
    // host memory.
    Value v;
    FromHostValue(payload, &v);
    g_received->payloads.push_back(v);
    g_received->words.push_back(event->word);
    g_received->contexts.push_back(event->context);
}

TEST_F(HostWithFake, PluginPublishedEventsAreRecordedAtOnceAndDeliveredOnTheNextTurn) {
    StartFake();
    Received received;
    g_received = &received;
    QorHostApi *api = host_.ApiFor(plugin_);
    int contextA = 0, contextB = 0;
    // The third argument is a plug-in handle; handles 1 and 2 each register a different context. A
    // null callback or a null name is refused with kHostError.
    ASSERT_EQ(api->subscribeEvent(api, "OnTest", 1, &TestTrampoline, &contextA, 0), kHostOk);
    ASSERT_EQ(api->subscribeEvent(api, "OnTest", 2, &TestTrampoline, &contextB, 1), kHostOk);
    EXPECT_EQ(api->subscribeEvent(api, "OnTest", 3, nullptr, &contextB, 1), kHostError);
    EXPECT_EQ(api->subscribeEvent(api, nullptr, 3, &TestTrampoline, &contextB, 1), kHostError);

    QorHostValue payload = ToHostValue(Obj({{"k", Value::String("v")}}));
    QorHostEvent event;
    std::memset(&event, 0, sizeof(event));
    event.name = "OnTest";
    std::memcpy(&event.payload, &payload, sizeof(payload));
    event.word = 9;
    ASSERT_EQ(api->publishEvent(api, &event), kHostOk);
    // Freeing right after the call shows the host keeps its own copy. The event is recorded at
    // once, but no subscriber has run yet.
    FreeHostValue(&payload);  // the publisher's memory is gone after the call
    EXPECT_EQ(EventNames(host_), (std::vector<std::string>{"OnTest"}));
    EXPECT_TRUE(received.names.empty());

    // A single job delivers to both subscribers, in the order they subscribed.
    EXPECT_EQ(host_.RunPendingJobs(), 1u);
    EXPECT_EQ(received.names, (std::vector<std::string>{"OnTest", "OnTest"}));
    EXPECT_EQ(received.contexts, (std::vector<void *>{&contextA, &contextB}));
    EXPECT_EQ(received.words, (std::vector<uint32_t>{9, 9}));
    EXPECT_EQ(received.payloads[1], Obj({{"k", Value::String("v")}}));

    EXPECT_EQ(api->unsubscribeEvent(api, "OnTest", 1), kHostOk);
    // A second unsubscribe for the same handle finds nothing and fails.
    EXPECT_EQ(api->unsubscribeEvent(api, "OnTest", 1), kHostError);
    // Host-side Publish delivers straight away, now only to contextB, which brings the count of
    // received events to 3.
    host_.Publish("OnTest", Value::Signed(4), 0);
    EXPECT_EQ(received.contexts.back(), &contextB);
    EXPECT_EQ(received.names.size(), 3u);
    g_received = nullptr;
}

std::vector<std::string> *g_jobLog = nullptr;
QorHostApi *g_jobApi = nullptr;

void QOR_CALL JobB(void *) { g_jobLog->push_back("B"); }
void QOR_CALL JobC(void *) { g_jobLog->push_back("C"); }
// Schedules C from inside a running job, to show that such a job still runs in the same
// RunPendingJobs call.
void QOR_CALL JobA(void *) {
    g_jobLog->push_back("A");
    g_jobApi->scheduleCallback(g_jobApi, "C", &JobC, nullptr, 0.0, 0);
}

TEST_F(HostWithFake, JobsRunInOrderWhenTheLoopTurns) {
    StartFake();
    std::vector<std::string> log;
    g_jobLog = &log;
    g_jobApi = host_.ApiFor(plugin_);
    QorHostApi *api = g_jobApi;
    // A runs at delay 0, B waits 5 seconds, "late" with a negative delay runs at once, and a null
    // callback is refused.
    ASSERT_EQ(api->scheduleCallback(api, "A", &JobA, nullptr, 0.0, 0), kHostOk);
    ASSERT_EQ(api->scheduleCallback(api, "B", &JobB, nullptr, 5.0, 0), kHostOk);
    ASSERT_EQ(api->scheduleCallback(api, "late", &JobB, nullptr, -1.0, 0), kHostOk);
    EXPECT_EQ(api->scheduleCallback(api, "null", nullptr, nullptr, 0.0, 0), kHostError);
    EXPECT_TRUE(log.empty());
    // A, "late" (logging "B") and the C that A scheduled make 3 runs, and B stays pending.
    EXPECT_EQ(host_.RunPendingJobs(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));  // "late" ran B's callback
    ASSERT_EQ(host_.PendingJobs().size(), 1u);
    EXPECT_EQ(host_.PendingJobs()[0].name, "B");
    EXPECT_EQ(host_.PendingJobs()[0].delaySeconds, 5.0);
    // The clock advances by the amount given: after 4.0 seconds B is still due, and 1.0 more
    // reaches its 5.0 delay and runs it.
    EXPECT_EQ(host_.RunPendingJobs(4.0), 0u);
    EXPECT_EQ(host_.RunPendingJobs(1.0), 1u);
    EXPECT_EQ(log.back(), "B");
    EXPECT_TRUE(host_.PendingJobs().empty());

    // yieldRun lets the loop turn only when the host is told to.
    struct YieldCase {
        bool runsJobs;
        size_t pendingAfter;
    } yieldCases[] = {{false, 1}, {true, 0}};
    // With yield job-running off, the job waits until the RunPendingJobs call that follows. With
    // it on, yieldRun runs it. Each case adds one "C" to the log.
    for (const YieldCase &c : yieldCases) {
        host_.SetYieldRunsJobs(c.runsJobs);
        api->scheduleCallback(api, "during yield", &JobC, nullptr, 0.0, 0);
        api->yieldRun(api);
        EXPECT_EQ(host_.PendingJobs().size(), c.pendingAfter) << c.runsJobs;
        host_.RunPendingJobs();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C", "B", "C", "C"}));
    g_jobLog = nullptr;
}

TEST_F(HostWithFake, RequestsGoThroughTheApiTable) {
    StartFake();
    host_.SetResource("/host/v1/thing", Obj({{"a", Value::Signed(1)}}), false);

    HttpRequest echo;
    // Matches GetFakeV1ItemsById with id 42. The query string stays in the target the endpoint
    // sees.
    echo.target = "/fake/v1/items/42?verbose=1";
    echo.headers = {{"x-test", "yes"}};
    echo.contentType = "text/plain";
    echo.hasBody = true;
    echo.body = "hello";
    echo.arguments = {NamedValue{"extra", false, Value::Signed(5)}};
    echo.callToken = 9;
    Response r = host_.Request(echo);
    EXPECT_EQ(r.source, Response::Source::kPlugin);
    EXPECT_EQ(r.plugin, "fake-plugin");
    EXPECT_EQ(r.function, "GetFakeV1ItemsById");
    EXPECT_EQ(r.status, 200u);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.released);
    EXPECT_EQ(r.contentType, "application/json");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "X-Fake");
    EXPECT_EQ(r.responseFlag, 1);
    EXPECT_EQ(r.responseMode, 2u);
    Value expected = Obj({{"method", Value::Signed(QOR_HTTP_GET)},
                          {"target", Value::String("/fake/v1/items/42?verbose=1")},
                          {"cookieOk", Value::Bool(true)},
                          {"headers", Obj({{"x-test", Value::String("yes")}})},
                          {"contentType", Value::String("text/plain")},
                          {"body", Value::String("hello")},
                          {"arguments", Value::Array({Obj({{"name", Value::String("extra")}, {"value", Value::Signed(5)}})})},
                          {"callToken", Value::Signed(9)}});
    EXPECT_EQ(r.value, expected) << ToJson(r.value);

    struct Case {
        const char *method, *target;
        Response::Source source;
        uint32_t status;
        std::string error;
        Value value;
    } cases[] = {
        {"POST", "/fake/v1/items/42", Response::Source::kNone, 404, "Not found", Value()},
        {"GET", "/fake/v1/items/a/b", Response::Source::kNone, 404, "Not found", Value()},
        {"GET", "/fake/v1/fail", Response::Source::kPlugin, 418, "Fake failure", Value()},
        {"POST", "/fake/v1/files/a/b/c", Response::Source::kPlugin, 201, "", Value::String("/fake/v1/files/a/b/c")},
        {"GET", "/host/v1/thing", Response::Source::kHost, 200, "", Obj({{"a", Value::Signed(1)}})},
    };
    // A POST on a GET route and an extra segment under {id} both miss with 404 "Not found".
    // {+path} takes several segments. A path no plug-in serves falls through to the host resource
    // set above.
    for (const Case &c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.target = c.target;
        Response got = host_.Request(request);
        EXPECT_EQ(got.source, c.source) << c.target;
        EXPECT_EQ(got.status, c.status) << c.target;
        EXPECT_EQ(got.EffectiveStatus(), c.status) << c.target;
        EXPECT_EQ(got.failed, !c.error.empty()) << c.target;
        EXPECT_EQ(got.error, c.error) << c.target;
        EXPECT_EQ(got.value, c.value) << c.target;
    }

    HttpRequest stream;
    stream.target = "/fake/v1/stream";
    Response s = host_.Request(stream);
    EXPECT_TRUE(s.streamed);
    EXPECT_FALSE(s.streamFailed);
    EXPECT_EQ(s.expectedSize, 10000u);
    ASSERT_EQ(s.streamBody.size(), 10000u);
    // The body is assembled from StreamRead chunks. Sampling every 997th byte checks the letter at
    // offset i is 'a' + i % 26, so offset 997 holds 'j'.
    for (size_t i = 0; i < s.streamBody.size(); i += 997) EXPECT_EQ(s.streamBody[i], static_cast<char>('a' + i % 26));
}

TEST_F(HostWithFake, PluginRequestsReachEndpointsTelemetryAndHostResources) {
    StartFake();
    QorHostApi *api = host_.ApiFor(plugin_);
    struct Case {
        uint32_t method;
        const char *target;
        uint32_t status;
        const char *error;
    } cases[] = {
        {QOR_HTTP_GET, "/fake/v1/items/7", 200, nullptr},
        {QOR_HTTP_GET, "/fake/v1/fail", 418, "Fake failure"},
        {QOR_HTTP_POST, "/telemetry/v1/events/started", 200, nullptr},
        {QOR_HTTP_GET, "/missing", 404, "Not found"},
        {QOR_HTTP_PUT, kLoginData, 405, "Method not allowed"},
    };
    // Plug-in calls reach the fake's own endpoints, the telemetry path and host resources through
    // the same request function. Unknown paths give 404, and PUT on a resource gives 405.
    host_.SetResource(kLoginData, Value::Object(), false);
    QorHostValue parameters = ToHostValue(Obj({{"n", Value::Signed(1)}}));
    QorRequestArgument argument;
    // A null name sends the argument as positional, which the request records check below.
    argument.name = nullptr;
    std::memcpy(&argument.value, &parameters, sizeof(parameters));
    for (const Case &c : cases) {
        QorHostRequest request;
        std::memset(&request, 0, sizeof(request));
        request.method = c.method;
        request.target = c.target;
        request.arguments = &argument;
        request.argumentCount = 1;
        request.callToken = 1;
        QorHostResponse response;
        std::memset(&response, 0, sizeof(response));
        ASSERT_EQ(api->request(api, &response, &request), kHostOk);
        uint32_t status = response.status;  // packed: read it into an aligned copy
        EXPECT_EQ(status, c.status) << c.target;
        const char *error = response.errorText;
        if (c.error == nullptr) {
            EXPECT_EQ(error, nullptr) << c.target;
        } else {
            ASSERT_NE(error, nullptr) << c.target;
            EXPECT_STREQ(error, c.error);
        }
        QorResponseReleaseFn release = response.release;
        ASSERT_NE(release, nullptr) << c.target;
        // release must leave the record zeroed, so status reads 0 afterwards.
        response.release(&response);
        status = response.status;
        EXPECT_EQ(status, 0u) << "release leaves the record zeroed";
    }
    FreeHostValue(&parameters);
    std::vector<RequestRecord> requests = host_.Requests();
    ASSERT_EQ(requests.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(requests[i].target, cases[i].target);
        EXPECT_EQ(requests[i].status, cases[i].status);
        ASSERT_EQ(requests[i].arguments.size(), 1u);
        EXPECT_TRUE(requests[i].arguments[0].positional);
    }
    std::vector<TelemetryRecord> telemetry = host_.Telemetry();
    ASSERT_EQ(telemetry.size(), 1u);
    // The event name is the last path segment, and the parameters come from the single positional
    // argument.
    EXPECT_EQ(telemetry[0].eventName, "started");
    EXPECT_EQ(telemetry[0].parameters, Obj({{"n", Value::Signed(1)}}));

    // Each yield call is counted once, and the label of yieldBegin is kept.
    api->yieldBegin(api, "Wait: yield", 0);
    api->yieldRun(api);
    api->yieldEnd(api);
    YieldCounts yields = host_.Yields();
    EXPECT_EQ(yields.begin, 1u);
    EXPECT_EQ(yields.run, 1u);
    EXPECT_EQ(yields.end, 1u);
    EXPECT_EQ(yields.labels, (std::vector<std::string>{"Wait: yield"}));
}

TEST_F(HostWithFake, ServedResourceChangesArePublishedAsResourceEvents) {
    StartFake();
    Value first = Obj({{"user", Value::String("a")}});
    Value second = Obj({{"user", Value::String("b")}});
    // Each change publishes twice, on the resource's own channel and then on "OnJsonApiEvent",
    // with {uri, eventType, data}. The first Set is a Create, a later Set or Update is an Update,
    // and Delete carries empty data. The second Delete finds nothing, returns false and publishes
    // nothing, which leaves 8 events.
    host_.SetResource(kLoginData, first);
    host_.SetResource(kLoginData, second);
    host_.UpdateResource(kLoginData, second);
    EXPECT_TRUE(host_.DeleteResource(kLoginData));
    EXPECT_FALSE(host_.DeleteResource(kLoginData));
    Value out;
    EXPECT_FALSE(host_.GetResource(kLoginData, &out));

    struct Expected {
        const char *type;
        Value data;
    } expected[] = {{"Create", first}, {"Update", second}, {"Update", second}, {"Delete", Value()}};
    std::vector<EventRecord> events = host_.Events();
    ASSERT_EQ(events.size(), 8u);
    for (size_t i = 0; i < 4; ++i) {
        Value payload = Obj({{"uri", Value::String(kLoginData)},
                             {"eventType", Value::String(expected[i].type)},
                             {"data", expected[i].data}});
        EXPECT_EQ(events[2 * i].name, kLoginChannel);
        EXPECT_EQ(events[2 * i + 1].name, "OnJsonApiEvent");
        EXPECT_EQ(events[2 * i].payload, payload) << ToJson(events[2 * i].payload);
        EXPECT_EQ(events[2 * i + 1].payload, payload);
        EXPECT_EQ(events[2 * i].word, 0u);
    }
    // The fake listens on the channel only.
    std::vector<std::string> lines(4, std::string("0 event ") + kLoginChannel + " type 10 word 0");
    // The fake subscribed only to the channel, so it logs 4 lines and none for the generic event.
    EXPECT_EQ(LogLines(host_), lines);
}

TEST(HostNames, ChannelAndLcdsEventNames) {
    struct Case {
        // Path segments are joined with '_' and empty segments are dropped. The wallet case shows
        // a fourth segment being left out, while a URI with no segments gives the bare prefix.
        const char *uri, *channel;
    } channels[] = {
        {"/qor-login/v1/login-data-packet", "OnJsonApiEvent_qor-login_v1_login-data-packet"},
        {"/qor-login/v1/wallet/token", "OnJsonApiEvent_qor-login_v1_wallet"},
        {"//a//b/", "OnJsonApiEvent_a_b"},
        {"", "OnJsonApiEvent"},
        {"/", "OnJsonApiEvent"},
    };
    for (const Case &c : channels) EXPECT_EQ(Host::ChannelName(c.uri), c.channel) << c.uri;
    struct Lcds {
        const char *className, *event;
    } lcds[] = {
        {"com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification",
         "OnLcdsEvent_com_kestworks_platform_client_dynamic_configuration_ClientDynamicConfigurationNotification"},
        {"NoDots", "OnLcdsEvent_NoDots"},
    };
    for (const Lcds &c : lcds) EXPECT_EQ(Host::LcdsEventName(c.className), c.event);
}

TEST_F(HostWithFake, LcdsMessagesArriveAsTheirClassEvent) {
    StartFake();
    Value body = Obj({{"configs", Value::String("{}")}, {"delta", Value::Bool(false)}});
    // The body is wrapped together with the client id, subtopic and class name, and published
    // under the class's event, which the fake subscribed to in Initialise.
    host_.DeliverLcds("com.example.Thing", body, "client-1", "topic");
    std::vector<EventRecord> events = host_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "OnLcdsEvent_com_example_Thing");
    EXPECT_EQ(events[0].payload, Obj({{"clientId", Value::String("client-1")},
                                      {"subtopic", Value::String("topic")},
                                      {"typeName", Value::String("com.example.Thing")},
                                      {"body", body}}));
    EXPECT_EQ(LogLines(host_), (std::vector<std::string>{"0 event OnLcdsEvent_com_example_Thing type 10 word 0"}));
}

TEST_F(HostWithFake, ShutdownEndsTheConversation) {
    StartFake();
    QorMemoryStatistics stats;
    // Filling with 0xAB first means the zeros in reserved prove the statistics call wrote them.
    std::memset(&stats, 0xAB, sizeof(stats));
    ASSERT_TRUE(host_.GetMemoryStatistics(plugin_, &stats).ok());
    EXPECT_EQ(stats.peakLiveBytes, 100u);
    EXPECT_EQ(stats.totalFrees, 2u);
    for (uint8_t b : stats.reserved) EXPECT_EQ(b, 0);
    EXPECT_EQ(host_.Subscriptions().size(), 3u);

    QorHostApi *api = host_.ApiFor(plugin_);
    api->scheduleCallback(api, "left over", &JobB, nullptr, 0.0, 0);
    EXPECT_EQ(host_.PendingJobs().size(), 1u);
    // Shutdown drops the fake's subscriptions and its pending job. After that its statistics fail,
    // its endpoints answer 404 and it cannot be initialised again.
    host_.Shutdown(plugin_);
    EXPECT_EQ(plugin_->state(), Plugin::State::kShutDown);
    EXPECT_TRUE(host_.Subscriptions().empty());
    EXPECT_TRUE(host_.PendingJobs().empty());
    EXPECT_FALSE(host_.GetMemoryStatistics(plugin_, &stats).ok());
    HttpRequest request;
    request.target = "/fake/v1/items/1";
    EXPECT_EQ(host_.Request(request).status, 404u);
    EXPECT_FALSE(host_.Initialise(plugin_).ok());
}

} // namespace
} // namespace QorHost
