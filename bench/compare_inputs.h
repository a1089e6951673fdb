// Inputs and measuring aids shared by the side-by-side benchmarks of
// qor_bench_compare. Every input is generated in-process from fixed seeds.
#ifndef QOR_BENCH_COMPARE_INPUTS_H
#define QOR_BENCH_COMPARE_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QorBench {

// One configuration document in every form a measure needs.
struct SizedDocument {
  std::string label;  // its size, e.g. "655KB": part of benchmark names
  std::string json;
};

struct CompareInputs {
  // The same shape at three sizes: 4, 500 and 5000 namespaces of 40 keys.
  SizedDocument small;
  SizedDocument main;
  SizedDocument large;
  size_t mainKeys = 0;
  // The main document as MessagePack (compact encoding) and as the payload of
  // a compressed notification (gzip, then base64).
  std::vector<uint8_t> mainMsgPack;
  std::string mainCompressed;
  // Deltas over the main document that change about 1% of its keys, and put
  // them back; both compressed like the full payload.
  std::string deltaCompressed;
  std::string revertCompressed;
  size_t deltaKeys = 0;
  // An integer-valued key of the main document (not overridden).
  std::string intNamespace;
  std::string intKey;
};

// Built on first use (about a second for the large document), then shared.
const CompareInputs& Inputs();

// Bytes the C heap has handed out and not taken back (glibc mallinfo2: used
// chunks of every arena plus mmapped ones). Includes chunk headers and, as a
// small error, freed chunks that sit in the per-thread cache.
size_t HeapBytesInUse();

// Calls of the global operator new in this program so far (the plug-in module
// keeps its own operator new and its own counters). Counted without a lock:
// the benchmarks run on one thread.
uint64_t OperatorNewCalls();

// Benchmark registration, one function per group of measures.
void RegisterReaderBenchmarks();
void RegisterModuleBenchmarks();

}  // namespace QorBench

#endif  // QOR_BENCH_COMPARE_INPUTS_H
