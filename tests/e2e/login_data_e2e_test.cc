// Login data and client system states through the host, and the readiness
// signal they complete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_host_fixture.h"
#include "host/text_formats.h"

namespace ConfigE2e {
namespace {

using Strings = std::vector<std::string>;

const std::string kReadyEvent = "Update " + kReady + " true";

class ConfigE2eLoginDataTest : public ConfigHostTest {
 protected:
  size_t ReadinessUpdates() const {
    size_t count = 0;
    for (const std::string& event : ResourceEvents()) count += event == kReadyEvent ? 1 : 0;
    return count;
  }
  // Publishes a Delete of the login data packet as the host would, with
  // `data` (JSON) in it; null: the host's own Delete, which carries none.
  void DeleteLoginPacket(const char* data) {
    if (data == nullptr) {
      ASSERT_TRUE(host_->DeleteResource(kLoginPacketPath));
      return;
    }
    QorHost::Value event = QorHost::Value::Object();
    event.Set("uri", QorHost::Value::String(kLoginPacketPath));
    event.Set("eventType", QorHost::Value::String("Delete"));
    event.Set("data", Json(data));
    host_->Publish(QorHost::Host::ChannelName(kLoginPacketPath), event);
  }
};

TEST_F(ConfigE2eLoginDataTest, LoginDataBeforeConfigurationThenReadinessOnce) {
  Start();
  host_->SetResource(kLoginPacketPath,
                     Json(R"({"clientSystemStates":{"s":1},"summonerCatalog":{"c":2},"reconnectInfo":1,"foo":"f"})"));
  const std::string store = R"({"ClientSystemStates":{"s":1},"LoginDataPacket":{"foo":"f"}})";
  EXPECT_EQ(ResourceEvents(),
            (Strings{"Create " + kNs + "/ClientSystemStates/s 1", "Create " + kNs + R"(/ClientSystemStates {"s":1})",
                     "Create " + kNs + R"(/LoginDataPacket/foo "f")", "Create " + kNs + R"(/LoginDataPacket {"foo":"f"})",
                     "Update " + kNs + " " + store}));
  EXPECT_EQ(LogLines(), (Strings{"0:PlatformConfigPlugin::HandleLoginDataPacket()",
                                 "0:PlatformConfigPlugin::HandleClientSystemStatesInternal()",
                                 "0:Namespace created: " + kNs + "/ClientSystemStates",
                                 "0:Namespace created: " + kNs + "/LoginDataPacket", "3:Namespaces updated"}));
  EXPECT_EQ(QorHost::ToJson(Get(kReady).value), "false");

  host_->ClearRecords();
  DeliverConfig(R"({"A":{"x":1}})", false);
  Strings events = ResourceEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), kReadyEvent);
  EXPECT_EQ(events[events.size() - 2],
            "Update " + kNs + R"( {"A":{"x":1},"ClientSystemStates":{"s":1},"LoginDataPacket":{"foo":"f"}})");
  EXPECT_EQ(LogLines().back(), "3:Initial configuration complete");
  EXPECT_EQ(QorHost::ToJson(Get(kReady).value), "true");

  host_->ClearRecords();
  DeliverConfig(R"({"A":{"x":2}})", false);
  host_->UpdateResource(kLoginPacketPath, Json(R"({"bar":1})"));
  DeliverStates(Json(R"({"t":2})"));
  EXPECT_EQ(ReadinessUpdates(), 0u);
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/LoginDataPacket").value), R"({"bar":1,"foo":"f"})");
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/ClientSystemStates").value), R"({"t":2})");
}

TEST_F(ConfigE2eLoginDataTest, ConfigurationBeforeClientSystemStates) {
  Start();
  DeliverConfig(R"({"A":{"x":1}})", false);
  EXPECT_EQ(ReadinessUpdates(), 0u);
  host_->ClearRecords();
  DeliverStates(Json(R"({"s":true})"));
  EXPECT_EQ(ResourceEvents(),
            (Strings{"Create " + kNs + "/ClientSystemStates/s true", "Update " + kNs + R"(/ClientSystemStates {"s":true})",
                     "Update " + kNs + R"( {"A":{"x":1},"ClientSystemStates":{"s":true},"LoginDataPacket":null})",
                     kReadyEvent}));
  EXPECT_EQ(LogLines(), (Strings{"0:PlatformConfigPlugin::HandleClientSystemStates()",
                                 "0:PlatformConfigPlugin::HandleClientSystemStatesInternal()",
                                 "0:Namespace updated: " + kNs + "/ClientSystemStates", "3:Namespaces updated",
                                 "3:Initial configuration complete"}));
}

TEST_F(ConfigE2eLoginDataTest, PacketAvailableAtStartIsReadBeforeReadinessIsPublished) {
  host_->SetResource(kLoginPacketPath, Json(R"({"foo":1})"), false);
  QorHost::Status status = host_->Initialise(plugin_);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ResourceEvents(),
            (Strings{"Create " + kNs + "/ClientSystemStates null", "Create " + kNs + "/LoginDataPacket/foo 1",
                     "Create " + kNs + R"(/LoginDataPacket {"foo":1})",
                     "Update " + kNs + R"( {"ClientSystemStates":null,"LoginDataPacket":{"foo":1}})",
                     "Create " + kReady + " false"}));
  host_->ClearRecords();
  DeliverConfig(R"({"A":{}})", true);
  EXPECT_EQ(ResourceEvents().back(), kReadyEvent);
  host_->DeleteResource(kLoginPacketPath);
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/LoginDataPacket").value), R"({"foo":1})");
  EXPECT_EQ(ReadinessUpdates(), 1u);
}

// A Delete of the login data packet is handled as a packet without data,
// whatever data the event carries: the states become the empty value, the
// packet's namespace keeps what it had and the login data counts as arrived.
TEST_F(ConfigE2eLoginDataTest, DeleteIgnoresTheDataItCarries) {
  const char* const carried[] = {nullptr, "null", R"({"n":13})", R"({"clientSystemStates":{"t":2},"foo":2})", "[1]"};
  for (const char* data : carried) {
    SCOPED_TRACE(data == nullptr ? "no data" : data);
    Reload();
    Start();
    host_->SetResource(kLoginPacketPath, Json(R"({"clientSystemStates":{"s":1},"foo":1})"));
    host_->ClearRecords();
    DeleteLoginPacket(data);
    const std::string store = R"({"ClientSystemStates":null,"LoginDataPacket":{"foo":1}})";
    EXPECT_EQ(ResourceEvents(), (Strings{"Delete " + kNs + "/ClientSystemStates/s",
                                         "Update " + kNs + "/ClientSystemStates null", "Update " + kNs + " " + store}));
    EXPECT_EQ(QorHost::ToJson(Get(kNs).value), store);

    // As the first login data, it still completes the readiness.
    Reload();
    Start();
    host_->SetResource(kLoginPacketPath, Json(R"({"foo":1})"), false);
    DeleteLoginPacket(data);
    DeliverConfig(R"({"A":{"x":1}})", false);
    EXPECT_EQ(ReadinessUpdates(), 1u);
    EXPECT_EQ(QorHost::ToJson(Get(kNs).value), R"({"A":{"x":1},"ClientSystemStates":null,"LoginDataPacket":{}})");
  }
}

}  // namespace
}  // namespace ConfigE2e
