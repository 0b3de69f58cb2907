"""The MSI under Wine's msiexec: /i /qn puts the saver in the system folder with one Apps and
Features entry, /x /qn takes it away but the settings and resets SCRNSAVE.EXE only while it names
this saver; a newer MSI replaces an older one (made here, from the same .wxs) even while the saver
runs, or at the restart when the saver cannot be ended; an older one is refused; and the MSI and
the setup program each refuse to install while the other is installed.

Run by CTest as `test_msi.py --msi ... --setup ... --version ... --make-msi ... --home-page ...
--scr ... --work-dir ... CASE`; the cases are the rows of CASES at the bottom.
"""

import argparse
import os
import sys
from pathlib import Path, PureWindowsPath

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import (  # noqa: E402
    RegValue,
    SETTINGS_KEY,
    dword,
    fail,
    log,
    run_bounded,
    run_case,
    run_rows,
)
from harness.installers import (  # noqa: E402
    DESKTOP_KEY,
    EXIT_OTHER_PACKAGE,
    EXIT_RESTART,
    INSTALLED_SCR,
    SCREEN,
    UNINSTALL_KEY,
    UNINSTALL_ROOT,
    export_key,
    files_moved_aside,
    prefix_on_display,
    restart,
    run_program,
    run_program_with_env,
    run_setup,
    run_uninstaller,
    uninstall_entries,
    unix_path,
    wait_until,
    windows_path,
)
from harness.planted_dlls import downloads_with, loaded_markers, planted_overrides  # noqa: E402
from harness.screen_model import Monitor  # noqa: E402

MSI = None  # the package under test, from the command line
SETUP = None  # the setup program of the same build
VERSION = None  # the project's version both carry
MAKE_MSI = None  # cmake and the tools' defines for installer/make_msi.cmake
MAKE_MSI_SCRIPT = None  # installer/make_msi.cmake
HOME_PAGE = None  # the build's home page address

PUBLISHER = "Pellarune developers"
MSIEXEC = PureWindowsPath(r"C:\windows\system32\msiexec.exe")
# msiexec's codes: ERROR_INSTALL_FAILURE, Windows Installer's general failure, which a refused
# downgrade and a failed launch condition both give.
EXIT_INSTALL_FAILURE = 1603
FIXED_FILE_INFO_SIGNATURE = (0xFEEF04BD).to_bytes(4, "little")


def sz(text):
    return RegValue("sz", text)


def msiexec(case, *switches):
    return run_program(case, MSIEXEC, *switches)


def install_msi(case, package, expected=0):
    if not Path(package).is_file():
        fail(f"no MSI at {package}: build it with `cmake --preset windows && cmake --build --preset windows`")
    code = msiexec(case, "/i", package_path(package), "/qn")
    if code != expected:
        fail(f"msiexec /i {Path(package).name} /qn exited with {code}, expected {expected}")


def package_path(package):
    """The package as msiexec's switch takes it: quoted, as the build tree's path may hold a
    space (the batch file passes switches as they are)."""
    return f'"{windows_path(package)}"'


def make_msi(case, version, scr):
    """An MSI of another version from the same .wxs, carrying `scr`."""
    out = case.dir / "old" / f"pellarune-{version}-x64.msi"
    run_bounded(MAKE_MSI + [f"-DSCR={scr}", f"-DVERSION={version}", f"-DHOME_PAGE={HOME_PAGE}", f"-DOUT={out}",
                            "-P", str(Path(MAKE_MSI_SCRIPT))], None, 120, f"making the {version} MSI")
    return out


def msi_entries(case):
    """The Apps and Features entries that show Pellarune, other than the setup program's."""
    return [name for name in uninstall_entries(case, "Pellarune") if name != "pellarune"]


