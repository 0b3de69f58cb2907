"""The saver on a headless sway: the picture to the pixel against the preview tool on one
output and on two (one portrait), the keys and the settings file, every way it ends,
outputs that come and grow while it runs, the idle daemon's start, the compositor going
away, the full-screen windows where there is no layer-shell (weston, and sway told to act
so), a compositor with no shell it can use, and which layer `pellarune` picks.

Run by CTest as `test_wayland.py --saver ... --preview ... --pointer ... CASE`; the cases
are CASES below. The expectations are the X11 cases' where the rules are the same.
"""

import json
import math
import re
import shlex
import signal
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness.saver_checks import (FAKE_TIME, FRAME_PASSES, KEY_ROWS, NEW_RUN_TIME, compare_with_preview,  # noqa: E402
                                  expect_home_page_opened, expect_options_over_file, expect_same_picture, wait_held_on)
from wayland_case import (DRAWN, EMPTY_OUTPUT, fail, log, read_png, run_case, saver_pixels,  # noqa: E402
                          uncovered_pixels, wait_covered)
from harness import process_alive, process_name, tagged_pids  # noqa: E402


def start_window(case):
    """An ordinary window (wev's, which logs the keys it gets) on the first output, once
    sway has it in its tree."""
    window = case.start(["stdbuf", "-oL", "wev", "-f", "wl_keyboard:key"], "wev")
    deadline = time.monotonic() + 10
    while not case.windows_of(window.pid):
        if time.monotonic() > deadline:
            fail("wev's window did not show within 10 s")
        time.sleep(0.05)
    return window


