// Costs of the logging paths: rendering a line, a message the logger drops
// before formatting, and a message delivered to a target that discards it.
#include <benchmark/benchmark.h>

#include "logging/format.h"
#include "logging/log.h"
#include "logging/logger.h"

namespace {

class DiscardingTarget : public Kest::LogTarget {
 public:
  ~DiscardingTarget() override { Detach(); }
  const char* ClassName() const override { return "DiscardingTarget"; }
  bool Write(const Kest::LogRecord& record) override {
    benchmark::DoNotOptimize(record.message);
    return true;
  }
};

void BM_FormatLine(benchmark::State& state) {
  const Kest::LogRecord record{{2026, 3, 4, 5, 6, 7, 8}, Kest::kLogError, Kest::kCategoryDbg | Kest::kCategoryGen,
                               "Namespace updated: client.display_settings"};
  char line[Kest::kLogBufferSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Kest::Logger::FormatLine("#D| #L| #G| #M", record, line, sizeof(line)));
  }
}
BENCHMARK(BM_FormatLine);

void BM_DroppedMessage(benchmark::State& state) {
  Kest::ScopedLoggerReference logger;
  for (auto _ : state) {
    Kest::Log(Kest::kLogOkay, Kest::kCategoryGen, "dropped %s %d", "text", 42);
  }
}
BENCHMARK(BM_DroppedMessage);

void BM_DeliveredMessage(benchmark::State& state) {
  Kest::ScopedLoggerReference logger;
  Kest::Logger::StdErrTarget()->Detach();
  Kest::Logger::DebuggerTarget()->Detach();
  DiscardingTarget target;
  target.Configure(Kest::kLogOkay, 0, 0, "#D| #L| #G| #M");
  for (auto _ : state) {
    Kest::Log(Kest::kLogWarn, Kest::kCategoryGen, "delivered %s %d", "text", 42);
  }
}
BENCHMARK(BM_DeliveredMessage);

void BM_FormatMessage(benchmark::State& state) {
  const std::string ns = "client.display_settings";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Kest::FormatMessage("/qor-platform-config/v1/namespaces/%1/%2", {ns, "key"}));
  }
}
BENCHMARK(BM_FormatMessage);

}  // namespace

BENCHMARK_MAIN();
