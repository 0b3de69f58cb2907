"""Ways out of the real saver under Wine that do not save: horizontal mouse movement
(vertical movement keeps it running) and a close request by Alt+F4, which reaches the
window as system keys and not as the key handler's WM_KEYDOWN.

Run by CTest as `test_input.py --scr ... --work-dir ... CASE`.
"""

import sys
from pathlib import Path

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import screen_model as sm  # noqa: E402
from harness import WineCase, fail, run_case  # noqa: E402

FAKE_START = "2027-03-14 12:34:01"


def start(case, width=640, height=480):
    case.start_wine_server(case.start_xvfb(width, height))
    case.make_empty_key()
    return sm.Monitor(0, 0, width, height)


def mouse(args):
    with WineCase("mouse", args) as case:
        monitor = start(case)
        # The pointer's x when the window appears becomes the reference.
        case.xdotool("mousemove", "300", "200")
        case.start_saver(FAKE_START)
        case.wait_drawn([monitor])
        for y in ("260", "420", "40", "239"):
            case.xdotool("mousemove", "300", y)
        case.expect_frames("after vertical pointer movement")
        case.expect_values({}, "after vertical pointer movement (no save)", timeout=0)
        case.confirm_running("after vertical pointer movement")
        case.delete_key()
        case.xdotool("mousemove", "340", "239")
        code = case.wait_saver_exit("after moving the pointer sideways")
        if code != 0:
            fail(f"horizontal movement ended the saver with exit code {code}, expected 0")
        case.expect_values(None, "after the saver ended by the mouse (no save)", timeout=0)


def alt_f4(args):
    """Keys Windows reports as system keys never reach the key handler: Alt on its own,
    F10 and Alt with a letter neither end the saver nor save, and it goes on drawing;
    Alt+F4 becomes a close request, which ends it without a save."""
    with WineCase("alt_f4", args) as case:
        monitor = start(case)
        case.start_saver(FAKE_START)
        case.wait_drawn([monitor])
        for key in ("alt", "F10", "alt+x"):
            case.xdotool("key", key)
            case.expect_frames(f"after the system key {key}")
            case.expect_values({}, f"after the system key {key} (no save)", timeout=0)
        case.confirm_running("after the system keys")
        case.delete_key()
        case.xdotool("key", "alt+F4")
        code = case.wait_saver_exit("after Alt+F4")
        if code != 0:
            fail(f"Alt+F4 ended the saver with exit code {code}, expected 0")
        case.expect_values(None, "after the saver ended by Alt+F4 (no save)", timeout=0)


CASES = {"mouse": mouse, "alt_f4": alt_f4}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
