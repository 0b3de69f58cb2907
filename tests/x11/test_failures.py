"""The native saver when the X server fails it: a server that goes away, requests the
server refuses (made to fail by the preloaded x_fault library), and a broken pipe.

Run by CTest as `test_failures.py --saver ... --preview ... CASE`; the cases are CASES
below. The fault library comes in PELLARUNE_X_FAULT_LIBRARY.
"""

import os
import signal
import sys
import time

sys.dont_write_bytecode = True

from x11_case import run_case  # noqa: E402
from harness import CaseFailure, end_popen, fail, log  # noqa: E402
from harness.display_case import preloaded  # noqa: E402


def expect_one_line(case, what, words):
    """Standard error holds one line, the saver's, with each of `words` in it."""
    lines = case.saver_stderr().splitlines()
    if len(lines) != 1 or not lines[0].startswith("pellarune: ") or any(w not in lines[0] for w in words):
        fail(f"{what}: standard error holds {lines}, expected one line with {words}")
    return lines[0]


def wait_for_stderr(case, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not case.saver_stderr():
        if time.monotonic() > deadline:
            fail(f"{what}: the saver said nothing within {timeout} s")
        time.sleep(0.05)


def wait_monitor_drawn(case, what, area, timeout=20):
    """Until the monitor at `area` (x, y, width, height) shows the saver's grid."""
    x, y, width, height = area
    deadline = time.monotonic() + timeout
    while True:
        shown = case.screenshot().crop(x, y, width, height)
        if shown.lit_pixels() >= width * height // 20:
            return
        if time.monotonic() > deadline:
            fail(f"{what}: the monitor at {area} shows nothing (kept as {case.keep(shown, 'not-drawn')})")
        time.sleep(0.2)


def run_rows(case, rows, run_row):
    """Every row runs, a saver it leaves running ended after it; the case fails with each
    failing row's name and reason."""
    failures = []
    for row in rows:
        try:
            run_row(*row)
        except CaseFailure as failure:
            failures.append(f"{row[0]}: {failure}")
            log(f"row failed: {row[0]}: {failure}")
        finally:
            end_popen(case.saver)
    if failures:
        fail(f"{len(failures)} of {len(rows)} rows failed: " + "; ".join(failures))


# ---------------------------------------------------------------------------------------
# The server gone: (name, options, how). The saver ends with 2 and one line at once,
# whatever it was doing, rather than spin on the dead connection.


def kill_server(case, server):
    server.kill()
    server.wait(timeout=10)


def kill_client(case, server):
    # xkill names a window; the server then closes the connection of the client that made it.
    window = case.xdotool("search", "--name", "^Pellarune0$").split()[0]
    case.x_tool("xkill", "-id", window)


LOST_ROWS = (
    ("server killed, full screen", [], kill_server),
    ("server killed, --root", ["--root"], kill_server),
    ("server killed, --window", ["--window"], kill_server),
    ("connection closed by the server", [], kill_client),
)


def lost_server(case):
    def row(name, arguments, how):
        case.start_xvfb(320, 240)
        server = case.x_servers[-1]  # the server just started: each row has its own
        case.start_saver(*arguments)
        case.wait_drawn(lit=500)
        how(case, server)
        lost_at = time.monotonic()
        code = case.wait_exit(name, timeout=5)
        if code != 2:
            fail(f"exit {code}, expected 2")
        expect_one_line(case, name, ["lost the connection to the X server"])
        log(f"{name}: exit 2 after {time.monotonic() - lost_at:.2f} s")
        end_popen(server)

    run_rows(case, LOST_ROWS, row)


# ---------------------------------------------------------------------------------------
# Requests the server refuses: (name, fault, options, exit code or None for "runs on",
# words of the one line). The words are the X protocol's names of the error and of the
# request that caused it, with the request's number (an extension's major number is the
# server's choice, its minor number the protocol's).
NO_WINDOW = ["no window could be made", "BadMatch", "X_CreateWindow (request 1)"]
REFUSED_ROWS = (
    ("a refused window", "window", [], 1, NO_WINDOW),
    ("a refused window, --window", "window", ["--window"], 1, NO_WINDOW),
    ("a refused window, --root", "window", ["--root"], 1, NO_WINDOW),
    ("a failing grab", "grab", [], 2, ["grab failed", "BadWindow", "X_GrabKeyboard (request 31)"]),
    ("an error nothing expects", "cursor", [], 2, ["X error", "BadCursor", "X_ChangeWindowAttributes (request 2)"]),
    ("a refused context", "context", [], None,
     ["no OpenGL context", "BadValue", "X_GLXCreateContext (request ", ".3)"]),
)


def fault_library():
    library = os.environ.get("PELLARUNE_X_FAULT_LIBRARY")
    if not library or not os.path.exists(library):
        fail(f"no fault library in PELLARUNE_X_FAULT_LIBRARY ({library!r})")
    return library


def refused_rows(case, rows):
    library = fault_library()

    def row(name, fault, arguments, code, words, drawn=None):
        if case.settings.exists():
            case.settings.unlink()
        case.start_saver(*arguments, env=dict(preloaded(library), PELLARUNE_X_FAULT=fault))
        if code is not None:
            ended = case.wait_exit(name, timeout=10)
            if ended != code:
                fail(f"exit {ended}, expected {code}: {case.saver_stderr()}")
            line = expect_one_line(case, name, words)
        else:
            # A monitor without a window or a context stays black; the saver takes its keys.
            wait_for_stderr(case, name)
            line = expect_one_line(case, name, words)
            if drawn is not None:
                wait_monitor_drawn(case, name, drawn)
            case.proves_running(name)
            case.xdotool("key", "Escape")
            ended = case.wait_exit(f"{name}, then Escape")
            if ended != 0:
                fail(f"Escape ended the saver with {ended}")
        log(f"{name}: exit {ended}, {line}")

    run_rows(case, rows, row)


def refused_requests(case):
    case.start_xvfb(320, 240)
    refused_rows(case, REFUSED_ROWS)


# Refused for one monitor of two, or for the drawing window inside a monitor's window
# (the calls to XCreateWindow go: the first monitor's window, its drawing window, then
# the second monitor's two): the other monitor, the last column, is drawn and the saver
# runs on.
FIRST, SECOND = (0, 0, 320, 240), (320, 0, 320, 240)
PART_ROWS = (
    ("the second monitor's window refused", "window:3", [], None,
     ["a monitor has no window", "BadMatch", "X_CreateWindow (request 1)"], FIRST),
    ("the first monitor's window refused", "window:1", [], None,
     ["a monitor has no window", "BadMatch", "X_CreateWindow (request 1)"], SECOND),
    ("a drawing window refused", "window:2", [], None,
     ["a monitor shows nothing", "drawing window", "BadMatch", "X_CreateWindow (request 1)"], SECOND),
)


def refused_in_part(case):
    case.start_xephyr([(320, 240), (320, 240)])
    refused_rows(case, PART_ROWS)


# ---------------------------------------------------------------------------------------
# A signal that would end the saver without a word


def broken_pipe(case):
    case.start_xvfb(320, 240)
    case.start_saver()
    case.wait_drawn(lit=500)
    case.saver.send_signal(signal.SIGPIPE)
    case.proves_running("after SIGPIPE")
    case.xdotool("key", "Escape")
    if case.wait_exit("after SIGPIPE, then Escape") != 0:
        fail(f"Escape after SIGPIPE ended the saver with {case.saver.returncode}")


CASES = {f.__name__: f for f in (lost_server, refused_requests, refused_in_part, broken_pipe)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
