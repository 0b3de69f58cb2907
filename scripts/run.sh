#!/usr/bin/env bash
# Runs the saver. With a display ($DISPLAY set), the real pellarune.scr runs full screen
# under Wine; without one, the saver runs headless on the simulated desktop and writes
# what each monitor shows to out/monitor-<i>.png. Arguments go to the headless preview.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

if [ -n "${DISPLAY:-}" ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all
  [ -d "$WINEPREFIX" ] || wineboot -i
  echo "Running pellarune.scr under Wine on $DISPLAY: press a key or move the mouse sideways to stop."
  status=0
  wine build/windows/pellarune.scr || status=$?
  wineserver -k || true
  exit "$status"
fi

cmake --preset sim >/dev/null
cmake --build --preset sim -j "$jobs" --target pellarune-preview
mkdir -p out
build/sim/pellarune-preview --out out "$@"
ls out/monitor-*.png
