"""The Wine prefix: one template per build tree, made once by the wine.prefix fixture, and
each case's own copy of it with the Wine server that serves that copy.
"""

import fcntl
import os
import secrets
import shutil
import socket
import subprocess
import time
from pathlib import Path

from .processes import (TAG_VARIABLE, base_environment, fail, kill_pid, log, require_tools, run_bounded,
                        run_quietly, tagged_pids, wait_until)

PREFIX_STAMP = "pellarune-template.stamp"
LOCK_TIMEOUT = 240
SERVER_START_TIMEOUT = 30  # seconds: the server reads the prefix's registry before it listens
BOOT_TIMEOUT = 120  # seconds for the prefix's boot under a loaded machine; about 1 s when idle


def template_prefix_path(work_dir):
    return Path(work_dir) / "prefix-template"


def _home(work_dir):
    home = Path(work_dir) / "home"
    home.mkdir(parents=True, exist_ok=True)
    return home


def wine_version(work_dir):
    return run_quietly(["wine", "--version"], base_environment(_home(work_dir)), 30).stdout.strip()


def template_is_ready(work_dir):
    stamp = template_prefix_path(work_dir) / PREFIX_STAMP
    return stamp.is_file() and stamp.read_text().strip() == wine_version(work_dir)


def hard_link_tree(source, target):
    """Copies a Wine prefix; the large program files are hard links to the template's.

    Wine only reads the DLLs and programs under windows/ once the prefix is made, and a
    full copy is about 700 MB per case; everything small (registry files, ini files, the
    user's folders) is copied so that a case can change it freely.
    """
    for directory, subdirectories, files in os.walk(source):
        relative = os.path.relpath(directory, source)
        destination = os.path.join(target, relative) if relative != "." else target
        os.makedirs(destination, exist_ok=True)
        shutil.copystat(directory, destination)
        for name in list(subdirectories):
            path = os.path.join(directory, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(destination, name))
                subdirectories.remove(name)
        for name in files:
            path = os.path.join(directory, name)
            out = os.path.join(destination, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), out)
                continue
            large_program = os.path.getsize(path) >= 65536 and not name.endswith(".reg")
            if large_program:
                try:
                    os.link(path, out)
                    continue
                except OSError:
                    pass
            shutil.copy2(path, out)


def create_template_prefix(work_dir):
    """One prefix per build tree, made once and copied by every case.

    Several runners may ask for it at once; a lock file beside it lets one make it.
    """
    require_tools("wine", "wineboot", "wineserver")
    Path(work_dir).mkdir(parents=True, exist_ok=True)
    with open(Path(work_dir) / "prefix-template.lock", "w") as lock:
        deadline = time.monotonic() + LOCK_TIMEOUT
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    fail(f"another run kept the template prefix locked for {LOCK_TIMEOUT} s")
                time.sleep(0.5)
        try:
            _make_template_prefix(work_dir)
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _make_template_prefix(work_dir):
    prefix = template_prefix_path(work_dir)
    version = wine_version(work_dir)
    if template_is_ready(work_dir):
        log(f"template prefix {prefix} is ready ({version})")
        return
    if prefix.exists():
        shutil.rmtree(prefix)
    tag = f"prefix-{os.getpid()}-{secrets.token_hex(4)}"
    env = base_environment(_home(work_dir))
    env.update({"WINEPREFIX": str(prefix), TAG_VARIABLE: tag})
    try:
        log(f"creating template prefix {prefix}")
        run_bounded(["wineboot", "-i"], env, timeout=180, what="wineboot -i")
        for command in (
            # Without a window manager Wine waits about 2 s for every window it destroys
            # unless its windows are unmanaged; a crash must not leave a dialog open.
            ["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"],
            ["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
             "/d", "0", "/f"],
        ):
            run_bounded(command, env, timeout=60, what=" ".join(command[:3]))
        # The server writes the registry files when it exits.
        run_bounded(["wineserver", "-w"], env, timeout=60, what="wineserver -w")
        user_reg = (prefix / "user.reg").read_text(errors="replace")
        if '"Managed"="N"' not in user_reg or '"ShowCrashDialog"=dword:00000000' not in user_reg:
            fail("the template prefix's user.reg lacks the X11 Driver / WineDbg settings")
        (prefix / PREFIX_STAMP).write_text(version + "\n")
    finally:
        run_quietly(["wineserver", "-k"], env, 30)
        for pid in tagged_pids(tag):
            kill_pid(pid)


