"""How long the native saver stays on screen after the key that ends it, when a settings
key was held (or pressed many times) just before: the backlog of key-downs it still has
to handle. Runs the given saver on its own Xvfb (1920x1080 unless told), holds Insert
for a few seconds at a repeat rate, releases it, presses q and times the exit; then the
same after 100 separate presses of Insert. Prints one `key value` line per figure.

  python3 bench/x11_held_key.py --saver build/native/pellarune [--size 1920x1080]
"""

import argparse
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "x11"))
from x11_case import Case  # noqa: E402

# (name, repeat delay in ms, repeats a second): the X server's default, and a fast one.
REPEAT_RATES = (("default_rate", 660, 25), ("fast_rate", 250, 60))


def drain_seconds(case, what):
    started = time.monotonic()
    case.xdotool("key", "q")
    case.wait_exit(what, timeout=120)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--saver", required=True)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--hold", type=float, default=3.0, help="seconds Insert is held")
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split("x"))
    with tempfile.TemporaryDirectory() as work:
        options = argparse.Namespace(saver=args.saver, preview=args.saver, home_page="", work_dir=work)
        with Case("held_key", options) as case:
            case.start_xvfb(width, height)
            for name, delay, rate in REPEAT_RATES:
                case.x_tool("xset", "r", "rate", str(delay), str(rate))
                case.start_saver(env={"LP_NUM_THREADS": "0"})
                case.wait_drawn()
                case.xdotool("keydown", "Insert")
                time.sleep(args.hold)
                case.xdotool("keyup", "Insert")
                print(f"held_{args.hold:g}s_{name}_exit_after_q_s {drain_seconds(case, name):.2f}", flush=True)
            case.start_saver(env={"LP_NUM_THREADS": "0"})
            case.wait_drawn()
            case.xdotool("key", "--delay", "0", "--repeat", "100", "Insert")
            print(f"100_presses_exit_after_q_s {drain_seconds(case, '100 presses'):.2f}", flush=True)


if __name__ == "__main__":
    main()
