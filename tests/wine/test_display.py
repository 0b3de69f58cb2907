"""What the real saver shows under Wine: the grid and the clock face on one monitor at a
fixed local time, and on two monitors of different size and orientation.

Run by CTest as `test_display.py --scr ... --work-dir ... CASE`; the cases are the rows
of CASES at the bottom.
"""

import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import screen_model as sm  # noqa: E402
from harness.face_data import load_face_data  # noqa: E402
from harness import WineCase, fail, log, run_case  # noqa: E402

# Fake local times of the one-monitor cases: a Sunday with a two-digit day, and a
# Friday with leading zeros in the minute and the day. Both after the machine's install
# date, and early enough in their minute that it does not roll over during the case.
CLOCK_TIMES = {
    "clock_sunday": "2027-03-14 12:34:05",
    "clock_friday": "2027-11-05 20:07:31",
}
# How long the clock may take to show a later second than the first look saw.
CLOCK_RUNS_ON_TIMEOUT = 15.0


def shown_time(reports):
    return next(r.t for r in reports if isinstance(r, sm.FaceReport))


def one_monitor_clock(case_name, fake_start):
    def run(args):
        face = load_face_data()
        with WineCase(case_name, args) as case:
            display = case.start_xvfb(1920, 1080)
            case.start_wine_server(display)
            case.start_saver(fake_start)
            monitor = sm.Monitor(0, 0, 1920, 1080)
            case.wait_drawn([monitor])
            # Let the clock run a few seconds before the first look.
            time.sleep(max(0.0, 3.0 - (time.monotonic() - case.saver_started)))
            checks = sm.saver_checks(face, [monitor], lambda: case.fake_times(fake_start),
                                     face_shape="square", grid_shape="square")
            _, reports = case.expect_screen("clock", checks)
            first = shown_time(reports)
            # The clock runs on: a later frame shows a later second, each face exact.
            deadline = time.monotonic() + CLOCK_RUNS_ON_TIMEOUT
            later = first
            while later <= first:
                if time.monotonic() > deadline:
                    fail(f"the clock still showed {first:%H:%M:%S} {CLOCK_RUNS_ON_TIMEOUT:.0f} s after the first look")
                time.sleep(0.5)
                _, reports = case.expect_screen("clock-later", checks)
                later = shown_time(reports)
            log(f"clock went from {first:%H:%M:%S} to {later:%H:%M:%S}")
            case.xdotool("key", "Escape")
            code = case.wait_saver_exit("after Escape")
            if code != 0:
                fail(f"Escape ended the saver with exit code {code}, expected 0")

    return run


def two_monitors(args):
    """Xephyr's two Xinerama screens are two monitors to Wine: 640x480 at (0,0) and
    480x640 at (640,0). Each gets its own window, grid and face at its own aspect."""
    fake_start = "2027-03-14 12:34:05"
    face = load_face_data()
    with WineCase("two_monitors", args) as case:
        host = case.start_xvfb(1280, 1024)
        display = case.start_xephyr(host, [(640, 480), (480, 640)])
        case.start_wine_server(display)
        first = case.screenshot()
        if (first.width, first.height) != (1120, 640):
            fail(f"the nested server's screen is {first.width}x{first.height}, expected 1120x640 "
                 "(two Xinerama screens side by side)")
        case.start_saver(fake_start)
        landscape = sm.Monitor(0, 0, 640, 480)
        portrait = sm.Monitor(640, 0, 480, 640)  # aspect 640/480, x still divided by it
        case.wait_drawn([landscape, portrait])
        face_and_grid = sm.saver_checks(face, [landscape, portrait], lambda: case.fake_times(fake_start))

        def checks(image):
            # Below the landscape monitor lies no monitor, so no window may draw there.
            return face_and_grid(image) + [sm.check_blank(image, (0, 480, 640, 640))]

        case.expect_screen("two-monitors", checks)
        case.xdotool("key", "Escape")
        code = case.wait_saver_exit("after Escape")
        if code != 0:
            fail(f"Escape ended the saver with exit code {code}, expected 0")


CASES = {name: one_monitor_clock(name, when) for name, when in CLOCK_TIMES.items()}
CASES["two_monitors"] = two_monitors

if __name__ == "__main__":
    sys.exit(run_case(CASES))
