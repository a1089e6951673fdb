#!/usr/bin/env bash
# Installs what is missing, builds the project twice (normal, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for variant in build build-asan; do
  extra=(-DQOR_BUILD_TESTS=ON -DQOR_SANITIZE=OFF)
  [ "$variant" = build-asan ] && extra=(-DQOR_BUILD_TESTS=ON -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF)
  cmake -S . -B "$variant" "${extra[@]}" >/dev/null
  cmake --build "$variant" -j "$jobs"
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for variant in build build-asan; do
  echo "=== tests: $variant"
  ctest --test-dir "$variant" --output-on-failure -j "$jobs" --timeout 600 || status=1
done
exit $status
