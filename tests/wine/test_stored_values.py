"""Values left in the saver's key by someone else: of another type or size, or zoom
steps out of range. The saver still starts and draws; a value of another type or size
is ignored at load (the setting keeps 0), a zoom step outside 0..2 is taken as 0, and a
shape flag keeps any non-zero value. The next save overwrites all five as REG_DWORD.

Run by CTest as `test_stored_values.py --scr ... --work-dir ... CASE`; the cases are the
rows of CASES.
"""

import sys
from pathlib import Path

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import screen_model as sm  # noqa: E402
from harness.face_data import load_face_data  # noqa: E402
from harness import RegValue, WineCase, fail, run_case, settings_values  # noqa: E402
from harness.screen_model import screen_for  # noqa: E402

FAKE_START = "2027-03-14 12:34:01"
WIDTH, HEIGHT = 1920, 1080

# Each case: what `reg add` stores (name, type, data), the values as the export shows
# them before any save, the settings the saver runs with (circle_cl, circle_fg,
# circle_bg, scl_fg, scl_bg), whether Home saves before Escape ends the saver.
CASES_TABLE = {
    "stored_bad_types": (
        (
            ("circle_cl", "REG_DWORD", "7"),                   # a flag of 7: octagons, kept as 7
            ("circle_fg", "REG_SZ", "1"),                       # a string: ignored
            ("circle_bg", "REG_BINARY", "0100000000000000"),    # 8 bytes: ignored
            ("scl_fg", "REG_DWORD", "7"),                       # no such zoom step: 0
            ("scl_bg", "REG_DWORD", "0xffffffff"),              # -1: 0
        ),
        {
            "circle_cl": RegValue("dword", 7),
            "circle_fg": RegValue("sz", "1"),
            "circle_bg": RegValue("binary", bytes.fromhex("0100000000000000")),
            "scl_fg": RegValue("dword", 7),
            "scl_bg": RegValue("dword", 0xFFFFFFFF),
        },
        (7, 0, 0, 0, 0),
        True,
    ),
    "stored_bad_sizes": (
        (
            ("circle_cl", "REG_QWORD", "1"),                    # 8 bytes: ignored, squares
            ("circle_fg", "REG_BINARY", "01000000"),            # 4 bytes, not a DWORD: ignored
            ("circle_bg", "REG_DWORD", "1"),                    # fine: octagons
            ("scl_fg", "REG_BINARY", "02000000"),               # would be step 2 if taken
            ("scl_bg", "REG_QWORD", "2"),                       # would be step 2 if taken
        ),
        {
            "circle_cl": RegValue("qword", bytes.fromhex("0100000000000000")),
            "circle_fg": RegValue("binary", bytes.fromhex("01000000")),
            "circle_bg": RegValue("dword", 1),
            "scl_fg": RegValue("binary", bytes.fromhex("02000000")),
            "scl_bg": RegValue("qword", bytes.fromhex("0200000000000000")),
        },
        (0, 0, 1, 0, 0),
        False,
    ),
}


def stored_values_case(case_name, stored, exported, running_with, home_first):
    def run(args):
        face = load_face_data()
        with WineCase(case_name, args) as case:
            case.start_wine_server(case.start_xvfb(WIDTH, HEIGHT))
            for name, kind, data in stored:
                case.reg_add(name, kind, data)
            case.expect_values(exported, "as stored", timeout=0)
            monitor = sm.Monitor(0, 0, WIDTH, HEIGHT)
            case.start_saver(FAKE_START)
            settings = screen_for(*running_with)
            case.wait_drawn([monitor], zoom=settings["bg_zoom"])
            checks = sm.saver_checks(face, [monitor], lambda: case.fake_times(FAKE_START), **settings)
            case.expect_screen("loaded", checks)
            case.expect_values(exported, "while running, before any key (the load writes nothing)", timeout=0)
            saved = settings_values(*running_with)
            if home_first:
                case.xdotool("key", "Home")
                case.expect_values(saved, "after Home")
                case.expect_running("after Home")
            case.xdotool("key", "Escape")
            code = case.wait_saver_exit("after Escape")
            if code != 0:
                fail(f"Escape ended the saver with exit code {code}, expected 0")
            case.expect_values(saved, "after Escape", timeout=0)

    return run


CASES = {name: stored_values_case(name, *row) for name, row in CASES_TABLE.items()}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
