// A host that breaks the calling rules: runs a scheduled callback twice, calls
// back after Shutdown, releases a response twice. Each mistake must be a no-op
// that the runtime reports, never a memory error (the sanitizer build runs
// these tests too).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/host_value.h"
#include "platform/allocation.h"
#include "runtime/host_handles.h"
#include "runtime_test_support.h"

namespace Kest {
namespace {

const char kEchoPath[] = "/qor-platform-config/v1/things/{id}";
const char kWatchedUri[] = "/qor-login/v1/wallet";
const char kRawClass[] = "com.x.Raw";

std::string WithText(const char* format, const std::string& text) {
  char line[512];
  std::snprintf(line, sizeof(line), format, text.c_str());
  return line;
}

// The endpoint entry of the TestPlugin's Echo function.
const QorApiFunctionEntry& EchoEntry(const QorPluginHostRecord& record) {
  EXPECT_EQ(record.apiTable->functionCount, 1u);
  return record.apiTable->functions[0];
}

struct EndpointAnswer {
  uint32_t status;
  std::string error;
  std::string text;
};

// Calls `entry` as the host does and copies the answer out (the response
// record is packed), leaving the response unreleased for the caller.
EndpointAnswer CallEndpoint(const QorApiFunctionEntry& entry, const char* target, QorHostResponse& response) {
  QorHostRequest request;
  std::memset(&request, 0, sizeof(request));
  request.method = QOR_HTTP_GET;
  request.target = target;
  request.endpointCookie = entry.description.cookie;
  std::memset(&response, 0, sizeof(response));
  entry.endpoint(&response, &request);
  const char* error = response.errorText;
  const char* text = response.result.payload.string.text;
  const uint32_t type = response.result.type;
  EndpointAnswer answer;
  answer.status = response.status;
  answer.error = error != nullptr ? error : "";
  bool isText = type == QOR_HOST_VALUE_STRING || type == QOR_HOST_VALUE_OWNED_STRING;
  answer.text = isText && text != nullptr ? text : "";
  return answer;
}

QorHostEvent ResourceEvent(const FakeHost::Subscription& subscription, QorHostValue payload) {
  QorHostEvent event;
  std::memset(&event, 0, sizeof(event));
  event.name = subscription.name.c_str();
  event.payload = payload;
  event.context = subscription.context;
  return event;
}

const FakeHost::Subscription* FindSubscription(const FakeHost& host, const std::string& name) {
  for (const FakeHost::Subscription& s : host.subscriptions) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

class RuntimeHostMistakeTest : public ::testing::Test {
 protected:
  // Keeps a logger alive after the plug-in is gone, so that what the runtime
  // reports after Shutdown is captured too.
  CapturingLog log;

  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const CapturedLine& line : log.LinesAt(kLogError)) out.push_back(line.message);
    return out;
  }
};

TEST_F(RuntimeHostMistakeTest, AScheduledCallbackRunsItsJobOnlyOnce) {
  PluginHarness harness;
  FakeHost::Scheduled first{};
  int runs = 0;
  harness.plugin->PostJob(
      "once",
      [&]() {
        ++runs;
        // A host that re-enters the callback while the job still runs.
        first.callback(first.argument);
      },
      std::chrono::steady_clock::now());
  // Another job, which must not be disturbed.
  int otherRuns = 0;
  harness.plugin->PostJob("other", [&otherRuns]() { ++otherRuns; }, std::chrono::steady_clock::now());
  ASSERT_EQ(harness.host.scheduled.size(), 2u);
  first = harness.host.scheduled[0];

  EXPECT_EQ(harness.host.RunScheduled(), 2u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(otherRuns, 1);
  EXPECT_EQ(harness.plugin->PendingJobCount(), 0u);
  // A host that runs the callback a second time, later.
  first.callback(first.argument);
  EXPECT_EQ(runs, 1);

  // The re-entered call and the late one, each reported.
  EXPECT_EQ(Errors(), std::vector<std::string>(2, kIgnoredScheduledCallback));
}

TEST_F(RuntimeHostMistakeTest, CallbacksAfterShutdownAreIgnored) {
  int resourceEvents = 0;
  int lcdsMessages = 0;
  int jobRuns = 0;
  PluginHarness harness(
      true, [](TestPlugin& plugin) { plugin.RegisterGet(kEchoPath, &TestPlugin::Echo, {"id"}); },
      [&](TestPlugin& plugin) {
        plugin.WatchResource(kWatchedUri, [&resourceEvents](const PluginResourceEvent&) { ++resourceEvents; });
        plugin.SubscribeLcds(kRawClass, std::function<void(const BindingProperty&)>(
                                            [&lcdsMessages](const BindingProperty&) { ++lcdsMessages; }));
      });
  FakeHost& host = harness.host;
  harness.plugin->PostJob("pending", [&jobRuns]() { ++jobRuns; }, std::chrono::steady_clock::now());
  ASSERT_EQ(host.scheduled.size(), 1u);
  const FakeHost::Scheduled job = host.scheduled[0];
  const FakeHost::Subscription* resource = FindSubscription(host, "OnJsonApiEvent_qor-login_v1_wallet");
  const FakeHost::Subscription* lcds = FindSubscription(host, "OnLcdsEvent_com_x_Raw");
  ASSERT_NE(resource, nullptr);
  ASSERT_NE(lcds, nullptr);
  const QorApiFunctionEntry entry = EchoEntry(harness.record);

  // A response the host still holds when it shuts the plug-in down.
  QorHostResponse held;
  EXPECT_EQ(CallEndpoint(entry, "/qor-platform-config/v1/things/a", held).text, "echo:a");

  // The exact watch read the resource once already.
  const int resourceEventsBefore = resourceEvents;
  harness.Shutdown();
  ASSERT_TRUE(harness.destroyed);
  EXPECT_TRUE(Errors().empty());

  job.callback(job.argument);
  EXPECT_EQ(jobRuns, 0);

  BindingProperty payload;
  payload.MakeStructure();
  payload.MemberRef("uri").SetString(kWatchedUri);
  payload.MemberRef("eventType").SetString("Update");
  payload.MemberRef("typeName").SetString(kRawClass);
  payload.MemberRef("body").MakeStructure();
  QorHostValue value;
  std::memset(&value, 0, sizeof(value));
  ASSERT_TRUE(PropertyToHost(value, payload, nullptr));
  for (const FakeHost::Subscription* subscription : {resource, lcds}) {
    QorHostEvent event = ResourceEvent(*subscription, value);
    subscription->trampoline(&event);
  }
  ReleaseHostValue(value);
  EXPECT_EQ(resourceEvents, resourceEventsBefore);
  EXPECT_EQ(lcdsMessages, 0);

  // The function is gone: the host gets a well-formed "not found" answer.
  QorHostResponse late;
  EndpointAnswer answer = CallEndpoint(entry, "/qor-platform-config/v1/things/b", late);
  EXPECT_EQ(answer.status, 404u);
  EXPECT_EQ(answer.error, "Invalid function");
  // The response record is packed: copy its fields before using them.
  QorResponseReleaseFn releaseLate = late.release;
  ASSERT_NE(releaseLate, nullptr);
  releaseLate(&late);

  // Responses outlive the plug-in object: releasing one later is fine.
  QorResponseReleaseFn releaseHeld = held.release;
  ASSERT_NE(releaseHeld, nullptr);
  releaseHeld(&held);

  // Shutdown and Initialise on an object that is gone.
  harness.record.callbacks->shutdown(harness.record.context);
  EXPECT_EQ(harness.record.callbacks->initialise(harness.record.context, host.Context()), 0);

  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          kIgnoredScheduledCallback,
                          WithText(kIgnoredEvent, resource->name),
                          WithText(kIgnoredEvent, lcds->name),
                          WithText(kIgnoredRequest, "/qor-platform-config/v1/things/b"),
                          kIgnoredShutdown,
                          kIgnoredInitialise,
                      }));
}

