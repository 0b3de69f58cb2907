"""What the installer cases do in a Wine prefix: run the setup program and the uninstaller,
read the keys and files they own. The prefix copy, the processes, the X server and the
registry export parser are the other harness modules'.
"""

import contextlib
import os
import re
import subprocess
import sys
import time
from pathlib import Path, PureWindowsPath

from .case import WineCase
from .planted_dlls import MINGW_GCC
from .processes import fail, log, run_bounded, run_quietly
from .registry import RegValue, export_key  # noqa: F401  (export_key: the installer cases read their keys with it)

UNINSTALL_ROOT = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL_ROOT + r"\Pellarune"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
INSTALLED_SCR = PureWindowsPath(r"C:\windows\system32\pellarune.scr")
INSTALL_DIR = PureWindowsPath(r"C:\Program Files\Pellarune")
UNINSTALLER = INSTALL_DIR / "uninstall.exe"
SCREEN = (800, 600)  # the X screen of a case: the installed saver draws on it
# The installers' exit codes, as the deployment notes in README.txt list them.
EXIT_NOT_WRITTEN = 1603
EXIT_DAMAGED = 2
EXIT_NEWER_INSTALLED = 15622
EXIT_RESTART = 3010
EXIT_OTHER_PACKAGE = 1638
EXIT_BAD_COMMAND_LINE = 1639


@contextlib.contextmanager
def prefix_on_display(case_name, args):
    """A case's own prefix, with an X server and the Wine server running for it."""
    with WineCase(case_name, args) as case:
        case.start_wine_server(case.start_xvfb(*SCREEN))
        yield case


def unix_path(case, windows_path):
    """Where a C: path of the case's prefix lies on this machine (Wine keeps the case as given)."""
    relative = PureWindowsPath(windows_path).relative_to("C:/")
    path = case.prefix / "drive_c"
    for part in relative.parts:
        matches = [p for p in path.iterdir() if p.name.lower() == part.lower()] if path.is_dir() else []
        path = matches[0] if matches else path / part
    return path


def windows_path(program):
    """A program's path as Windows programs in the prefix write it (this machine's / is Z:)."""
    if isinstance(program, PureWindowsPath):
        return str(program)
    return "Z:" + str(Path(program).resolve()).replace("/", "\\")


def _write_batch(case, program, switches):
    batch = case.dir / "run.bat"
    batch.write_text(f'@echo off\r\n"{windows_path(program)}" {" ".join(switches)}\r\n'
                     f"echo exit code %errorlevel%\r\n")
    return batch


def _exit_code(name, switches, returncode, stdout, stderr):
    found = re.search(r"exit code (-?\d+)", stdout)
    if not found:
        fail(f"{name} {' '.join(switches)}: the batch file printed no exit code "
             f"(cmd ended with {returncode}): {stdout[-300:]!r} {stderr[-300:]!r}")
    code = int(found.group(1))
    log(f"{name} exited with {code}")
    return code


def run_program(case, program, *switches):
    """Runs a Windows program (a path on this machine or in the prefix) to its end from a batch
    file, as a deployment script would; returns its exit code. `wine PROGRAM` would give only
    the code's low 8 bits (3010 would read 194); cmd sees all 32. Switches go on the command
    line as given: `_?=C:\\Program Files\\...` must not be quoted."""
    name = PureWindowsPath(windows_path(program)).name
    log(f"running {name} {' '.join(switches)}")
    batch = _write_batch(case, program, switches)
    result = run_quietly(["wine", "cmd", "/c", batch.name], case._x_environment(case.display), 120,
                         cwd=case.dir)
    return _exit_code(name, switches, result.returncode, result.stdout, result.stderr)


class RunningProgram:
    """A Windows program started from a batch file that a case drives while it runs (a wizard);
    ended by the case's clean-up if the case fails first."""

    def __init__(self, case, program, *switches, display=None):
        self.name = PureWindowsPath(windows_path(program)).name
        self.switches = switches
        log(f"starting {self.name} {' '.join(switches)}")
        batch = _write_batch(case, program, switches)
        # Into a file, not a pipe: Wine's helper processes inherit the handle and outlive cmd.
        self.output = case.dir / f"{self.name}.log"
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen(["wine", "cmd", "/c", batch.name],
                                            env=case._x_environment(display or case.display),
                                            cwd=case.dir, stdin=subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        case.x_servers.append(self.process)  # ended first of the case's servers, by its process id

    def ended(self):
        return self.process.poll() is not None

    def exit_code(self, timeout=30):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"{self.name} has not ended {timeout} s on")
        output = self.output.read_text(errors="replace")
        return _exit_code(self.name, self.switches, self.process.returncode, output, "")


