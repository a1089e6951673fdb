// Deterministic dynamic-configuration documents for the benchmarks.
//
// A document is a JSON object of namespaces, each an object of keys, shaped
// like what the servers push: booleans, integers, floats with three decimals,
// strings of words, bracketed strings holding JSON arrays ("[1,2,3]"), small
// nested objects and arrays, and a few "UlmOverride<ns>" namespaces that
// override three keys of an existing namespace. Everything comes from a small
// seeded generator, so a given (namespaces, keys, seed) always yields the same
// bytes on every machine and build; nothing is read from outside the program.
#ifndef QOR_BENCH_CONFIG_GENERATOR_H
#define QOR_BENCH_CONFIG_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QorBench {

// xoshiro128** seeded through splitmix64: tiny, fast, and the same sequence
// on every platform (unlike the distributions of <random>).
class Random {
 public:
  explicit Random(uint64_t seed);
  uint32_t Next();
  // Uniform in [0, 1).
  double Unit();
  // Uniform in [low, high], both included.
  int64_t Between(int64_t low, int64_t high);
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Between(0, static_cast<int64_t>(items.size()) - 1))];
  }

 private:
  uint32_t state_[4];
};

// One generated document, kept as namespaces of (key, JSON text of the value)
// so that deltas can name keys and restore their values.
class ConfigDocument {
 public:
  struct Namespace {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // name, value as JSON
  };

  // `namespaces` regular namespaces of `keys` keys each, then one override
  // namespace per 50 regular ones (at least one).
  static ConfigDocument Generate(int namespaces, int keys, uint64_t seed);

  // The document as compact JSON, namespaces and keys in generation order.
  std::string ToJson() const;

  const std::vector<Namespace>& namespaces() const { return namespaces_; }
  // Keys of every namespace, override namespaces included.
  size_t KeyCount() const;

  // A pair of delta documents over the regular namespaces: `change` gives
  // about `fraction` of their keys a freshly generated value, `revert` gives
  // the same keys their values of this document back. Applied alternately,
  // each one changes the keys it names (a regenerated value that happens to
  // equal the old one changes nothing).
  struct Delta {
    std::string change;
    std::string revert;
    size_t keys = 0;
  };
  Delta MakeDelta(uint64_t seed, double fraction = 0.01) const;

 private:
  std::vector<Namespace> namespaces_;
};

// `text` as a compressed notification carries it: gzip (no file name, time
// 0), then standard base64 with padding.
std::string GzipBase64(const std::string& text);

}  // namespace QorBench

#endif  // QOR_BENCH_CONFIG_GENERATOR_H
