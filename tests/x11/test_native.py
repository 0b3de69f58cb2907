"""The native saver on X servers of its own: the picture to the pixel against the preview
tool, the keys and the settings file, every way it ends, a bad settings file, the options
and their errors, the ways it runs inside another window, signals and the input grab.

Run by CTest as `test_native.py --saver ... --preview ... CASE`; the cases are CASES below.
"""

import signal
import sys
import time

sys.dont_write_bytecode = True

from x11_case import run_case  # noqa: E402
from harness import end_popen, fail, log  # noqa: E402
from harness.saver_checks import (KEY_ROWS, compare_with_preview, expect_home_page_opened,  # noqa: E402
                                  expect_options_over_file, expect_same_picture)
from harness.x_windows import find_window, geometry_of, make_host_window  # noqa: E402


# ---------------------------------------------------------------------------------------
# The picture to the pixel: the same start time, random sequence and number of frame
# passes give on the X server exactly what pellarune-preview writes for that monitor.


def pixels_one_monitor(case):
    case.start_xvfb(1280, 720)
    expect_same_picture(case, [(0, 0, 1280, 720)], [])


def pixels_options(case):
    case.start_xvfb(1024, 768)
    expect_options_over_file(case, [(0, 0, 1024, 768)])


# The clock at one instant, seconds since 1970, in three time zones: the local time the
# face shows, summer time and the date line included. (time zone, instant, local time)
TIME_ZONE_ROWS = (
    ("Europe/Berlin", 1814436005, "2027-07-01 12:00:05"),  # summer time, UTC+2
    ("Europe/Berlin", 1800008405, "2027-01-15 11:20:05"),  # winter time, UTC+1
    ("America/New_York", 1814407205, "2027-06-30 22:00:05"),  # a day behind UTC, a Wednesday
)


def pixels_time_zones(case):
    case.start_xvfb(640, 480)

    def check(row):
        zone, instant, local = row
        expect_same_picture(case, [(0, 0, 640, 480)], [], local_time=local,
                            env={"TZ": zone, "FAKETIME_FMT": "%s", "FAKETIME": str(instant)})
        log(f"{zone} at {instant}: shows {local}")

    case.each_row(TIME_ZONE_ROWS, check, name=lambda row: f"{row[0]} at {row[1]}")


def pixels_two_monitors(case):
    case.start_xephyr([(640, 480), (480, 640)])
    expect_same_picture(case, [(0, 0, 640, 480), (640, 0, 480, 640)], [])


# ---------------------------------------------------------------------------------------
# Keys and the settings file


def keys_settings(case):
    case.start_xvfb(640, 480)
    case.write_settings("".join(f"{name}=1\n" for name in ("circle_cl", "circle_fg", "circle_bg", "scl_fg",
                                                              "scl_bg")))
    if not case.cursor_visible():
        fail("the X server shows no cursor before the saver starts")
    case.start_saver()
    case.wait_drawn()
    if case.cursor_visible():
        fail("the cursor shows over the saver")
    for key, expected in KEY_ROWS:
        # Every key here saves, Home and Scroll Lock too: the file is put in place again
        # even where its values stay the same.
        watch = case.settings_watch()
        case.xdotool("key", key)
        case.expect_settings(expected, f"after {key}")
        deadline = time.monotonic() + 5
        while watch.replacements() == 0:
            if time.monotonic() > deadline:
                fail(f"{key} wrote no settings file")
            time.sleep(0.02)
        watch.close()
    leftovers = [p.name for p in case.settings.parent.iterdir() if p.name != "settings"]
    if leftovers:
        fail(f"the saves left files behind: {leftovers}")
    case.xdotool("key", "Escape")
    if case.wait_exit("after Escape") != 0:
        fail(f"Escape ended the saver with {case.saver.returncode}")