def run_setup(case, setup, *switches):
    if not Path(setup).is_file():
        fail(f"no setup program at {setup}: build it with `cmake --preset windows && cmake --build --preset windows`")
    return run_program(case, setup, *switches)


def run_uninstaller(case, *switches):
    """Starts the installed uninstaller as Apps and Features does. It copies itself to a
    temporary folder and runs from there, so it returns at once: the caller polls for the result."""
    code = run_program(case, UNINSTALLER, *switches)
    if code != 0:
        fail(f"the uninstaller exited with {code}")


def run_uninstaller_on(case, display):
    """Starts the installed uninstaller's wizard on another X server; it returns at once, as
    run_uninstaller's does, and the caller drives the pages on that display."""
    program = RunningProgram(case, UNINSTALLER, display=display)
    code = program.exit_code()
    if code != 0:
        fail(f"the uninstaller exited with {code}")


def run_uninstaller_waiting(case, *switches):
    """Runs the installed uninstaller in place (`_?=`), so that it returns when it is done;
    returns its exit code."""
    return run_program(case, UNINSTALLER, *switches, f"_?={INSTALL_DIR}")


def files_moved_aside(case):
    """Old files that an install or uninstall moved aside and has not deleted yet."""
    left = []
    for folder, name in ((INSTALLED_SCR.parent, INSTALLED_SCR.name), (INSTALL_DIR, UNINSTALLER.name)):
        path = unix_path(case, folder)
        if path.is_dir():
            left += [str(folder / p.name) for p in path.iterdir() if p.name.lower().startswith(name + ".old")]
    return left


def restart(case):
    """Wine's simulated restart: it carries out the file operations left for the next start."""
    result = case.run_program(["wineboot", "-r"], 90)
    if result.returncode != 0:
        fail(f"wineboot -r exited with {result.returncode}: {result.stderr[-300:]}")


def uninstall_entries(case, display_name):
    """Names (in lower case) of the Apps and Features entries that show `display_name`."""
    root = export_key(case, UNINSTALL_ROOT) or {}
    names = [name[len("[subkey "):-1] for name in root if name.startswith("[subkey ") and "\\" not in name]
    found = []
    for name in names:
        values = export_key(case, f"{UNINSTALL_ROOT}\\{name}") or {}
        if values.get("DisplayName") == RegValue("sz", display_name):
            found.append(name)
    return found


def file_description(path):
    """The FileDescription in a program's version block, as Explorer's Details tab shows it."""
    return version_value(path, "FileDescription")


def wait_until(what, check, timeout=30.0):
    """Polls `check()` (a list of what is still wrong; empty when done) within `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        wrong = check()
        if not wrong:
            return
        if time.monotonic() > deadline:
            fail(f"{what}, {timeout:.0f} s on: " + "; ".join(wrong))
        time.sleep(0.3)


def make_setup(nsi, version, scr, out, home_page):
    """Makes a setup program of another version from the same script (for the upgrade cases),
    in the C locale as the build does (installer/CMakeLists.txt)."""
    try:
        describe = Path(nsi).resolve().parent / "describe_uninstaller.py"
        run_bounded(["makensis", "-V2", f"-DVERSION={version}", f"-DSCR={Path(scr).resolve()}",
                     f"-DHOME_PAGE={home_page}", f'-DDESCRIBE_UNINSTALLER="{sys.executable}" "{describe}"',
                     f"-DOUTFILE={Path(out).resolve()}", str(Path(nsi).resolve())], dict(os.environ, LC_ALL="C"), 120,
                    f"makensis for version {version}")
    except FileNotFoundError:
        fail("makensis not found: install the Debian package nsis")
    except subprocess.TimeoutExpired:
        fail("makensis did not finish within 120 s")



SESSION_MANAGER_KEY = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager"
PENDING_VALUE = "PendingFileRenameOperations"


def pending_operations(case):
    """The file operations left for the next restart, as (source, destination) pairs with the
    `\\??\\` prefix taken off; a destination of "" is a deletion."""
    value = (export_key(case, SESSION_MANAGER_KEY) or {}).get(PENDING_VALUE)
    if value is None:
        return []
    if value.kind != "hex(7)":
        fail(f"{PENDING_VALUE} is a {value.kind} value, expected REG_MULTI_SZ")
    strings = value.data.decode("utf-16-le").split("\0")
    while strings and strings[-1] == "":
        strings.pop()
    if len(strings) % 2:
        strings.append("")  # the last deletion's empty destination, cut with the list's end
    pairs = []
    for source, destination in zip(strings[0::2], strings[1::2]):
        pairs.append((source.removeprefix("\\??\\"), destination.removeprefix("\\??\\")))
    return pairs


def set_pending_operations(case, pairs):
    """Leaves `pairs` (source, destination; "" for a deletion) for the next restart, as
    MoveFileEx's MOVEFILE_DELAY_UNTIL_REBOOT writes them."""
    strings = [("\\??\\" + path) if path else "" for pair in pairs for path in pair]
    data = ("\0".join(strings) + "\0\0").encode("utf-16-le")
    reg = case.dir / "pending.reg"
    reg.write_text("Windows Registry Editor Version 5.00\r\n\r\n"
                   f"[{SESSION_MANAGER_KEY}]\r\n"
                   f'"{PENDING_VALUE}"=hex(7):{",".join(f"{b:02x}" for b in data)}\r\n', encoding="utf-16")
    case.wine_command(["regedit", "/s", reg.name])


