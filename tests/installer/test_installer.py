"""The setup program under Wine: a silent install puts the saver in the system folder with one
Apps and Features entry, sets the current user's saver only when asked, and the installed
saver runs; the uninstaller takes it all away but the settings; an upgrade keeps one entry;
a system folder that cannot be written leaves nothing behind.

Run by CTest as `test_installer.py --setup ... --version ... --nsi ... --scr ... --work-dir ... CASE`;
the cases are the rows of CASES at the bottom.
"""

import argparse
import sys

sys.dont_write_bytecode = True

from installer_case import (  # noqa: E402
    DESKTOP_KEY,
    EXIT_NOT_WRITTEN,
    INSTALL_DIR,
    INSTALLED_SCR,
    SETTINGS_KEY,
    UNINSTALL_KEY,
    SCREEN,
    UNINSTALLER,
    Monitor,
    RegValue,
    dword,
    export_key,
    fail,
    log,
    make_setup,
    prefix_on_display,
    run_case,
    run_setup,
    run_uninstaller,
    uninstall_entries,
    unix_path,
    wait_until,
)

SETUP = None  # the setup program under test, from the command line
VERSION = None  # the project's version it carries
NSI = None  # its script, for the older build of the upgrade case

PUBLISHER = "Pellarune developers"
SAVER_VALUE = RegValue("sz", str(INSTALLED_SCR))


def sz(text):
    return RegValue("sz", text)


def case_scr_bytes(args):
    """The saver this build's installer carries."""
    with open(args.scr, "rb") as scr:
        return scr.read()


def expected_entry(version):
    """The Apps and Features entry, all but EstimatedSize (checked against the files)."""
    return {
        "DisplayName": sz("Pellarune"),
        "DisplayVersion": sz(version),
        "Publisher": sz(PUBLISHER),
        "DisplayIcon": sz(f"{INSTALLED_SCR},0"),
        "InstallLocation": sz(str(INSTALL_DIR)),
        "UninstallString": sz(f'"{UNINSTALLER}"'),
        "QuietUninstallString": sz(f'"{UNINSTALLER}" /S'),
        "NoModify": dword(1),
        "NoRepair": dword(1),
    }


def desktop_saver_values(case):
    values = export_key(case, DESKTOP_KEY) or {}
    return {name: values[name] for name in ("SCRNSAVE.EXE", "ScreenSaveActive") if name in values}


def expect_installed(case, scr_bytes, version):
    installed = unix_path(case, INSTALLED_SCR)
    if not installed.is_file():
        fail(f"no {INSTALLED_SCR} after the install")
    if installed.read_bytes() != scr_bytes:
        fail(f"{INSTALLED_SCR} is not the saver this installer carries ({installed.stat().st_size} bytes)")
    entry = export_key(case, UNINSTALL_KEY)
    if entry is None:
        fail(f"no uninstall entry {UNINSTALL_KEY}")
    size = entry.pop("EstimatedSize", None)
    if entry != expected_entry(version):
        fail(f"the uninstall entry holds {entry}, expected {expected_entry(version)}")
    uninstaller = unix_path(case, UNINSTALLER)
    if not uninstaller.is_file():
        fail(f"no uninstaller at {UNINSTALLER}")
    kib = (installed.stat().st_size + uninstaller.stat().st_size) / 1024
    if size is None or size.kind != "dword" or abs(size.data - kib) > 2:
        fail(f"EstimatedSize is {size}, expected about {kib:.0f} KiB (the saver and the uninstaller)")
    entries = uninstall_entries(case, "Pellarune")
    if entries != ["pellarune"]:  # key names as the export parser gives them, in lower case
        fail(f"Apps and Features entries showing Pellarune: {entries}, expected exactly one")
    log(f"installed {version}: {INSTALLED_SCR}, entry {entry['DisplayName']} {entry['DisplayVersion']}, "
        f"EstimatedSize {size.data} KiB")


def nothing_installed(case):
    """What is still there of an install (empty when nothing is)."""
    left = []
    for path in (INSTALLED_SCR, UNINSTALLER, INSTALL_DIR):
        if unix_path(case, path).exists():
            left.append(f"{path} exists")
    if export_key(case, UNINSTALL_KEY) is not None:
        left.append(f"{UNINSTALL_KEY} exists")
    return left


def install_silent(args):
    """/S alone installs for all users and leaves the current user's saver as it was; the
    installed file starts from the system folder and draws."""
    scr_bytes = case_scr_bytes(args)
    with prefix_on_display("install_silent", args) as case:
        before = desktop_saver_values(case)
        code = run_setup(case, SETUP, "/S")
        if code != 0:
            fail(f"the silent install exited with {code}")
        expect_installed(case, scr_bytes, VERSION)
        after = desktop_saver_values(case)
        if after != before:
            fail(f"/S without /SETSAVER changed the desktop values from {before} to {after}")
        # The saver as Windows starts it: by its path in the system folder.
        case.scr = INSTALLED_SCR
        case.start_saver("2027-03-14 12:34:05")
        case.wait_drawn([Monitor(0, 0, *SCREEN)])
        case.xdotool("key", "Escape")
        code = case.wait_saver_exit("after Escape")
        if code != 0:
            fail(f"Escape ended the installed saver with exit code {code}, expected 0")


