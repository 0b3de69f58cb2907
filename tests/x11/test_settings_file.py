"""The native saver's settings file as a user's home has it: behind symbolic links, with
the modes a user expects, saved so that a crash keeps it, cleaned after a killed save,
a save that cannot be made told once while the saver runs on, and a file the user made
unreadable or read-only left as it is.

Run by CTest as `test_settings_file.py --saver ... --preview ... CASE`; the cases are
CASES below. The saver's file calls are seen through file_calls.c, preloaded.
"""

import fcntl
import os
import re
import shutil
import signal
import stat
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True

from x11_case import run_case  # noqa: E402
from harness import fail, log  # noqa: E402
from harness.display_case import LIBFAKETIME, preloaded  # noqa: E402

# What a killed save leaves and the next save removes: the file's name, ".saving-" and
# six letters or digits.
TEMPORARY = re.compile(r"settings\.saving-[A-Za-z0-9]{6}")
ALL_ONE = "".join(f"{name}=1\n" for name in ("circle_cl", "circle_fg", "circle_bg", "scl_fg", "scl_bg"))


def with_file_calls(case, **settings):
    """The saver's environment with file_calls.c preloaded, watching the case's directory."""
    shim = os.environ.get("PELLARUNE_FILE_CALLS")
    if not shim or not os.path.exists(shim):
        fail("PELLARUNE_FILE_CALLS does not name the built file_calls.so (CTest sets it)")
    env = dict(preloaded(shim), PELLARUNE_FILE_CALLS_UNDER=str(case.dir),
               PELLARUNE_FILE_CALLS_LOG=str(case.dir / "calls.txt"))
    env.update(settings)
    return env


def file_calls(case):
    path = case.dir / "calls.txt"
    return path.read_text().splitlines() if path.exists() else []


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def end_with_escape(case, what):
    case.xdotool("key", "Escape")
    code = case.wait_exit(what)
    if code != 0:
        fail(f"{what}: the saver ended with {code}: {case.saver_stderr()}")


def fresh_config(case):
    if case.config.is_symlink() or case.config.is_file():
        case.config.unlink()
    elif case.config.exists():
        for path in case.config.rglob("*"):
            if path.is_dir() and not path.is_symlink():
                path.chmod(0o700)
        shutil.rmtree(case.config)
    case.settings.parent.mkdir(parents=True)


# ---------------------------------------------------------------------------------------
# Symbolic links: (name, links from the settings file to the file, in order, relative or
# absolute; whether that file exists at the start with all five at 1 and mode 0640).
# Delete, then Home: from all five at 1, (0, 1, 1, 1, 1); from no file, (1, 0, 0, 0, 0).
LINK_ROWS = (
    ("relative link", ["../../dotfiles/pellarune"], True),
    ("absolute link", ["/DIR/dotfiles/pellarune"], True),
    ("link to a link", ["../../dotfiles/current", "pellarune-settings"], True),
    ("link to no file yet", ["../../dotfiles/pellarune"], False),
)


def symlinked_file(case):
    case.start_xvfb(320, 240)
    old_umask = os.umask(0o022)
    try:
        for name, links, exists in LINK_ROWS:
            fresh_config(case)
            dotfiles = case.dir / "dotfiles"
            shutil.rmtree(dotfiles, ignore_errors=True)
            dotfiles.mkdir()
            chain, at = [], case.settings
            for link in links:
                text = link.replace("/DIR", str(case.dir))
                at.symlink_to(text)
                chain.append((at, text))
                at = at.parent / text if not text.startswith("/") else type(at)(text)
            target = at.resolve()
            if exists:
                target.write_text(ALL_ONE)
                target.chmod(0o640)
            case.start_saver()
            case.wait_drawn(lit=500)
            case.xdotool("key", "Delete")
            case.proves_running(f"{name}: Delete")
            end_with_escape(case, name)
            for path, text in chain:
                if not path.is_symlink() or os.readlink(path) != text:
                    fail(f"{name}: {path} is no longer the link to {text!r}")
            case.expect_settings((0, 1, 1, 1, 1) if exists else (1, 0, 0, 0, 0), name, timeout=0)
            if mode_of(target) != (0o640 if exists else 0o644):
                fail(f"{name}: the file behind the links has mode {mode_of(target):o}")
            left = sorted(p.name for d in (case.settings.parent, dotfiles) for p in d.iterdir())
            expected_names = sorted([case.settings.name] + [p.name for p, _ in chain[1:]] + [target.name])
            if left != expected_names:
                fail(f"{name}: the directories hold {left}, expected {expected_names}")
            log(f"{name}: saved through the links, mode {mode_of(target):o}")
    finally:
        os.umask(old_umask)


