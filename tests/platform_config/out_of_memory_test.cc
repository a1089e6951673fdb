// Allocation failures on the notification path: whichever allocation fails,
// the failure is logged at ERROR and the store is either exactly as before or
// (when only the announcements failed) exactly the new configuration.
//
// This program's operator new (refusable_new.h) refuses one chosen
// allocation with std::bad_alloc; every later one succeeds (the ERROR line
// itself must be written).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "binding/base64.h"
#include "config_fixture.h"
#include "gzip_fixture.h"
#include "platform_config/dynamic_config.h"
#include "platform_config/login_data.h"
#include "refusable_new.h"

namespace {

// -1: no failure planned; otherwise the number of allocations that still
// succeed before the one that fails.
std::atomic<long> g_allocationsBeforeFailure{-1};
std::atomic<bool> g_failed{false};

// The allocation gate: counts down and refuses the chosen allocation.
bool AllowAllocation() {
  long left = g_allocationsBeforeFailure.load();
  while (left >= 0) {
    if (g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
      if (left == 0) {
        g_failed = true;
        return false;
      }
      break;
    }
  }
  return true;
}

[[maybe_unused]] const bool g_gateSet = (QorTest::SetAllocationGate(&AllowAllocation), true);

}  // namespace

namespace Kest {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

bool HasErrorLine(const Strings& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind("2:1:" + start, 0) == 0) return true;
  }
  return false;
}

class PlatformConfigOutOfMemoryTest : public ConfigFixture {
 protected:
  // Runs `apply` once for every allocation it makes, failing that one, and
  // checks each outcome. `before` is the store's JSON before, `after` its JSON
  // after a successful run. `apply(arm)` prepares its arguments, calls arm()
  // and then the code under test, so that only that code's allocations count.
  template <class Apply>
  void FailEachAllocation(const std::string& before, const std::string& after, Apply apply) {
    SetStore(before);
    ClearRecords();
    apply([] {});
    ASSERT_EQ(StoreJson(), after);
    const Strings allEvents = Events();
    long failures = 0;
    for (long allowed = 0;; ++allowed) {
      SCOPED_TRACE("allocation " + std::to_string(allowed) + " fails");
      SetStore(before);
      ClearRecords();
      g_failed = false;
      apply([allowed] { g_allocationsBeforeFailure = allowed; });
      g_allocationsBeforeFailure = -1;
      if (!g_failed) break;  // the whole path ran within `allowed` allocations
      ++failures;
      const std::string store = StoreJson();
      const Strings lines = LogLines();
      if (store == before) {
        // Refused before the store changed: said so, announced nothing.
        EXPECT_TRUE(HasErrorLine(lines, "Failed to")) << ::testing::PrintToString(lines);
        EXPECT_EQ(Events(), Strings{});
      } else {
        // Applied: every event announced, or an ERROR line says they were not.
        EXPECT_EQ(store, after);
        if (!HasErrorLine(lines, "Failed to announce")) {
          EXPECT_EQ(Events(), allEvents);
        }
      }
    }
    EXPECT_GT(failures, 10);  // the path does allocate, and each allocation was failed once
  }
};

TEST_F(PlatformConfigOutOfMemoryTest, NotificationsLeaveTheStoreWholeWhereverMemoryRunsOut) {
  const std::string before = R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"},"ClientSystemStates":null,"LoginDataPacket":null})";
  const std::string doc = R"({"A":{"x":2,"w":"[3,4]"},"C":{"n":{"deep":[true,null]}},"UlmOverrideA":{"x":5}})";
  const std::string full = R"({"A":{"w":[3,4],"x":5},"C":{"n":{"deep":[true,null]}},"ClientSystemStates":null,"LoginDataPacket":null})";
  const std::string delta = R"({"A":{"w":[3,4],"x":5,"y":[1,2]},"B":{"z":"old"},"C":{"n":{"deep":[true,null]}},"ClientSystemStates":null,"LoginDataPacket":null})";
  const std::string compressed = Base64Encode(Compress(doc));
  // The second store lacks the login namespaces, which the full update adds.
  for (const std::string& start : {before, std::string(R"({"A":{"x":1,"y":[1,2]},"B":{"z":"old"}})")}) {
    FailEachAllocation(start, full, [&](auto arm) {
      ClientDynamicConfig config{compressed, false, true};
      arm();
      ApplyDynamicConfig(store_, std::move(config));
    });
  }
  FailEachAllocation(before, delta, [&](auto arm) {
    ClientDynamicConfig config{doc, true, false};
    arm();
    ApplyDynamicConfig(store_, std::move(config));
  });
}

TEST_F(PlatformConfigOutOfMemoryTest, LoginDataLeavesTheStoreWholeWhereverMemoryRunsOut) {
  const std::string before = R"({"A":{"x":1},"ClientSystemStates":null,"LoginDataPacket":null})";
  const BindingProperty packet = Json(R"({"clientSystemStates":{"s":true},"accountId":7})");
  const std::string after = R"({"A":{"x":1},"ClientSystemStates":{"s":true},"LoginDataPacket":{"accountId":7}})";
  FailEachAllocation(before, after, [&](auto arm) {
    arm();
    ApplyLoginDataPacket(store_, packet);
  });
}

}  // namespace
}  // namespace Testing
}  // namespace Kest
