#include "config_generator.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "binding/base64.h"

namespace QorBench {

namespace {

const std::vector<std::string> kWords = {
    "alpha",  "beta",    "gamma", "delta",   "epsilon", "queue",    "cache",   "store",  "patch", "region",
    "locale", "network", "chat",  "voice",   "replay",  "retry",    "banner",  "window", "event", "budget",
    "quota",  "timer",   "token", "refresh", "poll",    "interval", "enabled", "limit",  "max",   "min"};

const char kOverridePrefix[] = "UlmOverride";

uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

std::string Capitalised(std::string word) {
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Thousandths as the shortest decimal with at least one fraction digit, the
// way a float rounded to three decimals prints: 12500 -> "12.5", 0 -> "0.0".
std::string ThousandthsText(int64_t thousandths) {
  std::string fraction = std::to_string(1000 + thousandths % 1000).substr(1);
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return std::to_string(thousandths / 1000) + "." + fraction;
}

// One key's value as JSON text, with the mix of kinds the servers send.
std::string Scalar(Random& random) {
  const double r = random.Unit();
  if (r < 0.25) return random.Unit() < 0.5 ? "true" : "false";
  if (r < 0.50) return std::to_string(random.Between(-1000, 100000));
  if (r < 0.60) return ThousandthsText(random.Between(0, 1000000));
  if (r < 0.80) {
    std::string words;
    for (int64_t i = random.Between(1, 6); i > 0; --i) {
      if (!words.empty()) words += ' ';
      words += random.Pick(kWords);
    }
    return Quoted(words);
  }
  if (r < 0.88) {
    std::string list = "[";
    for (int64_t i = random.Between(1, 12); i > 0; --i) {
      if (list.size() > 1) list += ',';
      list += std::to_string(random.Between(0, 500));
    }
    return Quoted(list + "]");
  }
  if (r < 0.94) {
    std::string object = "{";
    const int64_t members = random.Between(1, 6);
    for (int64_t i = 0; i < members; ++i) {
      if (i > 0) object += ',';
      object += Quoted(random.Pick(kWords) + std::to_string(i)) + ":" + std::to_string(random.Between(0, 9));
    }
    return object + "}";
  }
  std::string array = "[";
  for (int64_t i = random.Between(1, 8); i > 0; --i) {
    if (array.size() > 1) array += ',';
    array += Quoted(random.Pick(kWords));
  }
  return array + "]";
}

bool IsOverride(const std::string& name) { return name.compare(0, sizeof kOverridePrefix - 1, kOverridePrefix) == 0; }

void AppendNamespace(std::string& out, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& keys) {
  out += Quoted(name);
  out += ":{";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ',';
    out += Quoted(keys[i].first);
    out += ':';
    out += keys[i].second;
  }
  out += '}';
}

}  // namespace

Random::Random(uint64_t seed) {
  uint64_t mix = seed;
  for (int i = 0; i < 4; i += 2) {
    uint64_t word = SplitMix64(mix);
    state_[i] = static_cast<uint32_t>(word);
    state_[i + 1] = static_cast<uint32_t>(word >> 32);
  }
}

uint32_t Random::Next() {
  const uint32_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint32_t t = state_[1] << 9;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 11);
  return result;
}

double Random::Unit() {
  const uint64_t bits = (static_cast<uint64_t>(Next()) << 21) ^ (Next() >> 11);  // 53 bits
  return static_cast<double>(bits) * (1.0 / 9007199254740992.0);
}

int64_t Random::Between(int64_t low, int64_t high) {
  const uint64_t span = static_cast<uint64_t>(high - low) + 1;
  return low + static_cast<int64_t>(static_cast<uint64_t>(Unit() * static_cast<double>(span)) % span);
}

ConfigDocument ConfigDocument::Generate(int namespaces, int keys, uint64_t seed) {
  Random random(seed);
  ConfigDocument document;
  for (int n = 0; n < namespaces; ++n) {
    Namespace space;
    space.name = Capitalised(random.Pick(kWords)) + "." + Capitalised(random.Pick(kWords)) + std::to_string(n);
    for (int k = 0; k < keys; ++k) {
      std::string key = random.Pick(kWords) + Capitalised(random.Pick(kWords)) + "_" + std::to_string(k);
      space.keys.emplace_back(std::move(key), Scalar(random));
    }
    document.namespaces_.push_back(std::move(space));
  }
  // Overrides: for the first namespaces by name, new values of their first
  // three keys by name.
  std::vector<const Namespace*> byName;
  for (const Namespace& space : document.namespaces_) byName.push_back(&space);
  std::sort(byName.begin(), byName.end(), [](const Namespace* a, const Namespace* b) { return a->name < b->name; });
  const size_t overrides = std::min(byName.size(), std::max<size_t>(1, static_cast<size_t>(namespaces) / 50));
  std::vector<Namespace> added;
  for (size_t i = 0; i < overrides; ++i) {
    std::vector<std::string> names;
    for (const auto& key : byName[i]->keys) names.push_back(key.first);
    std::sort(names.begin(), names.end());
    Namespace replacement;
    replacement.name = kOverridePrefix + byName[i]->name;
    for (size_t k = 0; k < names.size() && k < 3; ++k) replacement.keys.emplace_back(names[k], Scalar(random));
    added.push_back(std::move(replacement));
  }
  for (Namespace& space : added) document.namespaces_.push_back(std::move(space));
  return document;
}

std::string ConfigDocument::ToJson() const {
  std::string out = "{";
  for (size_t i = 0; i < namespaces_.size(); ++i) {
    if (i > 0) out += ',';
    AppendNamespace(out, namespaces_[i].name, namespaces_[i].keys);
  }
  return out + "}";
}

size_t ConfigDocument::KeyCount() const {
  size_t count = 0;
  for (const Namespace& space : namespaces_) count += space.keys.size();
  return count;
}

ConfigDocument::Delta ConfigDocument::MakeDelta(uint64_t seed, double fraction) const {
  Random random(seed);
  Delta delta;
  delta.change = "{";
  delta.revert = "{";
  for (const Namespace& space : namespaces_) {
    if (IsOverride(space.name)) continue;
    std::vector<std::pair<std::string, std::string>> changed;
    std::vector<std::pair<std::string, std::string>> restored;
    for (const auto& key : space.keys) {
      if (random.Unit() >= fraction) continue;
      changed.emplace_back(key.first, Scalar(random));
      restored.push_back(key);
    }
    if (changed.empty()) continue;
    if (delta.change.size() > 1) {
      delta.change += ',';
      delta.revert += ',';
    }
    AppendNamespace(delta.change, space.name, changed);
    AppendNamespace(delta.revert, space.name, restored);
    delta.keys += changed.size();
  }
  delta.change += '}';
  delta.revert += '}';
  return delta;
}

std::string GzipBase64(const std::string& text) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // Window bits 31: a gzip wrapper; its header carries time 0 and no name.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string gzip(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&gzip[0]);
  stream.avail_out = static_cast<uInt>(gzip.size());
  const int status = deflate(&stream, Z_FINISH);
  gzip.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return Kest::Base64Encode(gzip);
}

}  // namespace QorBench
