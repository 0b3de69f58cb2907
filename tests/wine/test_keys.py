"""Keys sent to the real saver under Wine with xdotool: the settings keys change the
registry values as the key table says and the saver keeps running; Home and Scroll Lock
write the five values unchanged; every other key, F1 included, saves and ends the saver
with exit code 0.

Run by CTest as `test_keys.py --scr ... --work-dir ... CASE`; the cases are the rows of
CASES at the bottom.
"""

import os
import re
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import screen_model as sm  # noqa: E402
from harness.face_data import load_face_data  # noqa: E402
from harness import (VALUE_NAMES, WineCase, add_values, fail, log, process_name, run_case,  # noqa: E402
                     settings_values, tagged_pids)
from harness.screen_model import screen_for  # noqa: E402

FAKE_START = "2027-03-14 12:34:01"
WIDTH, HEIGHT = 1920, 1080

# From circle_cl, circle_fg, circle_bg, scl_fg, scl_bg all 1: each row is a key (xdotool
# name) and the five values after it. The screen is checked after every key: a key that
# changes the clock's zoom or dot shape without the background pass leaves the old face
# on screen, and the grid changes its zoom or shape only through that pass.
SETTINGS_STEPS = (
    ("Delete", (0, 1, 1, 1, 1)),     # circle_cl toggles
    ("Next", (0, 1, 0, 1, 1)),       # Page Down: circle_bg toggles
    ("End", (0, 0, 0, 1, 1)),        # circle_fg toggles
    ("Insert", (0, 0, 0, 2, 1)),     # scl_fg cycles
    ("Prior", (0, 0, 0, 2, 2)),      # Page Up: scl_bg cycles
    ("Insert", (0, 0, 0, 0, 2)),     # scl_fg: 2 wraps to 0
    ("Delete", (1, 0, 0, 0, 2)),
    ("Prior", (1, 0, 0, 0, 0)),      # scl_bg: 2 wraps to 0
    ("Next", (1, 0, 1, 0, 0)),
    ("End", (1, 1, 1, 0, 0)),
    ("BackSpace", (0, 0, 0, 0, 0)),  # everything back to 0
)


def start(case, width=WIDTH, height=HEIGHT):
    """One monitor and the Wine server; returns the monitor."""
    case.start_wine_server(case.start_xvfb(width, height))
    return sm.Monitor(0, 0, width, height)


def look(case, face, monitor, label, settings):
    checks = sm.saver_checks(face, [monitor], lambda: case.fake_times(FAKE_START), **screen_for(*settings))
    case.expect_screen(label, checks)


def settings_keys(args):
    face = load_face_data()
    with WineCase("keys_settings", args) as case:
        monitor = start(case)
        initial = (1, 1, 1, 1, 1)
        add_values(case, dict(zip(VALUE_NAMES, initial)))
        case.start_saver(FAKE_START)
        case.wait_drawn([monitor], zoom=1)
        # The stored settings take effect from the first frame: octagons at zoom step 1.
        look(case, face, monitor, "loaded", initial)
        case.expect_values(settings_values(*initial), "before any key (nothing is written at start)", timeout=0)
        for number, (key, values) in enumerate(SETTINGS_STEPS, 1):
            case.xdotool("key", key)
            case.expect_values(settings_values(*values), f"after key {number} ({key})")
            # The save comes after the key's background pass; the face follows next frame.
            case.expect_frames(f"after key {number} ({key})", frames=2)
            look(case, face, monitor, f"after-key{number}-{key}", values)
        case.confirm_running("after the last settings key")
        case.xdotool("key", "Escape")
        code = case.wait_saver_exit("after Escape")
        if code != 0:
            fail(f"Escape ended the saver with exit code {code}, expected 0")
        case.expect_values(settings_values(0, 0, 0, 0, 0), "after Escape", timeout=0)


def keys_save_unchanged(args):
    """Home and Scroll Lock change nothing, yet write all five values from the saver's
    own record: values removed or changed behind its back come back as they were."""
    with WineCase("keys_save_unchanged", args) as case:
        monitor = start(case, 640, 480)
        case.make_empty_key()
        case.start_saver(FAKE_START)
        case.wait_drawn([monitor])
        case.expect_values({}, "while running, before any key")
        case.xdotool("key", "Home")
        case.expect_values(settings_values(0, 0, 0, 0, 0), "after Home")
        case.expect_running("after Home")
        case.reg_delete_value("circle_cl")
        case.reg_add("circle_fg", "REG_DWORD", "5")
        case.reg_add("scl_bg", "REG_SZ", "2")
        case.xdotool("key", "Scroll_Lock")
        case.expect_values(settings_values(0, 0, 0, 0, 0), "after Scroll Lock")
        case.confirm_running("after Scroll Lock")
        case.xdotool("key", "Escape")
        code = case.wait_saver_exit("after Escape")
        if code != 0:
            fail(f"Escape ended the saver with exit code {code}, expected 0")