TEST_F(RuntimeHostMistakeTest, AResponseReleasedTwiceIsFreedOnce) {
  PluginHarness harness(true, [](TestPlugin& plugin) { plugin.RegisterGet(kEchoPath, &TestPlugin::Echo, {"id"}); });
  const QorApiFunctionEntry& entry = EchoEntry(harness.record);
  struct Case {
    const char* target;
    bool failed;
  };
  // A value result and an owned error text: both own memory.
  for (const Case& c : {Case{"/qor-platform-config/v1/things/x", false},
                        Case{"/qor-platform-config/v1/things/missing", true}}) {
    QorHostResponse response;
    EndpointAnswer answer = CallEndpoint(entry, c.target, response);
    EXPECT_EQ(!answer.error.empty(), c.failed) << c.target;
    QorResponseReleaseFn release = response.release;
    ASSERT_NE(release, nullptr);
    release(&response);
    const uint64_t freesAfterFirst = Memory::ReadStatistics().totalFrees;
    release(&response);
    EXPECT_EQ(Memory::ReadStatistics().totalFrees, freesAfterFirst) << c.target;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&response);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof(response)),
              std::vector<unsigned char>(sizeof(response), 0))
        << c.target;
  }
}

// An exception that reaches a boundary the host called (Initialise, a job,
// the job an LCDS message becomes) stops there and is reported at ERROR, not
// dropped.
TEST_F(RuntimeHostMistakeTest, ExceptionsStoppedAtTheBoundaryAreReported) {
  PluginHarness harness(false, nullptr, [](TestPlugin& plugin) {
    plugin.SubscribeLcds(kRawClass, std::function<void(const BindingProperty&)>(
                                        [](const BindingProperty&) { throw std::runtime_error("handler broke"); }));
    throw std::bad_alloc();
  });
  harness.Initialise();
  EXPECT_EQ(harness.initialiseResult, 0);

  harness.plugin->PostJob("failing", []() { throw std::runtime_error("job broke"); }, std::chrono::steady_clock::now());
  EXPECT_EQ(harness.host.RunScheduled(), 1u);
  EXPECT_EQ(harness.plugin->PendingJobCount(), 0u);

  const FakeHost::Subscription* lcds = FindSubscription(harness.host, "OnLcdsEvent_com_x_Raw");
  ASSERT_NE(lcds, nullptr);
  BindingProperty payload;
  payload.MakeStructure();
  payload.MemberRef("typeName").SetString(kRawClass);
  payload.MemberRef("body").MakeStructure();
  QorHostValue value;
  std::memset(&value, 0, sizeof(value));
  ASSERT_TRUE(PropertyToHost(value, payload, nullptr));
  QorHostEvent event = ResourceEvent(*lcds, value);
  lcds->trampoline(&event);
  ReleaseHostValue(value);
  // LCDS handlers run as jobs of their own.
  EXPECT_EQ(harness.host.RunScheduled(), 1u);

  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Unexpected failure in initialising the plug-in: std::bad_alloc",
                          "Unexpected failure in a scheduled job: job broke",
                          "Unexpected failure in a scheduled job: handler broke",
                      }));
}

}  // namespace
}  // namespace Kest
