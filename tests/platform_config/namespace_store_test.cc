#include "platform_config/namespace_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config_fixture.h"

namespace Kest {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

class PlatformConfigStoreTest : public ConfigFixture {};

TEST(PlatformConfigStoreStartTest, RootIsEmptyUntilPreparedThenAnEmptyStructure) {
  NamespaceStore store([](PluginResourceEventType, const std::string&, const BindingProperty*) {});
  ASSERT_TRUE(store.GetNamespaces().ok());
  EXPECT_EQ(store.GetNamespaces().value().Kind(), BindingPropertyKind::Empty);
  EXPECT_EQ(store.GetNamespace("A").message(), "Could not find the namespace \"A\"");
  store.Prepare();
  EXPECT_EQ(store.GetNamespaces().value().Kind(), BindingPropertyKind::Structure);
  EXPECT_EQ(store.GetNamespaces().value().Size(), 0u);
  EXPECT_FALSE(store.InitialConfigurationComplete());
}

struct LookupCase {
  const char* ns;
  const char* key;  // null: GetNamespace
  uint32_t status;  // 0: success
  std::string result;  // JSON of the value, or the error message
};

TEST_F(PlatformConfigStoreTest, LookupsReturnCopiesOrNotFoundAndNeverInsert) {
  const std::string content =
      R"({"A":{"x":1,"":"empty key"},"ClientSystemStates":null,"S":"scalar","":{"k":[true]}})";
  SetStore(content);
  const LookupCase cases[] = {
      {"A", nullptr, 0, R"({"":"empty key","x":1})"},
      {"ClientSystemStates", nullptr, 0, ""},
      {"S", nullptr, 0, R"("scalar")"},
      {"", nullptr, 0, R"({"k":[true]})"},
      {"a", nullptr, 404, "Could not find the namespace \"a\""},
      {"B", nullptr, 404, "Could not find the namespace \"B\""},
      {"A", "x", 0, "1"},
      {"A", "", 0, R"("empty key")"},
      {"", "k", 0, "[true]"},
      {"A", "X", 404, "Could not find the key \"A\":\"X\""},
      {"ClientSystemStates", "k", 404, "Could not find the key \"ClientSystemStates\":\"k\""},
      {"S", "scalar", 404, "Could not find the key \"S\":\"scalar\""},
      {"B", "x", 404, "Could not find the namespace \"B\""},
      {"%1 \"q\"", "x", 404, "Could not find the namespace \"%1 \"q\"\""},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.ns) + "/" + (c.key ? c.key : "(namespace)"));
    HandlerResult<BindingProperty> result = c.key ? store_.GetNamespaceKey(c.ns, c.key) : store_.GetNamespace(c.ns);
    if (c.status == 0) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(ToJson(result.value()), c.result);
      // The caller owns its copy: changing it leaves the store alone.
      result.value().SetString("changed");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.status(), c.status);
      EXPECT_EQ(result.message(), c.result);
    }
  }
  EXPECT_EQ(StoreJson(), ToJson(Json(content)));
  EXPECT_EQ(Events(), Strings{});
  EXPECT_EQ(LogLines(), Strings{});
}