# Keys that end the saver: the key's xdotool name, the values stored before the start
# ({name: number}, None for no key at all) and the five values saved on the way out.
QUIT_KEYS = {
    "quit_escape": ("Escape", None, (0, 0, 0, 0, 0)),
    "quit_enter": ("Return", {"circle_cl": 1, "scl_bg": 2}, (1, 0, 0, 0, 2)),
    "quit_letter": ("x", {"circle_fg": 1, "scl_fg": 2}, (0, 1, 0, 2, 0)),
}


def quit_key(case_name, key, stored, saved):
    def run(args):
        with WineCase(case_name, args) as case:
            monitor = start(case, 640, 480)
            if stored is not None:
                add_values(case, stored)
            case.start_saver(FAKE_START)
            case.wait_drawn([monitor], zoom=screen_for(*saved)["bg_zoom"])
            case.xdotool("key", key)
            code = case.wait_saver_exit(f"after {key}")
            if code != 0:
                fail(f"{key} ended the saver with exit code {code}, expected 0")
            case.expect_values(settings_values(*saved), f"after {key}", timeout=0)

    return run


def home_page_url(scr):
    """The address built into the saver, when its build tree is at hand."""
    header = Path(scr).resolve().parent / "generated" / "home_page.h"
    if header.is_file():
        match = re.search(r'L"([^"]*)"', header.read_text())
        if match:
            return match.group(1)
    return None


BROWSER_STUB = """#!/bin/sh
# Stands in for the desktop's web browser: records the address and opens nothing.
printf '%s\\n' "$*" >> '{log}'
"""


def quit_f1(args):
    """F1 asks the shell to open the home page, saves and ends the saver.

    Wine's shell hands web addresses to winebrowser.exe, which starts the first of the
    programs named in HKCU\\Software\\Wine\\WineBrowser "Browsers" that it finds on the
    Unix PATH, xdg-open first. The case puts a stub xdg-open first on the PATH and names
    only it there, so no real browser can start; the stub records the address.
    """
    with WineCase("quit_f1", args) as case:
        monitor = start(case, 640, 480)
        stub_dir = case.dir / "browser"
        stub_dir.mkdir()
        browser_log = case.dir / "browser.log"
        stub = stub_dir / "xdg-open"
        stub.write_text(BROWSER_STUB.format(log=browser_log))
        stub.chmod(0o755)
        case.wine_command(["reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ",
                           "/d", "xdg-open", "/f"])
        case.make_empty_key()
        case.start_saver(FAKE_START, {"PATH": f"{stub_dir}{os.pathsep}{os.environ.get('PATH', '')}"})
        case.wait_drawn([monitor])
        case.xdotool("key", "F1")
        code = case.wait_saver_exit("after F1")
        if code != 0:
            fail(f"F1 ended the saver with exit code {code}, expected 0")
        case.expect_values(settings_values(0, 0, 0, 0, 0), "after F1", timeout=0)
        deadline = time.monotonic() + 10
        while not browser_log.exists() and time.monotonic() < deadline:
            time.sleep(0.2)
        if not browser_log.exists():
            fail("F1 did not reach the browser (the xdg-open stub was never run)")
        addresses = browser_log.read_text().split()
        expected = home_page_url(case.scr)
        if len(addresses) != 1 or not re.match(r"https?://", addresses[0]) or (expected and addresses[0] != expected):
            fail(f"the browser was asked to open {addresses}, expected [{expected or 'an http(s) address'}]")
        log(f"F1 opened {addresses[0]}")
        # Neither the saver nor the shell's browser launcher may be left behind.
        deadline = time.monotonic() + 10
        while True:
            left = [(pid, process_name(pid)) for pid in tagged_pids(case.tag)]
            stray = [p for p in left if p[1] in ("pellarune.scr", "winebrowser.exe", "xdg-open", "sh", "start.exe")]
            if not stray:
                break
            if time.monotonic() > deadline:
                fail(f"still running 10 s after F1: {stray}")
            time.sleep(0.2)


CASES = {"keys_settings": settings_keys, "keys_save_unchanged": keys_save_unchanged, "quit_f1": quit_f1}
CASES.update({name: quit_key(name, *row) for name, row in QUIT_KEYS.items()})

if __name__ == "__main__":
    sys.exit(run_case(CASES))