# Every way the saver ends, or does not: (name, actions, ends, saves). Actions are
# xdotool argument lists; the file starts with circle_cl=1 alone, so a save writes
# (1, 0, 0, 0, 0) and no save leaves the file as it was. A row that runs on is proved
# with Home and then ended with Escape, each of which saves once: any other save is one
# replacement of the file too many.
EXIT_ROWS = (
    ("Escape", [["key", "Escape"]], True, True),
    ("Return", [["key", "Return"]], True, True),
    ("space", [["key", "space"]], True, True),
    ("letter", [["key", "q"]], True, True),
    ("digit", [["key", "7"]], True, True),
    ("F2", [["key", "F2"]], True, True),
    ("F12", [["key", "F12"]], True, True),
    ("arrow", [["key", "Left"]], True, True),
    ("Shift", [["key", "Shift_L"]], True, True),
    ("Ctrl", [["key", "Control_L"]], True, True),
    ("F1", [["key", "F1"]], True, True),
    ("Alt+F4", [["key", "alt+F4"]], True, False),
    ("sideways", [["mousemove", "100", "100"], ["mousemove", "140", "100"]], True, False),
    ("Alt", [["key", "Alt_L"]], False, False),
    ("F10", [["key", "F10"]], False, False),
    ("Alt+letter", [["key", "alt+q"]], False, False),
    ("upward", [["mousemove", "200", "300"], ["mousemove", "200", "100"], ["mousemove", "200", "50"]],
     False, False),
    ("buttons", [["mousemove", "300", "200"], ["click", "1"], ["click", "3"], ["click", "4"]], False, False),
)


def exit_rules(case):
    case.start_xvfb(640, 480)

    def check(row):
        name, actions, ends, saves = row
        case.write_settings("circle_cl=1\n")
        if case.xdg_open_log.exists():
            case.xdg_open_log.unlink()
        case.start_saver()
        case.wait_drawn()
        watch = case.settings_watch()
        for action in actions:
            case.xdotool(*action)
        if ends:
            code = case.wait_exit(name)
            if code != 0:
                fail(f"exit code {code}, expected 0")
        else:
            case.proves_running(name)
            case.xdotool("key", "Escape")
            if case.wait_exit(f"{name}, then Escape") != 0:
                fail(f"Escape after it ended the saver with {case.saver.returncode}")
            # Counted once the saver has ended, so a late save is counted too.
            if watch.replacements() != 2:
                fail(f"the settings file was put in place {watch.replacements()} times, expected twice "
                     f"(by Home and by Escape)")
        if ends:
            written = case.read_settings()
            expected = {"circle_cl": 1, "circle_fg": 0, "circle_bg": 0, "scl_fg": 0, "scl_bg": 0} if saves \
                else {"circle_cl": 1}
            if written != expected:
                fail(f"the settings file holds {written}, expected {expected}")
        expect_home_page_opened(case, name == "F1")
        log(f"{name}: {'ends' if ends else 'runs on'}, {'saves' if saves else 'no save'}")

    case.each_row(EXIT_ROWS, check)


# ---------------------------------------------------------------------------------------
# A settings file someone else wrote: (name, file content, the five values the saver
# starts with). What is not a plain name=value line of a 32-bit integer is absent; a
# zoom step outside 0..2 is read as 0. Escape saves what was loaded.
LONG_LINE = "circle_fg=" + "0" * 200 + "1"
BAD_FILE_ROWS = (
    ("well formed", "circle_cl=1\ncircle_fg=1\ncircle_bg=1\nscl_fg=2\nscl_bg=1\n", (1, 1, 1, 2, 1)),
    ("some values", "circle_bg=1\nscl_bg=2\n", (0, 0, 1, 0, 2)),
    ("flag of 7, negative", "circle_cl=7\ncircle_fg=-3\n", (7, -3, 0, 0, 0)),
    ("CRLF and spaces", "circle_cl = 1\r\n  scl_fg=1\r\n", (1, 0, 0, 1, 0)),
    ("no final newline", "circle_cl=1\nscl_bg=1", (1, 0, 0, 0, 1)),
    ("names without case", "CIRCLE_CL=1\nScl_Fg=2\n", (1, 0, 0, 2, 0)),
    ("last of two wins", "circle_cl=1\ncircle_cl=0\ncircle_bg=0\ncircle_bg=1\n", (0, 0, 1, 0, 0)),
    ("zoom out of range", "scl_fg=3\nscl_bg=-1\n", (0, 0, 0, 0, 0)),
    ("not integers", "circle_cl=yes\ncircle_fg=1.0\ncircle_bg=0x1\nscl_fg=\nscl_bg=1 2\n", (0, 0, 0, 0, 0)),
    ("beyond 32 bits", "circle_cl=2147483648\ncircle_fg=-2147483649\ncircle_bg=99999999999\n"
                       "scl_fg=2147483647\n", (0, 0, 0, 0, 0)),
    ("lowest 32-bit", "circle_cl=-2147483648\n", (-2147483648, 0, 0, 0, 0)),
    ("garbled lines", "circle_cl\n=1\n[pellarune]\ncircle_fg==1\n# scl_fg=1\nscl_bg=1\n", (0, 0, 0, 0, 1)),
    ("line too long", LONG_LINE + "\ncircle_cl=1\n", (1, 0, 0, 0, 0)),
    ("binary junk", bytes(range(256)) * 4 + b"\ncircle_bg=1\n", (0, 0, 1, 0, 0)),
    ("NUL in a line", b"circle_cl=1\0\ncircle_fg=1\n", (0, 1, 0, 0, 0)),
    ("oversized file", "circle_cl=1\n" + "# padding\n" * 1000, (0, 0, 0, 0, 0)),
    ("empty file", "", (0, 0, 0, 0, 0)),
)