TEST_F(PlatformConfigStoreTest, ReplaceAnnouncesTheWholeDifferenceUnlessTheBuildRejects) {
  // Rejected: the new store stays, unannounced, and no flag changes.
  store_.Replace(ConfigSource::kLoginData, {}, [](const BindingProperty&, BindingProperty& next) {
    next.MemberRef("A").MemberRef("x").SetSigned(-1);
    return false;
  });
  EXPECT_EQ(Events(), Strings{});
  EXPECT_FALSE(store_.InitialConfigurationComplete());
  EXPECT_EQ(StoreJson(), R"({"A":{"x":-1}})");

  // An ensured namespace is added unannounced; a replacement that keeps it
  // finds it on both sides.
  store_.Replace(ConfigSource::kLoginData, {"B"}, [](const BindingProperty& current, BindingProperty& next) {
    EXPECT_TRUE(current.HasMember("B"));
    next.CopyFrom(current);
    next.MemberRef("A").MemberRef("x").SetSigned(2);
    return true;
  });
  EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2})",
                               "Update " + kNs + R"( {"A":{"x":2},"B":null})"}));
  EXPECT_FALSE(store_.InitialConfigurationComplete());

  // The store held it: a replacement without it announces its deletion.
  ClearRecords();
  store_.Replace(ConfigSource::kLoginData, {"B"}, [](const BindingProperty& current, BindingProperty& next) {
    next.MemberRef("A").CopyFrom(current.Member("A"));
    return true;
  });
  EXPECT_EQ(Events(), (Strings{"Delete " + kNs + "/B", "Update " + kNs + R"( {"A":{"x":2}})"}));

  ClearRecords();
  store_.Replace(ConfigSource::kDynamicConfiguration, {},
                 [](const BindingProperty& current, BindingProperty& next) {
                   next.CopyFrom(current);
                   return true;
                 });
  EXPECT_TRUE(store_.InitialConfigurationComplete());
  EXPECT_EQ(Events(), (Strings{"Update " + kReady + " true"}));
  EXPECT_EQ(LogLines(), (Strings{"3:1:Received update, but no keys were updated", "3:1:Initial configuration complete"}));
}

// Whichever update fails part-way, the store (ensured and created namespaces
// included), the flags and the announcements are as they were.
TEST_F(PlatformConfigStoreTest, AnUpdateThatFailsPartWayLeavesTheStoreAsItWas) {
  SetStore(R"({"A":{"x":1}})");
  const std::string before = StoreJson();
  const std::function<bool()> attempts[] = {
      [this] {
        return store_.Replace(ConfigSource::kLoginData, {"A", "N"},
                              [](const BindingProperty& current, BindingProperty& next) -> bool {
                                EXPECT_TRUE(current.HasMember("N"));
                                next.CopyFrom(current);
                                next.MemberRef("A").MemberRef("x").SetSigned(5);
                                throw std::bad_alloc();
                              });
      },
      [this] {
        return store_.UpdateNamespaces(ConfigSource::kLoginData, {"A", "N"},
                                       [](std::string_view name, BindingProperty& staged) {
                                         staged.MemberRef("x").SetSigned(5);
                                         if (name == "N") throw std::bad_alloc();
                                       });
      },
  };
  for (const auto& attempt : attempts) {
    ClearRecords();
    EXPECT_FALSE(attempt());
    EXPECT_EQ(StoreJson(), before);
    EXPECT_EQ(Events(), Strings{});
    EXPECT_EQ(LogLines(), Strings{"2:1:Failed to update the configuration store, it is unchanged: std::bad_alloc"});
    EXPECT_FALSE(store_.InitialConfigurationComplete());
  }
  ClearRecords();
  EXPECT_TRUE(store_.UpdateNamespaces(ConfigSource::kLoginData, {"A"}, [](std::string_view, BindingProperty& staged) {
    staged.MemberRef("x").SetSigned(2);
  }));
  EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2})",
                               "Update " + kNs + R"( {"A":{"x":2}})"}));
}

// Each named namespace is staged from its current value, in name order; only
// those are written, compared and announced.
TEST_F(PlatformConfigStoreTest, UpdateNamespacesWritesAndAnnouncesExactlyTheNamedNamespaces) {
  SetStore(R"({"A":{"x":1},"B":{"y":1}})");
  ClearRecords();
  Strings staged;
  store_.UpdateNamespaces(ConfigSource::kLoginData, {"C", "B"}, [&](std::string_view name, BindingProperty& space) {
    staged.push_back(std::string(name) + " " + (space.IsEmpty() ? "null" : ToJson(space)));
    space.MemberRef(name == "B" ? "y" : "z").SetSigned(name == "B" ? 3 : 4);
  });
  EXPECT_EQ(staged, (Strings{R"(B {"y":1})", "C null"}));
  EXPECT_EQ(StoreJson(), R"({"A":{"x":1},"B":{"y":3},"C":{"z":4}})");
  EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/B/y 3", "Update " + kNs + R"(/B {"y":3})",
                               "Create " + kNs + "/C/z 4", "Create " + kNs + R"(/C {"z":4})",
                               "Update " + kNs + R"( {"A":{"x":1},"B":{"y":3},"C":{"z":4}})"}));

  // A named namespace written with what it holds is not announced.
  ClearRecords();
  const BindingProperty same = Json("1");
  store_.UpdateNamespaces(ConfigSource::kLoginData, {"A"}, [&same](std::string_view, BindingProperty& space) {
    space.MemberRef("x").CopyFrom(same);
  });
  EXPECT_EQ(Events(), Strings{});
  EXPECT_EQ(LogLines(), Strings{"3:1:Received update, but no keys were updated"});
}

