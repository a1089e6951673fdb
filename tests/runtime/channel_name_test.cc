#include "runtime/channel_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Kest {
namespace {

const char kOwnName[] = "qor-platform-config";

struct ChannelCase {
  const char* uri;
  const char* shortName;
  const char* channel;
};

TEST(RuntimeChannelTest, KeepsThreeSegmentsOrFiveUnderTheOwnName) {
  const ChannelCase cases[] = {
      {"/qor-login/v1/login-data-packet", kOwnName, "OnJsonApiEvent_qor-login_v1_login-data-packet"},
      {"/qor-login/v1/wallet/token", kOwnName, "OnJsonApiEvent_qor-login_v1_wallet"},
      {"/qor-login/v1/wallet", kOwnName, "OnJsonApiEvent_qor-login_v1_wallet"},
      {"/qor-login/v1/wallet/x", kOwnName, "OnJsonApiEvent_qor-login_v1_wallet"},
      {"/qor-platform-config/v1/namespaces/Foo/bar/baz", kOwnName,
       "OnJsonApiEvent_qor-platform-config_v1_namespaces_Foo_bar"},
      {"/qor-platform-config/v1/namespaces/Foo/bar/baz", "other-plugin",
       "OnJsonApiEvent_qor-platform-config_v1_namespaces"},
      {"/qor-platform-config/v1/namespaces/Foo", kOwnName, "OnJsonApiEvent_qor-platform-config_v1_namespaces_Foo"},
      // Leading, trailing and doubled slashes produce no tokens.
      {"//a///b/", kOwnName, "OnJsonApiEvent_a_b"},
      {"a/b", kOwnName, "OnJsonApiEvent_a_b"},
      {"", kOwnName, "OnJsonApiEvent"},
      {"/", kOwnName, "OnJsonApiEvent"},
      // The own name only counts as the first segment.
      {"/x/qor-platform-config/a/b/c", kOwnName, "OnJsonApiEvent_x_qor-platform-config_a"},
      // A single segment equal to the own name is simply kept.
      {"/qor-platform-config", kOwnName, "OnJsonApiEvent_qor-platform-config"},
  };
  for (const ChannelCase& c : cases) {
    EXPECT_EQ(ChannelName(c.uri, c.shortName), c.channel) << "uri " << c.uri << " short name " << c.shortName;
    EXPECT_STREQ(ChannelNameText(c.uri, c.shortName).c_str(), c.channel) << "uri " << c.uri;
  }
}

// Names up to the inline length and beyond it come out whole and terminated.
TEST(RuntimeChannelTest, ChannelNameTextHoldsShortAndLongNames) {
  const size_t prefix = std::string("OnJsonApiEvent_qor-platform-config_v1_namespaces_").size();
  for (const size_t length : {size_t{1}, ChannelNameText::kInline - prefix, ChannelNameText::kInline - prefix + 1,
                              3 * ChannelNameText::kInline}) {
    const std::string segment(length, 'n');
    const std::string uri = "/qor-platform-config/v1/namespaces/" + segment;
    const ChannelNameText text(uri, kOwnName);
    EXPECT_EQ(text.view(), ChannelName(uri, kOwnName)) << length;
    EXPECT_EQ(std::strlen(text.c_str()), text.view().size()) << length;
  }
}

TEST(RuntimeChannelTest, LcdsClassNamesReplaceEveryDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification",
       "OnLcdsEvent_com_kestworks_platform_client_dynamic_configuration_ClientDynamicConfigurationNotification"},
      {"NoDots", "OnLcdsEvent_NoDots"},
      {"a..b.", "OnLcdsEvent_a__b_"},
      {"", "OnLcdsEvent_"},
  };
  for (const auto& c : cases) EXPECT_EQ(LcdsEventName(c.first), c.second) << c.first;
}

struct PatternCase {
  const char* pattern;
  const char* uri;
  bool matches;
};

TEST(RuntimeChannelTest, StarConsumesOneSegmentOnly) {
  const PatternCase cases[] = {
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/bc", true},
      {"/a/*", "/a/", false},
      {"/a/*", "/a/b/c", false},
      {"/a/*/c", "/a/b/c", true},
      {"/a/*/c", "/a//c", true},
      {"/a/*/c", "/a/b/d", false},
      {"/a/*x", "/a/bx", false},  // "*" followed by anything but "/" never matches
      {"/a/*x", "/a/x", false},
      {"/a/b", "/a/b", true},
      {"/a/b", "/a/bb", false},
      {"/a/b", "/a", false},
      {"*", "abc", true},
      {"*", "", false},
      {"", "", true},
      {"/*/*", "/p/q", true},
      {"/*/*", "/p/q/r", false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(MatchesResourcePattern(c.pattern, c.uri), c.matches) << c.pattern << " vs " << c.uri;
  }
}

}  // namespace
}  // namespace Kest
