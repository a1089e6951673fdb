// Writes one generated configuration document (bench/config_generator.h) to
// standard output as compact JSON, for benchmarks that drive the host from
// outside (bench/inspector_bench.py):
//
//     config_document NAMESPACES KEYS [SEED]
//
// The same arguments always give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config_generator.h"

namespace {

// A count in [1, 1000000], or 0 when `text` is not one.
int Count(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return (*text != '\0' && *end == '\0' && value >= 1 && value <= 1000000) ? static_cast<int>(value) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int namespaces = argc >= 3 ? Count(argv[1]) : 0;
  const int keys = argc >= 3 ? Count(argv[2]) : 0;
  const int seed = argc == 4 ? Count(argv[3]) : 1;
  if (argc < 3 || argc > 4 || namespaces == 0 || keys == 0 || seed == 0) {
    std::fprintf(stderr, "usage: config_document NAMESPACES KEYS [SEED]  (each 1 to 1000000)\n");
    return 2;
  }
  const std::string text = QorBench::ConfigDocument::Generate(namespaces, keys, static_cast<uint64_t>(seed)).ToJson();
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "config_document: could not write the document\n");
    return 1;
  }
  return 0;
}
