// The built plug-in module through its export, driven by a host that does
// nothing (NoOpHost): notifications from delivery to the last published event,
// and a GET through the API table, each beside its baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "compare_inputs.h"
#include "logging/logger.h"
#include "noop_host.h"
#include "platform/allocation.h"
#include "platform_config/dynamic_config.h"
#include "platform_config/namespace_store.h"

namespace QorBench {

namespace {

const char kKeyRoute[] = "/qor-platform-config/v1/namespaces/{ns}/{key}";
const char kKeyPath[] = "/qor-platform-config/v1/namespaces/";

// What the plug-in sent the host between Start and Stop, and the blocks its
// counted allocator handed out meanwhile (summed over every such span),
// reported per iteration.
class HostTally {
 public:
  void Start(const NoOpHost& host) {
    events_ -= host.published;
    logLines_ -= host.logLines;
    allocations_ -= host.MemoryStatistics().totalAllocations;
  }
  void Stop(const NoOpHost& host) {
    events_ += host.published;
    logLines_ += host.logLines;
    allocations_ += host.MemoryStatistics().totalAllocations;
  }
  void Report(benchmark::State& state) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["events"] = static_cast<double>(events_) / iterations;
    state.counters["log_lines"] = static_cast<double>(logLines_) / iterations;
    state.counters["allocations"] = static_cast<double>(allocations_) / iterations;
  }

