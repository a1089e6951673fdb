// qor_bench_compare: this project's readers and plug-in module side by side
// with peer libraries on the same inputs in one run. Google Benchmark prints
// every measure as it goes (thread CPU time, repetitions with aggregates);
// at the end one table gives, per measure, the median CPU time of ours, of the
// peer or baseline, and their ratio.
//
// Defaults (each can be overridden on the command line): 11 repetitions,
// aggregates only, at least 0.2 s per repetition.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compare_inputs.h"

namespace QorBench {

namespace {

struct Median {
  double cpuNs = 0;
  std::map<std::string, double> counters;
};

// Prints like the console reporter and keeps the median of every benchmark.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // The median of the repetitions; a run without repetitions stands for
      // itself.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && !(run.run_type == Run::RT_Iteration && run.repetitions <= 1)) continue;
      Record(run);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const Median* Find(const std::string& name) const {
    auto found = medians_.find(name);
    return found == medians_.end() ? nullptr : &found->second;
  }

 private:
  void Record(const Run& run) {
    Median& median = medians_[run.run_name.str()];
    median.cpuNs = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& counter : run.counters) median.counters[counter.first] = counter.second.value;
  }

  std::map<std::string, Median> medians_;
};

std::string Duration(double ns) {
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f ns", ns);
  }
  return text;
}

std::string Bytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f KB", bytes / 1e3);
  return text;
}

