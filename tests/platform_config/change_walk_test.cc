#include "platform_config/change_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"

namespace Kest {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

class PlatformConfigChangeWalkTest : public ConfigFixture {
 protected:
  // Runs the walk between two stores given as JSON with a recording publisher.
  bool Walk(const std::string& oldJson, const std::string& newJson, const std::string& name = std::string()) {
    BindingProperty oldValue = oldJson.empty() ? BindingProperty() : Json(oldJson);
    BindingProperty newValue = newJson.empty() ? BindingProperty() : Json(newJson);
    return DiffAndAnnounce(oldValue, newValue, name,
                           [this](PluginResourceEventType type, const std::string& uri, const BindingProperty* data) {
                             const char* names[] = {"Create", "Update", "Delete"};
                             std::string line = std::string(names[static_cast<int>(type)]) + " " + uri;
                             if (data != nullptr) line += " " + (data->IsEmpty() ? "null" : ToJson(*data));
                             events_.push_back(line);
                           });
  }
};

struct StoreCase {
  const char* name;
  std::string before;
  std::string after;
  bool changed;
  Strings events;
  Strings log;
};

TEST_F(PlatformConfigChangeWalkTest, StoreLevelAnnouncesKeysBeforeTheirNamespaceAndTheStoreLast) {
  const std::string updated = "3:1:Namespaces updated";
  const std::string unchanged = "3:1:Received update, but no keys were updated";
  const StoreCase cases[] = {
      {"first update",
       "{}",
       R"({"A":{"x":1},"B":{"y":2}})",
       true,
       {"Create " + kNs + "/A/x 1", "Create " + kNs + R"(/A {"x":1})", "Create " + kNs + "/B/y 2",
        "Create " + kNs + R"(/B {"y":2})", "Update " + kNs + R"( {"A":{"x":1},"B":{"y":2}})"},
       {"0:2:Namespace created: " + kNs + "/A", "0:2:Namespace created: " + kNs + "/B", updated}},
      {"identical", R"({"A":{"x":[1,{"z":null}]}})", R"({"A":{"x":[1,{"z":null}]}})", false, {}, {unchanged}},
      {"namespace dropped",
       R"({"A":{"x":1},"B":{"y":2}})",
       R"({"A":{"x":1}})",
       true,
       {"Delete " + kNs + "/B/y", "Delete " + kNs + "/B", "Update " + kNs + R"( {"A":{"x":1}})"},
       {"0:2:Namespace deleted: " + kNs + "/B", updated}},
      {"key changed",
       R"({"A":{"x":1,"y":2}})",
       R"({"A":{"x":2,"y":2}})",
       true,
       {"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2,"y":2})",
        "Update " + kNs + R"( {"A":{"x":2,"y":2}})"},
       {"0:2:Namespace updated: " + kNs + "/A", updated}},
      {"key kinds differ but print alike",
       R"({"A":{"x":1}})",
       R"({"A":{"x":1.0}})",
       true,
       {"Update " + kNs + "/A/x 1.0", "Update " + kNs + R"(/A {"x":1.0})", "Update " + kNs + R"( {"A":{"x":1.0}})"},
       {"0:2:Namespace updated: " + kNs + "/A", updated}},
      {"keys added and removed in one namespace",
       R"({"A":{"a":1,"c":3}})",
       R"({"A":{"b":2,"c":3}})",
       true,
       {"Delete " + kNs + "/A/a", "Create " + kNs + "/A/b 2", "Update " + kNs + R"(/A {"b":2,"c":3})",
        "Update " + kNs + R"( {"A":{"b":2,"c":3}})"},
       {"0:2:Namespace updated: " + kNs + "/A", updated}},
      {"namespace emptied",
       R"({"S":{"k":true}})",
       R"({"S":null})",
       true,
       {"Delete " + kNs + "/S/k", "Update " + kNs + "/S null", "Update " + kNs + R"( {"S":null})"},
       {"0:2:Namespace updated: " + kNs + "/S", updated}},
      {"non-structure namespaces never differ", R"({"S":"text","T":null})", R"({"S":5,"T":null})", false, {},
       {unchanged}},
      {"byte order of names",
       "{}",
       R"({"b":{},"B":{"k":1},"ab":{},"a":{}})",
       true,
       {"Create " + kNs + "/B/k 1", "Create " + kNs + R"(/B {"k":1})", "Create " + kNs + "/a {}",
        "Create " + kNs + "/ab {}", "Create " + kNs + "/b {}",
        "Update " + kNs + R"( {"B":{"k":1},"a":{},"ab":{},"b":{}})"},
       {"0:2:Namespace created: " + kNs + "/B", "0:2:Namespace created: " + kNs + "/a",
        "0:2:Namespace created: " + kNs + "/ab", "0:2:Namespace created: " + kNs + "/b", updated}},
      {"a namespace named empty is walked as a namespace",
       "{}",
       R"({"":{"":{"":{"k":1}}}})",
       true,
       {"Create " + kNs + R"(// {"":{"k":1}})", "Create " + kNs + R"(/ {"":{"":{"k":1}}})",
        "Update " + kNs + R"( {"":{"":{"":{"k":1}}}})"},
       {"0:2:Namespace created: " + kNs + "/", updated}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    EXPECT_EQ(Walk(c.before, c.after), c.changed);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(LogLines(), c.log);
  }
}

TEST_F(PlatformConfigChangeWalkTest, KeyLevelPublishesKeyEventsOnlyAndLogsNothing) {
  EXPECT_TRUE(Walk(R"({"x":1,"z":{"d":[1]}})", R"({"x":2,"y":"new","z":{"d":[1]}})", "A"));
  EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/A/x 2", "Create " + kNs + R"(/A/y "new")"}));
  EXPECT_EQ(LogLines(), Strings{});

  ClearRecords();
  EXPECT_FALSE(Walk(R"({"x":1})", R"({"x":1})", "A"));
  EXPECT_FALSE(Walk("", R"("not a structure")", "A"));
  EXPECT_EQ(Events(), Strings{});
  EXPECT_EQ(LogLines(), Strings{});
}

}  // namespace
}  // namespace Testing
}  // namespace Kest
