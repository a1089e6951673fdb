// Readers side by side: text or bytes to a value tree with this project's
// readers and with the peer libraries, on the same input in the same run, and
// the least work a compressed notification needs (the floor). Every timed
// iteration builds a tree and destroys it again, for every library.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <yaml-cpp/yaml.h>

#include "binding/page_allocator.h"
#include "compare_inputs.h"
#include "serialization/json.h"
#include "serialization/msgpack.h"
#include "serialization/yaml.h"

namespace QorBench {

namespace {

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

size_t PagesInUse() { return Kest::PageAllocator::Instance().ReadStatistics().pagesInUse; }

// --------------------------------------------------------------- JSON -> tree

// Bytes held by a parsed tree, measured once outside the timed loop: the heap
// it keeps plus the value pages it keeps.
void CountOursTreeBytes(benchmark::State& state, const std::string& text) {
  const size_t heapBefore = HeapBytesInUse();
  const size_t pagesBefore = PagesInUse();
  Kest::BindingResult tree = Kest::ReadJson(text);
  if (!tree.ok) return state.SkipWithError("ReadJson failed on the generated document");
  const size_t pageBytes = (PagesInUse() - pagesBefore) * Kest::PageAllocator::kPageSize;
  const size_t heapBytes = HeapBytesInUse() - heapBefore;
  state.counters["tree_bytes"] = static_cast<double>(heapBytes + pageBytes);
  state.counters["tree_page_bytes"] = static_cast<double>(pageBytes);
}

void CountRapidJsonTreeBytes(benchmark::State& state, const std::string& text) {
  const size_t heapBefore = HeapBytesInUse();
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) return state.SkipWithError("RapidJSON failed on the generated document");
  state.counters["tree_bytes"] = static_cast<double>(HeapBytesInUse() - heapBefore);
  state.counters["pool_size"] = static_cast<double>(document.GetAllocator().Size());
  state.counters["pool_capacity"] = static_cast<double>(document.GetAllocator().Capacity());
  state.counters["stack_capacity"] = static_cast<double>(document.GetStackCapacity());
}

void CountNlohmannTreeBytes(benchmark::State& state, const std::string& text) {
  const size_t heapBefore = HeapBytesInUse();
  nlohmann::json document = nlohmann::json::parse(text);
  state.counters["tree_bytes"] = static_cast<double>(HeapBytesInUse() - heapBefore);
}

void JsonOurs(benchmark::State& state, const SizedDocument* document, bool countMemory) {
  const std::string& text = document->json;
  if (countMemory) CountOursTreeBytes(state, text);
  for (auto _ : state) {
    Kest::BindingResult tree = Kest::ReadJson(text);
    benchmark::DoNotOptimize(tree.ok);
  }
  SetBytes(state, text.size());
}

void JsonRapidJson(benchmark::State& state, const SizedDocument* document, bool countMemory) {
  const std::string& text = document->json;
  if (countMemory) CountRapidJsonTreeBytes(state, text);
  for (auto _ : state) {
    rapidjson::Document tree;
    tree.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(tree.HasParseError());
  }
  SetBytes(state, text.size());
}

void JsonNlohmann(benchmark::State& state, const SizedDocument* document, bool countMemory) {
  const std::string& text = document->json;
  if (countMemory) CountNlohmannTreeBytes(state, text);
  for (auto _ : state) {
    nlohmann::json tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree.size());
  }
  SetBytes(state, text.size());
}

// Where ReadJson's time goes, on the main document: RapidJSON's tokenizer alone
// as ReadJson runs it (a private copy of the text, parsed in place, with the
// same flags: iterative, numbers as text, in situ), events dropped; and the
// value model alone: a deep copy of the parsed tree into a fresh root, which
// makes every member, interned text and cell again without any parsing.
void JsonTokenizeOnly(benchmark::State& state) {
  const std::string& text = Inputs().main.json;
  constexpr unsigned kFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
  for (auto _ : state) {
    std::string copy(text.c_str());
    rapidjson::InsituStringStream stream(&copy[0]);
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    const bool ok = !reader.Parse<kFlags>(stream, handler).IsError();
    if (!ok) return state.SkipWithError("RapidJSON's reader failed on the generated document");
    benchmark::DoNotOptimize(ok);
  }
  SetBytes(state, text.size());
}

void TreeCopy(benchmark::State& state) {
  const Kest::BindingResult parsed = Kest::ReadJson(Inputs().main.json);
  if (!parsed.ok) return state.SkipWithError("ReadJson failed on the generated document");
  for (auto _ : state) {
    Kest::BindingProperty copy(parsed.property);
    benchmark::DoNotOptimize(copy.Size());
  }
}

// ---------------------------------------------------------- MessagePack -> tree