# ---------------------------------------------------------------------------------------
# Modes: (name, the umask the saver runs with, the old file's mode or None for no file,
# the mode after a save). A new file is 0644 less the umask; a replaced file keeps its mode.
MODE_ROWS = (
    ("new file, umask 022", 0o022, None, 0o644),
    ("new file, umask 077", 0o077, None, 0o600),
    ("new file, umask 002", 0o002, None, 0o644),
    ("replaced 0600 file, umask 022", 0o022, 0o600, 0o600),
    ("replaced 0664 file, umask 077", 0o077, 0o664, 0o664),
)


def file_modes(case):
    case.start_xvfb(320, 240)
    for name, umask, old_mode, expected in MODE_ROWS:
        fresh_config(case)
        if old_mode is not None:
            case.write_settings(ALL_ONE)
            case.settings.chmod(old_mode)
        old_umask = os.umask(umask)
        try:
            case.start_saver()
        finally:
            os.umask(old_umask)
        case.wait_drawn(lit=500)
        case.xdotool("key", "Delete")
        case.proves_running(f"{name}: Delete")
        end_with_escape(case, name)
        if mode_of(case.settings) != expected:
            fail(f"{name}: the settings file has mode {mode_of(case.settings):o}, expected {expected:o}")
        log(f"{name}: mode {expected:o}")


# ---------------------------------------------------------------------------------------
# A save that survives a crash: the new file is synced before it takes the old one's name
# and the directory after it, at every save.


def durable_save(case):
    case.start_xvfb(320, 240)
    case.write_settings(ALL_ONE)
    case.start_saver(env=with_file_calls(case))
    case.wait_drawn(lit=500)
    case.xdotool("key", "Delete")
    case.proves_running("Delete")
    end_with_escape(case, "Delete, Home, Escape")
    calls = file_calls(case)
    directory, settings = str(case.settings.parent), str(case.settings)
    saves = [i for i, call in enumerate(calls) if call.startswith("rename ")]
    if len(saves) != 3:
        fail(f"three saves (Delete, Home, Escape) made {len(saves)} renames: {calls}")
    for i in saves:
        # "rename TEMPORARY SETTINGS", where both paths may hold spaces.
        temporary = calls[i][len("rename "):].removesuffix(f" {settings}")
        if calls[i] != f"rename {temporary} {settings}" or not TEMPORARY.fullmatch(os.path.basename(temporary)):
            fail(f"a save made the rename {calls[i]!r}, expected one of a temporary file to {settings}: {calls}")
        if i == 0 or calls[i - 1] != f"fsync {temporary}":
            fail(f"the new file was not synced right before its rename: {calls}")
        if i + 1 >= len(calls) or calls[i + 1] != f"fsync {directory}":
            fail(f"the directory was not synced right after the rename: {calls}")
    case.expect_settings((0, 1, 1, 1, 1), "Delete, Home, Escape", timeout=0)
    log(f"{len(saves)} saves, each synced, renamed, its directory synced")


# ---------------------------------------------------------------------------------------
# A save killed midway leaves the old file whole and its temporary file, which the next
# save removes; files that only look alike, and one a live save holds, stay.
LOOKALIKES = ("settings.bak", "settings.saving-abc", "settings.saving-Ab12Cd.keep", "other.saving-Ab12Cd")


