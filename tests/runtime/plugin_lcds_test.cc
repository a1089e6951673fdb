// LCDS subscriptions, their jobs, and the service-proxy tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "binding/native_types.h"
#include "runtime_test_support.h"
#include "serialization/json.h"

namespace Kest {

struct SampleDto {
  std::string configs;
  bool delta = false;
  bool compressed = false;
};

namespace {

const char kSampleClass[] = "com.kestworks.sample.SampleNotification";
const char kSampleChannel[] = "OnLcdsEvent_com_kestworks_sample_SampleNotification";
const char kRawClass[] = "com.x.Raw";
const char kRawChannel[] = "OnLcdsEvent_com_x_Raw";

BindingProperty Json(const char* text) {
  BindingResult parsed = ReadJson(text);
  EXPECT_TRUE(parsed.ok) << text;
  return parsed.property;
}

BindingProperty LcdsPayload(const char* typeName, const BindingProperty& body) {
  BindingProperty payload;
  payload.MakeStructure();
  payload.MemberRef("clientId").SetString("client-1");
  payload.MemberRef("subtopic").SetString("sub");
  payload.MemberRef("typeName").SetString(typeName);
  payload.MemberRef("body") = body;
  return payload;
}

class RuntimeLcdsTest : public ::testing::Test {
 protected:
  RuntimeLcdsTest()
      : harness(true, [](TestPlugin& loaded) {
          loaded.RegisterLcdsDto<SampleDto>(kSampleClass, "SampleDto")
              .Field("configs", &SampleDto::configs, "")
              .Field("delta", &SampleDto::delta, "")
              .Field("compressed", &SampleDto::compressed, "");
        }) {}

  PluginHarness harness;
  FakeHost& host = harness.host;
  TestPlugin& plugin = *harness.plugin;
};

TEST_F(RuntimeLcdsTest, DtoDeclarationRegistersTheType) {
  const BindingTypeDescriptor* type = plugin.Registry().FindType(StaticTypeOf<SampleDto>()->typeId);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->name, "SampleDto");
  ASSERT_EQ(type->fields.size(), 3u);
  EXPECT_EQ(type->fields[0].name, "configs");
  EXPECT_EQ(type->fields[2].name, "compressed");
  EXPECT_EQ(plugin.LcdsClassOfType("SampleDto"), kSampleClass);
  EXPECT_EQ(plugin.LcdsClassOfType("Unknown"), "");
}

TEST_F(RuntimeLcdsTest, MessagesBecomeJobsWithConsecutiveIds) {
  std::vector<int64_t> handled;
  plugin.SubscribeLcds(kRawClass, std::function<void(const BindingProperty&)>([&handled](const BindingProperty& body) {
                         handled.push_back(static_cast<int64_t>(body.Member("n").AsUnsigned()));
                       }));
  ASSERT_FALSE(host.subscriptions.empty());
  EXPECT_EQ(host.subscriptions.back().name, kRawChannel);
  EXPECT_EQ(host.subscriptions.back().flag, 1u);
  EXPECT_EQ(host.subscriptions.back().pluginHandle, FakeHost::kPluginHandle);

  uint64_t firstId = plugin.NextJobId();
  ASSERT_TRUE(host.Deliver(kRawChannel, LcdsPayload(kRawClass, Json(R"({"n":1})"))));
  ASSERT_TRUE(host.Deliver(kRawChannel, LcdsPayload(kRawClass, Json(R"({"n":2})"))));
  // Nothing is handled inside the trampoline.
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(plugin.NextJobId(), firstId + 2);
  EXPECT_EQ(plugin.PendingJobCount(), 2u);
  ASSERT_EQ(host.scheduled.size(), 2u);
  for (const FakeHost::Scheduled& job : host.scheduled) {
    EXPECT_EQ(job.name, std::string("Event: OnLcdsEvent (") + kRawClass + ")");
    EXPECT_EQ(job.delay, 0.0);
    EXPECT_EQ(job.zero, 0u);
  }
  EXPECT_EQ(host.RunScheduled(), 2u);
  EXPECT_EQ(handled, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(plugin.PendingJobCount(), 0u);
}

TEST_F(RuntimeLcdsTest, MessagesWithoutAHandlerPostNothing) {
  plugin.SubscribeLcds(kRawClass, std::function<void(const BindingProperty&)>([](const BindingProperty&) {}));
  // Delivered on the class's channel but naming another class.
  host.Deliver(kRawChannel, LcdsPayload("com.x.Other", Json("{}")));
  EXPECT_TRUE(host.scheduled.empty());
}

TEST_F(RuntimeLcdsTest, StopBetweenDispatchAndJobMakesTheJobDoNothing) {
  int handled = 0;
  plugin.SubscribeLcds(kRawClass,
                       std::function<void(const BindingProperty&)>([&handled](const BindingProperty&) { ++handled; }));
  host.Deliver(kRawChannel, LcdsPayload(kRawClass, Json("{}")));
  ASSERT_EQ(plugin.PendingJobCount(), 1u);
  plugin.Stop();
  EXPECT_EQ(host.RunScheduled(), 1u);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(plugin.PendingJobCount(), 0u);
}

TEST_F(RuntimeLcdsTest, TypedSubscribersReceiveConvertedBodies) {
  std::vector<SampleDto> handled;
  plugin.SubscribeLcds<SampleDto>(kSampleClass, [&handled](const SampleDto& dto) { handled.push_back(dto); });
  EXPECT_EQ(host.subscriptions.back().name, kSampleChannel);

  host.Deliver(kSampleChannel, LcdsPayload(kSampleClass, Json(R"({"configs":"abc","delta":true})")));
  host.Deliver(kSampleChannel, LcdsPayload(kSampleClass, Json(R"("not a dto")")));
  host.Deliver(kSampleChannel,
               LcdsPayload(kSampleClass, Json(R"({"configs":"z","delta":false,"compressed":true})")));
  EXPECT_EQ(host.RunScheduled(), 3u);  // the failing body is still a job, dropped when it runs
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].configs, "abc");
  EXPECT_TRUE(handled[0].delta);
  EXPECT_FALSE(handled[0].compressed);
  EXPECT_EQ(handled[1].configs, "z");
  EXPECT_TRUE(handled[1].compressed);

