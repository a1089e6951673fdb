// Dynamic configuration notifications delivered through the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../platform_config/gzip_fixture.h"
#include "config_host_fixture.h"
#include "host/text_formats.h"

namespace ConfigE2e {
namespace {

using Strings = std::vector<std::string>;

const std::string kUpdated = "3:Namespaces updated";
const std::string kNothing = "3:Received update, but no keys were updated";

class ConfigE2eUpdatesTest : public ConfigHostTest {};

TEST_F(ConfigE2eUpdatesTest, UpdatesAreAnnouncedInOrderThroughTheHost) {
  Start();
  const std::string keep = R"("ClientSystemStates":null,"LoginDataPacket":null)";
  struct Step {
    const char* name;
    std::string configs;
    bool delta;
    Strings events;
    Strings log;
  };
  const Step steps[] = {
      {"first full update",
       R"({"B":{"y":2},"A":{"x":1}})",
       false,
       {"Create " + kNs + "/A/x 1", "Create " + kNs + R"(/A {"x":1})", "Create " + kNs + "/B/y 2",
        "Create " + kNs + R"(/B {"y":2})", "Update " + kNs + R"( {"A":{"x":1},"B":{"y":2},)" + keep + "}"},
       {"0:Namespace created: " + kNs + "/A", "0:Namespace created: " + kNs + "/B", kUpdated}},
      {"identical update", R"({"A":{"x":1},"B":{"y":2}})", false, {}, {kNothing}},
      {"B dropped",
       R"({"A":{"x":1}})",
       false,
       {"Delete " + kNs + "/B/y", "Delete " + kNs + "/B", "Update " + kNs + R"( {"A":{"x":1},)" + keep + "}"},
       {"0:Namespace deleted: " + kNs + "/B", kUpdated}},
      {"delta changes A/x",
       R"({"A":{"x":2}})",
       true,
       {"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2})",
        "Update " + kNs + R"( {"A":{"x":2},)" + keep + "}"},
       {"0:Namespace updated: " + kNs + "/A", kUpdated}},
      {"delta with an equal value", R"({"A":{"x":2}})", true, {}, {kNothing}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    host_->ClearRecords();
    DeliverConfig(s.configs, s.delta);
    EXPECT_EQ(ResourceEvents(), s.events);
    EXPECT_EQ(LogLines(), s.log);
  }
  QorHost::Response readiness = Get(kReady);
  EXPECT_EQ(QorHost::ToJson(readiness.value), "false");
}

TEST_F(ConfigE2eUpdatesTest, PayloadsAreDecodedOrRejectedWithTheirErrors) {
  const std::string doc = R"({"A":{"x":1}})";
  std::string gzip64;
  ASSERT_TRUE(QorHost::GzipBase64(doc, &gzip64).ok());
  const std::string zlib64 = QorHost::Base64Encode(Kest::Testing::Compress(doc, Kest::Testing::Wrapper::kZlib));
  const std::string applied = R"({"A":{"x":1},"ClientSystemStates":null,"LoginDataPacket":null})";
  const std::string emptied = R"({"ClientSystemStates":null,"LoginDataPacket":null})";
  struct Case {
    const char* name;
    std::string configs;
    bool compressed;
    std::string store;  // GET namespaces afterwards
    Strings log;        // "*" entries only check the prefix before it
  };
  const Case cases[] = {
      {"gzip", gzip64, true, applied, {"0:Namespace created: " + kNs + "/A", kUpdated}},
      {"gzip with a line break after it", gzip64 + "\r\n", true, applied,
       {"0:Namespace created: " + kNs + "/A", kUpdated}},
      {"zlib wrapper", zlib64, true, "{}",
       {"2:Failed to decompress ClientDynamicConfig payload, zlib returned -3",
        "2:Failed to deserialize dynamic client config: Error: *"}},
      {"bad JSON", R"({"A":)", false, "{}", {"2:Failed to deserialize dynamic client config: Error: *"}},
      {"top level is an array", "[1,2]", false, emptied,
       {"2:Top level element of dynamic client config data was not a structure."}},
      {"empty payload", "", false, emptied, {"2:Top level element of dynamic client config data was not a structure."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reload();
    Start();
    DeliverConfig(c.configs, false, c.compressed);
    EXPECT_EQ(QorHost::ToJson(Get(kNs).value), c.store);
    Strings log = LogLines();
    ASSERT_EQ(log.size(), c.log.size());
    for (size_t i = 0; i < log.size(); ++i) {
      const std::string& want = c.log[i];
      if (!want.empty() && want.back() == '*') {
        EXPECT_EQ(log[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1));
        EXPECT_NE(log[i].find(" at offset "), std::string::npos) << log[i];
      } else {
        EXPECT_EQ(log[i], want);
      }
    }
    if (c.store != applied) {
      EXPECT_EQ(ResourceEvents(), Strings{});
    }
    // The verbose dump always starts with the flags, after any decompression
    // error and before the parse.
    Strings all = AllLogLines();
    auto flags = std::find_if(all.begin(), all.end(),
                              [](const std::string& line) { return line.rfind("0:Verbose", 0) == 0; });
    ASSERT_NE(flags, all.end());
    EXPECT_EQ(*flags, std::string("0:Verbose Dynamic Config: delta = false, compressed = ") +
                          (c.compressed ? "true" : "false"));
    EXPECT_EQ(flags - all.begin(), c.log[0].rfind("2:Failed to decompress", 0) == 0 ? 1 : 0);
  }
}

TEST_F(ConfigE2eUpdatesTest, OverridesAndBracketedStringsReachTheEndpoints) {
  Start();
  DeliverConfig(R"({"A":{"x":1,"y":2,"list":"[1,2]","text":"[not json]","lone":"["},"UlmOverrideA":{"y":3},)"
                R"("UlmOverrideB":{"k":"[null]"},"Z":{"y":2},"UlmOverrideZ":{"y":4}})",
                false);
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/A").value), R"({"list":[1,2],"lone":"[","text":"[not json]","x":1,"y":3})");
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/B").value), R"({"k":[null]})");
  EXPECT_EQ(QorHost::ToJson(Get(kNs + "/Z/y").value), "4");
  EXPECT_EQ(Get(kNs + "/UlmOverrideA").status, 404u);
}

TEST_F(ConfigE2eUpdatesTest, BodiesMissingFieldsActAsAnEmptyFullUpdate) {
  Start();
  DeliverConfig(R"({"A":{"x":1}})", false);
  host_->ClearRecords();
  DeliverBody(QorHost::Value::Object());
  EXPECT_EQ(QorHost::ToJson(Get(kNs).value), R"({"ClientSystemStates":null,"LoginDataPacket":null})");
  EXPECT_EQ(ResourceEvents(), Strings{});
  EXPECT_EQ(LogLines(), Strings{"2:Top level element of dynamic client config data was not a structure."});
}

}  // namespace
}  // namespace ConfigE2e
