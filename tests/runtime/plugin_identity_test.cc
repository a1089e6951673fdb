// The version test and the naming rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/logger.h"
#include "runtime/plugin_name.h"
#include "runtime/plugin_version.h"
#include "runtime_test_support.h"

namespace Kest {
namespace {

struct VersionCase {
  uint32_t major, minor, patch;
  bool compatible;
};

TEST(RuntimeVersionTest, HostMustShareTheMajorAndNotBeOlder) {
  const PluginApiVersion own = OwnPluginApiVersion();
  EXPECT_EQ(VersionText(own), "18.0.0");
  const VersionCase cases[] = {
      {18, 0, 0, true},  {18, 0, 5, true},   {18, 3, 0, true},  {18, 0xFFFFFFFFu, 0, true},
      {17, 9, 9, false}, {19, 0, 0, false},  {0, 0, 0, false},  {0xFFFFFFFFu, 0, 0, false},
  };
  for (const VersionCase& c : cases) {
    PluginApiVersion host{};
    host.major = c.major;
    host.minor = c.minor;
    host.patch = c.patch;
    EXPECT_EQ(IsCompatibleHostVersion(own, host), c.compatible) << c.major << "." << c.minor << "." << c.patch;
  }
  // Against a plug-in at x.2.5 the patch matters only while the minors agree.
  PluginApiVersion plugin{};
  plugin.major = 3;
  plugin.minor = 2;
  plugin.patch = 5;
  const VersionCase relative[] = {
      {3, 2, 4, false}, {3, 2, 5, true}, {3, 3, 0, true}, {3, 1, 9, false},
  };
  for (const VersionCase& c : relative) {
    PluginApiVersion host{};
    host.major = c.major;
    host.minor = c.minor;
    host.patch = c.patch;
    EXPECT_EQ(IsCompatibleHostVersion(plugin, host), c.compatible) << c.major << "." << c.minor << "." << c.patch;
  }
}

TEST(RuntimeNameTest, TypePrefixesAndUnknownTypeReport) {
  struct Case {
    PluginType type;
    const char* fullName;
    bool reportsError;
  };
  const Case cases[] = {
      {BackendPluginType(), "wxb-be-qor-x", false},
      {FrontendPluginType(), "wxb-fe-qor-x", false},
      {PluginType{"middleware", ""}, "wxb-xx-qor-x", true},
      {PluginType{"", ""}, "wxb-xx-qor-x", true},
  };
  for (const Case& c : cases) {
    CapturingLog log;
    PluginName name = MakePluginName("qor-x", c.type);
    EXPECT_EQ(name.fullName, c.fullName);
    EXPECT_EQ(name.shortName, "qor-x");
    EXPECT_EQ(name.type.name, c.type.name);
    std::vector<CapturedLine> errors = log.LinesAt(kLogError);
    if (c.reportsError) {
      ASSERT_EQ(errors.size(), 1u) << c.type.name;
      EXPECT_EQ(errors[0].message,
                "            Plugin Manager| GetFullNameFromShortNameAndType(\"qor-x\", \"" + c.type.name +
                    "\") called with an unknown type");
    } else {
      EXPECT_TRUE(errors.empty()) << c.type.name;
    }
  }
  EXPECT_TRUE(BackendPluginType().detail.empty());
  EXPECT_TRUE(FrontendPluginType().detail.empty());
}

}  // namespace
}  // namespace Kest