def killed_save(case):
    case.start_xvfb(320, 240)
    case.write_settings(ALL_ONE)
    directory = case.settings.parent
    for name in LOOKALIKES:
        (directory / name).write_text("not a save\n")
    # A second saver sharing the file, in the middle of its save.
    live = open(directory / "settings.saving-Locked", "w")
    fcntl.flock(live, fcntl.LOCK_EX)
    try:
        case.start_saver(env=with_file_calls(case, PELLARUNE_STOP_IN_FSYNC="1"))
        case.wait_drawn(lit=500)
        case.xdotool("key", "Delete")
        deadline = time.monotonic() + 10
        while not any(call.startswith("fsync ") for call in file_calls(case)):
            if time.monotonic() > deadline:
                fail(f"the save after Delete reached no sync: {file_calls(case)} {case.saver_stderr()}")
            time.sleep(0.05)
        case.saver.send_signal(signal.SIGKILL)
        case.wait_exit("SIGKILL in the middle of a save")
        leftovers = [p.name for p in directory.iterdir()
                     if TEMPORARY.fullmatch(p.name) and p.name != "settings.saving-Locked"]
        if len(leftovers) != 1:
            fail(f"the killed save left {leftovers}, expected its one temporary file")
        case.expect_settings((1, 1, 1, 1, 1), "after the killed save", timeout=0)

        case.start_saver()
        case.wait_drawn(lit=500)
        case.proves_running("the save after a killed one")
        end_with_escape(case, "the save after a killed one")
        left = sorted(p.name for p in directory.iterdir())
        expected = sorted(("settings", "settings.saving-Locked") + LOOKALIKES)
        if left != expected:
            fail(f"after the next save the directory holds {left}, expected {expected}")
        case.expect_settings((1, 1, 1, 1, 1), "the save after a killed one", timeout=0)
        log(f"the killed save's {leftovers[0]} removed; {len(LOOKALIKES)} look-alikes and a live save kept")
    finally:
        live.close()


# ---------------------------------------------------------------------------------------
# Saves that cannot be made: (name, what breaks them, what the one line on standard error
# names). Delete, Insert and End each fail to save; Escape, which saves too, then ends the
# saver with 0: input is handled in order, so the saver ran on through the three, and it
# said so once.


def directory_in_place(case):
    case.settings.mkdir()
    (case.settings / "kept").write_text("")


def file_in_config_place(case):
    shutil.rmtree(case.config)
    case.config.write_text("")


def disk_full(case):
    (case.dir / "disk-full").write_text("")


def read_only_directory(case):
    case.settings.parent.chmod(0o500)


SAVE_FAILURE_ROWS = (
    ("a directory in the file's place", directory_in_place, "a directory is in the file's place"),
    ("the configuration directory cannot be made", file_in_config_place, "Not a directory"),
    ("a full disk", disk_full, "No space left on device"),
    ("a directory that is not writable", read_only_directory, "Permission denied"),
)


def save_failures(case):
    case.start_xvfb(320, 240)
    for name, breaks, reason in SAVE_FAILURE_ROWS:
        if breaks is read_only_directory and os.geteuid() == 0:
            log(f"{name}: not tried, as root every directory is writable")
            continue
        fresh_config(case)
        breaks(case)
        disk_full_flag = case.dir / "disk-full"
        case.start_saver(env=with_file_calls(case, PELLARUNE_DISK_FULL_WHILE=str(disk_full_flag)))
        case.wait_drawn(lit=500)
        for key in ("Delete", "Insert", "End"):
            case.xdotool("key", key)
        end_with_escape(case, f"{name}: three failed saves, then Escape")
        lines = case.saver_stderr().splitlines()
        if len(lines) != 1 or not lines[0].startswith("pellarune: cannot save the settings") or reason not in lines[0]:
            fail(f"{name}: standard error holds {lines}, expected one line saying the settings "
                 f"cannot be saved ({reason!r})")
        if breaks is directory_in_place and sorted(p.name for p in case.settings.iterdir()) != ["kept"]:
            fail("the directory in the settings file's place was changed")
        if breaks is disk_full:
            disk_full_flag.unlink()
            if [p.name for p in case.settings.parent.iterdir()]:
                fail(f"{name}: the failed saves left {[p.name for p in case.settings.parent.iterdir()]}")
        log(f"{name}: {lines[0]}")


