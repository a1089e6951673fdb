// The configuration plug-in's hot paths: the change walk over a store, a whole
// notification (parse, rewrite, walk) and payload inflation.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "binding/base64.h"
#include "logging/logger.h"
#include "platform_config/change_walk.h"
#include "platform_config/dynamic_config.h"
#include "platform_config/inflate.h"
#include "platform_config/namespace_store.h"
#include "serialization/json.h"

namespace {

using Kest::BindingProperty;

// A document of `namespaces` namespaces with `keys` keys each; `seed` changes
// every value.
std::string Document(int namespaces, int keys, int seed) {
  std::string doc = "{";
  for (int n = 0; n < namespaces; ++n) {
    if (n > 0) doc += ",";
    doc += "\"Namespace" + std::to_string(n) + "\":{";
    for (int k = 0; k < keys; ++k) {
      if (k > 0) doc += ",";
      doc += "\"key" + std::to_string(k) + "\":" + std::to_string(seed + k);
    }
    doc += "}";
  }
  return doc + "}";
}

std::string Gzip(const std::string& text) {
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Keeps the logger quiet for the whole run.
struct QuietLogging {
  QuietLogging() { Kest::Logger::SwitchOff(); }
  Kest::ScopedLoggerReference reference;
};

void NoPublish(Kest::PluginResourceEventType, const std::string&, const BindingProperty*) {}

void BM_ChangeWalk(benchmark::State& state) {
  QuietLogging quiet;
  int namespaces = static_cast<int>(state.range(0));
  BindingProperty before = Kest::ReadJson(Document(namespaces, 20, 0)).property;
  BindingProperty after = Kest::ReadJson(Document(namespaces, 20, state.range(1))).property;
  Kest::ResourcePublisher publish = NoPublish;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Kest::DiffAndAnnounce(before, after, std::string(), publish));
  }
  state.SetItemsProcessed(state.iterations() * namespaces * 20);
}
// (namespaces, value shift): 0 compares equal stores, 1 changes every key.
BENCHMARK(BM_ChangeWalk)->Args({10, 0})->Args({10, 1})->Args({200, 0})->Args({200, 1});

void BM_ApplyDynamicConfig(benchmark::State& state) {
  QuietLogging quiet;
  int namespaces = static_cast<int>(state.range(0));
  bool compressed = state.range(1) != 0;
  std::string docs[2] = {Document(namespaces, 20, 0), Document(namespaces, 20, 1)};
  if (compressed) {
    for (std::string& doc : docs) doc = Kest::Base64Encode(Gzip(doc));
  }
  Kest::NamespaceStore store(NoPublish);
  store.Prepare();
  size_t turn = 0;
  for (auto _ : state) {
    Kest::ApplyDynamicConfig(store, Kest::ClientDynamicConfig{docs[turn++ % 2], false, compressed});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * docs[0].size()));
}
// (namespaces, compressed): alternating full updates that change every key.
BENCHMARK(BM_ApplyDynamicConfig)->Args({10, 0})->Args({10, 1})->Args({200, 0})->Args({200, 1});

void BM_Inflate(benchmark::State& state) {
  std::string doc = Document(static_cast<int>(state.range(0)), 20, 0);
  std::string gz = Gzip(doc);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(gz.data());
  for (auto _ : state) {
    Kest::InflatedBuffer out;
    benchmark::DoNotOptimize(Kest::Inflate(bytes, gz.size(), 2 * gz.size(), &out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Inflate)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