def run_program_with_env(case, extra_env, program, *switches):
    """run_program with variables added to the program's environment."""
    name = PureWindowsPath(windows_path(program)).name
    log(f"running {name} {' '.join(switches)} with {extra_env}")
    batch = _write_batch(case, program, switches)
    env = case._x_environment(case.display)
    env.update(extra_env)
    result = run_quietly(["wine", "cmd", "/c", batch.name], env, 120, cwd=case.dir)
    return _exit_code(name, switches, result.returncode, result.stdout, result.stderr)


def version_value(path, key):
    """A string of a program's version block (CompanyName, ...), as Explorer's Details tab
    shows it, or None."""
    result = subprocess.run(["wrestool", "-x", "--raw", "-t", "16", str(path)], capture_output=True, timeout=30)
    if result.returncode != 0 or not result.stdout:
        fail(f"wrestool could not read the version block of {path}: {result.stderr[-300:]!r}")
    block = result.stdout.decode("utf-16-le", errors="replace")
    found = re.search(key + "\0+([^\0]*)", block)
    return found.group(1) if found else None


def short_name(case, folder, name):
    """The short (8.3) name that the prefix's file system gives `name` in `folder`, as `dir /x`
    lists it (Wine makes its own, not PROGRA~1)."""
    result = case.run_program(["cmd", "/c", f"dir /x {folder}"], 60)
    for line in result.stdout.splitlines():
        found = re.search(r"<DIR>\s+(\S+)\s+(.+?)\s*$", line)
        if found and found.group(2) == name:
            return found.group(1)
    fail(f"dir /x {folder} lists no short name for {name}: {result.stdout[-400:]!r}")


INSTALLER_TESTS = Path(__file__).resolve().parents[2] / "installer"


def build_windows_program(case, source, out, *flags):
    """Builds a test's own Windows program from `source` (in tests/installer) into the case's `out`."""
    try:
        run_bounded([MINGW_GCC, "-O2", "-static", *flags, "-o", str(out), str(INSTALLER_TESTS / source)],
                    None, 120, f"building {Path(out).name}")
    except FileNotFoundError:
        fail(f"{MINGW_GCC} not found: install the Debian package gcc-mingw-w64-x86-64")


def run_command_line(case, line):
    """Runs `line` as a deployment tool does (CreateProcess of the line as it stands, with no
    shell between; run_command_line.c) and returns its exit code."""
    program = case.dir / "run_command_line.exe"
    if not program.exists():
        build_windows_program(case, "run_command_line.c", program, "-municode")
    (case.dir / "command-line.txt").write_text(line, encoding="utf-8")
    log(f"running {line}")
    result = run_quietly(["wine", program.name, "command-line.txt"], case._x_environment(case.display), 120,
                         cwd=case.dir)
    return _exit_code(program.name, [line], result.returncode, result.stdout, result.stderr)


