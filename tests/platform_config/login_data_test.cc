#include "platform_config/login_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "platform_config/dynamic_config.h"

namespace Kest {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kPacketLine = "0:2:PlatformConfigPlugin::HandleLoginDataPacket()";
const std::string kStatesLine = "0:2:PlatformConfigPlugin::HandleClientSystemStates()";
const std::string kInternalLine = "0:2:PlatformConfigPlugin::HandleClientSystemStatesInternal()";
const std::string kUpdated = "3:1:Namespaces updated";

class PlatformConfigLoginDataTest : public ConfigFixture {
 protected:
  void Packet(const std::string& json) { ApplyLoginDataPacket(store_, json.empty() ? BindingProperty() : Json(json)); }
  void States(const std::string& json) { ApplyClientSystemStates(store_, json.empty() ? BindingProperty() : Json(json)); }
};

TEST_F(PlatformConfigLoginDataTest, FirstPacketFillsBothNamespacesWithoutExcludedMembers) {
  Packet(R"({"clientSystemStates":{"s":1},"summonerCatalog":{"c":2},"foo":"bar"})");
  EXPECT_EQ(StoreJson(), R"({"ClientSystemStates":{"s":1},"LoginDataPacket":{"foo":"bar"}})");
  EXPECT_EQ(Events(), (Strings{"Create " + kNs + "/ClientSystemStates/s 1",
                               "Create " + kNs + R"(/ClientSystemStates {"s":1})",
                               "Create " + kNs + R"(/LoginDataPacket/foo "bar")",
                               "Create " + kNs + R"(/LoginDataPacket {"foo":"bar"})",
                               "Update " + kNs + R"( {"ClientSystemStates":{"s":1},"LoginDataPacket":{"foo":"bar"}})"}));
  EXPECT_EQ(LogLines(), (Strings{kPacketLine, kInternalLine, "0:2:Namespace created: " + kNs + "/ClientSystemStates",
                                 "0:2:Namespace created: " + kNs + "/LoginDataPacket", kUpdated}));
  EXPECT_FALSE(store_.InitialConfigurationComplete());
}

TEST_F(PlatformConfigLoginDataTest, LaterPacketsMergeMembersAndReplaceTheStates) {
  struct Step {
    const char* name;
    std::string packet;  // "" : a Delete event without data
    std::string after;
    Strings events;
  };
  const Step steps[] = {
      {"first", R"({"clientSystemStates":{"s":1},"foo":1})",
       R"({"ClientSystemStates":{"s":1},"LoginDataPacket":{"foo":1}})",
       {"Create " + kNs + "/ClientSystemStates/s 1", "Create " + kNs + R"(/ClientSystemStates {"s":1})",
        "Create " + kNs + "/LoginDataPacket/foo 1", "Create " + kNs + R"(/LoginDataPacket {"foo":1})",
        "Update " + kNs + R"( {"ClientSystemStates":{"s":1},"LoginDataPacket":{"foo":1}})"}},
      {"bar added, foo kept, states dropped", R"({"bar":2})",
       R"({"ClientSystemStates":null,"LoginDataPacket":{"bar":2,"foo":1}})",
       {"Delete " + kNs + "/ClientSystemStates/s", "Update " + kNs + "/ClientSystemStates null",
        "Create " + kNs + "/LoginDataPacket/bar 2", "Update " + kNs + R"(/LoginDataPacket {"bar":2,"foo":1})",
        "Update " + kNs + R"( {"ClientSystemStates":null,"LoginDataPacket":{"bar":2,"foo":1}})"}},
      {"same again", R"({"bar":2})", R"({"ClientSystemStates":null,"LoginDataPacket":{"bar":2,"foo":1}})", {}},
      {"states that are not a structure", R"({"clientSystemStates":"down"})",
       R"({"ClientSystemStates":"down","LoginDataPacket":{"bar":2,"foo":1}})", {}},
      {"delete event", "", R"({"ClientSystemStates":null,"LoginDataPacket":{"bar":2,"foo":1}})", {}},
      {"packet that is not a structure", "[1,2]",
       R"({"ClientSystemStates":null,"LoginDataPacket":{"bar":2,"foo":1}})", {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ClearRecords();
    Packet(s.packet);
    EXPECT_EQ(StoreJson(), s.after);
    EXPECT_EQ(Events(), s.events);
    EXPECT_EQ(LogLines().front(), kPacketLine);
  }
}

TEST_F(PlatformConfigLoginDataTest, ExcludedMembersAreMatchedExactly) {
  const char* excluded[] = {"allSummonerData",
                            "bingeData",
                            "bingeIsPlayerInBingePreventionWindow",
                            "bingeMinutesRemaining",
                            "bingePreventionSystemEnabledForClient",
                            "clientSystemStates",
                            "reconnectInfo",
                            "summonerCatalog"};
  BindingProperty packet;
  BindingProperty expected;
  expected.MakeStructure();
  for (const char* name : excluded) {
    EXPECT_TRUE(IsExcludedLoginMember(name)) << name;
    packet.MemberRef(name).SetString(name);
    std::string upper(name);
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    std::string longer = std::string(name) + "X";
    for (const std::string& copied : {upper, longer}) {
      EXPECT_FALSE(IsExcludedLoginMember(copied)) << copied;
      packet.MemberRef(copied).SetString(copied);
      expected.MemberRef(copied).SetString(copied);
    }
  }
  ApplyLoginDataPacket(store_, packet);
  ASSERT_TRUE(store_.GetNamespace("LoginDataPacket").ok());
  EXPECT_EQ(ToJson(store_.GetNamespace("LoginDataPacket").value()), ToJson(expected));
  EXPECT_EQ(ToJson(store_.GetNamespace("ClientSystemStates").value()), R"("clientSystemStates")");
}

TEST_F(PlatformConfigLoginDataTest, ClientSystemStatesAreStoredExactlyAsReceived) {
  const std::string values[] = {R"({"a":{"b":[1,2]}})", R"("text")", "", "[true]", "{}"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    ClearRecords();
    States(value);
    HandlerResult<BindingProperty> stored = store_.GetNamespace("ClientSystemStates");
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(ToJson(stored.value()), value.empty() ? "" : ToJson(Json(value)));
    Strings log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], kStatesLine);
    EXPECT_EQ(log[1], kInternalLine);
  }
  EXPECT_FALSE(store_.GetNamespace("LoginDataPacket").ok());
}

TEST_F(PlatformConfigLoginDataTest, ReadinessFollowsTheSecondSourceAndIsAnnouncedOnce) {
  const std::string readiness = "Update " + kReady + " true";
  // Login data first: the configuration update completes it, after its own events.
  States(R"({"s":1})");
  EXPECT_FALSE(store_.InitialConfigurationComplete());
  ClearRecords();
  ApplyDynamicConfig(store_, ClientDynamicConfig{R"({"A":{"x":1}})", false, false});
  EXPECT_TRUE(store_.InitialConfigurationComplete());
  Strings events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), readiness);
  EXPECT_EQ(events[events.size() - 2].rfind("Update " + kNs + " ", 0), 0u);
  EXPECT_EQ(LogLines().back(), "3:1:Initial configuration complete");
  // The full update kept the states.
  EXPECT_EQ(StoreJson(), R"({"A":{"x":1},"ClientSystemStates":{"s":1},"LoginDataPacket":null})");

  ClearRecords();
  ApplyDynamicConfig(store_, ClientDynamicConfig{R"({"A":{"x":2}})", false, false});
  Packet(R"({"foo":1})");
  for (const std::string& event : Events()) EXPECT_NE(event, readiness);
  EXPECT_TRUE(store_.InitialConfigurationComplete());
}

TEST_F(PlatformConfigLoginDataTest, ConfigurationFirstThenLoginDataAnnouncesAfterTheLoginEvents) {
  ApplyDynamicConfig(store_, ClientDynamicConfig{R"({"A":{"x":1}})", false, false});
  EXPECT_FALSE(store_.InitialConfigurationComplete());
  ClearRecords();
  Packet(R"({"foo":1})");
  EXPECT_EQ(Events(), (Strings{"Create " + kNs + "/LoginDataPacket/foo 1",
                               "Update " + kNs + R"(/LoginDataPacket {"foo":1})",
                               "Update " + kNs + R"( {"A":{"x":1},"ClientSystemStates":null,"LoginDataPacket":{"foo":1}})",
                               "Update " + kReady + " true"}));
  EXPECT_EQ(LogLines(), (Strings{kPacketLine, kInternalLine, "0:2:Namespace updated: " + kNs + "/LoginDataPacket",
                                 kUpdated, "3:1:Initial configuration complete"}));
}

}  // namespace
}  // namespace Testing
}  // namespace Kest
