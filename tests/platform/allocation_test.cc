#include "platform/allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace Kest {
namespace Memory {
namespace {

// Counter movements between two readings. Other tests in this program may
// allocate concurrently only through their own threads, which these tests
// join before reading.
struct Delta {
  uint64_t bytesAllocated, allocations, bytesFreed, frees;
};

Delta Between(const Statistics& before, const Statistics& after) {
  return Delta{after.totalBytesAllocated - before.totalBytesAllocated,
               after.totalAllocations - before.totalAllocations,
               after.totalBytesFreed - before.totalBytesFreed, after.totalFrees - before.totalFrees};
}

TEST(PlatformAllocationTest, EachCallMovesTheCountersConsistently) {
  const Statistics start = ReadStatistics();
  void* block = Allocate(100);
  ASSERT_NE(block, nullptr);
  const Statistics allocated = ReadStatistics();
  Delta d = Between(start, allocated);
  EXPECT_EQ(d.allocations, 1u);
  EXPECT_GE(d.bytesAllocated, 100u);
  EXPECT_EQ(d.frees, 0u);
  EXPECT_EQ(d.bytesFreed, 0u);
  EXPECT_GE(allocated.peakLiveBytes, allocated.totalBytesAllocated - allocated.totalBytesFreed);

  // Growing a block counts one free of the old size and one allocation.
  void* grown = Reallocate(block, 5000);
  ASSERT_NE(grown, nullptr);
  const Statistics reallocated = ReadStatistics();
  d = Between(allocated, reallocated);
  EXPECT_EQ(d.allocations, 1u);
  EXPECT_EQ(d.frees, 1u);
  EXPECT_GE(d.bytesAllocated, 5000u);
  EXPECT_GE(d.bytesFreed, 100u);

  char* copy = DuplicateString("counted text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "counted text");

  Free(grown);
  Free(copy);
  Free(nullptr);  // not counted
  const Statistics end = ReadStatistics();
  d = Between(start, end);
  EXPECT_EQ(d.allocations, 3u);
  EXPECT_EQ(d.frees, 3u);
  EXPECT_EQ(d.bytesAllocated, d.bytesFreed);  // everything allocated here was freed

  // Reallocating null is an allocation; a zero-byte allocation is a real block.
  const Statistics beforeNull = ReadStatistics();
  void* fromNull = Reallocate(nullptr, 10);
  void* empty = Allocate(0);
  ASSERT_NE(fromNull, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(fromNull, empty);
  d = Between(beforeNull, ReadStatistics());
  EXPECT_EQ(d.allocations, 2u);
  EXPECT_EQ(d.frees, 0u);
  Free(fromNull);
  Free(empty);
}

TEST(PlatformAllocationTest, ConcurrentUseEndsWithTotalsThatAddUp) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  const Statistics start = ReadStatistics();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        void* block = Allocate(static_cast<size_t>(16 + (i + t) % 200));
        block = Reallocate(block, static_cast<size_t>(300 + i % 50));
        char* text = DuplicateString("abc");
        Free(text);
        Free(block);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const Statistics end = ReadStatistics();
  const Delta d = Between(start, end);
  // Per round: Allocate, Reallocate (one free + one allocation), DuplicateString,
  // then two frees.
  EXPECT_EQ(d.allocations, uint64_t{kThreads} * kRounds * 3);
  EXPECT_EQ(d.frees, uint64_t{kThreads} * kRounds * 3);
  EXPECT_EQ(d.bytesAllocated, d.bytesFreed);
  EXPECT_GE(end.peakLiveBytes, start.peakLiveBytes);
  EXPECT_GE(end.liveAllocationsAtPeak, 1u);
  // The peak is a live amount: it can never exceed what was ever allocated,
  // however the threads interleaved.
  EXPECT_LE(end.peakLiveBytes, end.totalBytesAllocated);
  EXPECT_LE(end.liveAllocationsAtPeak, end.totalAllocations);
}

}  // namespace
}  // namespace Memory
}  // namespace Kest
