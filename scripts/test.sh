#!/usr/bin/env bash
# Builds both targets from this tree and runs every test: the saver on the simulated
# desktop and the real pellarune.scr under Wine. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset sim >/dev/null
cmake --build --preset sim -j "$jobs"

ctest --test-dir build/sim -j "$jobs" --output-on-failure --timeout 600
