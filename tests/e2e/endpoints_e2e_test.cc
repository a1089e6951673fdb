// The endpoints through the host and the API table, shutdown, concurrency
// and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config_host_fixture.h"
#include "host/text_formats.h"

namespace ConfigE2e {
namespace {

using Strings = std::vector<std::string>;

class ConfigE2eEndpointsTest : public ConfigHostTest {};

TEST_F(ConfigE2eEndpointsTest, ApiTableDescribesTheFourEndpointsAndTheRecordType) {
  const QorHost::ApiTableInfo& api = plugin_->api();
  Strings names;
  Strings paths;
  for (const QorHost::FunctionInfo& f : api.functions) {
    if (!f.hasEndpoint) continue;
    names.push_back(f.name);
    paths.push_back(f.path);
    EXPECT_EQ(f.method, static_cast<uint32_t>(QOR_HTTP_GET)) << f.name;
  }
  EXPECT_EQ(names, (Strings{"GetQorPlatformConfigV1Namespaces", "GetQorPlatformConfigV1NamespacesByNs",
                            "GetQorPlatformConfigV1NamespacesByNsByKey",
                            "GetQorPlatformConfigV1InitialConfigurationComplete"}));
  EXPECT_EQ(paths, (Strings{kNs, kNs + "/{ns}", kNs + "/{ns}/{key}", kReady}));

  auto type = std::find_if(api.types.begin(), api.types.end(),
                           [](const QorHost::TypeInfo& t) { return t.name == "ClientDynamicConfig"; });
  ASSERT_NE(type, api.types.end());
  Strings fields;
  for (const QorHost::FieldInfo& field : type->fields) fields.push_back(field.name);
  EXPECT_EQ(fields, (Strings{"configs", "delta", "compressed"}));
  if (sizeof(void*) == 4) {
    ASSERT_EQ(type->fields.size(), 3u);
    EXPECT_EQ(type->fields[0].offset, 0u);
    EXPECT_EQ(type->fields[1].offset, 24u);
    EXPECT_EQ(type->fields[2].offset, 25u);
  }
}

TEST_F(ConfigE2eEndpointsTest, EndpointsServeTheStoreAndReadiness) {
  Start();
  EXPECT_EQ(QorHost::ToJson(Get(kNs).value), "{}");
  EXPECT_EQ(QorHost::ToJson(Get(kReady).value), "false");
  DeliverConfig(R"({"A":{"x":1,"y":"two"}})", false);
  host_->SetResource(kLoginPacketPath, Json(R"({"p":1})"));
  struct Case {
    std::string target;
    uint32_t status;      // 0: success
    std::string result;   // JSON of the value, or the error text
  };
  const Case cases[] = {
      {kNs, 0, R"({"A":{"x":1,"y":"two"},"ClientSystemStates":null,"LoginDataPacket":{"p":1}})"},
      {kNs + "/A", 0, R"({"x":1,"y":"two"})"},
      {kNs + "/A/y", 0, R"("two")"},
      {kNs + "/ClientSystemStates", 0, "null"},
      {kNs + "/a", 404, "Could not find the namespace \"a\""},
      {kNs + "/A/z", 404, "Could not find the key \"A\":\"z\""},
      {kNs + "/ClientSystemStates/k", 404, "Could not find the key \"ClientSystemStates\":\"k\""},
      {kNs + "/Q/k", 404, "Could not find the namespace \"Q\""},
      {kReady, 0, "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    QorHost::Response response = Get(c.target);
    EXPECT_EQ(response.source, QorHost::Response::Source::kPlugin);
    if (c.status == 0) {
      EXPECT_FALSE(response.failed) << response.error;
      EXPECT_EQ(QorHost::ToJson(response.value), c.result);
    } else {
      EXPECT_TRUE(response.failed);
      EXPECT_EQ(response.EffectiveStatus(), c.status);
      EXPECT_EQ(response.error, c.result);
    }
  }
  // Failed lookups inserted nothing.
  EXPECT_EQ(QorHost::ToJson(Get(kNs).value), cases[0].result);
}

// Calls one function entry of the API table directly, as the host would,
// with a request that does not fit its route.
TEST_F(ConfigE2eEndpointsTest, RequestsThatDoNotFitTheRouteAreInvalidFunctions) {
  Start();
  const QorHost::FunctionInfo* byNs = nullptr;
  for (const QorHost::FunctionInfo& f : plugin_->api().functions) {
    if (f.name == "GetQorPlatformConfigV1NamespacesByNs") byNs = &f;
  }
  ASSERT_NE(byNs, nullptr);
  struct Case {
    uint32_t method;
    std::string target;
  };
  const Case cases[] = {{QOR_HTTP_GET, kNs + "/A/x/y"}, {QOR_HTTP_POST, kNs + "/A"}, {QOR_HTTP_GET, "/other/A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    QorHostRequest request;
    std::memset(&request, 0, sizeof(request));
    request.method = c.method;
    request.target = c.target.c_str();
    request.endpointCookie = byNs->entry->description.cookie;
    request.contentType = "";
    QorHostResponse response;
    std::memset(&response, 0, sizeof(response));
    byNs->entry->endpoint(&response, &request);
    ASSERT_NE(response.errorText, nullptr);
    EXPECT_STREQ(response.errorText, "Invalid function");
    uint32_t status = response.status;  // packed record: copy before comparing
    EXPECT_EQ(status, 404u);
    if (response.release != nullptr) response.release(&response);
  }
}

// Records the names the plug-in unsubscribes, then forwards to the host.
std::vector<std::string>* g_unsubscribed = nullptr;
uint32_t(QOR_CALL* g_hostUnsubscribe)(QorHostApi*, const char*, uint32_t) = nullptr;

uint32_t QOR_CALL RecordingUnsubscribe(QorHostApi* api, const char* name, uint32_t handle) {
  if (g_unsubscribed != nullptr) g_unsubscribed->push_back(name);
  return g_hostUnsubscribe(api, name, handle);
}

TEST_F(ConfigE2eEndpointsTest, ShutdownUnsubscribesEverything) {
  Start();
  Strings subscribed;
  for (const QorHost::Subscription& s : host_->Subscriptions()) {
    if (s.pluginHandle == plugin_->handle()) subscribed.push_back(s.name);
  }
  std::sort(subscribed.begin(), subscribed.end());
  EXPECT_EQ(subscribed,
            (Strings{"OnJsonApiEvent_qor-login_v1_login-data-packet",
                     "OnLcdsEvent_com_kestworks_platform_client_dynamic_configuration_"
                     "ClientDynamicConfigurationNotification",
                     "OnLcdsEvent_com_kestworks_platform_systemstate_ClientSystemStatesNotification",
                     "OnServiceProxyAsyncEvent", "OnServiceProxyMethodEvent", "OnServiceProxyUuidEvent"}));

  Strings unsubscribed;
  QorHostApi* api = host_->ApiFor(plugin_);
  g_hostUnsubscribe = api->unsubscribeEvent;
  g_unsubscribed = &unsubscribed;
  api->unsubscribeEvent = RecordingUnsubscribe;
  host_->Shutdown(plugin_);
  api->unsubscribeEvent = g_hostUnsubscribe;
  g_unsubscribed = nullptr;
  std::sort(unsubscribed.begin(), unsubscribed.end());
  EXPECT_EQ(unsubscribed, subscribed);
  EXPECT_EQ(plugin_->state(), QorHost::Plugin::State::kShutDown);
}

// Requests on several threads while notifications rewrite two keys together:
// every answer shows both keys from the same update.
TEST_F(ConfigE2eEndpointsTest, ConcurrentRequestsSeeWholeUpdates) {
  Start();
  constexpr int kUpdates = 60;
  std::atomic<bool> done{false};
  std::atomic<int> answers{0};
  std::atomic<int> torn{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      QorHost::HttpRequest request;
      request.target = t % 2 == 0 ? kNs + "/A" : kNs;
      while (!done.load()) {
        QorHost::Response response = host_->Request(request);
        ++answers;
        if (response.failed) {
          if (response.error != "Could not find the namespace \"A\"") ++failed;
          continue;
        }
        const QorHost::Value* space = t % 2 == 0 ? &response.value : response.value.Find("A");
        if (space == nullptr || space->is_null()) continue;
        const QorHost::Value* x = space->Find("x");
        const QorHost::Value* y = space->Find("y");
        if (x == nullptr || y == nullptr || !(*x == *y)) ++torn;
      }
    });
  }
  for (int i = 0; i < kUpdates; ++i) {
    DeliverConfig(R"({"A":{"x":)" + std::to_string(i) + R"(,"y":)" + std::to_string(i) + "}}", i % 2 == 1);
  }
  while (answers.load() < 50) std::this_thread::yield();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/A/y").value), std::to_string(kUpdates - 1));
}

// Load, initialise, use and shut down twice in one process; the sanitizer
// build checks that nothing leaks. The counted allocator sees the plug-in's
// own allocations grow with each update.
TEST_F(ConfigE2eEndpointsTest, LifecycleReleasesEverything) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) Reload();
    Start();
    QorMemoryStatistics before;
    ASSERT_TRUE(host_->GetMemoryStatistics(plugin_, &before).ok());
    DeliverConfig(R"({"A":{"x":"a long enough text to need the heap"}})", false);
    host_->SetResource(kLoginPacketPath, Json(R"({"p":1})"));
    QorMemoryStatistics after;
    ASSERT_TRUE(host_->GetMemoryStatistics(plugin_, &after).ok());
    if (QOR_MODULE_COUNTS_CXX) {
      EXPECT_GT(after.totalAllocations, before.totalAllocations);
    }
    EXPECT_GE(after.totalAllocations, after.totalFrees);
    EXPECT_EQ(QorHost::ToJson(Get(kReady).value), "true");
    host_->Shutdown(plugin_);
    EXPECT_EQ(plugin_->state(), QorHost::Plugin::State::kShutDown);
  }
}

}  // namespace
}  // namespace ConfigE2e
