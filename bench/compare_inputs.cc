#include "compare_inputs.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "config_generator.h"

namespace {

std::atomic<uint64_t> g_operatorNewCalls{0};

}  // namespace

// Counts, then allocates like the standard operator does (the standard
// operator delete frees with free(), as before). The array and nothrow forms
// of libstdc++ call this one.
void* operator new(std::size_t size) {
  g_operatorNewCalls.store(g_operatorNewCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

namespace QorBench {

namespace {

constexpr int kKeysPerNamespace = 40;
constexpr uint64_t kDocumentSeed = 1;
constexpr uint64_t kDeltaSeed = 2;
const char kOverridePrefix[] = "UlmOverride";

std::string SizeLabel(size_t bytes) {
  char text[32];
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1fMB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 100 * 1000) {
    std::snprintf(text, sizeof text, "%.0fKB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1fKB", static_cast<double>(bytes) / 1e3);
  }
  return text;
}

SizedDocument Sized(std::string json) {
  SizedDocument document;
  document.label = SizeLabel(json.size());
  document.json = std::move(json);
  return document;
}

bool IsIntegerText(const std::string& text) {
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The first integer key of a regular namespace that no override replaces.
std::pair<std::string, std::string> IntegerKey(const ConfigDocument& document) {
  std::set<std::pair<std::string, std::string>> overridden;
  const std::string prefix = kOverridePrefix;
  for (const ConfigDocument::Namespace& space : document.namespaces()) {
    if (space.name.compare(0, prefix.size(), prefix) != 0) continue;
    for (const auto& key : space.keys) overridden.emplace(space.name.substr(prefix.size()), key.first);
  }
  for (const ConfigDocument::Namespace& space : document.namespaces()) {
    if (space.name.compare(0, prefix.size(), prefix) == 0) continue;
    for (const auto& key : space.keys) {
      if (IsIntegerText(key.second) && overridden.count({space.name, key.first}) == 0) return {space.name, key.first};
    }
  }
  std::fprintf(stderr, "qor_bench_compare: the generated document has no integer key\n");
  std::abort();
}

CompareInputs Build() {
  CompareInputs inputs;
  const ConfigDocument main = ConfigDocument::Generate(500, kKeysPerNamespace, kDocumentSeed);
  inputs.small = Sized(ConfigDocument::Generate(4, kKeysPerNamespace, kDocumentSeed).ToJson());
  inputs.main = Sized(main.ToJson());
  inputs.large = Sized(ConfigDocument::Generate(5000, kKeysPerNamespace, kDocumentSeed).ToJson());
  inputs.mainKeys = main.KeyCount();
  inputs.mainMsgPack = nlohmann::json::to_msgpack(nlohmann::json::parse(inputs.main.json));
  inputs.mainCompressed = GzipBase64(inputs.main.json);
  const ConfigDocument::Delta delta = main.MakeDelta(kDeltaSeed);
  inputs.deltaCompressed = GzipBase64(delta.change);
  inputs.revertCompressed = GzipBase64(delta.revert);
  inputs.deltaKeys = delta.keys;
  std::tie(inputs.intNamespace, inputs.intKey) = IntegerKey(main);
  return inputs;
}

}  // namespace

const CompareInputs& Inputs() {
  static const CompareInputs inputs = Build();
  return inputs;
}

size_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

uint64_t OperatorNewCalls() { return g_operatorNewCalls.load(std::memory_order_relaxed); }

}  // namespace QorBench
