// Several host threads calling endpoint callbacks at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/api_table.h"
#include "dispatch/http_method.h"
#include "dispatch_test_functions.h"

namespace Kest {
namespace DispatchTest {
namespace {

// Eight threads each send 300 requests straight to endpoint callbacks taken from the table,
// bypassing Dispatch. Each thread alternates between two endpoints and checks only its own
// responses, so any state shared between concurrent calls would show up as a mismatch.
TEST(DispatchConcurrencyTest, ThreadsDispatchIndependently) {
  TestApi api;
  ApiTable table(api.registry(), nullptr);
  const QorApiFunctionEntry* items = nullptr;
  const QorApiFunctionEntry* located = nullptr;
  // Entries are found by their description name; the ASSERTs below stop the test if either is
  // absent.
  for (uint32_t i = 0; i < table.Table()->functionCount; ++i) {
    const QorApiFunctionEntry& entry = table.Table()->functions[i];
    if (std::string(entry.description.name) == "GetItemsById") items = &entry;
    if (std::string(entry.description.name) == "GetLocatedByP") located = &entry;
  }
  ASSERT_NE(items, nullptr);
  ASSERT_NE(located, nullptr);

  constexpr int kThreads = 8;
  constexpr int kRequestsPerThread = 300;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRequestsPerThread; ++r) {
        // The id is unique per thread and request (thread 3, request 5 gives "3-5"), so a response
        // that leaked from another call would carry the wrong id.
        const std::string id = std::to_string(t) + "-" + std::to_string(r);
        std::string expected;
        ScopedResponse out;
        if (r % 2 == 0) {
          RequestBuilder request(kHttpGet, "/items/" + id);
          request.Cookie(items->description.cookie);
          items->endpoint(&out.response, request.Get());
          expected = "{\"id\":\"" + id + "\"}";
        } else {
          // The one id is fed to every location at once (path, query q, "any.k", the x-foo header
          // and a JSON body), so each binding is checked under load.
          RequestBuilder request(kHttpGet, "/located/" + id + "?q=" + id + "&any.k=" + id);
          request.Cookie(located->description.cookie).Header("x-foo", id);
          request.Body("application/json", "[\"" + id + "\"]");
          located->endpoint(&out.response, request.Get());
          // The capture of a simple placeholder runs to the end of the target.
          expected = "{\"X-Foo\":\"" + id + "\",\"any\":{\"k\":\"" + id + "\"},\"body\":[\"" + id +
                     "\"],\"host\":null,\"p\":\"" + id + "?q=" + id + "&any.k=" + id + "\",\"q\":\"" + id + "\"}";
        }
        // The counter is atomic because every thread increments it.
        if (Outcome(out.response) != expected) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Each handler bumps calls once, so 8 × 300 = 2400 shows every request reached a handler exactly
  // once.
  EXPECT_EQ(api.calls.load(), kThreads * kRequestsPerThread);
}

}  // namespace
}  // namespace DispatchTest
}  // namespace Kest