def start_under_window(case):
    """A window drawn on the first output before the saver starts, so that a picture equal
    to the preview's also shows that the saver covers the windows of the session."""
    start_window(case)
    _, _, width, height = case.outputs()["HEADLESS-1"]
    deadline = time.monotonic() + 10
    while case.screenshot("HEADLESS-1").pixel(width // 2, height // 2) == EMPTY_OUTPUT:
        if time.monotonic() > deadline:
            fail("wev's window was not drawn within 10 s")
        time.sleep(0.05)


# ---------------------------------------------------------------------------------------
# The picture to the pixel


def pixels_one_output(case):
    case.start_sway(1280, 720)
    start_under_window(case)
    expect_same_picture(case, [(0, 0, 1280, 720)], [])


def pixels_options(case):
    """The options stand in for the settings file, as on X11."""
    case.start_sway(1024, 768)
    expect_options_over_file(case, [(0, 0, 1024, 768)])


# Two outputs, the second added after the first, placed so that the saver's order (left
# to right, then top to bottom) is not the order they came in: (name, the first output's
# mode and place, the second's mode, place and whether it is turned, the monitors'
# rectangles in the saver's order).
TWO_OUTPUT_ROWS = (
    ("portrait on the left", (1280, 720, 720, 0), (1280, 720, 0, 0, True),
     [(0, 0, 720, 1280), (720, 0, 1280, 720)]),
    ("one above the other", (640, 480, 0, 480), (640, 480, 0, 0, False),
     [(0, 0, 640, 480), (0, 480, 640, 480)]),
)


def pixels_two_outputs(case):
    """The portrait output is drawn upright at its logical 720 x 1280, and each output is
    the preview's monitor of its place in the saver's order."""

    def check(row):
        _, first, second, monitors = row
        if case.compositor is not None:
            case.end_compositor()
        case.start_sway(*first)
        case.add_output(*second)
        expect_same_picture(case, monitors, [])

    case.each_row(TWO_OUTPUT_ROWS, check)


# ---------------------------------------------------------------------------------------
# Keys and the settings file: the X11 cases' rows, the same keysym names through wtype.


def keys_settings(case):
    """A window that opens and goes full-screen while the saver runs stays under it and
    gets no keys: the saver keeps the keyboard to itself, and each key's settings are
    written."""
    case.start_sway(640, 480)
    case.write_settings("".join(f"{name}=1\n" for name in ("circle_cl", "circle_fg", "circle_bg", "scl_fg",
                                                              "scl_bg")))
    case.start_saver()
    case.wait_drawn(lit=DRAWN)
    if case.windows_of(case.saver.pid):
        fail(f"the saver made windows on a compositor with layer-shell: {case.windows_of(case.saver.pid)}")
    window = start_window(case)
    case.swaymsg(f"[pid={window.pid}]", "fullscreen", "enable")
    for key, expected in KEY_ROWS:
        before = case.settings.stat().st_ino
        case.press_key(key)
        deadline = time.monotonic() + 5
        while case.settings.stat().st_ino == before:
            if time.monotonic() > deadline:
                fail(f"{key} wrote no settings file")
            time.sleep(0.05)
        case.expect_settings(expected, f"after {key}", timeout=0)
    leftovers = [p.name for p in case.settings.parent.iterdir() if p.name != "settings"]
    if leftovers:
        fail(f"the saves left files behind: {leftovers}")
    if "key:" in case.read_log("wev"):
        fail(f"the window under the saver got keys: {case.read_log('wev')[-400:]}")
    # Nothing of the saver's is as bright as the window's white or its title bar.
    shown = case.screenshot()
    if max(shown.rgb) >= 128:
        fail(f"the window shows over the saver (kept as {case.keep(shown, 'window-over')})")
    case.press_key("Escape")
    if case.wait_exit("after Escape") != 0:
        fail(f"Escape ended the saver with {case.saver.returncode}")


def key_repeat(case):
    """A setting key held down acts and saves again on every repeat, which on Wayland the
    saver makes itself from the compositor's rate, and the repeats end with the release."""
    case.start_sway(640, 480)
    case.write_settings("circle_cl=1\n")
    case.start_saver()
    case.wait_drawn(lit=DRAWN)
    watch = case.settings_watch()
    case.x_tool("wtype", "-s", "50", "-P", "Insert", "-s", "1500", "-p", "Insert")
    # The repeats come from the saver's own clock, not in order with the input, so the
    # keys after the release are told by what they change: End then turns circle_fg on.
    case.press_key("End")
    deadline = time.monotonic() + 10
    while (case.read_settings() or {}).get("circle_fg") != 1:
        if time.monotonic() > deadline:
            fail("End, after the held Insert, was not taken within 10 s")
        time.sleep(0.02)
    presses = watch.replacements() - 1
    if presses < 4:
        fail(f"Insert held for 1.5 s was taken {presses} times; its repeats are lost")
    # Insert steps the clock's zoom 0, 1, 2, 0, ...: the file tells how often it was taken.
    case.expect_settings((1, 1, 0, presses % 3, 0), f"Insert taken {presses} times", timeout=0)
    case.press_key("Next")
    case.expect_settings((1, 1, 1, presses % 3, 0), "Page Down after the release")
    if watch.replacements() != presses + 2:
        fail(f"{watch.replacements() - presses - 2} saves more after Insert's release: it repeats on")
    log(f"Insert held for 1.5 s: taken {presses} times, and no more after its release")
    case.press_key("Escape")
    case.wait_exit("Escape after the held key")


def fresh_keyboard(case):
    """A seat with no keyboard of its own, where every key comes from a keyboard that
    appears just before it and goes with it (wtype's, 150 ms ahead of its key, less than a
    frame pass sleeps): the saver takes up each new keyboard at once, even in its sleep,
    and takes every key, in order; Escape from one such keyboard ends it with a save."""
    case.start_sway(640, 480, keyboard=False)
    case.write_settings("".join(f"{name}=1\n" for name in ("circle_cl", "circle_fg", "circle_bg", "scl_fg",
                                                              "scl_bg")))
    case.start_saver()
    case.wait_drawn(lit=DRAWN)
    lost = []
    for key, expected in KEY_ROWS:
        watch = case.settings_watch()
        case.x_tool("wtype", "-s", "150", "-k", key)
        deadline = time.monotonic() + 2
        while watch.replacements() == 0 and time.monotonic() < deadline:
            time.sleep(0.02)
        taken = watch.replacements() > 0
        watch.close()
        if not taken:
            lost.append(key)
        elif not lost:
            case.expect_settings(expected, f"after {key} from a new keyboard", timeout=0)
    if lost:
        fail(f"{len(lost)} of {len(KEY_ROWS)} keys from a new keyboard were lost: {lost}")
    case.x_tool("wtype", "-s", "150", "-k", "Escape")
    if case.wait_exit("Escape from a new keyboard") != 0:
        fail(f"Escape from a new keyboard ended the saver with {case.saver.returncode}")
    case.expect_settings(KEY_ROWS[-1][1], "Escape from a new keyboard")
    log(f"{len(KEY_ROWS)} keys, each from a keyboard 150 ms old, all taken; Escape ended the saver")

# ---------------------------------------------------------------------------------------
# Every way the saver ends, or does not: (name, actions, ends, saves), and for the pointer
# (name, where the cursor stands as the saver starts, actions, ends, saves), so that its
# surface appears under a pointer that stands still. An action is ("key", keysym name[,
# modifier]), ("move", dx, dy) for the seat's cursor, ("click", button) or ("signal",
# number). The file starts with circle_cl=1 alone: a save writes (1, 0, 0, 0, 0), no save
# leaves it as it was.
KEY_EXIT_ROWS = (
    ("Escape", [("key", "Escape")], True, True),
    ("Return", [("key", "Return")], True, True),
    ("space", [("key", "space")], True, True),
    ("letter", [("key", "q")], True, True),
    ("digit", [("key", "7")], True, True),
    ("F2", [("key", "F2")], True, True),
    ("F12", [("key", "F12")], True, True),
    ("arrow", [("key", "Left")], True, True),
    ("Shift", [("key", "Shift_L")], True, True),
    ("Ctrl", [("key", "Control_L")], True, True),
    ("F1", [("key", "F1")], True, True),
    ("Alt+F4", [("key", "F4", "alt")], True, False),
    ("Alt", [("key", "Alt_L")], False, False),
    ("F10", [("key", "F10")], False, False),
    ("Alt+letter", [("key", "q", "alt")], False, False),
)
# Two steps sideways: the first motion may be the one the saver measures from.
POINTER_EXIT_ROWS = (
    ("sideways", (100, 100), [("move", 20, 0), ("move", 20, 0)], True, False),
    ("upward", (200, 300), [("move", 0, -200), ("move", 0, -50)], False, False),
    ("downward", (200, 50), [("move", 0, 150), ("move", 0, 200)], False, False),
    ("buttons", (300, 200), [("click", "button1"), ("click", "button3")], False, False),
    ("SIGTERM", (300, 200), [("signal", signal.SIGTERM)], True, False),
    ("SIGINT", (300, 200), [("signal", signal.SIGINT)], True, False),
    ("SIGHUP", (300, 200), [("signal", signal.SIGHUP)], True, False),
)


def act(case, action):
    kind = action[0]
    if kind == "key":
        case.press_key(*action[1:])
    elif kind == "move":
        case.cursor_move(*action[1:])
    elif kind == "click":
        case.click(action[1])
    else:
        case.saver.send_signal(action[1])


def exit_rows(case, rows, with_cursor=False):
    def check(row):
        name, *rest = row
        case.write_settings("circle_cl=1\n")
        if case.xdg_open_log.exists():
            case.xdg_open_log.unlink()
        if with_cursor:
            at, actions, ends, saves = rest
            case.cursor_set(*at)
        else:
            actions, ends, saves = rest
        case.start_saver()
        case.wait_drawn(lit=DRAWN)
        for action in actions:
            act(case, action)
        if ends:
            code = case.wait_exit(name)
            if code != 0:
                fail(f"exit code {code}, expected 0")
            written = case.read_settings()
            expected = {"circle_cl": 1, "circle_fg": 0, "circle_bg": 0, "scl_fg": 0, "scl_bg": 0} if saves \
                else {"circle_cl": 1}
            if written != expected:
                fail(f"the settings file holds {written}, expected {expected}")
        else:
            case.proves_running(name)
            case.press_key("Escape")
            case.wait_exit(f"{name}, then Escape")
        expect_home_page_opened(case, name == "F1")
        log(f"{name}: {'ends' if ends else 'runs on'}, {'saves' if saves else 'no save'}")

    case.each_row(rows, check)


def exit_keys(case):
    case.start_sway(640, 480)
    exit_rows(case, KEY_EXIT_ROWS)


def exit_pointer_signals(case):
    case.start_sway(640, 480)
    case.hold_pointer()
    exit_rows(case, POINTER_EXIT_ROWS, with_cursor=True)


# ---------------------------------------------------------------------------------------
# Outputs that come, and a compositor that goes


def outputs_change(case):
    """A portrait output plugged in while the saver runs is covered from edge to edge, and
    again when it grows; the first output stays drawn and the saver still takes keys."""
    case.start_sway(640, 480)
    case.start_saver()
    case.wait_drawn(lit=DRAWN)
    name = case.add_output(640, 480, 640, 0, portrait=True)
    wait_covered(case, name, "an output added")
    case.set_output(name, 800, 600, 640, 0, portrait=True)
    wait_covered(case, name, "the output grown to 600 x 800")
    first = case.screenshot("HEADLESS-1")
    if uncovered_pixels(first) or saver_pixels(first) < DRAWN:
        fail(f"the first output lost its picture as the second came (kept as {case.keep(first, 'first')})")
    case.proves_running("outputs changed")
    case.press_key("Escape")
    if case.wait_exit("Escape after the outputs changed") != 0:
        fail(f"Escape ended the saver with {case.saver.returncode}")


def outputs_change_pixels(case):
    """Each layout of the outputs is a new run of the saver, drawn as a fresh start on it
    would be: to the pixel the preview's for the new monitors, the random sequence
    started again, when a portrait output comes beside the first."""
    case.start_sway(640, 480)
    case.start_saver(hold_after=FRAME_PASSES, fake_time=NEW_RUN_TIME)
    wait_held_on(case, [(0, 0, 640, 480)])
    compare_with_preview(case, case.screenshot(), [(0, 0, 640, 480)], local_time=NEW_RUN_TIME, what="at start")
    case.add_output(640, 480, 640, 0, portrait=True)
    monitors = [(0, 0, 640, 480), (640, 0, 480, 640)]
    # The new output comes at a size of sway's own before the one it is set to.
    wait_held_on(case, monitors, on_the_way=True)
    compare_with_preview(case, case.screenshot(), monitors, local_time=NEW_RUN_TIME,
                         what="after a portrait output came")
    if case.stop_saver() != 0 or case.settings.exists():
        fail(f"after the new runs SIGTERM did not end the saver with 0 and no save: exit {case.saver.returncode}")


# The README's lines for sway's idle daemon, run with their times divided by this.
IDLE_SCALE = 100
README = Path(__file__).resolve().parents[2] / "README.md"
# What swaylock shows by default: the output in white.
LOCKED = (255, 255, 255)


def readme_idle_command():
    """The README's `exec swayidle ...` lines for sway as a command, with their times divided
    by IDLE_SCALE but one: how long the saver's own limit (`timeout N pellarune`) lets it
    outlast the lock is kept as the README gives it. That margin is what covers the
    locker's start (10 s would be 0.1 s here, less than a loaded machine takes to start
    swaylock), and the daemon's timeouts after the lock move on by as much, so that every
    step keeps its order. Returns the command, the daemon's timeouts as run, in order, and
    the margin."""
    found = re.search(r"^\s*```\n\s*exec (swayidle .*?)\n\s*```", README.read_text(), re.S | re.M)
    if found is None:
        fail(f"{README} holds no fenced `exec swayidle` lines")
    words = shlex.split(found.group(1).replace("\\\n", " "))
    timeouts = [int(words[i]) for i in range(1, len(words)) if words[i - 1] == "timeout"]
    limits = [int(m.group(1)) for m in map(re.compile(r"^timeout (\d+) ").match, words) if m]
    if len(timeouts) != 3 or any(seconds % IDLE_SCALE for seconds in timeouts) or len(limits) != 1:
        fail(f"the README's swayidle lines: timeouts {timeouts}, saver limits {limits}; expected three "
             f"timeouts, each a multiple of {IDLE_SCALE}, and one limit")
    saver_after, lock_after = timeouts[0], timeouts[1]
    margin = limits[0] - (lock_after - saver_after)
    if margin <= 0:
        fail(f"the README's saver limit {limits[0]} s ends it before the lock")
    later = math.ceil(margin - margin / IDLE_SCALE)
    run_timeouts = []
    for i in range(1, len(words)):
        if words[i - 1] == "timeout":
            seconds = int(words[i])
            words[i] = str(seconds // IDLE_SCALE + (later if seconds > lock_after else 0))
            run_timeouts.append(int(words[i]))
        elif re.match(r"^timeout \d+ ", words[i]):
            words[i] = re.sub(r"^timeout \d+ ", f"timeout {(lock_after - saver_after) / IDLE_SCALE + margin:g} ",
                              words[i])
    return words, run_timeouts, margin


def logged_swaymsg(case):
    """A directory holding a swaymsg that writes its arguments down, a line a call, and
    runs sway's: the headless backend cannot turn an output off (its commit fails), so
    the case sees the daemon's command instead. Returns the directory and the log."""
    directory, log_path = case.dir / "idle-bin", case.dir / "swaymsg-calls.txt"
    directory.mkdir()
    script = directory / "swaymsg"
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{log_path}"\nexec /usr/bin/swaymsg "$@"\n')
    script.chmod(0o755)
    return directory, log_path


def idle_start(case):
    """The README's lines for sway's idle daemon, at 1/IDLE_SCALE of their times (the saver's
    margin over the lock kept whole, readme_idle_command): the saver
    comes up once the session has been idle and covers the output; the locker comes up at
    its own timeout, not waiting for the saver, and is in view once the saver ends, every
    screenshot from the saver's start on showing the saver or the locker, never the
    session; the outputs are turned off at their timeout and on by a key. The times are
    printed."""
    case.start_sway(640, 480)
    command, (saver_after, lock_after, off_after), margin = readme_idle_command()
    swaymsg_dir, swaymsg_log = logged_swaymsg(case)
    idle_env = dict(case.env, PATH=f"{swaymsg_dir}:{Path(case.saver_path).parent}:{case.env['PATH']}")
    started = time.monotonic()
    case.start(command, "swayidle", env=idle_env)

    def swaymsg_called(arguments):
        return swaymsg_log.exists() and arguments in swaymsg_log.read_text().splitlines()

    def running(name):
        # The kernel keeps 15 characters of a program's name.
        return any(process_name(pid) == name[:15] and process_alive(pid) for pid in tagged_pids(case.tag))

    def seen(what, limit, condition):
        """Seconds from the daemon's start until `condition()`, within `limit` seconds."""
        deadline = started + limit
        while not condition():
            if time.monotonic() > deadline:
                fail(f"{what} within {limit} s of the idle daemon's start: {case.read_log('swayidle')[-600:]}")
            time.sleep(0.02)
        return time.monotonic() - started

    def shown():
        image = case.screenshot("HEADLESS-1")
        return uncovered_pixels(image) == 0 and saver_pixels(image) >= DRAWN

    def covered_until_locked():
        image = case.screenshot("HEADLESS-1")
        if uncovered_pixels(image):
            fail(f"the session showed between the saver and the locker ({case.keep(image, 'uncovered')})")
        return image.rgb == bytes(LOCKED) * (image.width * image.height)

    saver_at = seen("no saver", saver_after + 5, shown)
    locker_at = seen("no locker", lock_after + 5, lambda: running("swaylock"))
    if not running("pellarune-wayland"):
        fail("the saver ended before the locker started, with no input")
    in_view_at = seen("no locker in view", lock_after + margin + 10, covered_until_locked)
    # The saver's own limit runs out at the lock's timeout and the margin, at the earliest
    # (the daemon starts it at its timeout or later). A locker over a saver still running
    # would be in view from its own start, well before; at the limit the saver may still be
    # ending when its surface has gone, so it has a while to be gone.
    if in_view_at < lock_after + margin:
        fail(f"the locker is in view at {in_view_at:.2f} s, while the saver still runs until its limit at "
             f"{lock_after + margin} s")
    seen("the saver still runs with the locker in view", in_view_at + 10, lambda: not running("pellarune-wayland"))
    off_at = seen("no power-off", off_after + 5, lambda: swaymsg_called("output * dpms off"))
    log(f"idle timeouts {saver_after}, {lock_after}, {off_after} s: the saver up at {saver_at:.2f} s, the locker "
        f"started at {locker_at:.2f} s and in view at {in_view_at:.2f} s, the outputs turned off at {off_at:.2f} s")
    pressed_at = time.monotonic()
    case.press_key("Shift_L")
    seen("no power-on after a key", off_after + 15, lambda: swaymsg_called("output * dpms on"))
    log(f"a key turned the outputs on {time.monotonic() - pressed_at:.2f} s later")


def compositor_gone(case):
    """Ended politely or killed, the compositor takes the saver with it: one line and exit
    2, no save and no spin on the dead connection."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        case.start_sway(640, 480)
        case.write_settings("circle_cl=1\n")
        case.start_saver()
        case.wait_drawn(lit=DRAWN)
        case.end_compositor(sig)
        code = case.wait_exit(f"after the compositor's {sig.name}")
        lines = case.saver_stderr().splitlines()
        if code != 2 or len(lines) != 1 or not lines[0].startswith("pellarune: "):
            fail(f"the compositor gone by {sig.name}: exit {code} and {lines}, expected 2 and one line")
        if case.read_settings() != {"circle_cl": 1}:
            fail(f"the saver saved as its compositor went away: {case.read_settings()}")
        log(f"compositor gone by {sig.name}: {lines[0]}")


def xdg_shell_fallback(case):
    """weston's desktop shell has no layer-shell: the saver's full-screen window covers
    the output, its panel included, with the preview's picture; with no way to send weston
    input, SIGTERM ends it."""
    case.start_weston(640, 480)
    case.start_saver(hold_after=FRAME_PASSES)
    case.wait_held()
    out = case.preview("--monitor", "640x480+0+0", "--time", FAKE_TIME, "--frames", str(FRAME_PASSES))
    expected = read_png(out / "monitor-0.png")
    # The shell may still be fading the window in.
    deadline = time.monotonic() + 5
    while True:
        shown = case.screenshot()
        differing = shown.differing_pixels(expected)
        if not differing:
            break
        if time.monotonic() > deadline:
            fail(f"{differing} of {640 * 480} pixels differ from the preview's "
                 f"(kept as {case.keep(shown, 'screen')} and {case.keep(expected, 'preview')})")
        time.sleep(0.2)
    if case.stop_saver() != 0 or case.settings.exists():
        fail(f"SIGTERM on weston: exit {case.saver.returncode}, settings {case.read_settings()}")
    log("weston: the full-screen window shows the preview's picture; SIGTERM ends it without a save")


def no_shell(case):
    """weston's full-screen shell offers neither layer-shell nor xdg-shell: nothing can
    cover its output, and the saver says so in one line and ends with exit 2."""
    case.start_weston(640, 480, shell="fullscreen-shell.so")
    case.start_saver()
    code = case.wait_exit("on a compositor without a shell the saver can use")
    lines = case.saver_stderr().splitlines()
    if code != 2 or len(lines) != 1 or not lines[0].startswith("pellarune: "):
        fail(f"no usable shell: exit {code} and {lines}, expected 2 and one line")
    log(f"no usable shell: {lines[0]}")


def xdg_shell_on_sway(case):
    """The saver on sway with layer-shell hidden from it, where input can be sent: its full-screen windows cover the session's window with the preview's
    picture, take keys and end by the saver's rules."""
    case.start_sway(640, 480)
    start_under_window(case)
    without = case.without_layer_shell_env()
    expect_same_picture(case, [(0, 0, 640, 480)], [], env=without)
    case.start_saver(env=without)
    case.wait_drawn(lit=DRAWN)
    windows = case.windows_of(case.saver.pid)
    if len(windows) != 1 or windows[0][1] != 1:
        fail(f"the saver's windows in sway's tree are {windows}, expected one full-screen window")
    case.press_key("Delete")
    case.expect_settings((1, 0, 0, 0, 0), "Delete in the full-screen window")
    case.press_key("Escape")
    if case.wait_exit("Escape in the full-screen window") != 0:
        fail(f"Escape ended the full-screen window's saver with {case.saver.returncode}")


def window_mode(case):
    """--window is one ordinary window, not a full-screen one, that takes the settings keys
    and Escape as on X11 and leaves other keys and the pointer to the desktop: Delete
    toggles and saves the clock dots, a letter and a sideways move do nothing (Home then
    proves they were handled), Escape ends it with a save; sway's close and SIGTERM end it
    without one."""
    case.start_sway(640, 480)
    for ending in ("Escape", "close", "SIGTERM"):
        if case.settings.exists():
            case.settings.unlink()
        case.start_saver("--window")
        case.wait_drawn(lit=DRAWN)
        windows = case.windows_of(case.saver.pid)
        if len(windows) != 1 or windows[0][1] != 0:
            fail(f"--window made {windows} in sway's tree, expected one window that is not full-screen")
        if ending == "Escape":
            case.press_key("Delete")
            case.expect_settings((1, 0, 0, 0, 0), "--window, after Delete")
            case.press_key("q")
            case.cursor_set(100, 100)
            case.cursor_move(60, 0)
            case.proves_running("--window, after a letter and a sideways move")
            case.press_key("Escape")
            code = case.wait_exit("--window, after Escape")
            expected = {"circle_cl": 1, "circle_fg": 0, "circle_bg": 0, "scl_fg": 0, "scl_bg": 0}
        else:
            if ending == "close":
                case.swaymsg(f"[pid={case.saver.pid}]", "kill")
                code = case.wait_exit("sway's close of the --window window")
            else:
                code = case.stop_saver()
            expected = None
        if code != 0 or case.read_settings() != expected:
            fail(f"--window, ended by {ending}: exit {code}, settings file {case.read_settings()}; "
                 f"expected 0 and {expected}")
        log(f"--window: ended by {ending}, settings {expected}")


# ---------------------------------------------------------------------------------------
# Which layer `pellarune` runs on, or that it fails: (name, arguments, environment, what
# follows). "wayland" or "x11": that screen shows the grid while the other stays dark;
# "2": the saver ends with exit 2 and one line on standard error ("2: TEXT": a line that holds
# TEXT). None in the environment takes the variable away.
LAYER_ROWS = (
    ("a live compositor", [], {}, "wayland"),
    ("no WAYLAND_DISPLAY", [], {"WAYLAND_DISPLAY": None}, "x11"),
    ("a compositor that is not there", [], {"WAYLAND_DISPLAY": "wayland-99"}, "x11"),
    ("--x11 beside a live compositor", ["--x11"], {}, "x11"),
    ("--root beside a live compositor", ["--root"], {}, "x11"),
    ("--wayland", ["--wayland"], {}, "wayland"),
    ("--wayland without a compositor", ["--wayland"], {"WAYLAND_DISPLAY": None}, "2"),
    ("--wayland with a dead one", ["--wayland"], {"WAYLAND_DISPLAY": "wayland-99"}, "2"),
    ("a dead compositor and no X display", [], {"WAYLAND_DISPLAY": "wayland-99", "DISPLAY": None},
     "2: no Wayland compositor at 'wayland-99' (no socket at "),
    ("--wayland --root", ["--wayland", "--root"], {}, "2"),
    # libglvnd with no EGL driver to load: no context can be made.
    ("no EGL driver", [], {"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent/egl_vendor.json"}, "2"),
)


def layer_choice(case):
    case.start_sway(640, 480)
    case.start_xvfb(640, 480)

    def check(row):
        name, arguments, env, where = row
        case.start_saver(*arguments, env=env)
        if where.startswith("2"):
            code = case.wait_exit(name)
            lines = case.saver_stderr().splitlines()
            text = where[3:]
            if code != 2 or len(lines) != 1 or not lines[0].startswith("pellarune: ") or text not in lines[0]:
                fail(f"exit {code} and {lines}, expected 2 and one line" + (f" saying {text!r}" if text else ""))
            log(f"{name}: {lines[0]}")
            return
        deadline = time.monotonic() + 20
        while True:
            on_x = saver_pixels(case.x11_screenshot())
            on_wayland = saver_pixels(case.screenshot("HEADLESS-1"))
            if max(on_x, on_wayland) >= DRAWN:
                break
            if case.saver.poll() is not None:
                fail(f"the saver ended ({case.saver.returncode}): {case.saver_stderr()}")
            if time.monotonic() > deadline:
                fail("nothing drawn on either screen within 20 s")
            time.sleep(0.2)
        shown = "x11" if on_x >= DRAWN else "wayland"
        if shown != where or min(on_x, on_wayland) >= DRAWN:
            fail(f"{on_x} lit pixels on X, {on_wayland} on Wayland; expected the saver on {where}")
        case.stop_saver()
        log(f"{name}: on {where}")

    case.each_row(LAYER_ROWS, check)


CASES = {f.__name__: f for f in (
    pixels_one_output, pixels_options, pixels_two_outputs, keys_settings, key_repeat, fresh_keyboard, exit_keys,
    exit_pointer_signals, outputs_change, outputs_change_pixels, idle_start, compositor_gone, xdg_shell_fallback,
    no_shell, xdg_shell_on_sway, window_mode, layer_choice)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
