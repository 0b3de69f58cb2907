#!/usr/bin/env bash
# Runs the saver. On a Wayland session ($WAYLAND_DISPLAY set) the pellarune command runs,
# which picks the Wayland saver when the compositor answers. With a display ($DISPLAY set),
# the native saver runs full screen on X11
# (arguments go to it: --window, --root, --clock-dots octagon, ...); with --wine first,
# the real pellarune.scr runs under Wine instead. Without a display, the saver runs
# headless on the simulated desktop and writes what each monitor shows to
# out/monitor-<i>.png; arguments go to the headless preview. `--jobs N` before them sets the
# number of build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

# --jobs N (first) sets the number of build jobs; every core by default.
jobs=$(nproc)
if [ "${1:-}" = "--jobs" ] || [ "${1:-}" = "-j" ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --jobs needs a positive number" >&2; exit 2; }
  jobs=$2
  shift 2
fi

scripts/install-deps.sh

if [ -n "${DISPLAY:-}" ] && [ "${1:-}" = "--wine" ]; then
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

if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--wine" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs" --target pellarune-launcher
  echo "Running the native saver on $WAYLAND_DISPLAY: full screen, a key or a sideways mouse movement ends it."
  exec build/native/bin/pellarune "$@"
fi

if [ -n "${DISPLAY:-}" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs" --target pellarune
  case " $* " in
    *" --window "*) echo "Running the native saver on $DISPLAY in a window: the settings keys work, Escape or closing the window ends it." ;;
    *" --root "* | *" --window-id"*) echo "Running the native saver on $DISPLAY in a window it does not own: it takes no input, Ctrl+C ends it." ;;
    *) echo "Running the native saver on $DISPLAY: full screen, a key or a sideways mouse movement ends it." ;;
  esac
  exec build/native/pellarune "$@"
fi

cmake --preset sim >/dev/null
cmake --build --preset sim -j "$jobs" --target pellarune-preview
mkdir -p out
build/sim/pellarune-preview --out out "$@"
ls out/monitor-*.png