def run_quiet_uninstall(case):
    """Runs the entry's QuietUninstallString as a deployment tool does; returns the command and
    its exit code."""
    command = export_key(case, UNINSTALL_KEY)["QuietUninstallString"].data
    return command, run_command_line(case, command)


# ---------------------------------------------------------------------------------------
# Driving a wizard with Return, as a user at the keyboard would
#
# A key goes to the X window that has the keyboard focus. Without a window manager, that
# is the window Wine last gave it, and a console window that cmd or taskkill opens for a
# moment beside the wizard may take it and leave it nowhere; a page that is still being
# built takes no key. So every Return goes to the top-most window of the wizard's, given
# the focus first, and only once the page (or box) it is meant for shows and has stopped
# changing. Each wait is for what the screen shows, within a bound that only a wizard that
# hangs reaches, and keeps what it saw.

WIZARD_TITLE = "^Pellarune "  # the setup program's and the uninstaller's pages and boxes
PAGE_TIMEOUT = 60.0  # seconds for the next page or box to come up and be drawn
DRAWN_INTERVAL = 0.3  # two screenshots this far apart that agree: the page is drawn


def wait_page_drawn(case, before, what, display=None, timeout=PAGE_TIMEOUT):
    """Waits until the X screen differs from `before` and then holds still (a new page or
    box has come up and been drawn); returns that screen."""
    deadline = time.monotonic() + timeout
    previous = None
    while True:
        shot = case.screenshot(display=display)
        if shot.differing_pixels(before) and previous is not None and not shot.differing_pixels(previous):
            return shot
        if time.monotonic() > deadline:
            path = case.save_shot(shot, "wizard-not-drawn", force=True)
            fail(f"{what}: the screen has not shown a new page and held still {timeout:.0f} s on "
                 f"(screenshot {path}; {wizard_window_list(case, display)})")
        previous = shot
        time.sleep(DRAWN_INTERVAL)


def wizard_windows(case, display=None):
    """The wizard's windows that are shown, the top-most last (xdotool lists them in stacking
    order)."""
    found = run_quietly(["xdotool", "search", "--onlyvisible", "--name", WIZARD_TITLE],
                        case._x_environment(display or case.display), 20)
    return found.stdout.split()


def wizard_window_list(case, display=None):
    return f"wizard windows shown: {wizard_windows(case, display) or 'none'}"


def press_return(case, display=None):
    """Return to the wizard's top-most window (its page, or the box over it)."""
    windows = wizard_windows(case, display)
    if not windows:
        fail("no wizard window is shown to take Return")
    case.xdotool("windowfocus", "--sync", windows[-1], display=display)
    case.xdotool("key", "Return", display=display)


def take_wizard_pages(case, screen, display=None):
    """Takes the wizard from its welcome page to the install with Return: Next on the welcome
    page, Next on the licence page (read only, nothing to agree to), Install on the options page.
    `screen` is the X screen before the wizard came up; returns the one Install was pressed on."""
    for page in ("the welcome page", "the licence page", "the options page"):
        screen = wait_page_drawn(case, screen, f"waiting for {page}", display)
        press_return(case, display)
    return screen


def press_return_until(case, done, display=None, pressed_on=None, timeout=120.0):
    """Presses Return on each page or box that comes up (its default button) until `done()`:
    on what the screen holds once it holds still, and after each Return only once another
    page or box than `pressed_on` (the screen of the last Return, if any) is drawn."""
    deadline = time.monotonic() + timeout
    screen = pressed_on
    while not done():
        if time.monotonic() > deadline:
            path = case.save_shot(case.screenshot(display=display), "wizard-not-finished", force=True)
            fail(f"the wizard has not finished {timeout:.0f} s on (screenshot {path}; "
                 f"{wizard_window_list(case, display)})")
        shot = case.screenshot(display=display)
        if screen is not None and not shot.differing_pixels(screen):
            time.sleep(DRAWN_INTERVAL)  # the last Return's page or box is not up yet
            continue
        time.sleep(DRAWN_INTERVAL)
        if done() or case.screenshot(display=display).differing_pixels(shot):
            continue  # still being drawn
        if not wizard_windows(case, display):
            continue  # the wizard's first page or box is not up yet
        press_return(case, display)
        screen = shot


def press_return_until_ended(case, wizard, display=None, pressed_on=None):
    press_return_until(case, wizard.ended, display, pressed_on)
