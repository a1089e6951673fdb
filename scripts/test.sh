#!/usr/bin/env bash
# Installs what is missing, builds the project three times (i686 Linux; i686
# Linux with AddressSanitizer + UndefinedBehaviorSanitizer; the 32-bit Windows
# DLL with MinGW-w64) and runs every test of each, the DLL's under Wine. Then
# builds the concurrency test alone for x86_64 with ThreadSanitizer (which has
# no 32-bit runtime) and runs it, and builds the fuzz targets with Clang
# (x86_64, AddressSanitizer + UndefinedBehaviorSanitizer, -Werror like every
# build) and runs each over its saved inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-win32.sh
jobs=$(nproc)
for variant in build build-asan; do
  extra=(-DQOR_BUILD_TESTS=ON -DQOR_SANITIZE=OFF)
  [ "$variant" = build-asan ] && extra=(-DQOR_BUILD_TESTS=ON -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF)
  cmake -S . -B "$variant" "${extra[@]}" >/dev/null
  cmake --build "$variant" -j "$jobs"
done
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake -S . -B build-tsan -DQOR_BUILD_64=ON -DQOR_SANITIZE_THREAD=ON -DQOR_BUILD_TESTS=ON -DQOR_BUILD_BENCH=OFF \
  >/dev/null
cmake --build build-tsan -j "$jobs" --target config_concurrency_e2e_test

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for variant in build build-asan; do
  echo "=== tests: $variant"
  ctest --test-dir "$variant" --output-on-failure -j "$jobs" --timeout 600 || status=1
done

echo "=== tests: ThreadSanitizer (x86_64): concurrent requests and notifications"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/e2e/config_concurrency_e2e_test --gtest_brief=1 || status=1

echo "=== tests: Clang fuzz targets over their saved inputs"
bash scripts/fuzz.sh all replay || status=1

echo "=== tests: win32 (under Wine)"
# The Wine session that cmake/wine-run.sh starts is ended here rather than
# left to linger.
export WINEPREFIX="$PWD/.cache/wine"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
ctest --preset win32 -j "$jobs" || status=1
exit $status
