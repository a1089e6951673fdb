// The built module under concurrent use, as the desktop client drives it: the
// host's loop delivers notifications of every kind while other threads call
// all four endpoints and read the memory statistics. Run under
// ThreadSanitizer (x86_64) to prove the locking; in the other builds it checks
// that every answer is a consistent snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config_host_fixture.h"
#include "host/text_formats.h"

namespace ConfigE2e {
namespace {

using QorHost::Value;

// Every update writes the same round number to "n" and "copy" of namespace
// Shared, so a reader that sees them differ saw half an update.
std::string SharedDocument(int round) {
  const std::string n = std::to_string(round);
  return R"({"Shared":{"n":)" + n + R"(,"copy":)" + n + "}}";
}

// What the readers saw that they should not have; the first few texts.
class Findings {
 public:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (texts_.size() < 5) texts_.push_back(text);
    ++count_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::string Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& text : texts_) all += text + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  size_t count_ = 0;
};

void CheckSharedPair(const Value& shared, const std::string& target, Findings& findings) {
  const Value* n = shared.Find("n");
  const Value* copy = shared.Find("copy");
  if (n == nullptr || copy == nullptr || QorHost::ToJson(*n) != QorHost::ToJson(*copy)) {
    findings.Add(target + ": torn value " + QorHost::ToJson(shared));
  }
}

// One reader: all four endpoints, then the memory statistics, until stopped.
// Counts its rounds in `rounds`.
void Read(QorHost::Host& host, QorHost::Plugin* plugin, const std::atomic<bool>& stop,
          std::atomic<uint64_t>& rounds, Findings& findings) {
  const std::string targets[] = {kNs, kNs + "/Shared", kNs + "/Shared/n", kReady};
  uint64_t last[5] = {};
  while (!stop.load()) {
    for (const std::string& target : targets) {
      QorHost::HttpRequest request;
      request.target = target;
      QorHost::Response response = host.Request(request);
      if (response.failed) {
        findings.Add(target + ": " + response.error);
        continue;
      }
      if (target == kNs) {
        const Value* shared = response.value.Find("Shared");
        if (shared == nullptr) {
          findings.Add(target + ": no Shared namespace");
        } else {
          CheckSharedPair(*shared, target, findings);
        }
      } else if (target == kNs + "/Shared") {
        CheckSharedPair(response.value, target, findings);
      }
    }
    // The counters are read as one set; all but the live count at the peak
    // (which a new peak may lower) only grow, so a torn 64-bit read would
    // show up as a step back.
    QorMemoryStatistics statistics;
    QorHost::Status status = host.GetMemoryStatistics(plugin, &statistics);
    if (!status.ok()) {
      findings.Add("memory statistics: " + status.message());
    } else {
      const uint64_t now[] = {statistics.peakLiveBytes, statistics.totalBytesAllocated, statistics.totalAllocations,
                              statistics.totalBytesFreed, statistics.totalFrees};
      for (size_t i = 0; i < sizeof(now) / sizeof(now[0]); ++i) {
        if (now[i] < last[i]) findings.Add("memory statistics: counter " + std::to_string(i) + " went back");
        last[i] = now[i];
      }
    }
    rounds.fetch_add(1);
  }
}

TEST(ConfigE2eConcurrencyTest, NotificationsOfEveryKindWhileThreadsRequestAndReadStatistics) {
  QorHost::Host host;
  QorHost::Plugin* plugin = nullptr;
  QorHost::Status status = host.Load(QOR_CONFIG_MODULE, &plugin);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_TRUE(host.Initialise(plugin).ok());
  host.RunPendingJobs();
  // Every endpoint has something to answer before the readers start.
  host.DeliverLcds(kConfigClass, ConfigBody(SharedDocument(0), false, false));
  host.RunPendingJobs();

  constexpr int kReaders = 3;
  constexpr int kRounds = 12;
  std::atomic<bool> stop{false};
  std::vector<std::atomic<uint64_t>> readerRounds(kReaders);
  Findings findings;
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readerRounds[i].store(0);
    readers.emplace_back(Read, std::ref(host), plugin, std::cref(stop), std::ref(readerRounds[i]),
                         std::ref(findings));
  }
  // Deliveries overlap reading: wait until every reader is under way.
  for (const std::atomic<uint64_t>& rounds : readerRounds) {
    while (rounds.load() == 0) std::this_thread::yield();
  }

  for (int round = 1; round <= kRounds; ++round) {
    std::string compressed;
    ASSERT_TRUE(QorHost::GzipBase64(SharedDocument(round), &compressed).ok());
    switch (round % 3) {
      case 0:
        host.DeliverLcds(kConfigClass, ConfigBody(SharedDocument(round), false, false));
        break;
      case 1:
        host.DeliverLcds(kConfigClass, ConfigBody(SharedDocument(round), true, false));
        break;
      default:
        host.DeliverLcds(kConfigClass, ConfigBody(compressed, round % 2 == 0, true));
        break;
    }
    host.RunPendingJobs();
    host.DeliverLcds(kStatesClass, Json(R"({"round":)" + std::to_string(round) + "}"));
    host.RunPendingJobs();
    // The packet's own client system states replace the namespace too.
    host.SetResource(kLoginPacketPath, Json(R"({"round":)" + std::to_string(round) + R"(,"clientSystemStates":{"round":)" +
                                            std::to_string(round) + "}}"));
    host.RunPendingJobs();
  }
  // Every reader also reads after the last delivery.
  std::vector<uint64_t> roundsAtEnd;
  for (const std::atomic<uint64_t>& rounds : readerRounds) roundsAtEnd.push_back(rounds.load());
  for (int i = 0; i < kReaders; ++i) {
    while (readerRounds[i].load() < roundsAtEnd[i] + 2) std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(findings.Count(), 0u) << findings.Text();
  QorHost::HttpRequest request;
  request.target = kNs;
  QorHost::Response all = host.Request(request);
  ASSERT_FALSE(all.failed) << all.error;
  const std::string round = std::to_string(kRounds);
  EXPECT_EQ(QorHost::ToJson(all.value), R"({"ClientSystemStates":{"round":)" + round +
                                            R"(},"LoginDataPacket":{"round":)" + round + R"(},"Shared":{"copy":)" +
                                            round + R"(,"n":)" + round + "}}");
  request.target = kReady;
  EXPECT_EQ(QorHost::ToJson(host.Request(request).value), "true");
  host.Shutdown(plugin);
}

}  // namespace
}  // namespace ConfigE2e
