#!/usr/bin/env bash
# Side-by-side benchmarks: installs what is missing, builds the default i686
# build (build/, RelWithDebInfo unless that build says otherwise) with the
# benchmarks, then runs qor_bench_compare. It measures this project's readers
# and the plug-in module (through its export, with a host that does nothing)
# beside RapidJSON, nlohmann::json, msgpack-cxx, yaml-cpp and the least work a
# compressed notification needs, and ends with a table of ratios.
#
# Arguments go to the program, e.g. --benchmark_filter=json or
# --benchmark_repetitions=5. Defaults: 11 repetitions, medians of thread CPU
# time, at least 0.2 s per repetition. Takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DQOR_SANITIZE=OFF -DQOR_BUILD_BENCH=ON >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' build/CMakeCache.txt)
if [ "$build_type" != RelWithDebInfo ] && [ "$build_type" != Release ]; then
  echo "bench.sh: build/ is a $build_type build; its numbers say little about the product" >&2
fi
cmake --build build -j "$(nproc)" --target qor_bench_compare
echo "qor_bench_compare: $build_type, $(nproc) cores," \
  "$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
exec build/bench/qor_bench_compare "$@"
