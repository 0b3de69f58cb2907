"""What the installer cases do in a Wine prefix: run the setup program and the uninstaller,
read the keys and files they own. The prefix copy, the processes, the X server and the
registry export parser are the shared harness's (tests/support/harness), imported in the one
block below.
"""

import contextlib
import subprocess
import sys
import time
from pathlib import Path, PureWindowsPath

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

# Everything taken from the shared harness, in one place.
from harness.screen_model import Monitor  # noqa: E402
from harness import (  # noqa: E402
    SETTINGS_KEY,
    RegValue,
    WineCase,
    dword,
    fail,
    log,
    parse_reg_export,
    run_bounded,
    run_case,
    run_quietly,
)

UNINSTALL_ROOT = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL_ROOT + r"\Pellarune"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
INSTALLED_SCR = PureWindowsPath(r"C:\windows\system32\pellarune.scr")
INSTALL_DIR = PureWindowsPath(r"C:\Program Files\Pellarune")
UNINSTALLER = INSTALL_DIR / "uninstall.exe"
SCREEN = (800, 600)  # the X screen of a case: the installed saver draws on it
# The installer's exit code when the system folder cannot be written.
EXIT_NOT_WRITTEN = 2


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


def run_program(case, program, *switches):
    """Runs a Windows program (a path on this machine or in the prefix) to its end; returns its exit code."""
    name = PureWindowsPath(program).name if isinstance(program, PureWindowsPath) else Path(program).name
    log(f"running {name} {' '.join(switches)}")
    result = run_quietly(["wine", str(program)] + list(switches), case._x_environment(case.display), 120,
                         cwd=case.dir)
    log(f"{name} exited with {result.returncode}")
    return result.returncode


def run_setup(case, setup, *switches):
    if not Path(setup).is_file():
        fail(f"no setup program at {setup}: build it with `cmake --preset windows && cmake --build --preset windows`")
    return run_program(case, setup, *switches)


def run_uninstaller(case, *switches):
    """Starts the installed uninstaller. It copies itself to a temporary folder and runs from
    there, so the program wine started returns at once: the caller polls for the result."""
    code = run_program(case, UNINSTALLER, *switches)
    if code != 0:
        fail(f"the uninstaller exited with {code}")


def export_key(case, key):
    """One key's values as {name: RegValue} (subkeys as "[subkey NAME]"), or None without the key."""
    out = case.dir / "key.reg"
    if out.exists():
        out.unlink()
    result = run_quietly(["wine", "reg", "export", key, out.name, "/y"], case._x_environment(case.display), 60,
                         cwd=case.dir)
    if result.returncode != 0 or not out.exists():
        return None
    raw = out.read_bytes()
    text = raw.decode("utf-16") if raw.startswith((b"\xff\xfe", b"\xfe\xff")) else raw.decode("latin-1")
    out.unlink()
    values = parse_reg_export(text, key)
    if values is None:
        fail(f"reg export wrote no section for {key}: {text[:400]!r}")
    return values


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


def make_setup(nsi, version, scr, out):
    """Makes a setup program of another version from the same script (for the upgrade case)."""
    try:
        run_bounded(["makensis", "-V2", f"-DVERSION={version}", f"-DSCR={Path(scr).resolve()}",
                     f"-DOUTFILE={Path(out).resolve()}", str(Path(nsi).resolve())], None, 120,
                    f"makensis for version {version}")
    except FileNotFoundError:
        fail("makensis not found: install the Debian package nsis")
    except subprocess.TimeoutExpired:
        fail("makensis did not finish within 120 s")