TEST_F(PlatformConfigStoreTest, ReadinessIsAnnouncedOnceWhateverTheOrder) {
  const ConfigSource sequence[] = {ConfigSource::kLoginData, ConfigSource::kLoginData,
                                   ConfigSource::kDynamicConfiguration, ConfigSource::kLoginData,
                                   ConfigSource::kDynamicConfiguration};
  std::vector<bool> readiness;
  // Both kinds of update mark their source as arrived.
  bool replace = false;
  for (ConfigSource source : sequence) {
    replace = !replace;
    if (replace) {
      store_.Replace(source, {}, [](const BindingProperty& current, BindingProperty& next) {
        next.CopyFrom(current);
        return true;
      });
    } else {
      store_.UpdateNamespaces(source, {}, [](std::string_view, BindingProperty&) {});
    }
    readiness.push_back(store_.InitialConfigurationComplete());
  }
  EXPECT_EQ(readiness, (std::vector<bool>{false, false, true, true, true}));
  Strings readinessEvents;
  for (const std::string& event : Events()) {
    if (event.find(kReady) != std::string::npos) readinessEvents.push_back(event);
  }
  EXPECT_EQ(readinessEvents, (Strings{"Update " + kReady + " true"}));
}

// Lookups on several threads while updates rewrite two keys together: every
// lookup must see both keys from the same update.
TEST_F(PlatformConfigStoreTest, LookupsNeverSeeAHalfDoneUpdate) {
  constexpr int kUpdates = 300;
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  std::atomic<int> lookups{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      while (!done.load()) {
        if (t % 2 == 0) {
          HandlerResult<BindingProperty> space = store_.GetNamespace("A");
          if (space.ok() && space.value().Member("x").AsSigned(-1) != space.value().Member("y").AsSigned(-2)) {
            ++inconsistent;
          }
        } else {
          HandlerResult<BindingProperty> all = store_.GetNamespaces();
          const BindingProperty& a = all.value().Member("A");
          if (!a.IsEmpty() && a.Member("x").AsSigned(-1) != a.Member("y").AsSigned(-2)) ++inconsistent;
        }
        ++lookups;
      }
    });
  }
  auto writeBoth = [](BindingProperty& space, int i) {
    space.MemberRef("x").SetSigned(i);
    std::this_thread::yield();
    space.MemberRef("y").SetSigned(i);
  };
  for (int i = 0; i < kUpdates; ++i) {
    if (i % 2 == 0) {
      store_.Replace(ConfigSource::kDynamicConfiguration, {},
                     [&writeBoth, i](const BindingProperty& current, BindingProperty& next) {
                       next.CopyFrom(current);
                       writeBoth(next.MemberRef("A"), i);
                       return true;
                     });
    } else {
      store_.UpdateNamespaces(ConfigSource::kDynamicConfiguration, {"A"},
                              [&writeBoth, i](std::string_view, BindingProperty& space) { writeBoth(space, i); });
    }
  }
  while (lookups.load() < 100) std::this_thread::yield();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(inconsistent.load(), 0);
  const std::string last = std::to_string(kUpdates - 1);
  EXPECT_EQ(StoreJson(), R"({"A":{"x":)" + last + R"(,"y":)" + last + "}}");
}

}  // namespace
}  // namespace Testing
}  // namespace Kest
