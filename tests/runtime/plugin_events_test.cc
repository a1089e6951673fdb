// Resource subscriptions, trampolines, watchers and publishing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "binding/host_value.h"
#include "dispatch/http_method.h"
#include "runtime_test_support.h"
#include "serialization/json.h"

namespace Kest {
namespace {

class RuntimeEventTest : public ::testing::Test {
 protected:
  PluginHarness harness;
  FakeHost& host = harness.host;
  TestPlugin& plugin = *harness.plugin;

  RuntimeEventTest() {
    // Initial reads of watched resources fail unless a test says otherwise.
    host.responder = [](QorHostResponse& response, const QorHostRequest&) {
      RespondWithError(response, 404, "not here");
    };
  }

  static BindingProperty Json(const char* text) {
    BindingResult parsed = ReadJson(text);
    EXPECT_TRUE(parsed.ok) << text;
    return parsed.property;
  }
  // The payload of a resource event as the host carries it.
  static BindingProperty ResourcePayload(const std::string& uri, const char* eventType, const BindingProperty& data) {
    BindingProperty payload;
    payload.MakeStructure();
    payload.MemberRef("uri").SetString(uri);
    payload.MemberRef("eventType").SetString(eventType);
    payload.MemberRef("data") = data;
    return payload;
  }
  std::vector<std::string> SubscribedNames() const {
    std::vector<std::string> names;
    for (const auto& s : host.subscriptions) names.push_back(s.name);
    return names;
  }
  void ClearHostRecords() {
    host.subscriptions.clear();
    host.unsubscriptions.clear();
    host.published.clear();
    host.requests.clear();
  }
};

TEST_F(RuntimeEventTest, SubscriptionsAreCountedPerChannel) {
  ClearHostRecords();
  const std::string channel = "OnJsonApiEvent_qor-login_v1_wallet";
  plugin.Subscribe("/qor-login/v1/wallet");
  plugin.Subscribe("/qor-login/v1/wallet/x");  // same channel
  ASSERT_EQ(host.subscriptions.size(), 1u);
  EXPECT_EQ(host.subscriptions[0].name, channel);
  EXPECT_EQ(host.subscriptions[0].flag, 0u);
  EXPECT_EQ(host.subscriptions[0].pluginHandle, FakeHost::kPluginHandle);
  EXPECT_EQ(host.subscriptions[0].context, static_cast<PluginEventCore*>(&plugin));
  EXPECT_EQ(plugin.SubscriptionCount(channel), 2);

  plugin.Unsubscribe("/qor-login/v1/wallet/x");
  EXPECT_TRUE(host.unsubscriptions.empty());
  EXPECT_TRUE(plugin.HasEventHandler(channel));
  plugin.Unsubscribe("/qor-login/v1/wallet");
  ASSERT_EQ(host.unsubscriptions.size(), 1u);
  EXPECT_EQ(host.unsubscriptions[0].first, channel);
  EXPECT_EQ(host.unsubscriptions[0].second, FakeHost::kPluginHandle);
  EXPECT_FALSE(plugin.HasEventHandler(channel));

  // An unmatched Unsubscribe drives the count negative: the next Subscribe
  // only brings it back to 0, the one after registers again.
  ClearHostRecords();
  plugin.Unsubscribe("/qor-login/v1/wallet");
  EXPECT_EQ(plugin.SubscriptionCount(channel), -1);
  EXPECT_TRUE(host.unsubscriptions.empty());
  plugin.Subscribe("/qor-login/v1/wallet");
  EXPECT_TRUE(host.subscriptions.empty());
  plugin.Subscribe("/qor-login/v1/wallet");
  EXPECT_EQ(SubscribedNames(), std::vector<std::string>{channel});
}

TEST_F(RuntimeEventTest, ResourceEventsReachExactThenPatternWatchers) {
  std::vector<std::string> calls;
  auto record = [&calls](const char* who) {
    return [&calls, who](const PluginResourceEvent& event) { calls.push_back(std::string(who) + " " + event.uri); };
  };
  plugin.WatchResource("/a/b", record("exact"));
  plugin.WatchResource("/a/*", record("pattern-a"));
  plugin.WatchResource("/x/*", record("pattern-x"));
  plugin.WatchResource("/a/*/c", record("pattern-a-c"));
  const std::string channel = plugin.ChannelName("/a/b");
  ASSERT_TRUE(host.IsSubscribed(channel));

  struct Case {
    const char* uri;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"/a/b", {"exact /a/b", "pattern-a /a/b"}},
      {"a/b", {"exact a/b", "pattern-a a/b"}},  // a missing leading slash is assumed
      {"/a/b/c", {"pattern-a-c /a/b/c"}},
      {"/a/", {}},
      {"/x/y", {"pattern-x /x/y"}},
      {"/q", {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    ASSERT_TRUE(host.Deliver(channel, ResourcePayload(c.uri, "Update", Json("1"))));
    EXPECT_EQ(calls, c.calls) << c.uri;
  }

  // A later watcher of the same uri replaces the first.
  plugin.WatchResource("/a/b", record("replaced"));
  calls.clear();
  host.Deliver(channel, ResourcePayload("/a/b", "Update", Json("1")));
  EXPECT_EQ(calls, (std::vector<std::string>{"replaced /a/b", "pattern-a /a/b"}));
}

TEST_F(RuntimeEventTest, HandlersSeeTheConvertedEvent) {
  std::vector<PluginResourceEvent> seen;
  plugin.WatchResource("/r/s", [&seen](const PluginResourceEvent& event) { seen.push_back(event); });
  const std::string channel = plugin.ChannelName("/r/s");
  struct Case {
    const char* eventType;
    PluginResourceEventType expected;
    const char* data;
  };
  const Case cases[] = {
      {"Create", PluginResourceEventType::Create, R"({"k":[1,"two"]})"},
      {"Update", PluginResourceEventType::Update, "true"},
      {"Delete", PluginResourceEventType::Delete, "null"},
  };
  for (const Case& c : cases) {
    seen.clear();
    BindingProperty data = Json(c.data);
    host.Deliver(channel, ResourcePayload("/r/s", c.eventType, data));
    ASSERT_EQ(seen.size(), 1u) << c.eventType;
    EXPECT_EQ(seen[0].uri, "/r/s");
    EXPECT_EQ(seen[0].eventType, c.expected);
    EXPECT_TRUE(seen[0].data.Equals(data)) << c.eventType;
  }
}

TEST_F(RuntimeEventTest, UndeliverableEventsAreDropped) {
  int calls = 0;
  plugin.WatchResource("/r/s", [&calls](const PluginResourceEvent&) { ++calls; });
  const std::string channel = plugin.ChannelName("/r/s");

  // A payload the host value conversion refuses.
  QorHostValue bad;
  std::memset(&bad, 0, sizeof(bad));
  bad.type = 11;
  ASSERT_TRUE(host.DeliverRaw(channel, bad));
  // A payload that is not a resource event.
  BindingProperty text;
  text.SetString("not an event");
  host.Deliver(channel, text);
  // An unknown event type name.
  host.Deliver(channel, ResourcePayload("/r/s", "Explode", Json("1")));
  EXPECT_EQ(calls, 0);

  // An event whose name has no handler is ignored, even with a broken payload.
  QorHostEvent event;
  std::memset(&event, 0, sizeof(event));
  event.name = "OnJsonApiEvent_nobody";
  event.payload = bad;
  event.context = static_cast<PluginEventCore*>(&plugin);
  host.subscriptions.back().trampoline(&event);
  EXPECT_EQ(calls, 0);

  // Still working afterwards.
  host.Deliver(channel, ResourcePayload("/r/s", "Update", Json("1")));
  EXPECT_EQ(calls, 1);
}

TEST_F(RuntimeEventTest, WatchingAnExactUriReadsItOnce) {
  struct Case {
    const char* uri;
    bool respond;
    bool expectRequest;
    bool expectCall;
  };
  const Case cases[] = {
      {"/qor-login/v1/login-data-packet", true, true, true},
      {"/qor-login/v1/missing", false, true, false},
      {"/qor-login/v1/*", true, false, false},
  };
  BindingProperty current = Json(R"({"player":{"id":5}})");
  for (const Case& c : cases) {
    host.requests.clear();
    host.responder = [&c, &current](QorHostResponse& response, const QorHostRequest&) {
      if (c.respond) {
        RespondWithValue(response, current);
      } else {
        RespondWithError(response, 404, "missing");
      }
    };
    std::vector<PluginResourceEvent> seen;
    plugin.WatchResource(c.uri, [&seen](const PluginResourceEvent& event) { seen.push_back(event); });
    EXPECT_TRUE(host.IsSubscribed(plugin.ChannelName(c.uri))) << c.uri;
    ASSERT_EQ(host.requests.size(), c.expectRequest ? 1u : 0u) << c.uri;
    if (c.expectRequest) {
      EXPECT_EQ(host.requests[0].method, static_cast<uint32_t>(kHttpGet));
      EXPECT_EQ(host.requests[0].target, c.uri);
    }
    ASSERT_EQ(seen.size(), c.expectCall ? 1u : 0u) << c.uri;
    if (c.expectCall) {
      EXPECT_EQ(seen[0].uri, c.uri);
      EXPECT_EQ(seen[0].eventType, PluginResourceEventType::Create);
      EXPECT_TRUE(seen[0].data.Equals(current));
    }
  }
}

TEST_F(RuntimeEventTest, TypedWatchersConvertTheData) {
  std::vector<TypedResourceEvent<PluginServiceProxyResponse>> seen;
  plugin.WatchResourceAs<PluginServiceProxyResponse>(
      "/typed/r", [&seen](const TypedResourceEvent<PluginServiceProxyResponse>& event) { seen.push_back(event); });
  const std::string channel = plugin.ChannelName("/typed/r");

  host.Deliver(channel, ResourcePayload("/typed/r", "Update", Json(R"({"uuid":"u-1","status":"ok"})")));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].eventType, PluginResourceEventType::Update);
  EXPECT_EQ(seen[0].data.uuid, "u-1");
  EXPECT_EQ(seen[0].data.status, "ok");

