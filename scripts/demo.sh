#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and the reference
# host (i686), then loads the plug-in in the host and runs the demo scenario on
# the sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DQOR_SANITIZE=OFF >/dev/null
cmake --build build -j "$(nproc)" --target wxb-be-qor-platform-config qor-host
plugin=build/wxb-be-qor-platform-config.so
exec build/qor-host run "$plugin" samples/demo.yaml