# ---------------------------------------------------------------------------------------
# Files the user protected: (name, the file's mode, the one line on standard error). A
# file the user may not read is left as it is and said at the start; one made read-only
# is read but never replaced, said at the first save. Delete, Insert and End would each
# save; Escape then ends the saver with 0, so it ran on through them. Root reads every
# file: as root the saver runs as the uid and gid 65534, an ordinary user.
ORDINARY_USER = 65534
PROTECTED_ROWS = (
    ("unreadable (000)", 0o000, "pellarune: cannot read the settings (FILE: Permission denied); the defaults are used "
                                "and the file is left as it is"),
    ("read-only (444)", 0o444, "pellarune: cannot save the settings (FILE: read-only, left as it is); they stay in "
                               "force until the saver ends"),
)


def as_ordinary_user(case):
    """A saver path and environment that run the saver as an ordinary user when the case
    runs as root, through exec, so the saver keeps the process id the case started. Only
    the saver is preloaded: libfaketime in the root steps before it would make its
    semaphore the saver may not open."""
    if os.geteuid() != 0:
        return case.saver_path, {}
    wrapper = case.dir / "bin" / "pellarune-as-user"
    wrapper.write_text(f'#!/bin/sh\nexec setpriv --reuid={ORDINARY_USER} --regid={ORDINARY_USER} --clear-groups '
                       f'/usr/bin/env LD_PRELOAD="$SAVER_PRELOAD" "{case.saver_path}" "$@"\n')
    wrapper.chmod(0o755)
    case.dir.chmod(0o755)
    return str(wrapper), {"LD_PRELOAD": None, "SAVER_PRELOAD": LIBFAKETIME}


def protected_file(case):
    case.start_xvfb(320, 240)
    # The ordinary user must reach the saver and its settings file whatever the modes of the
    # build tree (a clone made under umask 077 is closed to others): both go to a folder of
    # /tmp, as the package test's files do.
    reachable = Path(tempfile.mkdtemp(prefix="pellarune-protected-file-", dir="/tmp"))
    reachable.chmod(0o755)
    try:
        shutil.copy2(case.saver_path, reachable / "pellarune")
        (reachable / "pellarune").chmod(0o755)
        case.config = reachable / "config"
        case.settings = case.config / "pellarune" / "settings"
        case.env["XDG_CONFIG_HOME"] = str(case.config)
        protected_rows(case, str(reachable / "pellarune"))
    finally:
        shutil.rmtree(reachable, ignore_errors=True)


def protected_rows(case, saver):
    real_saver = case.saver_path = saver

    def check(row):
        name, mode, said = row
        fresh_config(case)
        case.write_settings(ALL_ONE)
        if os.geteuid() == 0:
            for path in (case.config, case.settings.parent, case.settings):
                os.chown(path, ORDINARY_USER, ORDINARY_USER)
        case.settings.chmod(mode)
        case.saver_path, env = as_ordinary_user(case)
        try:
            case.start_saver(env=env)
        finally:
            case.saver_path = real_saver
        case.wait_drawn(lit=500)
        for key in ("Delete", "Insert", "End"):
            case.xdotool("key", key)
        end_with_escape(case, f"{name}: three saves, then Escape")
        lines = case.saver_stderr().splitlines()
        if lines != [said.replace("FILE", str(case.settings))]:
            fail(f"standard error holds {lines}, expected the one line {said!r}")
        if mode_of(case.settings) != mode:
            fail(f"the file's mode is now {mode_of(case.settings):o}")
        case.settings.chmod(0o600)
        if case.settings.read_text() != ALL_ONE:
            fail(f"the file now holds {case.settings.read_text()!r}")
        left = sorted(p.name for p in case.settings.parent.iterdir())
        if left != ["settings"]:
            fail(f"the directory holds {left}")
        log(f"{name}: {lines[0]}")

    case.each_row(PROTECTED_ROWS, check)


CASES = {f.__name__: f for f in (symlinked_file, file_modes, durable_save, killed_save, save_failures,
                                 protected_file)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