  // A later subscription for the class replaces the handler.
  int replaced = 0;
  plugin.SubscribeLcds<SampleDto>(kSampleClass, [&replaced](const SampleDto&) { ++replaced; });
  host.Deliver(kSampleChannel, LcdsPayload(kSampleClass, Json(R"({"configs":"q"})")));
  host.RunScheduled();
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(handled.size(), 2u);
}

TEST_F(RuntimeLcdsTest, AWaitTakesTheNextMessageInsteadOfTheHandler) {
  int handled = 0;
  plugin.SubscribeLcds(kRawClass,
                       std::function<void(const BindingProperty&)>([&handled](const BindingProperty&) { ++handled; }));
  std::shared_future<PluginLcdsEvent> first = plugin.WaitForLcdsMessage(kRawClass);
  std::shared_future<PluginLcdsEvent> second = plugin.WaitForLcdsMessage(kRawClass);
  EXPECT_NE(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  host.Deliver(kRawChannel, LcdsPayload(kRawClass, Json(R"({"n":9})")));
  ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(first.get().body.Member("n").AsUnsigned(), 9u);
  EXPECT_EQ(second.get().clientId, "client-1");
  EXPECT_TRUE(host.scheduled.empty());

  // The wait was one-shot: the next message goes to the handler.
  host.Deliver(kRawChannel, LcdsPayload(kRawClass, Json(R"({"n":10})")));
  host.RunScheduled();
  EXPECT_EQ(handled, 1);
}

TEST_F(RuntimeLcdsTest, JobsRunOnceWithTheirDelay) {
  std::vector<std::string> ran;
  auto now = std::chrono::steady_clock::now();
  plugin.PostJob("later", [&ran]() { ran.push_back("later"); }, now + std::chrono::seconds(2));
  plugin.PostJob("past", [&ran]() { ran.push_back("past"); }, now - std::chrono::seconds(5));
  // A job may post further jobs.
  plugin.PostJob(
      "outer",
      [&ran, this]() {
        ran.push_back("outer");
        plugin.PostJob("inner", [&ran]() { ran.push_back("inner"); }, std::chrono::steady_clock::now());
      },
      now);
  ASSERT_EQ(host.scheduled.size(), 3u);
  EXPECT_EQ(host.scheduled[0].name, "later");
  EXPECT_GT(host.scheduled[0].delay, 1.0);
  EXPECT_LE(host.scheduled[0].delay, 2.0);
  EXPECT_EQ(host.scheduled[1].delay, 0.0);
  EXPECT_EQ(host.scheduled[2].delay, 0.0);
  EXPECT_EQ(plugin.PendingJobCount(), 3u);

  EXPECT_EQ(host.RunScheduled(), 4u);
  EXPECT_EQ(ran, (std::vector<std::string>{"later", "past", "outer", "inner"}));
  EXPECT_EQ(plugin.PendingJobCount(), 0u);
}

TEST_F(RuntimeLcdsTest, JobsPostedFromManyThreadsGetDistinctIdsAndRunOnce) {
  constexpr int kThreads = 4;
  constexpr int kJobsPerThread = 200;
  std::atomic<int> runs{0};
  uint64_t firstId = plugin.NextJobId();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &runs]() {
      for (int i = 0; i < kJobsPerThread; ++i) {
        plugin.PostJob("threaded", [&runs]() { ++runs; }, std::chrono::steady_clock::now());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(plugin.NextJobId(), firstId + kThreads * kJobsPerThread);
  EXPECT_EQ(plugin.PendingJobCount(), static_cast<size_t>(kThreads * kJobsPerThread));
  // Every job has its own entry, so each scheduled argument is distinct.
  std::set<void*> arguments;
  for (const FakeHost::Scheduled& call : host.scheduled) arguments.insert(call.argument);
  EXPECT_EQ(arguments.size(), static_cast<size_t>(kThreads * kJobsPerThread));
  EXPECT_EQ(host.RunScheduled(), static_cast<size_t>(kThreads * kJobsPerThread));
  EXPECT_EQ(runs.load(), kThreads * kJobsPerThread);
  EXPECT_EQ(plugin.PendingJobCount(), 0u);
}

// ---------------------------------------------------------------- service proxy

BindingProperty ProxyPayload(const char* uuid, const char* service, const char* method, const char* payload) {
  BindingProperty value;
  value.MakeStructure();
  value.MemberRef("uuid").SetString(uuid);
  value.MemberRef("serviceName").SetString(service);
  value.MemberRef("methodName").SetString(method);
  value.MemberRef("payload").SetString(payload);
  value.MemberRef("status").SetString("OK");
  value.MemberRef("error").SetString("");
  return value;
}

class RuntimeServiceProxyTest : public ::testing::Test {
 protected:
  CapturingLog log;
  PluginHarness harness;
  FakeHost& host = harness.host;
  TestPlugin& plugin = *harness.plugin;
};

TEST_F(RuntimeServiceProxyTest, StoredResponsesWaitForTheNextArrival) {
  std::vector<std::string> fulfilled;
  auto recordAs = [&fulfilled](const char* who) {
    return [&fulfilled, who](const PluginServiceProxyResponse& r) { fulfilled.push_back(std::string(who) + ":" + r.payload); };
  };
  // A method response without a pending request is kept.
  ASSERT_TRUE(host.Deliver("OnServiceProxyMethodEvent", ProxyPayload("", "svc", "get", "m1")));
  EXPECT_EQ(plugin.StoredServiceProxyResponseCount(), 1u);
  EXPECT_TRUE(fulfilled.empty());

  // Adding the request does not deliver by itself ...
  plugin.AddServiceProxyRequest(PluginEventCore::ServiceProxyKey("svc", "get"), recordAs("method"));
  EXPECT_TRUE(fulfilled.empty());
  // ... the next response's arrival does; the uuid response itself stays.
  ASSERT_TRUE(host.Deliver("OnServiceProxyUuidEvent", ProxyPayload("u-7", "other", "x", "u1")));
  EXPECT_EQ(fulfilled, std::vector<std::string>{"method:m1"});
  EXPECT_EQ(plugin.StoredServiceProxyResponseCount(), 1u);

  bool logged = false;
  for (const CapturedLine& line : log.LinesAt(kLogAlways)) {
    if (line.message == "qor-platform-config: Fulfilled service proxy request: svc.get") {
      logged = true;
      EXPECT_EQ(line.categories, kCategoryDbg);
    }
  }
  EXPECT_TRUE(logged);

  // Two stored responses that both gain requests need two calls.
  host.Deliver("OnServiceProxyMethodEvent", ProxyPayload("", "svc", "put", "m2"));
  EXPECT_EQ(plugin.StoredServiceProxyResponseCount(), 2u);
  plugin.AddServiceProxyRequest("u-7", recordAs("uuid"));
  plugin.AddServiceProxyRequest("svc.put", recordAs("put"));
  fulfilled.clear();
  plugin.FulfilServiceProxyRequests();
  ASSERT_EQ(fulfilled.size(), 1u);
  plugin.FulfilServiceProxyRequests();
  ASSERT_EQ(fulfilled.size(), 2u);
  std::sort(fulfilled.begin(), fulfilled.end());
  EXPECT_EQ(fulfilled, (std::vector<std::string>{"put:m2", "uuid:u1"}));
  EXPECT_EQ(plugin.StoredServiceProxyResponseCount(), 0u);
  plugin.FulfilServiceProxyRequests();
  EXPECT_EQ(fulfilled.size(), 2u);
}

TEST_F(RuntimeServiceProxyTest, AsyncMessagesNeedARegisteredHandler) {
  std::vector<PluginServiceProxyResponse> seen;
  plugin.AddAsyncServiceProxyHandler("chat", "presence",
                                     [&seen](const PluginServiceProxyResponse& r) { seen.push_back(r); });
  host.Deliver("OnServiceProxyAsyncEvent", ProxyPayload("a-1", "chat", "presence", "online"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].uuid, "a-1");
  EXPECT_EQ(seen[0].payload, "online");
  EXPECT_EQ(seen[0].status, "OK");

  host.Deliver("OnServiceProxyAsyncEvent", ProxyPayload("a-2", "chat", "typing", "x"));
  EXPECT_EQ(seen.size(), 1u);
  std::vector<CapturedLine> errors = log.LinesAt(kLogError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "qor-platform-config: Could not find registered handler for async service proxy event chat.typing");
  EXPECT_EQ(errors[0].categories, kCategoryDbg);
  // Async messages are never stored.
  EXPECT_EQ(plugin.StoredServiceProxyResponseCount(), 0u);
}

TEST_F(RuntimeServiceProxyTest, HandlersMayAddRequestsWhileTheLockIsHeld) {
  std::vector<std::string> order;
  plugin.AddServiceProxyRequest("first", [this, &order](const PluginServiceProxyResponse&) {
    order.push_back("first");
    plugin.AddServiceProxyRequest("second", [&order](const PluginServiceProxyResponse&) { order.push_back("second"); });
  });
  host.Deliver("OnServiceProxyUuidEvent", ProxyPayload("second", "", "", ""));
  host.Deliver("OnServiceProxyUuidEvent", ProxyPayload("first", "", "", ""));
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  plugin.FulfilServiceProxyRequests();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(RuntimeServiceProxyTest, StopClearsTheTables) {
  int calls = 0;
  host.Deliver("OnServiceProxyMethodEvent", ProxyPayload("", "svc", "get", "m1"));
  plugin.AddServiceProxyRequest("svc.other", [&calls](const PluginServiceProxyResponse&) { ++calls; });
  plugin.AddAsyncServiceProxyHandler("svc", "a", [&calls](const PluginServiceProxyResponse&) { ++calls; });
  plugin.Stop();
  EXPECT_EQ(plugin.StoredServiceProxyResponseCount(), 0u);
  plugin.HandleServiceProxyMethod(PluginServiceProxyResponse{"", "svc", "other", "", "", ""});
  plugin.HandleServiceProxyAsync(PluginServiceProxyResponse{"", "svc", "a", "", "", ""});
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace Kest