def bad_settings_file(case):
    case.start_xvfb(320, 240)

    def check(row):
        name, content, loaded = row
        case.write_settings(content)
        case.start_saver()
        case.wait_drawn(lit=500)
        case.xdotool("key", "Escape")
        if case.wait_exit(name) != 0:
            fail(f"the saver ended with {case.saver.returncode}: {case.saver_stderr()}")
        case.expect_settings(loaded, name, timeout=0)
        log(f"{name}: loaded {loaded}")

    case.each_row(BAD_FILE_ROWS, check)


def settings_file_unusable(case):
    """No file, a directory where the file should be, and a configuration directory that
    cannot be made: the saver runs with what it has and keeps running after key presses."""
    case.start_xvfb(320, 240)
    case.start_saver()
    case.wait_drawn(lit=500)
    case.xdotool("key", "Delete")
    case.expect_settings((1, 0, 0, 0, 0), "first start, then Delete")
    case.xdotool("key", "Escape")
    case.wait_exit("first start")

    case.settings.unlink()
    case.settings.mkdir()
    case.start_saver()
    case.wait_drawn(lit=500)
    case.xdotool("key", "Delete")
    case.xdotool("key", "Home")
    # No save can be made to prove it by: the saver draws on after the keys.
    case.proves_drawing("settings path is a directory")
    case.xdotool("key", "Escape")
    if case.wait_exit("settings path is a directory") != 0:
        fail("the saver failed when its settings could not be written")
    if not case.settings.is_dir() or any(case.settings.iterdir()):
        fail("the directory in the settings file's place was changed")

    blocker = case.dir / "not-a-directory"
    blocker.write_text("")
    case.start_saver(env={"XDG_CONFIG_HOME": str(blocker)})
    case.wait_drawn(lit=500)
    case.xdotool("key", "Insert")
    case.proves_drawing("configuration directory cannot be made")
    case.xdotool("key", "Escape")
    if case.wait_exit("configuration directory cannot be made") != 0:
        fail("the saver failed when its configuration directory could not be made")

    # A relative XDG_CONFIG_HOME is ignored for the home directory's .config.
    case.start_saver(env={"XDG_CONFIG_HOME": "relative/config"})
    case.wait_drawn(lit=500)
    case.xdotool("key", "End")
    case.xdotool("key", "Escape")
    case.wait_exit("relative XDG_CONFIG_HOME")
    home_file = case.dir / "home" / ".config" / "pellarune" / "settings"
    if not home_file.is_file() or home_file.read_text() != ("circle_cl=0\ncircle_fg=1\ncircle_bg=0\nscl_fg=0\n"
                                                             "scl_bg=0\n"):
        fail(f"with a relative XDG_CONFIG_HOME, {home_file} holds "
             f"{home_file.read_text() if home_file.exists() else 'nothing'}")


