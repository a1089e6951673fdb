#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (Clang, x86_64, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs one of them, or all of
# them one after another, for SECONDS each:
#
#   scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]
#
# SECONDS = "replay" runs each target once over its saved inputs and stops
# (the test command does this to keep the Clang build and the targets sound).
#
# Each run starts from the target's seeds (fuzz/corpus/TARGET) and saved
# inputs (fuzz/regressions/TARGET). New inputs go to .cache/fuzz/TARGET/corpus,
# failing inputs to .cache/fuzz/TARGET/artifacts/. An input worth keeping
# goes to fuzz/regressions/TARGET once it passes (the tests replay it), or to
# fuzz/findings/TARGET while it still fails.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET|all SECONDS|replay [libFuzzer options...]" >&2
  echo "targets: $(cd fuzz && ls *.cc | sed 's/\.cc$//' | tr '\n' ' ')" >&2
  exit 2
fi
which=$1
seconds=$2
shift 2

if [ "$which" = all ]; then
  targets=($(cd fuzz && ls *.cc | sed 's/\.cc$//'))
else
  [ -f "fuzz/$which.cc" ] || { echo "$0: no fuzz target $which (fuzz/$which.cc)" >&2; exit 2; }
  targets=("$which")
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQOR_BUILD_64=ON -DQOR_BUILD_FUZZ=ON \
  -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${targets[@]}"; do
  work=.cache/fuzz/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=("-dict=fuzz/dict/$target.dict")
  if [ "$seconds" = replay ]; then
    echo "=== fuzz: $target, saved inputs"
    "build-fuzz/fuzz/fuzz_$target" -runs=0 "$@" "fuzz/corpus/$target" "fuzz/regressions/$target" || status=1
    continue
  fi
  echo "=== fuzz: $target for ${seconds}s"
  # Only the first folder receives new inputs; the others are read.
  "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "${dict[@]}" "$@" \
    "$work/corpus" "fuzz/corpus/$target" "fuzz/regressions/$target" || status=1
done
exit $status
