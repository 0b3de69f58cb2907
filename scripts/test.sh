#!/usr/bin/env bash
# Builds every target from this tree and runs every test: the saver on the simulated
# desktop, the real pellarune.scr under Wine and the native saver on X11 and Wayland.
# Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
# In CI a warning anywhere fails the build (cmake/warnings.cmake); locally it is shown.
strict=(-DPELLARUNE_WARNINGS_AS_ERRORS=OFF)
if [[ "${CI:-}" == true ]]; then
  strict=(-DPELLARUNE_WARNINGS_AS_ERRORS=ON)
fi

cmake --preset windows "${strict[@]}" >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset sim "${strict[@]}" >/dev/null
cmake --build --preset sim -j "$jobs"

ctest --test-dir build/sim -j "$jobs" --output-on-failure --timeout 600

# The native saver on X11, on X servers of its own, on Wayland, on headless compositors of
# its own, and its Debian package.
cmake --preset native "${strict[@]}" >/dev/null
cmake --build --preset native -j "$jobs"
ctest --test-dir build/native -j "$jobs" --output-on-failure --timeout 600 -L 'x11|wayland|package'

# The same stand-in tests under AddressSanitizer and UndefinedBehaviorSanitizer. Not the
# Wine cases (they run the Windows build) nor the long run (docs/robustness.md).
cmake --preset sim-asan "${strict[@]}" >/dev/null
cmake --build --preset sim-asan -j "$jobs"
ctest --test-dir build/sim-asan -j "$jobs" --output-on-failure --timeout 600 -LE 'wine|long'

# Bounded fuzz runs of the settings load, alone (30 s) and with a frame drawn after it
# (20 s), with Clang's libFuzzer; side by side, each on a core of its own where there are two.
cmake --preset fuzz "${strict[@]}" >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure --timeout 120