# ---------------------------------------------------------------------------------------
# Options and their errors: (arguments, environment, what stderr's one line must say).
OPTION_ERRORS = (
    (["--frobnicate"], {}, "unknown option '--frobnicate'"),
    (["extra"], {}, "unexpected argument 'extra'"),
    (["--clock-dots", "round"], {}, "bad --clock-dots 'round': expected square|octagon"),
    (["--noise-dots"], {}, "option '--noise-dots' needs a value"),
    (["--grid-dots=circle"], {}, "bad --grid-dots 'circle'"),
    (["--clock-zoom", "3"], {}, "bad --clock-zoom '3': expected 0|1|2"),
    (["--grid-zoom", "-1"], {}, "bad --grid-zoom '-1'"),
    (["--window-id", "banana"], {}, "bad --window-id 'banana'"),
    (["--window-id", "0"], {}, "bad --window-id '0'"),
    (["--window-id", "010"], {}, "bad --window-id '010'"),
    (["--window-id"], {}, "option '--window-id' needs a value"),
    (["--window-id", "0x1fffff00"], {}, "no window 0x1fffff00"),
    (["--root", "--window"], {}, "only one of --root, --window and --window-id"),
    (["--root=yes"], {}, "option '--root' takes no value"),
    (["--root"], {"XSCREENSAVER_WINDOW": "junk"}, "bad XSCREENSAVER_WINDOW 'junk'"),
    ([], {"DISPLAY": ":9999"}, "cannot open display ':9999'"),
)


def options(case):
    case.start_xvfb(320, 240)

    def check(row):
        arguments, env, message = row
        case.start_saver(*arguments, env=env)
        code = case.wait_exit(" ".join(arguments))
        lines = case.saver_stderr().splitlines()
        if code != 2 or len(lines) != 1 or not lines[0].startswith("pellarune: ") or message not in lines[0]:
            fail(f"exit {code} and {lines}, expected 2 and one line saying {message!r}")
        if case.settings.exists():
            fail("a settings file was written")
        log(f"{' '.join(arguments) or env}: {lines[0]}")

    case.each_row(OPTION_ERRORS, check, name=lambda row: " ".join(row[0]) or str(row[1]))
    case.start_saver("--help")
    if case.wait_exit("--help") != 0 or "usage: pellarune" not in case.saver_out.read_text():
        fail("--help did not print the usage and end with 0")
    # Options are for one run: they show and, with a key press, are saved as the saver's
    # settings; the file's other values stay as they were.
    case.write_settings("circle_fg=1\nscl_bg=2\n")
    case.start_saver("-clock-dots", "octagon", "--noise-dots=square", "--clock-zoom", "1")
    case.wait_drawn(lit=500)
    case.xdotool("key", "Home")
    case.expect_settings((1, 0, 0, 1, 2), "options, then Home")
    case.xdotool("key", "Escape")
    case.wait_exit("options, then Escape")


# ---------------------------------------------------------------------------------------
# Inside someone else's window, and as an ordinary window