  // Data that does not convert does not reach the handler.
  host.Deliver(channel, ResourcePayload("/typed/r", "Update", Json("[1,2]")));
  EXPECT_EQ(seen.size(), 1u);

  // A Delete carries a default record, whatever the data says.
  host.Deliver(channel, ResourcePayload("/typed/r", "Delete", Json("[1,2]")));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].eventType, PluginResourceEventType::Delete);
  EXPECT_TRUE(seen[1].data.uuid.empty());

  // The BindingProperty form copies the data unchanged.
  std::vector<TypedResourceEvent<BindingProperty>> raw;
  plugin.WatchResourceAs<BindingProperty>(
      "/typed/raw", [&raw](const TypedResourceEvent<BindingProperty>& event) { raw.push_back(event); });
  BindingProperty data = Json(R"({"any":[true]})");
  host.Deliver(plugin.ChannelName("/typed/raw"), ResourcePayload("/typed/raw", "Create", data));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_TRUE(raw[0].data.Equals(data));
}

TEST_F(RuntimeEventTest, ResourceEventsArePublishedOnTheChannelAndTheGenericName) {
  struct Case {
    const char* uri;
    PluginResourceEventType type;
    int dataForm;  // 0 none, 1 bool true, 2 property
    std::vector<std::string> names;
    const char* eventTypeName;
  };
  const Case cases[] = {
      {"/qor-platform-config/v1/namespaces/A/x", PluginResourceEventType::Update, 2,
       {"OnJsonApiEvent_qor-platform-config_v1_namespaces_A_x", "OnJsonApiEvent"}, "Update"},
      {"/qor-platform-config/v1/initial-configuration-complete", PluginResourceEventType::Create, 1,
       {"OnJsonApiEvent_qor-platform-config_v1_initial-configuration-complete", "OnJsonApiEvent"}, "Create"},
      {"/qor-platform-config/v1/namespaces/B", PluginResourceEventType::Delete, 0,
       {"OnJsonApiEvent_qor-platform-config_v1_namespaces_B", "OnJsonApiEvent"}, "Delete"},
      {"", PluginResourceEventType::Create, 2, {"OnJsonApiEvent"}, "Create"},
      {"/", PluginResourceEventType::Create, 1, {"OnJsonApiEvent"}, "Create"},
  };
  BindingProperty value = Json(R"({"x":1,"y":[false]})");
  for (const Case& c : cases) {
    host.published.clear();
    BindingProperty expectedData;
    if (c.dataForm == 0) {
      plugin.SendResourceEvent(c.type, c.uri);
    } else if (c.dataForm == 1) {
      plugin.SendResourceEvent(c.type, c.uri, true);
      expectedData.SetBool(true);
    } else {
      plugin.SendResourceEvent(c.type, c.uri, value);
      expectedData = value;
    }
    std::vector<std::string> names;
    for (const FakeHost::Published& p : host.published) {
      names.push_back(p.name);
      EXPECT_EQ(p.word, 0u);
      EXPECT_EQ(p.context, nullptr);
      EXPECT_EQ(p.payload.Member("uri").AsString(), c.uri);
      EXPECT_EQ(p.payload.Member("eventType").AsString(), c.eventTypeName);
      EXPECT_TRUE(p.payload.Member("data").Equals(expectedData)) << c.uri;
    }
    EXPECT_EQ(names, c.names) << c.uri;
  }

  // FireEvent under a name that equals the channel publishes once; the word
  // is passed through.
  host.published.clear();
  PluginResourceEvent event;
  event.uri = "/solo";
  event.eventType = PluginResourceEventType::Update;
  PluginEventCore::RequestResult fired = plugin.FireEvent("OnJsonApiEvent_solo", event, 77);
  EXPECT_TRUE(fired.ok());
  ASSERT_EQ(host.published.size(), 1u);
  EXPECT_EQ(host.published[0].name, "OnJsonApiEvent_solo");
  EXPECT_EQ(host.published[0].word, 77u);
}