def server_socket(prefix, env):
    """Where the Wine server of `prefix` listens: in a folder named after the prefix's device
    and inode, under /tmp/.wine-UID, or, with Debian's Wine, under the folder of the temporary
    folder (TMPDIR in the server's environment `env`, else /tmp) that the prefix's file
    `wineserver` names (made when the prefix was, and copied with it)."""
    info = os.stat(prefix)
    named = Path(prefix) / "wineserver"
    temporary = Path(env.get("TMPDIR") or "/tmp")
    root = temporary / named.read_text().strip() if named.is_file() else Path(f"/tmp/.wine-{os.getuid()}")
    return root / f"server-{info.st_dev:x}-{info.st_ino:x}" / "socket"


def accepts_connections(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(str(path))
            return True
        except OSError:
            return False


class CasePrefix:
    """Mixed into WineCase; uses its work_dir, dir, env, display and fills prefix and
    wineserver."""

    def _copy_template_prefix(self):
        if not template_is_ready(self.work_dir):
            fail(f"no template prefix in {template_prefix_path(self.work_dir)}: run the wine.prefix test first "
                 "(ctest -L wine runs it as the cases' fixture)")
        self.prefix = self.dir / "prefix"
        hard_link_tree(template_prefix_path(self.work_dir), self.prefix)

    def start_wine_server(self, display):
        """Starts the case's own Wine server, and its services, before anything else in the
        prefix; they start outside libfaketime, so that only the saver's own processes take the
        fake time.

        A Wine program that finds no server listening starts one of its own, which lives
        only as long as its programs: started beside ours, the two race for the prefix,
        and when the program's server wins, ours exits and the prefix's server comes and
        goes between commands, each new one booting the prefix again and a command at
        the wrong moment failing to start. So no program runs until our server listens;
        the first one then waits for the prefix's boot (wineboot --init: services and
        devices), which it starts, and ours must still be the server after it.
        """
        self.display = display
        self.logs.append(open(self.dir / "wineserver.log", "wb"))
        self.wineserver = subprocess.Popen(
            ["wineserver", "-p", "-f"], env=self._x_environment(display),
            stdin=subprocess.DEVNULL, stdout=self.logs[-1], stderr=subprocess.STDOUT,
            start_new_session=True)
        socket_path = server_socket(self.prefix, self.env)

        def listening():
            if self.wineserver.poll() is not None:
                fail(f"the Wine server exited with {self.wineserver.returncode} before it listened: "
                     f"{(self.dir / 'wineserver.log').read_text(errors='replace')[-800:]}")
            return accepts_connections(socket_path)

        wait_until(listening, SERVER_START_TIMEOUT, f"the Wine server's socket {socket_path} accepts no "
                   f"connection {SERVER_START_TIMEOUT} s after the server's start", interval=0.05)
        self.wine_command(["reg", "query", r"HKCU\Software\Wine"], timeout=BOOT_TIMEOUT,
                          what="the first wine reg query, which boots the prefix")
        if self.wineserver.poll() is not None:
            fail(f"another Wine server took over the prefix: ours exited with {self.wineserver.returncode}")

    def wine_command(self, command, timeout=60, what=None):
        """Runs `wine COMMAND...` in the case's prefix; fails unless it ends with 0."""
        return run_bounded(["wine"] + command, self._x_environment(self.display), timeout,
                           what or "wine " + " ".join(command), cwd=self.dir)

    def run_program(self, command, timeout):
        """Runs `wine COMMAND...` in the case's prefix and returns how it ended (Finished)."""
        try:
            return run_quietly(["wine"] + command, self._x_environment(self.display), timeout, cwd=self.dir)
        except subprocess.TimeoutExpired:
            fail(f"wine {' '.join(command)} did not finish within {timeout} s")