# Uninstall rows: what SCRNSAVE.EXE names before the uninstall, and whether it is gone after.
UNINSTALL_ROWS = (
    ("the installed saver, as the installer wrote it", None, True),
    ("the installed saver, in other letter case", r"C:\WINDOWS\SYSTEM32\PELLARUNE.SCR", True),
    ("another saver", r"C:\windows\system32\other.scr", False),
)


def uninstall_silent(args):
    """/S /SETSAVER sets the desktop values; the silent uninstall removes the file, the
    uninstaller, its folder and the entry, resets SCRNSAVE.EXE only while it names this saver,
    and keeps the user's settings key."""
    with prefix_on_display("uninstall_silent", args) as case:
        for row, (label, saver_value, reset) in enumerate(UNINSTALL_ROWS):
            log(f"row {row}: SCRNSAVE.EXE names {label}")
            code = run_setup(case, SETUP, "/S", "/SETSAVER")
            if code != 0:
                fail(f"row {row}: the silent install exited with {code}")
            desktop = desktop_saver_values(case)
            if desktop != {"SCRNSAVE.EXE": SAVER_VALUE, "ScreenSaveActive": sz("1")}:
                fail(f"row {row}: /S /SETSAVER left the desktop values {desktop}")
            if saver_value is not None:
                case.wine_command(["reg", "add", DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/t", "REG_SZ",
                                   "/d", saver_value, "/f"])
            settings = {"scl_fg": dword(2), "circle_cl": dword(1)}
            for name, value in settings.items():
                case.reg_add(name, "REG_DWORD", value.data)
            run_uninstaller(case, "/S")
            expected_desktop = {"ScreenSaveActive": sz("1")}
            if not reset:
                expected_desktop["SCRNSAVE.EXE"] = sz(saver_value)

            def still_wrong():
                wrong = nothing_installed(case)
                desktop = desktop_saver_values(case)
                if desktop != expected_desktop:
                    wrong.append(f"desktop values {desktop}, expected {expected_desktop}")
                return wrong

            wait_until(f"row {row} ({label}): after the silent uninstall", still_wrong)
            case.expect_values(settings, f"row {row}: the settings key after the uninstall", timeout=0)
            # The next row starts from no settings and no saver chosen.
            case.wine_command(["reg", "delete", SETTINGS_KEY, "/f"])
            if not reset:
                case.wine_command(["reg", "delete", DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/f"])


def upgrade(args):
    """An older version installed first, this one over it: the file is replaced and one entry
    shows the new version."""
    scr_bytes = case_scr_bytes(args)
    with prefix_on_display("upgrade", args) as case:
        # The older build carries a saver with other bytes, so that the replacement shows.
        old_scr = case.dir / "old" / "pellarune.scr"
        old_scr.parent.mkdir()
        old_scr.write_bytes(scr_bytes + b"\0" * 512)
        old_setup = case.dir / "old" / "pellarune-0.9.0-setup.exe"
        make_setup(NSI, "0.9.0", old_scr, old_setup)
        code = run_setup(case, old_setup, "/S")
        if code != 0:
            fail(f"the silent install of 0.9.0 exited with {code}")
        expect_installed(case, old_scr.read_bytes(), "0.9.0")
        code = run_setup(case, SETUP, "/S")
        if code != 0:
            fail(f"the silent install of {VERSION} over 0.9.0 exited with {code}")
        expect_installed(case, scr_bytes, VERSION)


def unwritable_system_folder(args):
    """The saver's file cannot be written (here a folder of its name stands in the way, as a
    missing right would): the installer says so in its exit code and leaves nothing, not
    the uninstaller, the entry or the desktop values."""
    with prefix_on_display("unwritable_system_folder", args) as case:
        blocker = unix_path(case, INSTALLED_SCR)
        blocker.mkdir()
        before = desktop_saver_values(case)
        code = run_setup(case, SETUP, "/S", "/SETSAVER")
        if code != EXIT_NOT_WRITTEN:
            fail(f"the install into an unwritable system folder exited with {code}, expected {EXIT_NOT_WRITTEN}")
        blocker.rmdir()
        left = nothing_installed(case)
        if left:
            fail("a failed install left " + "; ".join(left))
        after = desktop_saver_values(case)
        if after != before:
            fail(f"a failed install changed the desktop values from {before} to {after}")


CASES = {
    "install_silent": install_silent,
    "uninstall_silent": uninstall_silent,
    "upgrade": upgrade,
    "unwritable_system_folder": unwritable_system_folder,
}


def main():
    global SETUP, VERSION, NSI
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--nsi", required=True)
    ours, rest = parser.parse_known_args()
    SETUP, VERSION, NSI = ours.setup, ours.version, ours.nsi
    return run_case(CASES, rest)


if __name__ == "__main__":
    sys.exit(main())