TEST_F(RuntimeEventTest, StopDropsEveryRegistrationButKeepsCounts) {
  int calls = 0;
  plugin.WatchResource("/w/x", [&calls](const PluginResourceEvent&) { ++calls; });
  plugin.WatchResource("/w/*", [&calls](const PluginResourceEvent&) { ++calls; });
  plugin.SubscribeLcds("com.x.Y", std::function<void(const BindingProperty&)>([](const BindingProperty&) {}));
  const std::string channel = plugin.ChannelName("/w/x");
  QorEventTrampolineFn trampoline = nullptr;
  for (const auto& s : host.subscriptions) {
    if (s.name == channel) trampoline = s.trampoline;
  }
  ASSERT_NE(trampoline, nullptr);
  calls = 0;

  std::vector<std::string> registered = SubscribedNames();
  std::sort(registered.begin(), registered.end());
  registered.erase(std::unique(registered.begin(), registered.end()), registered.end());
  host.unsubscriptions.clear();
  plugin.Stop();

  std::vector<std::string> removed;
  for (const auto& u : host.unsubscriptions) removed.push_back(u.first);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, registered);
  EXPECT_FALSE(plugin.HasEventHandler(channel));
  EXPECT_FALSE(plugin.HasLcdsHandler("com.x.Y"));
  EXPECT_EQ(plugin.SubscriptionCount(channel), 1);

  // A late delivery through the old registration finds nothing to call.
  BindingProperty payload = ResourcePayload("/w/x", "Update", Json("1"));
  QorHostEvent event;
  std::memset(&event, 0, sizeof(event));
  event.name = channel.c_str();
  PropertyToHost(event.payload, payload, nullptr);
  event.context = static_cast<PluginEventCore*>(&plugin);
  trampoline(&event);
  ReleaseHostValue(event.payload);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace Kest