def expect_msi_installed(case, scr_bytes, version):
    installed = unix_path(case, INSTALLED_SCR)
    if not installed.is_file() or installed.read_bytes() != scr_bytes:
        fail(f"{INSTALLED_SCR} is not the saver the {version} MSI carries")
    entries = uninstall_entries(case, "Pellarune")
    if len(entries) != 1 or entries[0] == "pellarune":
        fail(f"Apps and Features entries showing Pellarune: {entries}, expected the MSI's alone")
    entry = export_key(case, f"{UNINSTALL_ROOT}\\{entries[0]}")
    expected = {"DisplayVersion": sz(version), "Publisher": sz(PUBLISHER), "URLInfoAbout": sz(HOME_PAGE),
                "HelpLink": sz(HOME_PAGE), "NoModify": dword(1), "NoRepair": dword(1)}
    seen = {name: entry.get(name) for name in expected}
    if seen != expected:
        fail(f"the MSI's entry holds {seen}, expected {expected}")
    log(f"MSI {version} installed: entry {entries[0]}")


def expect_msi_removed(case):
    left = files_moved_aside(case)
    if unix_path(case, INSTALLED_SCR).exists():
        left.append(f"{INSTALLED_SCR} exists")
    if msi_entries(case):
        left.append(f"entries {msi_entries(case)}")
    return left


def scr_bytes_of(path):
    return Path(path).read_bytes()


# Removal rows: what SCRNSAVE.EXE names before the removal, and whether it is gone after.
REMOVE_ROWS = (
    ("this saver", str(INSTALLED_SCR), True),
    ("this saver, in other letter case", r"C:\WINDOWS\SYSTEM32\PELLARUNE.SCR", True),
    ("another saver", r"C:\windows\system32\other.scr", False),
)


