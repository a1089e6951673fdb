// The module's locks, once-flags and never-destroyed statics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "platform/locks.h"
#include "platform/no_destructor.h"

namespace Kest {
namespace Platform {
namespace {

#ifndef _WIN32
TEST(PlatformLocksTest, ZeroFilledMutexIsThePosixStaticInitialiser) {
  // Mutex relies on this to be constant-initialised without calling
  // pthread_mutex_init.
  const pthread_mutex_t initial = PTHREAD_MUTEX_INITIALIZER;
  unsigned char zeros[sizeof(initial)] = {};
  EXPECT_EQ(std::memcmp(&initial, zeros, sizeof(initial)), 0);
}
#endif

// Every lock of the platform layer: held, it keeps other threads out; given
// back, they get it; under contention from more threads than processors, some
// holding it across a sleep (so that waiters get past any spinning into
// waiting), no update is lost.
template <class Lock>
class PlatformLockTest : public ::testing::Test {};
using LockTypes = ::testing::Types<Mutex, RecursiveMutex, SpinLock>;
TYPED_TEST_SUITE(PlatformLockTest, LockTypes);

TYPED_TEST(PlatformLockTest, ExcludesOtherThreadsAndLosesNoUpdate) {
  TypeParam lock;
  auto otherThreadGetsIt = [&lock] {
    bool got = false;
    std::thread([&] {
      got = lock.try_lock();
      if (got) lock.unlock();
    }).join();
    return got;
  };
  {
    std::lock_guard<TypeParam> held(lock);
    EXPECT_FALSE(otherThreadGetsIt());
  }
  EXPECT_TRUE(otherThreadGetsIt());

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        std::lock_guard<TypeParam> guard(lock);
        ++counter;
        if (i % 1000 == t) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 6 * 5000);
}

TEST(PlatformLocksTest, ThreadKeysAreNonZeroAndDistinct) {
  const uintptr_t mine = CurrentThreadKey();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, CurrentThreadKey());
  uintptr_t other = mine;
  std::thread([&] { other = CurrentThreadKey(); }).join();
  EXPECT_NE(other, mine);
}

TEST(PlatformLocksTest, CallOnceRunsOnceWhileOthersWaitAndRetriesAfterAThrow) {
  OnceFlag flag;
  std::atomic<int> calls{0};
  std::atomic<int> sawUnfinished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      CallOnce(flag, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls.fetch_add(1);
      });
      // Nobody returns before the one call has finished.
      if (calls.load() != 1) sawUnfinished.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(sawUnfinished.load(), 0);
  EXPECT_TRUE(flag.Done());

  OnceFlag failing;
  EXPECT_THROW(CallOnce(failing, [] { throw std::runtime_error("first try fails"); }), std::runtime_error);
  EXPECT_FALSE(failing.Done());
  int ran = 0;
  CallOnce(failing, [&] { ++ran; });
  CallOnce(failing, [&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

struct Counted {
  explicit Counted(int v) : value(v) { constructions.fetch_add(1); }
  ~Counted() { destructions.fetch_add(1); }
  int value;
  static std::atomic<int> constructions;
  static std::atomic<int> destructions;
};
std::atomic<int> Counted::constructions{0};
std::atomic<int> Counted::destructions{0};

TEST(PlatformLocksTest, NoDestructorBuildsOnFirstUseOnceAndNeverDestroys) {
  static_assert(std::is_trivially_destructible<NoDestructor<Counted>>::value,
                "a static NoDestructor runs no code at exit");
  {
    NoDestructor<Counted> holder;
    EXPECT_EQ(Counted::constructions.load(), 0);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        if (holder.Get(7).value != 7) wrong.fetch_add(1);
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(holder.Get(8).value, 7);  // later arguments are ignored
    EXPECT_EQ(Counted::constructions.load(), 1);
  }
  EXPECT_EQ(Counted::destructions.load(), 0);
}

}  // namespace
}  // namespace Platform
}  // namespace Kest
