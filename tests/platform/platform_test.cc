#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Kest {
namespace Platform {
namespace {

TEST(PlatformTest, ReservedBlockIsZeroedWritableAndReleasable) {
  constexpr size_t kBlockBytes = 64 * 1024;
  auto* block = static_cast<unsigned char*>(ReserveBlock(kBlockBytes));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < kBlockBytes; i += 4096) EXPECT_EQ(block[i], 0u) << i;
  std::memset(block, 0xAB, kBlockBytes);
  EXPECT_EQ(block[kBlockBytes - 1], 0xAB);
  ReleaseBlock(block, kBlockBytes);
  EXPECT_EQ(ReserveBlock(0), nullptr);
  ReleaseBlock(nullptr, kBlockBytes);  // ignored
}

TEST(PlatformTest, LocalTimeFieldsAreInRange) {
  const LocalTime now = CurrentLocalTime();
  EXPECT_GE(now.year, 2000);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_GE(now.minute, 0);
  EXPECT_LE(now.minute, 59);
  EXPECT_GE(now.second, 0);
  EXPECT_LE(now.second, 60);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

TEST(PlatformTest, PerformanceCounterIsMonotonic) {
  EXPECT_GT(PerformanceFrequency(), 0u);
  uint64_t previous = PerformanceCounter();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t next = PerformanceCounter();
    ASSERT_GE(next, previous);
    previous = next;
  }
}

TEST(PlatformTest, ThreadIdsDifferBetweenThreads) {
  const uint32_t mine = CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, CurrentThreadId());
  uint32_t other = mine;
  std::thread([&other] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
}

TEST(PlatformTest, SystemFunctionLookupRefusesMissingNames) {
  EXPECT_EQ(FindSystemFunction(nullptr, "EventRegister"), nullptr);
  EXPECT_EQ(FindSystemFunction("qor-no-such-library.dll", "EventRegister"), nullptr);
  EXPECT_EQ(FindSystemFunction("qor-no-such-library.so", "EventRegister"), nullptr);
}

// Null is ignored and a text goes to the debugger, or nowhere without one;
// either way the call returns. Run in a child process, whose exit shows it.
TEST(PlatformDeathTest, DebuggerOutputAcceptsNoTextAndReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DebuggerOutput(nullptr);
        DebuggerOutput("");
        DebuggerOutput("qor platform test\n");
        std::fputs("returned\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "returned");
}

// Exclusion between threads is checked for every lock in locks_test.cc.
TEST(PlatformTest, RecursiveMutexIsReentrant) {
  RecursiveMutex mutex;
  {
    std::lock_guard<RecursiveMutex> outer(mutex);
    std::lock_guard<RecursiveMutex> inner(mutex);
    EXPECT_TRUE(mutex.try_lock());  // same thread: may lock again
    mutex.unlock();
    bool otherGotIt = true;
    std::thread([&] {
      otherGotIt = mutex.try_lock();
      if (otherGotIt) mutex.unlock();
    }).join();
    EXPECT_FALSE(otherGotIt);
  }
  // Fully given back only after as many unlocks as locks.
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
}  // namespace Platform
}  // namespace Kest