std::string Number(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void PrintRow(const std::string& measure, const std::string& ours, const std::string& other,
              const std::string& otherName, const std::string& ratio) {
  std::printf("%-34s %12s %12s  %-15s %8s\n", measure.c_str(), ours.c_str(), other.c_str(), otherName.c_str(),
              ratio.c_str());
}

std::string Ratio(double ours, double other) { return other > 0 ? Number(ours / other, "%.2f") : "-"; }

class Table {
 public:
  explicit Table(const RecordingReporter& reporter) : reporter_(reporter) {}

  // Times of two benchmarks and their ratio.
  void Time(const std::string& measure, const std::string& ours, const std::string& other,
            const std::string& otherName) {
    const Median* a = Get(ours);
    const Median* b = Get(other);
    if (a == nullptr || b == nullptr) return;
    PrintRow(measure, Duration(a->cpuNs), Duration(b->cpuNs), otherName, Ratio(a->cpuNs, b->cpuNs));
  }

  // CPU nanoseconds per input byte of two benchmarks (their "bytes" counter).
  void PerByte(const std::string& measure, const std::string& ours, const std::string& other,
               const std::string& otherName) {
    const Median* a = Get(ours);
    const Median* b = Get(other);
    if (a == nullptr || b == nullptr) return;
    const double perByteA = a->cpuNs / a->counters.at("bytes");
    const double perByteB = b->cpuNs / b->counters.at("bytes");
    PrintRow(measure, Number(perByteA, "%.2f ns/B"), Number(perByteB, "%.2f ns/B"), otherName,
             Ratio(perByteA, perByteB));
  }

  // A counter of two benchmarks and its ratio, formatted by `format`.
  void Counter(const std::string& measure, const std::string& ours, const std::string& other,
               const std::string& otherName, const std::string& counter, std::string (*format)(double)) {
    const Median* a = Get(ours);
    const Median* b = Get(other);
    if (a == nullptr || b == nullptr) return;
    auto valueA = a->counters.find(counter);
    auto valueB = b->counters.find(counter);
    if (valueA == a->counters.end() || valueB == b->counters.end()) return Missing(ours + " " + counter);
    PrintRow(measure, format(valueA->second), format(valueB->second), otherName, Ratio(valueA->second, valueB->second));
  }

  bool complete() const { return missing_.empty(); }
  const std::vector<std::string>& missing() const { return missing_; }

 private:
  const Median* Get(const std::string& name) {
    const Median* median = reporter_.Find(name);
    if (median == nullptr) Missing(name);
    return median;
  }
  void Missing(const std::string& name) {
    if (std::find(missing_.begin(), missing_.end(), name) == missing_.end()) missing_.push_back(name);
  }

  const RecordingReporter& reporter_;
  std::vector<std::string> missing_;
};

std::string Count(double value) { return Number(value, "%.1f"); }

// Prints the table, with a row for each measure whose benchmarks both ran;
// false when one is missing. Lists the missing ones unless `filtered` (only
// some benchmarks were asked for).
bool PrintTable(const RecordingReporter& reporter, bool filtered) {
  const CompareInputs& inputs = Inputs();
  const std::string small = inputs.small.label;
  const std::string main = inputs.main.label;
  const std::string large = inputs.large.label;
  Table table(reporter);
  std::printf("\nMedian thread CPU time; ratio = ours / other (below 1: ours is faster or smaller).\n");
  PrintRow("measure", "ours", "other", "other is", "ratio");
  table.Time("JSON -> tree, " + main, "json/ours/" + main, "json/rapidjson/" + main, "RapidJSON DOM");
  table.Time("JSON -> tree, " + main, "json/ours/" + main, "json/nlohmann/" + main, "nlohmann::json");
  table.Time("  of which: tokenizer alone", "json/tokenize_only", "json/rapidjson/" + main, "RapidJSON DOM");
  table.Time("  of which: value model alone (copy)", "tree/copy", "json/rapidjson/" + main, "RapidJSON DOM");
  for (const std::string& size : {small, main, large}) {
    table.PerByte("JSON -> tree per byte, " + size, "json/ours/" + size, "json/rapidjson/" + size, "RapidJSON DOM");
  }
  table.Time("MessagePack -> tree, " + main, "msgpack/ours", "msgpack/msgpack-cxx", "msgpack-cxx");
  table.Time("YAML (flow) -> tree, " + main, "yaml/ours", "yaml/yaml-cpp", "yaml-cpp");
  table.Time("notification: first full", "notification/first_full", "floor/full", "floor (full)");
  table.Time("notification: identical full", "notification/identical", "floor/full", "floor (full)");
  table.Time("notification: delta (1% of keys)", "notification/delta_1pct", "floor/delta", "floor (delta)");
  table.Time("notification: delta (1% of keys)", "notification/delta_1pct", "floor/full", "floor (full)");
  table.Time("GET one integer key", "get_key/api_table", "get_key/store_lookup", "store lookup");
  table.Counter("  allocations per GET", "get_key/api_table", "get_key/store_lookup", "store lookup", "allocs_per_get",
                Count);
  table.Time("16 x (allocate + free), counted", "allocation/counted", "allocation/malloc", "malloc + free");
  table.Counter("tree memory, " + main, "json/ours/" + main, "json/rapidjson/" + main, "RapidJSON DOM", "tree_bytes",
                Bytes);
  table.Counter("tree memory, " + main, "json/ours/" + main, "json/nlohmann/" + main, "nlohmann::json", "tree_bytes",
                Bytes);
  std::printf("tokenizer alone = RapidJSON's reader run as ReadJson runs it (a copy of the text parsed in place,\n"
              "same flags), events dropped; value model alone = a deep copy of the parsed tree (every member,\n"
              "text and cell made again, no parsing).\n");
  std::printf("floor = base64 decode + gzip inflate + RapidJSON DOM parse of a compressed payload: the full\n"
              "document, or the delta itself.\n");
  if (!table.complete() && !filtered) {
    std::printf("Missing from the table (failed or skipped):\n");
    for (const std::string& name : table.missing()) std::printf("  %s\n", name.c_str());
  }
  return table.complete();
}

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  }
  return false;
}

}  // namespace

}  // namespace QorBench

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=11";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string minTime = "--benchmark_min_time=0.2";
  if (!QorBench::HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(&repetitions[0]);
  if (!QorBench::HasFlag(argc, argv, "--benchmark_report_aggregates_only") &&
      !QorBench::HasFlag(argc, argv, "--benchmark_display_aggregates_only")) {
    args.push_back(&aggregates[0]);
  }
  if (!QorBench::HasFlag(argc, argv, "--benchmark_min_time")) args.push_back(&minTime[0]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  QorBench::RegisterReaderBenchmarks();
  QorBench::RegisterModuleBenchmarks();
  QorBench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool filtered = QorBench::HasFlag(argc, argv, "--benchmark_filter");
  const bool complete = QorBench::PrintTable(reporter, filtered);
  benchmark::Shutdown();
  // A measure that failed or never ran leaves a hole in the table: the exit
  // status says so, unless only some measures were asked for.
  return complete || filtered ? 0 : 1;
}