 private:
  uint64_t events_ = 0;  // wraps while a span is open, exact once it closes
  uint64_t logLines_ = 0;
  uint64_t allocations_ = 0;
};

void DeliverMainDocument(NoOpHost& host) { host.DeliverConfig(Inputs().mainCompressed, false, true); }

// ------------------------------------------------------------- notifications

// The first full update into an empty store: every key is created and
// announced. Before each timed delivery (timing paused) an empty full update
// "{}" empties the store again, which announces the deletions outside the
// timing; only the two namespaces that full updates keep survive it, as
// after the very first update of a fresh plug-in.
void FirstFullNotification(benchmark::State& state) {
  NoOpHost host;
  HostTally tally;
  for (auto _ : state) {
    state.PauseTiming();
    host.DeliverConfig("{}", false, false);
    tally.Start(host);
    state.ResumeTiming();
    DeliverMainDocument(host);
    tally.Stop(host);
  }
  tally.Report(state);
  state.counters["keys"] = static_cast<double>(Inputs().mainKeys);
}

// The same full update again: nothing changes, nothing is announced.
void IdenticalNotification(benchmark::State& state) {
  NoOpHost host;
  DeliverMainDocument(host);
  HostTally tally;
  tally.Start(host);
  for (auto _ : state) DeliverMainDocument(host);
  tally.Stop(host);
  tally.Report(state);
}

// Deltas that change about 1% of the keys, alternating with the delta that
// puts them back, so that every delivery changes the same number of keys.
void DeltaNotification(benchmark::State& state) {
  const CompareInputs& inputs = Inputs();
  NoOpHost host;
  DeliverMainDocument(host);
  HostTally tally;
  tally.Start(host);
  bool change = true;
  for (auto _ : state) {
    host.DeliverConfig(change ? inputs.deltaCompressed : inputs.revertCompressed, true, true);
    change = !change;
  }
  tally.Stop(host);
  tally.Report(state);
  state.counters["keys"] = static_cast<double>(inputs.deltaKeys);
}

// ---------------------------------------------------------------------- GET

// GET of one integer key as a host makes it: the endpoint callback of the
// key route's entry, then the response's release.
void GetThroughApiTable(benchmark::State& state) {
  const CompareInputs& inputs = Inputs();
  NoOpHost host;
  DeliverMainDocument(host);
  const QorApiFunctionEntry& entry = host.Endpoint(kKeyRoute);
  const std::string target = kKeyPath + inputs.intNamespace + "/" + inputs.intKey;
  QorHostRequest request;
  std::memset(&request, 0, sizeof request);
  request.method = QOR_HTTP_GET;
  request.target = target.c_str();
  request.endpointCookie = entry.description.cookie;
  const QorMemoryStatistics before = host.MemoryStatistics();
  for (auto _ : state) {
    QorHostResponse response;
    std::memset(&response, 0, sizeof response);
    entry.endpoint(&response, &request);
    const bool integer =
        response.result.type == QOR_HOST_VALUE_SIGNED || response.result.type == QOR_HOST_VALUE_UNSIGNED;
    if (response.errorText != nullptr || !integer) {
      state.SkipWithError("the GET did not answer with an integer");
      if (response.release != nullptr) response.release(&response);
      break;
    }
    benchmark::DoNotOptimize(response.result.payload.i64);
    if (response.release != nullptr) response.release(&response);
  }
  const QorMemoryStatistics after = host.MemoryStatistics();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs_per_get"] = static_cast<double>(after.totalAllocations - before.totalAllocations) / iterations;
  state.counters["alloc_bytes_per_get"] =
      static_cast<double>(after.totalBytesAllocated - before.totalBytesAllocated) / iterations;
}

void NoPublish(Kest::PluginResourceEventType, const std::string&, const Kest::BindingProperty*) {}

// The baseline: the store's own lookup of the same key (a copy of its value),
// with the store code linked from the static libraries.
void GetFromStore(benchmark::State& state) {
  const CompareInputs& inputs = Inputs();
  Kest::ScopedLoggerReference logging;
  Kest::Logger::SwitchOff();
  Kest::NamespaceStore store(NoPublish);
  store.Prepare();
  Kest::ApplyDynamicConfig(store, Kest::ClientDynamicConfig{inputs.main.json, false, false});
  const uint64_t newsBefore = OperatorNewCalls();
  const uint64_t countedBefore = Kest::Memory::ReadStatistics().totalAllocations;
  for (auto _ : state) {
    Kest::HandlerResult<Kest::BindingProperty> value = store.GetNamespaceKey(inputs.intNamespace, inputs.intKey);
    if (!value.ok()) {
      state.SkipWithError("the store lookup failed");
      break;
    }
    benchmark::DoNotOptimize(value.value().AsSigned());
  }
  const uint64_t allocations =
      (OperatorNewCalls() - newsBefore) + (Kest::Memory::ReadStatistics().totalAllocations - countedBefore);
  state.counters["allocs_per_get"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// ------------------------------------------------------------ allocation

// Every block the plug-in allocates goes through its counted allocator, which
// keeps the host's memory statistics (six 64-bit counters and the peak, kept
// consistent for readers on any thread). Sixteen blocks of 24 to 39 bytes are
// allocated and freed per iteration, through the counted allocator and
// through malloc and free directly.
constexpr int kBlocksPerRound = 16;

template <void* (*Allocate)(size_t), void (*Free)(void*)>
void AllocateAndFree(benchmark::State& state) {
  void* blocks[kBlocksPerRound];
  for (auto _ : state) {
    for (int i = 0; i < kBlocksPerRound; ++i) blocks[i] = Allocate(24 + static_cast<size_t>(i));
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBlocksPerRound; ++i) Free(blocks[i]);
  }
  state.counters["blocks"] = kBlocksPerRound;
}

void* PlainAllocate(size_t bytes) { return std::malloc(bytes); }
void PlainFree(void* block) { std::free(block); }

}  // namespace

void RegisterModuleBenchmarks() {
  benchmark::RegisterBenchmark("notification/first_full", FirstFullNotification);
  benchmark::RegisterBenchmark("notification/identical", IdenticalNotification);
  benchmark::RegisterBenchmark("notification/delta_1pct", DeltaNotification);
  benchmark::RegisterBenchmark("get_key/api_table", GetThroughApiTable);
  benchmark::RegisterBenchmark("get_key/store_lookup", GetFromStore);
  benchmark::RegisterBenchmark("allocation/counted", AllocateAndFree<Kest::Memory::Allocate, Kest::Memory::Free>);
  benchmark::RegisterBenchmark("allocation/malloc", AllocateAndFree<PlainAllocate, PlainFree>);
}

}  // namespace QorBench