void MsgPackOurs(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Inputs().mainMsgPack;
  for (auto _ : state) {
    Kest::MsgPackDecodeResult decoded = Kest::DecodeMsgPack(bytes.data(), bytes.size());
    if (!decoded.result.ok) return state.SkipWithError("DecodeMsgPack failed");
    benchmark::DoNotOptimize(decoded.consumed);
  }
  SetBytes(state, bytes.size());
}

void MsgPackCxx(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Inputs().mainMsgPack;
  for (auto _ : state) {
    msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    benchmark::DoNotOptimize(handle.get().type);
  }
  SetBytes(state, bytes.size());
}

// ------------------------------------------------------------------ YAML -> tree

// The JSON text is YAML in flow style, so both read the same bytes.
void YamlOurs(benchmark::State& state) {
  const std::string& text = Inputs().main.json;
  for (auto _ : state) {
    Kest::BindingResult tree = Kest::ReadYaml(text);
    if (!tree.ok) return state.SkipWithError("ReadYaml failed");
    benchmark::DoNotOptimize(tree.ok);
  }
  SetBytes(state, text.size());
}

void YamlCpp(benchmark::State& state) {
  const std::string& text = Inputs().main.json;
  for (auto _ : state) {
    YAML::Node tree = YAML::Load(text);
    benchmark::DoNotOptimize(tree.size());
  }
  SetBytes(state, text.size());
}

// --------------------------------------------------------------------- floor

// Standard base64 up to the first character outside the alphabet.
void DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
  static const struct Table {
    int8_t value[256];
    Table() {
      std::memset(value, -1, sizeof value);
      const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
  } table;
  out.resize(text.size() / 4 * 3 + 3);
  size_t written = 0;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    const int8_t value = table.value[c];
    if (value < 0) break;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out[written++] = static_cast<uint8_t>(bits >> 16);
      out[written++] = static_cast<uint8_t>(bits >> 8);
      out[written++] = static_cast<uint8_t>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) out[written++] = static_cast<uint8_t>(bits >> 4);
  if (count == 3) {
    out[written++] = static_cast<uint8_t>(bits >> 10);
    out[written++] = static_cast<uint8_t>(bits >> 2);
  }
  out.resize(written);
}

// Inflates a gzip member in one call into a buffer of exactly the size its
// trailer announces: the least work there is, since the floor trusts the
// input (the plug-in cannot, and grows its buffer instead).
bool Gunzip(const std::vector<uint8_t>& gzip, std::string& out) {
  if (gzip.size() < 18) return false;
  const uint8_t* trailer = gzip.data() + gzip.size() - 4;
  const uint32_t size = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (static_cast<uint32_t>(trailer[3]) << 24);
  out.resize(size);
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, 31) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(gzip.data());
  stream.avail_in = static_cast<uInt>(gzip.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = size;
  const int status = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  return status == Z_STREAM_END && stream.total_out == size;
}

void Floor(benchmark::State& state, const std::string* payload) {
  std::vector<uint8_t> gzip;
  std::string text;
  for (auto _ : state) {
    DecodeBase64(*payload, gzip);
    if (!Gunzip(gzip, text)) return state.SkipWithError("inflate failed");
    rapidjson::Document tree;
    tree.Parse(text.data(), text.size());
    if (tree.HasParseError()) return state.SkipWithError("RapidJSON failed on the inflated text");
    benchmark::DoNotOptimize(tree.MemberCount());
  }
  SetBytes(state, payload->size());
}

}  // namespace

void RegisterReaderBenchmarks() {
  const CompareInputs& inputs = Inputs();
  for (const SizedDocument* document : {&inputs.small, &inputs.main, &inputs.large}) {
    const bool isMain = document == &inputs.main;
    benchmark::RegisterBenchmark(("json/ours/" + document->label).c_str(), JsonOurs, document, isMain);
    benchmark::RegisterBenchmark(("json/rapidjson/" + document->label).c_str(), JsonRapidJson, document, isMain);
    if (isMain)
      benchmark::RegisterBenchmark(("json/nlohmann/" + document->label).c_str(), JsonNlohmann, document, true);
  }
  benchmark::RegisterBenchmark("json/tokenize_only", JsonTokenizeOnly);
  benchmark::RegisterBenchmark("tree/copy", TreeCopy);
  benchmark::RegisterBenchmark("msgpack/ours", MsgPackOurs);
  benchmark::RegisterBenchmark("msgpack/msgpack-cxx", MsgPackCxx);
  benchmark::RegisterBenchmark("yaml/ours", YamlOurs);
  benchmark::RegisterBenchmark("yaml/yaml-cpp", YamlCpp);
  benchmark::RegisterBenchmark("floor/full", Floor, &inputs.mainCompressed);
  benchmark::RegisterBenchmark("floor/delta", Floor, &inputs.deltaCompressed);
}

}  // namespace QorBench
