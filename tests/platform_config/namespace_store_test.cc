#include "platform_config/namespace_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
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

TEST_F(PlatformConfigStoreTest, UpdateAnnouncesOnlyWhenTheChangeAsksAndSetsItsSourceFlag) {
  store_.Update(ConfigSource::kLoginData, [](BindingProperty&, BindingProperty& root) {
    root.MemberRef("A").MemberRef("x").SetSigned(-1);
    return false;
  });
  EXPECT_EQ(Events(), Strings{});
  EXPECT_FALSE(store_.InitialConfigurationComplete());
  EXPECT_EQ(StoreJson(), R"({"A":{"x":-1}})");

  // A change hidden from the walk through the old copy is not announced.
  store_.Update(ConfigSource::kLoginData, [](BindingProperty& oldStore, BindingProperty& root) {
    oldStore.MemberRef("B");
    root.MemberRef("B");
    root.MemberRef("A").MemberRef("x").SetSigned(2);
    return true;
  });
  EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2})",
                               "Update " + kNs + R"( {"A":{"x":2},"B":null})"}));
  EXPECT_FALSE(store_.InitialConfigurationComplete());

  ClearRecords();
  store_.Update(ConfigSource::kDynamicConfiguration, [](BindingProperty&, BindingProperty&) { return true; });
  EXPECT_TRUE(store_.InitialConfigurationComplete());
  EXPECT_EQ(Events(), (Strings{"Update " + kReady + " true"}));
  EXPECT_EQ(LogLines(), (Strings{"3:1:Received update, but no keys were updated", "3:1:Initial configuration complete"}));
}

// Each way an update may start gives the change what it promises, announces
// the same difference, and puts the store back as it was when the change
// fails part-way.
TEST_F(PlatformConfigStoreTest, UpdateStartsGiveTheSameResultAndSurviveAFailedChange) {
  using Start = NamespaceStore::UpdateStart;
  for (Start start : {Start::kCopy, Start::kEmpty, Start::kCopyOldUntouched, Start::kEmptyOldUntouched}) {
    SCOPED_TRACE(static_cast<int>(start));
    store_.Update(ConfigSource::kLoginData, [](BindingProperty&, BindingProperty& root) {
      root.Clear();
      root.MemberRef("A").MemberRef("x").SetSigned(1);
      return false;
    });
    const std::string before = StoreJson();
    ClearRecords();

    const bool failed = store_.Update(
        ConfigSource::kLoginData,
        [start](BindingProperty& oldStore, BindingProperty& root) -> bool {
          EXPECT_EQ(oldStore.Member("A").Member("x").AsSigned(), 1);
          EXPECT_EQ(root.IsEmpty(), start == Start::kEmpty || start == Start::kEmptyOldUntouched);
          root.MemberRef("A").MemberRef("x").SetSigned(5);
          throw std::bad_alloc();
        },
        start);
    EXPECT_FALSE(failed);
    EXPECT_EQ(StoreJson(), before);
    EXPECT_EQ(Events(), Strings{});

    store_.Update(
        ConfigSource::kLoginData,
        [](BindingProperty& oldStore, BindingProperty& root) {
          EXPECT_EQ(oldStore.Member("A").Member("x").AsSigned(), 1);
          root.Clear();
          root.MemberRef("A").MemberRef("x").SetSigned(2);
          return true;
        },
        start);
    EXPECT_EQ(StoreJson(), R"({"A":{"x":2}})");
    EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/A/x 2", "Update " + kNs + R"(/A {"x":2})",
                                 "Update " + kNs + R"( {"A":{"x":2}})"}));
  }
}

// Namespaces named as touched are walked; the others are taken as unchanged
// without comparing them, so a change the caller did not declare stays silent.
TEST_F(PlatformConfigStoreTest, TouchedNamespacesAreTheOnlyOnesWalked) {
  store_.Update(ConfigSource::kLoginData, [](BindingProperty&, BindingProperty& root) {
    root.MemberRef("A").MemberRef("x").SetSigned(1);
    root.MemberRef("B").MemberRef("y").SetSigned(1);
    return true;
  });
  ClearRecords();
  const NamespaceStore::NamespaceNames touched{"B", "C"};
  store_.Update(
      ConfigSource::kLoginData,
      [](BindingProperty&, BindingProperty& root) {
        root.MemberRef("A").MemberRef("x").SetSigned(2);  // undeclared: not announced
        root.MemberRef("B").MemberRef("y").SetSigned(3);
        root.MemberRef("C").MemberRef("z").SetSigned(4);
        return true;
      },
      NamespaceStore::UpdateStart::kCopyOldUntouched, &touched);
  EXPECT_EQ(StoreJson(), R"({"A":{"x":2},"B":{"y":3},"C":{"z":4}})");
  EXPECT_EQ(Events(), (Strings{"Update " + kNs + "/B/y 3", "Update " + kNs + R"(/B {"y":3})",
                               "Create " + kNs + "/C/z 4", "Create " + kNs + R"(/C {"z":4})",
                               "Update " + kNs + R"( {"A":{"x":2},"B":{"y":3},"C":{"z":4}})"}));
}

TEST_F(PlatformConfigStoreTest, ReadinessIsAnnouncedOnceWhateverTheOrder) {
  const ConfigSource sequence[] = {ConfigSource::kLoginData, ConfigSource::kLoginData,
                                   ConfigSource::kDynamicConfiguration, ConfigSource::kLoginData,
                                   ConfigSource::kDynamicConfiguration};
  std::vector<bool> readiness;
  for (ConfigSource source : sequence) {
    store_.Update(source, [](BindingProperty&, BindingProperty&) { return true; });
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
  for (int i = 0; i < kUpdates; ++i) {
    store_.Update(ConfigSource::kDynamicConfiguration, [i](BindingProperty&, BindingProperty& root) {
      BindingProperty& space = root.MemberRef("A");
      space.MemberRef("x").SetSigned(i);
      std::this_thread::yield();
      space.MemberRef("y").SetSigned(i);
      return true;
    });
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