def embedded(case, arguments, env, host):
    """Draws into `host` and only there, takes no input, ends on SIGTERM without a save,
    and leaves the window where and as it was."""
    before = geometry_of(case, host)
    screen_before = case.screenshot()
    case.start_saver(*arguments, env=env)
    shown = case.wait_drawn(window=host)
    x, y, width, height = before
    screen = case.screenshot()
    changed_outside = [(px, py) for py in range(0, screen.height, 2) for px in range(0, screen.width, 2)
                       if not (x <= px < x + width and y <= py < y + height)
                       and screen.pixel(px, py) != screen_before.pixel(px, py)]
    if changed_outside:
        fail(f"the saver drew outside the window, at {changed_outside[:5]} and {len(changed_outside)} more "
             f"(kept as {case.keep(screen, 'outside')})")
    # The grid covers the whole window, not one part of it: every quarter is lit.
    for left, top in ((0, 0), (width // 2, 0), (0, height // 2), (width // 2, height // 2)):
        quarter = shown.crop(left, top, width // 2, height // 2)
        if quarter.lit_pixels() < quarter.width * quarter.height // 10:
            fail(f"the quarter at ({left}, {top}) of the {width}x{height} window is dark "
                 f"(kept as {case.keep(shown, 'window')})")
    # (Escape would end xlogo itself.)
    for key in ("Delete", "a", "Return"):
        case.xdotool("key", key)
    case.xdotool("mousemove", str(x + 10), str(y + 10))
    case.xdotool("mousemove", str(x + 60), str(y + 10))
    case.proves_drawing("keys and mouse belong to the daemon", window=host)
    if case.stop_saver() != 0:
        fail(f"SIGTERM ended the saver with {case.saver.returncode}")
    if case.settings.exists():
        fail("the saver saved its settings on SIGTERM")
    if geometry_of(case, host) != before:
        fail(f"the window moved or changed size: {before} -> {geometry_of(case, host)}")


def window_id(case):
    case.start_xvfb(800, 600)
    logo, host = make_host_window(case, "400x300+50+40")
    embedded(case, ["--window-id", host], {}, host)
    embedded(case, ["--window-id", str(int(host, 16))], {}, host)
    # The window taken away under the saver: it ends as on a close, without a save.
    case.start_saver("--window-id", host)
    case.wait_drawn(window=host)
    logo.terminate()
    logo.wait(timeout=10)
    if case.wait_exit("after its window went away") != 0 or case.settings.exists():
        fail(f"the saver ended with {case.saver.returncode} when its window went away, expected 0 and no save")


def root(case):
    case.start_xvfb(800, 600)
    logo, host = make_host_window(case, "320x200+100+100")
    embedded(case, ["--root"], {"XSCREENSAVER_WINDOW": host}, host)
    end_popen(logo)
    # Without the variable, the root window itself, to the pixel as a monitor of its size.
    expect_same_picture(case, [(0, 0, 800, 600)], [], ["--root"])


# What ends the saver in full screen but is the desktop's in a window: other keys (F1
# and system keys among them) and the mouse. xdotool actions, as in EXIT_ROWS.
WINDOW_MODE_IGNORED = (
    ["key", "q"], ["key", "Return"], ["key", "space"], ["key", "F1"], ["key", "Left"], ["key", "alt+q"],
    ["key", "F10"], ["mousemove", "300", "300"], ["mousemove", "500", "300"], ["click", "1"],
)


def window_mode(case):
    """An ordinary window of 1280 x 720 whose keys are the settings keys, as in full
    screen, and Escape; other keys and the mouse do nothing; the window manager's close
    and SIGTERM end it without a save."""
    case.start_xvfb(1600, 900)
    case.write_settings("".join(f"{name}=1\n" for name in ("circle_cl", "circle_fg", "circle_bg", "scl_fg",
                                                              "scl_bg")))
    case.start_saver("--window")
    case.wait_drawn()
    window = find_window(case, "Pellarune")
    _, _, width, height = geometry_of(case, window)
    if (width, height) != (1280, 720):
        fail(f"--window made a {width}x{height} window, expected 1280x720")
    # Without a window manager the keys go to the window under the pointer.
    case.xdotool("mousemove", "640", "360")
    for key, expected in KEY_ROWS:
        case.xdotool("key", key)
        case.expect_settings(expected, f"--window, after {key}")
    for action in WINDOW_MODE_IGNORED:
        case.xdotool(*action)
    case.proves_running("--window, after other keys and the mouse")
    case.expect_settings(KEY_ROWS[-1][1], "--window, after other keys and the mouse", timeout=0)
    if case.xdg_open_log.exists():
        fail(f"F1 in --window ran xdg-open with {case.xdg_open_log.read_text().splitlines()}")
    before = case.settings.stat().st_ino, case.settings.stat().st_ctime_ns
    case.xdotool("key", "Escape")
    if case.wait_exit("--window, after Escape") != 0:
        fail(f"Escape ended --window with {case.saver.returncode}")
    if (case.settings.stat().st_ino, case.settings.stat().st_ctime_ns) == before:
        fail("Escape in --window ended the saver without a save")

    case.settings.unlink()
    case.start_saver("--window")
    case.wait_drawn()
    case.close_window(find_window(case, "Pellarune"))
    if case.wait_exit("after the window manager's close") != 0 or case.settings.exists():
        fail("the window manager's close did not end the saver with 0 and no save")
    case.start_saver("--window")
    case.wait_drawn()
    if case.stop_saver() != 0 or case.settings.exists():
        fail("--window did not end cleanly on SIGTERM without a save")


# ---------------------------------------------------------------------------------------
# Signals, the grab, exposure


def signals(case):
    case.start_xvfb(320, 240)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        case.start_saver()
        case.wait_drawn(lit=500)
        case.saver.send_signal(sig)
        code = case.wait_exit(sig.name)
        if code != 0:
            fail(f"{sig.name} ended the saver with {code}, expected 0 as a close does")
        if case.settings.exists():
            fail(f"{sig.name} saved the settings; a close does not")


def grab_held(case):
    case.start_xvfb(320, 240)
    first = case.start_saver()
    case.wait_drawn(lit=500)
    case.start_saver()
    code = case.wait_exit("the second saver", timeout=15)
    lines = case.saver_stderr().splitlines()
    if code != 2 or len(lines) != 1 or "another program holds the" not in lines[0]:
        fail(f"the second saver, without the grab: exit {code}, {lines}")
    case.saver = first
    case.proves_running("the first saver")
    case.xdotool("key", "Escape")
    case.wait_exit("the first saver")


def exposed_hole(case, compositor):
    """A window mapped over the saver: the saver goes above it again at its next look at the
    queue, before its next frame pass, and the part the window covered shows the saver's
    picture again once that pass has flushed (the server's copy, the frame itself or a
    compositing manager's copy bring it back): no screenshot begun after the second frame
    flushed since the mapping (and 50 ms for a compositing manager) may still miss it."""
    case.start_xvfb(640, 480)
    if compositor:
        case.start_manager(["xcompmgr"], "_NET_WM_CM_S0")
    case.start_saver(env=case.frame_probe_env())
    region = (100, 100, 300, 200)
    case.wait_drawn()
    case.wait_frames(8)
    before = case.screenshot().crop(*region)
    case.start(["xlogo", "-geometry", "300x200+100+100", "-bg", "white"], "xlogo")
    window = find_window(case, "xlogo")
    deadline = time.monotonic() + 10
    while "IsViewable" not in case.x_tool("xwininfo", "-id", window):
        if time.monotonic() > deadline:
            fail("xlogo's window was not mapped within 10 s")
        time.sleep(0.01)
    covered = time.monotonic()
    # The noise dots of the frames drawn meanwhile differ (a few percent of the pixels);
    # what the covering window showed (white), or black over the grid, differs over far more.
    allowed = region[2] * region[3] // 8
    missed = []
    while True:
        shot_started = time.monotonic()
        after = case.screenshot().crop(*region)
        if after.differing_pixels(before) <= allowed:
            break
        missed.append((shot_started, after))
        if shot_started - covered > 5:
            fail(f"the covered part still differs from the saver's picture in {after.differing_pixels(before)} "
                 f"pixels 5 s later (kept as {case.keep(after, 'exposed')})")
    flushes = [row[0] for row in case.read_frames() if row[0] > covered]
    log(f"the covered part back {(time.monotonic() - covered) * 1000:.0f} ms after the mapping at the latest, "
        f"{len(missed)} screenshots missing it; frames flushed since at "
        f"{', '.join(f'{(t - covered) * 1000:.0f}' for t in flushes[:3])} ms")
    if len(flushes) >= 2:
        late = [(t, shot) for t, shot in missed if t > flushes[1] + 0.05]
        if late:
            fail(f"a screenshot begun {(late[0][0] - covered) * 1000:.0f} ms after the mapping, after the second frame "
                 f"since ({(flushes[1] - covered) * 1000:.0f} ms), still missed the picture "
                 f"(kept as {case.keep(late[0][1], 'exposed')})")
    case.stop_saver()


def exposure(case):
    exposed_hole(case, compositor=False)


def exposure_composited(case):
    exposed_hole(case, compositor=True)


# The saver's own round trips to the X server per frame: none where its windows are its
# own; one where it draws inside a window that is not ours, to learn that it still exists.
ROUND_TRIP_ROWS = (
    ("full screen", (), 0),
    ("--window", ("--window",), 0),
    ("--root", ("--root",), 1),
)


def round_trips(case):
    case.start_xvfb(640, 480)
    wrong = []
    for name, arguments, per_frame in ROUND_TRIP_ROWS:
        case.start_saver(*arguments, env=case.frame_probe_env())
        rows = case.wait_frames(30)
        case.stop_saver()
        # From the tenth flush on the windows are made and the grab taken.
        first, last = rows[9], rows[29]
        ours = last[1] - first[1]
        log(f"{name}: over 20 frames, {ours} round trips by the saver's code, {last[2] - first[2]} by Mesa's GLX")
        if ours != 20 * per_frame:
            wrong.append(f"{name}: {ours} round trips by the saver's code over 20 frames, expected {20 * per_frame}")
    if wrong:
        fail("; ".join(wrong))


# What the server is sent per frame under Mesa's software rasterizer: the whole window
# for the background pass, then what a frame changes: the first frame's clock face and
# burst, then (the clock standing still) the noise dots alone, at most a tenth of the
# window each frame; and the picture is the preview's (whose clock moves on with the
# frames' sleeps: five passes keep it in second 05 with the saver's). All that from
# shared memory, with plain XPutImage where the server has no MIT-SHM, and where it
# refuses the segment, as a server on another machine does. (name, Xvfb options, fault,
# the way the pixels go: 0 from shared memory, 1 with XPutImage)
CHANGED_PARTS_FRAMES = 5
CHANGED_PARTS_ROWS = (
    ("shared memory", (), None, 0),
    ("a server without MIT-SHM", ("-extension", "MIT-SHM"), None, 1),
    ("the segment refused", (), "shm", 1),
)


def changed_parts(case):
    from test_failures import fault_library
    width, height = 640, 480
    wrong = []
    for name, options, fault, way in CHANGED_PARTS_ROWS:
        case.start_xvfb(width, height, options)
        env = case.frame_probe_env() if fault is None else dict(case.frame_probe_env(fault_library()),
                                                                PELLARUNE_X_FAULT=fault)
        case.start_saver(hold_after=CHANGED_PARTS_FRAMES, env=env)
        case.wait_held()
        screen = case.screenshot()
        # The probe writes its row before the flush's picture is put: each row counts the
        # pixels of the flushes before it. Row 1: the background pass; row 2: the first frame.
        rows = case.read_frames()
        case.stop_saver()
        if case.saver_stderr().strip():
            wrong.append(f"{name}: the saver complained: {case.saver_stderr().strip()}")
        put = [b[3 + way] - a[3 + way] for a, b in zip(rows, rows[1:])]
        # (Before the first flush, the hidden cursor's 1x1 bitmap is put with XPutImage.)
        other_way = rows[-1][4 - way] - rows[0][4 - way] if rows else 0
        log(f"{name}: pixels put per flush {put} of {width * height}, {other_way} the other way")
        if other_way != 0:
            wrong.append(f"{name}: {other_way} pixels went the other way")
        if len(put) < 3 or put[0] != width * height:
            wrong.append(f"{name}: the background pass put {put[:1]} pixels, expected all {width * height}")
        ordinary = put[2:]
        if len(ordinary) != CHANGED_PARTS_FRAMES - 2 or not all(0 < p <= width * height // 10 for p in ordinary):
            wrong.append(f"{name}: frames 2 to {CHANGED_PARTS_FRAMES - 1} put {ordinary} pixels, expected "
                         f"{CHANGED_PARTS_FRAMES - 2} frames of some and at most a tenth of {width * height}")
        compare_with_preview(case, screen, [(0, 0, width, height)], what=name, frames=CHANGED_PARTS_FRAMES)
    if wrong:
        fail("; ".join(wrong))


CASES = {f.__name__: f for f in (
    pixels_one_monitor, pixels_options, pixels_time_zones, pixels_two_monitors, keys_settings, exit_rules, bad_settings_file,
    settings_file_unusable, options, window_id, root, window_mode, signals, grab_held, exposure,
    exposure_composited, round_trips, changed_parts)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
