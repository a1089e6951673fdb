// Value trees: building, deep copy, comparison and release of a wide
// structure, and of a deeply nested one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "binding/binding_property.h"

namespace {

std::vector<std::string> MemberNames(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) names.push_back("member" + std::to_string(i * 7919 % count));
  return names;
}

void BuildWide(Kest::BindingProperty& value, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    Kest::BindingProperty& member = value.MemberRef(names[i]);
    switch (i % 3) {
      case 0:
        member.SetSigned(static_cast<int64_t>(i));
        break;
      case 1:
        member.SetString(names[(i + 1) % names.size()]);
        break;
      default:
        member.Element(1).SetFloat(0.5 * static_cast<double>(i));
        break;
    }
  }
}

void BM_BuildStructure(benchmark::State& state) {
  const std::vector<std::string> names = MemberNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Kest::BindingProperty value;
    BuildWide(value, names);
    benchmark::DoNotOptimize(value.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildStructure)->Arg(10000);

void BM_CopyStructure(benchmark::State& state) {
  Kest::BindingProperty source;
  BuildWide(source, MemberNames(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    Kest::BindingProperty copy(source);
    benchmark::DoNotOptimize(copy.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyStructure)->Arg(10000);

void BM_EqualsStructure(benchmark::State& state) {
  Kest::BindingProperty left;
  BuildWide(left, MemberNames(static_cast<size_t>(state.range(0))));
  const Kest::BindingProperty right(left);
  for (auto _ : state) benchmark::DoNotOptimize(left.Equals(right));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EqualsStructure)->Arg(10000);

// Destroying the root drops its arena; clearing a member inside another tree
// releases cell by cell. Both are timed without the building.
void BM_DestroyStructure(benchmark::State& state) {
  const std::vector<std::string> names = MemberNames(static_cast<size_t>(state.range(0)));
  const bool insideTree = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    Kest::BindingProperty* root = new Kest::BindingProperty();
    Kest::BindingProperty& target = insideTree ? root->MemberRef("inner") : *root;
    BuildWide(target, names);
    state.ResumeTiming();
    if (insideTree) {
      target.Clear();
    } else {
      delete root;
      root = nullptr;
    }
    state.PauseTiming();
    delete root;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DestroyStructure)->Args({10000, 0})->Args({10000, 1});

void BM_DeepCollectionCopy(benchmark::State& state) {
  Kest::BindingProperty source;
  Kest::BindingProperty* node = &source;
  for (int64_t i = 0; i < state.range(0); ++i) node = &node->Element(0);
  node->SetString("bottom");
  for (auto _ : state) {
    Kest::BindingProperty copy(source);
    benchmark::DoNotOptimize(copy.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeepCollectionCopy)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
