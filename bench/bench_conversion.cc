// Conversion costs: a large value tree to the host form and back to nothing,
// and a registered struct from a BindingProperty.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binding/host_value.h"
#include "binding/native_types.h"

namespace {

using Kest::BindingProperty;

// A structure of `count` members, each a small record like a configuration key.
BindingProperty BuildTree(int64_t count) {
  BindingProperty root;
  for (int64_t i = 0; i < count; ++i) {
    BindingProperty& member = root.MemberRef("key" + std::to_string(i));
    member.MemberRef("name").SetString("value number " + std::to_string(i));
    member.MemberRef("enabled").SetBool(i % 2 == 0);
    BindingProperty& list = member.MemberRef("list");
    for (int k = 0; k < 4; ++k) list.Append().SetSigned(i * k);
  }
  return root;
}

void BM_PropertyToHostAndRelease(benchmark::State& state) {
  const BindingProperty tree = BuildTree(state.range(0));
  for (auto _ : state) {
    QorHostValue host;
    Kest::PropertyToHost(host, tree, nullptr);
    Kest::ReleaseHostValue(host);
    benchmark::DoNotOptimize(host);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PropertyToHostAndRelease)->Arg(1000)->Arg(100000);

void BM_HostToProperty(benchmark::State& state) {
  const BindingProperty tree = BuildTree(state.range(0));
  QorHostValue host;
  Kest::PropertyToHost(host, tree, nullptr);
  for (auto _ : state) {
    BindingProperty back;
    Kest::HostResultRecord record{};
    Kest::HostToProperty(&record, back, host, "body");
    benchmark::DoNotOptimize(back);
  }
  Kest::ReleaseHostValue(host);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HostToProperty)->Arg(1000)->Arg(100000);

struct Config {
  std::string configs;
  bool delta = false;
  bool compressed = false;
  std::vector<int32_t> versions;
  std::vector<std::string> names;
};

void BM_FromPropertyStruct(benchmark::State& state) {
  Kest::BindingRegistry registry;
  Kest::RegisterStruct<Config>(registry, "Config")
      .Field("configs", &Config::configs)
      .Field("delta", &Config::delta)
      .Field("compressed", &Config::compressed)
      .Field("versions", &Config::versions)
      .Field("names", &Config::names);
  BindingProperty input;
  input.MemberRef("configs").SetString(std::string(256, 'x'));
  input.MemberRef("delta").SetString("true");
  input.MemberRef("compressed").SetBool(false);
  for (int i = 0; i < 16; ++i) input.MemberRef("versions").Append().SetUnsigned(i);
  for (int i = 0; i < 16; ++i) input.MemberRef("names").Append().SetString("name" + std::to_string(i));
  for (auto _ : state) {
    Kest::BindingResult result;
    Config config;
    Kest::ConvertFromProperty(result, config, input, "config", registry);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_FromPropertyStruct);

}  // namespace

BENCHMARK_MAIN();