def msi_install_remove(args):
    """/i /qn installs for all users; /x /qn removes the file and the entry, resets the current
    user's saver only while it names this one, and keeps the user's settings."""
    scr_bytes = scr_bytes_of(args.scr)
    with prefix_on_display("msi_install_remove", args) as case:
        def remove_row(row, label, chosen, reset):
            log(f"row {row}: SCRNSAVE.EXE names {label}")
            install_msi(case, MSI)
            expect_msi_installed(case, scr_bytes, VERSION)
            case.wine_command(["reg", "add", DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/t", "REG_SZ", "/d", chosen, "/f"])
            settings = {"scl_fg": dword(2), "circle_bg": dword(1)}
            for name, value in settings.items():
                case.reg_add(name, "REG_DWORD", value.data)
            code = msiexec(case, "/x", package_path(MSI), "/qn")
            if code != 0:
                fail(f"row {row}: msiexec /x /qn exited with {code}")
            left = expect_msi_removed(case)
            if left:
                fail(f"row {row}: after the removal: {left}")
            desktop = export_key(case, DESKTOP_KEY) or {}
            if reset and "SCRNSAVE.EXE" in desktop:
                fail(f"row {row}: SCRNSAVE.EXE still names {desktop['SCRNSAVE.EXE']} after the removal")
            if not reset and desktop.get("SCRNSAVE.EXE") != sz(chosen):
                fail(f"row {row}: the removal changed SCRNSAVE.EXE from {chosen} to {desktop.get('SCRNSAVE.EXE')}")
            case.expect_values(settings, f"row {row}: the settings key after the removal", timeout=0)
            case.wine_command(["reg", "delete", SETTINGS_KEY, "/f"])
            if not reset:
                case.wine_command(["reg", "delete", DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/f"])

        run_rows(REMOVE_ROWS, remove_row)


def older_saver(case, scr_bytes):
    """The saver of a 0.9.0 build: its version block says 0.9.0.0 (Windows Installer replaces a
    versioned file only with a newer version), and other bytes than this one's, so that a
    replacement shows."""
    data = bytearray(scr_bytes)
    at = data.find(FIXED_FILE_INFO_SIGNATURE)
    if at < 0:
        fail("the saver has no fixed file information in its version block")
    # dwFileVersionMS and dwFileVersionLS, after the signature and the structure's version.
    data[at + 8:at + 16] = (0x00000009).to_bytes(4, "little") + (0).to_bytes(4, "little")
    old_scr = case.dir / "old" / "pellarune.scr"
    old_scr.parent.mkdir()
    old_scr.write_bytes(bytes(data) + b"\0" * 512)
    return old_scr


def msi_upgrade(args):
    """An older MSI's saver runs from the system folder while this MSI is installed: the saver is
    ended, the file replaced, one entry shows the new version; the older MSI is then refused."""
    scr_bytes = scr_bytes_of(args.scr)
    with prefix_on_display("msi_upgrade", args) as case:
        old_scr = older_saver(case, scr_bytes)
        old_msi = make_msi(case, "0.9.0", old_scr)
        install_msi(case, old_msi)
        expect_msi_installed(case, old_scr.read_bytes(), "0.9.0")
        case.scr = INSTALLED_SCR
        case.start_saver("2027-03-14 12:34:05")
        case.wait_drawn([Monitor(0, 0, *SCREEN)])
        install_msi(case, MSI)
        code = case.wait_saver_exit("after the MSI upgrade", timeout=10)
        log(f"the running saver ended with {code}")
        expect_msi_installed(case, scr_bytes, VERSION)
        install_msi(case, old_msi, EXIT_INSTALL_FAILURE)
        expect_msi_installed(case, scr_bytes, VERSION)


def msi_saver_that_cannot_be_ended(args):
    """A saver the MSI cannot end (the installed file runs under a second name, a hard link,
    which taskkill's image name does not match): Windows Installer leaves the new file for the
    restart and exits with 3010; the saver runs on; the restart puts the new file in place."""
    scr_bytes = scr_bytes_of(args.scr)
    with prefix_on_display("msi_saver_that_cannot_be_ended", args) as case:
        old_scr = older_saver(case, scr_bytes)
        install_msi(case, make_msi(case, "0.9.0", old_scr))
        installed = unix_path(case, INSTALLED_SCR)
        keeper = installed.parent / "keeper.scr"
        os.link(installed, keeper)
        case.scr = INSTALLED_SCR.parent / keeper.name
        case.SAVER_PROCESS = keeper.name
        case.start_saver("2027-03-14 12:34:05")
        case.wait_drawn([Monitor(0, 0, *SCREEN)])
        install_msi(case, MSI, EXIT_RESTART)
        case.confirm_running("after the MSI upgrade")
        case.xdotool("key", "Escape")
        case.wait_saver_exit("the saver kept through the MSI upgrade, after Escape")
        keeper.unlink()
        restart(case)
        expect_msi_installed(case, scr_bytes, VERSION)


def msi_and_setup_program(args):
    """One package at a time: the MSI refuses while the setup program's install is there, and the
    setup program refuses while the MSI's is; each leaves the other's install as it was."""
    scr_bytes = scr_bytes_of(args.scr)
    with prefix_on_display("msi_and_setup_program", args) as case:
        code = run_setup(case, SETUP, "/S")
        if code != 0:
            fail(f"the setup program exited with {code}")
        install_msi(case, MSI, EXIT_INSTALL_FAILURE)
        if uninstall_entries(case, "Pellarune") != ["pellarune"] or export_key(case, UNINSTALL_KEY) is None:
            fail(f"after the refused MSI the entries are {uninstall_entries(case, 'Pellarune')}, "
                 "expected the setup program's alone")
        if unix_path(case, INSTALLED_SCR).read_bytes() != scr_bytes:
            fail("the refused MSI changed the installed saver")
        run_uninstaller(case, "/S")
        wait_until("the setup program's uninstall",
                   lambda: [f"{UNINSTALL_KEY} exists"] if export_key(case, UNINSTALL_KEY) is not None else [])

        install_msi(case, MSI)
        code = run_setup(case, SETUP, "/S")
        if code != EXIT_OTHER_PACKAGE:
            fail(f"the setup program over the MSI exited with {code}, expected {EXIT_OTHER_PACKAGE}")
        expect_msi_installed(case, scr_bytes, VERSION)


def file_table_row(package, name):
    """The File table's row of `name` as msiinfo exports it: {column: value}."""
    result = run_bounded(["msiinfo", "export", str(package), "File"], None, 60, f"msiinfo export {package} File")
    lines = result.stdout.splitlines()
    columns = lines[0].split("\t")
    for line in lines[3:]:
        row = dict(zip(columns, line.split("\t")))
        if row.get("FileName", "").split("|")[-1] == name:
            return row
    fail(f"{Path(package).name}'s File table has no row for {name}: {result.stdout[:400]!r}")


def msi_file_version(args):
    """The MSI records the saver as the versioned file it is (its version block says
    VERSION.0, English (United States)), so that Windows Installer's rules for versioned files
    apply and inventory tools see its version; installed, it is the file the package carries."""
    expected = {"Version": f"{VERSION}.0", "Language": "1033"}
    row = file_table_row(MSI, INSTALLED_SCR.name)
    seen = {column: row.get(column) for column in expected}
    if seen != expected:
        fail(f"the MSI's File table gives {INSTALLED_SCR.name} {seen}, expected {expected}")
    with prefix_on_display("msi_file_version", args) as case:
        install_msi(case, MSI)
        expect_msi_installed(case, scr_bytes_of(args.scr), VERSION)


def msi_planted_dlls(args):
    """DLLs planted beside the MSI (a Downloads folder), with Wine told to prefer native
    ones as Windows' search order does, are never loaded by msiexec or the package's custom
    actions, which run System32's programs by their paths."""
    # As the setup program's case plants them (test_installer.py says why not version or uxtheme).
    names = ("msi", "userenv", "setupapi", "dwmapi", "cryptbase", "shfolder", "oleacc", "propsys", "apphelp",
             "profapi", "netapi32", "wtsapi32")
    overrides = {"WINEDLLOVERRIDES": planted_overrides(names)}
    with prefix_on_display("msi_planted_dlls", args) as case:
        downloads, package = downloads_with(case.dir, MSI, names)
        code = run_program_with_env(case, overrides, MSIEXEC, "/i", package_path(package), "/qn")
        if code != 0:
            fail(f"msiexec /i beside planted DLLs exited with {code}")
        expect_msi_installed(case, scr_bytes_of(args.scr), VERSION)
        code = run_program_with_env(case, overrides, MSIEXEC, "/x", package_path(package), "/qn")
        if code != 0:
            fail(f"msiexec /x beside planted DLLs exited with {code}")
        loaded = loaded_markers([downloads])
        if loaded:
            fail("planted DLLs were loaded: " + ", ".join(loaded))


CASES = {
    "msi_install_remove": msi_install_remove,
    "msi_upgrade": msi_upgrade,
    "msi_and_setup_program": msi_and_setup_program,
    "msi_saver_that_cannot_be_ended": msi_saver_that_cannot_be_ended,
    "msi_file_version": msi_file_version,
    "msi_planted_dlls": msi_planted_dlls,
}


def main():
    global MSI, SETUP, VERSION, MAKE_MSI, MAKE_MSI_SCRIPT, HOME_PAGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--msi", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--make-msi", required=True, help="installer/make_msi.cmake")
    parser.add_argument("--make-msi-defines", required=True,
                        help="cmake and the tools' defines for make_msi.cmake, |-separated")
    parser.add_argument("--home-page", required=True)
    ours, rest = parser.parse_known_args()
    MSI, SETUP, VERSION, HOME_PAGE = ours.msi, ours.setup, ours.version, ours.home_page
    MAKE_MSI = ours.make_msi_defines.split("|")
    MAKE_MSI_SCRIPT = ours.make_msi
    return run_case(CASES, rest)


if __name__ == "__main__":
    sys.exit(main())
