// Text and MessagePack readers and the JSON writer on a realistic
// configuration document (500 namespaces of 40 keys from config_generator).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binding/binding_property.h"
#include "config_generator.h"
#include "serialization/json.h"
#include "serialization/msgpack.h"
#include "serialization/yaml.h"

namespace {

const std::string& ConfigText() {
  static const std::string text = QorBench::ConfigDocument::Generate(500, 40, 1).ToJson();
  return text;
}

// A minimal MessagePack encoder for the benchmark's input (the plug-in only
// decodes). Recursive: the generated data is shallow.
void PutBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutString(std::vector<uint8_t>& out, std::string_view text) {
  out.push_back(0xDB);
  PutBigEndian(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
}

void Encode(std::vector<uint8_t>& out, const Kest::BindingProperty& value) {
  switch (value.Kind()) {
    case Kest::BindingPropertyKind::Bool:
      out.push_back(value.AsBool() ? 0xC3 : 0xC2);
      break;
    case Kest::BindingPropertyKind::Signed:
      out.push_back(0xD3);
      PutBigEndian(out, static_cast<uint64_t>(value.AsSigned()), 8);
      break;
    case Kest::BindingPropertyKind::Unsigned:
      out.push_back(0xCF);
      PutBigEndian(out, value.AsUnsigned(), 8);
      break;
    case Kest::BindingPropertyKind::Float: {
      double number = value.AsFloat();
      uint64_t bits;
      std::memcpy(&bits, &number, sizeof bits);
      out.push_back(0xCB);
      PutBigEndian(out, bits, 8);
      break;
    }
    case Kest::BindingPropertyKind::String:
      PutString(out, value.AsString());
      break;
    case Kest::BindingPropertyKind::Collection:
      out.push_back(0xDD);
      PutBigEndian(out, value.Size(), 4);
      for (const Kest::BindingProperty& element : value.Elements()) Encode(out, element);
      break;
    case Kest::BindingPropertyKind::Structure:
      out.push_back(0xDF);
      PutBigEndian(out, value.Size(), 4);
      for (const auto& member : value.Members()) {
        PutString(out, member.name);
        Encode(out, member.value);
      }
      break;
    default:
      out.push_back(0xC0);
      break;
  }
}

void BM_ReadJsonConfig(benchmark::State& state) {
  const std::string& text = ConfigText();
  for (auto _ : state) {
    Kest::BindingResult result = Kest::ReadJson(text);
    benchmark::DoNotOptimize(result.ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJsonConfig);

void BM_ReadYamlConfig(benchmark::State& state) {
  const std::string& text = ConfigText();  // JSON is YAML flow style
  for (auto _ : state) {
    Kest::BindingResult result = Kest::ReadYaml(text);
    benchmark::DoNotOptimize(result.ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadYamlConfig);

void BM_WriteJsonConfig(benchmark::State& state) {
  const std::string& text = ConfigText();
  Kest::BindingResult value = Kest::ReadJson(text);
  const char* lineBreak = state.range(0) ? "\r\n" : nullptr;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string written = Kest::WriteJson(value.property, lineBreak);
    bytes += written.size();
    benchmark::DoNotOptimize(written.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteJsonConfig)->Arg(0)->Arg(1)->ArgName("pretty");

void BM_DecodeMsgPackMap(benchmark::State& state) {
  // One large map: every key of every namespace, flattened.
  const std::string& text = ConfigText();
  Kest::BindingResult config = Kest::ReadJson(text);
  Kest::BindingProperty flat;
  flat.MakeStructure();
  for (const auto& space : config.property.Members()) {
    for (const auto& key : space.value.Members()) {
      flat.MemberRef(std::string(space.name) + "/" + std::string(key.name)).CopyFrom(key.value);
    }
  }
  std::vector<uint8_t> bytes;
  Encode(bytes, flat);
  for (auto _ : state) {
    Kest::MsgPackDecodeResult decoded = Kest::DecodeMsgPack(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(decoded.consumed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["members"] = static_cast<double>(flat.Size());
}
BENCHMARK(BM_DecodeMsgPackMap);

}  // namespace

BENCHMARK_MAIN();
