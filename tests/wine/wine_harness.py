"""Runs the real pellarune.scr under Wine on throw-away X servers for one test case.

Owns the processes a case starts (X servers, the Wine server, the saver, Wine's own
helpers), the case's copy of the template Wine prefix and the registry access. Every
process is tagged with the case's own PELLARUNE_TEST_TAG and ended by process id; every
wait is bounded. The pixel side (screenshots, geometry, the clock face) is screen_model.
"""

import datetime
import fcntl
import os
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import screen_model

TAG_VARIABLE = "PELLARUNE_TEST_TAG"
SETTINGS_KEY = r"HKCU\Software\ScreenSavers\pellarune"
VALUE_NAMES = ("circle_cl", "circle_fg", "circle_bg", "scl_fg", "scl_bg")
SKIP_RETURN_CODE = 77
PREFIX_STAMP = "pellarune-template.stamp"

# Program -> Debian package that provides it; a missing one fails the case by name.
TOOL_PACKAGES = {
    "wine": "wine wine64",
    "wineserver": "wine wine64",
    "wineboot": "wine wine64",
    "Xvfb": "xvfb",
    "Xephyr": "xserver-xephyr",
    "xdotool": "xdotool",
    "xwd": "x11-apps",
    "faketime": "faketime",
}


class CaseFailure(Exception):
    """A check of the case failed; the message says what was seen."""


def fail(message):
    raise CaseFailure(message)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def require_tools(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        packages = sorted({package for name in missing for package in TOOL_PACKAGES.get(name, name).split()})
        fail(f"missing program(s) {', '.join(missing)}: install the Debian package(s) {', '.join(packages)} "
             f"(apt-get install {' '.join(packages)})")


def skip_on_windows():
    if os.name == "nt":
        print("these tests run the saver under Wine on Linux; on a Windows host they are skipped")
        sys.exit(SKIP_RETURN_CODE)


def base_environment(home):
    """Environment shared by every Wine-side process: quiet, UTC, no desktop integration."""
    env = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith(("WINE", "DISPLAY", "FAKETIME", "LD_PRELOAD", "XAUTHORITY", TAG_VARIABLE))
    }
    env.update(
        {
            "HOME": str(home),
            "LANG": "C",
            "LC_ALL": "C",
            "TZ": "UTC",
            "WINEDEBUG": "-all",
            # No menu entries in the user's home, no Mono or Gecko installer dialogs.
            "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d",
        }
    )
    return env


def wine_version():
    return run_quietly(["wine", "--version"], base_environment(tempfile.gettempdir()), 30).stdout.strip()


# ---------------------------------------------------------------------------------------
# Processes found by tag


def tagged_pids(tag):
    """Every process whose environment carries our tag, Wine's detached helpers included."""
    needle = f"{TAG_VARIABLE}={tag}".encode()
    own = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == own:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
        except OSError:
            continue
        if needle in variables:
            found.append(int(entry))
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def kill_pid(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def end_tagged(tag, attempts=30):
    """Kills, by pid, whatever still carries the tag, until nothing does or attempts run out."""
    for _ in range(attempts):
        leftovers = tagged_pids(tag)
        if not leftovers:
            return
        for pid in leftovers:
            kill_pid(pid)
        time.sleep(0.1)
    log(f"processes tagged {tag} survived SIGKILL: {tagged_pids(tag)}")


def end_popen(process, grace=3.0):
    """Terminates one process we started, by its pid, and reaps it."""
    if process is None or process.poll() is not None:
        return
    kill_pid(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        kill_pid(process.pid, signal.SIGKILL)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass


# ---------------------------------------------------------------------------------------
# Template prefix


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


def template_prefix_path(work_dir):
    return Path(work_dir) / "prefix-template"


def template_is_ready(work_dir):
    stamp = template_prefix_path(work_dir) / PREFIX_STAMP
    return stamp.is_file() and stamp.read_text().strip() == wine_version()


def create_template_prefix(work_dir):
    """One prefix per build tree, made once and copied by every case.

    Several runners may ask for it at once; a lock file beside it lets one make it.
    """
    require_tools("wine", "wineboot", "wineserver")
    Path(work_dir).mkdir(parents=True, exist_ok=True)
    with open(Path(work_dir) / "prefix-template.lock", "w") as lock:
        deadline = time.monotonic() + 240
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    fail("another run kept the template prefix locked for 240 s")
                time.sleep(0.5)
        try:
            _make_template_prefix(work_dir)
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _make_template_prefix(work_dir):
    prefix = template_prefix_path(work_dir)
    if template_is_ready(work_dir):
        log(f"template prefix {prefix} is ready ({wine_version()})")
        return
    if prefix.exists():
        shutil.rmtree(prefix)
    home = Path(work_dir) / "home"
    home.mkdir(parents=True, exist_ok=True)
    tag = f"prefix-{os.getpid()}-{secrets.token_hex(4)}"
    env = base_environment(home)
    env.update({"WINEPREFIX": str(prefix), TAG_VARIABLE: tag})
    env.pop("DISPLAY", None)
    try:
        log(f"creating template prefix {prefix}")
        run_bounded(["wineboot", "-i"], env, timeout=180, what="wineboot -i")
        for command in (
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
        (prefix / PREFIX_STAMP).write_text(wine_version() + "\n")
    finally:
        run_quietly(["wineserver", "-k"], env, 30)
        for pid in tagged_pids(tag):
            kill_pid(pid)


class Finished:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def run_quietly(command, env, timeout, cwd=None):
    """Runs a command with its output in files, not pipes.

    Wine hands its output descriptors down to the services it starts, which outlive the
    command; reading a pipe to its end would wait for them.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_pid(process.pid)
            process.wait(timeout=10)
            raise
        out.seek(0)
        err.seek(0)
        return Finished(process.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"))


def run_bounded(command, env, timeout, what, cwd=None):
    try:
        result = run_quietly(command, env, timeout, cwd)
    except subprocess.TimeoutExpired:
        fail(f"{what} did not finish within {timeout} s")
    if result.returncode != 0:
        fail(f"{what} failed with {result.returncode}: {result.stdout.strip()} {result.stderr.strip()}")
    return result


# ---------------------------------------------------------------------------------------
# Registry values as the .reg export shows them


class RegValue:
    def __init__(self, kind, data):
        self.kind = kind  # "dword", "sz", "binary", "qword" or hex(N) for others
        self.data = data  # int for dword, str for sz, bytes for the rest

    def __eq__(self, other):
        return isinstance(other, RegValue) and (self.kind, self.data) == (other.kind, other.data)

    def __repr__(self):
        if self.kind == "dword":
            return f"REG_DWORD {self.data}"
        if self.kind == "sz":
            return f"REG_SZ {self.data!r}"
        return f"{self.kind} {self.data.hex()}"


def dword(value):
    return RegValue("dword", value & 0xFFFFFFFF)


def parse_reg_export(text, key_path):
    """Values of one key from a REGEDIT4/5 export; None when the key is not in it.

    The default value shows as "@" and each subkey as an entry "[subkey NAME]", so that
    anything the saver should not write into its key shows up in a comparison.
    """
    header = key_path.replace("HKCU", "HKEY_CURRENT_USER").lower()
    joined = []
    for line in text.replace("\r\n", "\n").split("\n"):
        if joined and joined[-1].endswith("\\"):
            joined[-1] = joined[-1][:-1] + line.strip()
        else:
            joined.append(line)
    values = None
    in_key = False
    for line in joined:
        if line.startswith("["):
            section = line.strip()[1:-1].lower()
            in_key = section == header
            if in_key:
                values = {}
            elif values is not None and section.startswith(header + "\\"):
                values[f"[subkey {section[len(header) + 1:]}]"] = RegValue("subkey", b"")
            continue
        if not in_key or not line.startswith(('"', "@")):
            continue
        if line.startswith("@"):
            name, data = "@", line[2:]
        else:
            name_end = line.index('"', 1)
            name, data = line[1:name_end], line[name_end + 2:]
        if data.startswith('"'):
            values[name] = RegValue("sz", data[1:-1].replace('\\"', '"').replace("\\\\", "\\"))
        elif data.startswith("dword:"):
            values[name] = RegValue("dword", int(data[6:], 16))
        elif data.startswith("hex"):
            kind, _, digits = data.partition(":")
            raw = bytes(int(b, 16) for b in digits.split(",") if b.strip())
            names = {"hex": "binary", "hex(b)": "qword", "hex(4)": "dword_as_hex", "hex(0)": "none"}
            values[name] = RegValue(names.get(kind, kind), raw)
        else:
            values[name] = RegValue("unknown", data.encode())
    return values


# ---------------------------------------------------------------------------------------
# One case


class WineCase:
    """Everything one case starts, in its own directory, ended in close()."""

    def __init__(self, case_name, args):
        self.name = case_name
        self.scr = Path(args.scr).resolve()
        self.work_dir = Path(args.work_dir).resolve()
        self.artifacts = self.work_dir / "artifacts" / case_name
        self.tag = f"{case_name}-{os.getpid()}-{secrets.token_hex(4)}"
        self.dir = None
        self.prefix = None
        self.env = None
        self.x_servers = []
        self.saver = None
        self.keep_shots = os.environ.get("PELLARUNE_KEEP_SHOTS", "") not in ("", "0")
        self.wineserver = None
        self.display = None
        self.logs = []

    # -- set-up ------------------------------------------------------------------------

    def open(self):
        require_tools("wine", "wineserver", "Xvfb", "xdotool", "xwd", "faketime")
        if not self.scr.is_file():
            fail(f"no saver at {self.scr}: build it with "
                 "`cmake --preset windows && cmake --build --preset windows`")
        if not template_is_ready(self.work_dir):
            fail(f"no template prefix in {template_prefix_path(self.work_dir)}: run the wine.prefix test first")
        cases = self.work_dir / "cases"
        cases.mkdir(parents=True, exist_ok=True)
        self.dir = Path(tempfile.mkdtemp(prefix=self.name + "-", dir=cases))
        self.prefix = self.dir / "prefix"
        hard_link_tree(template_prefix_path(self.work_dir), self.prefix)
        home = self.dir / "home"
        home.mkdir()
        self.env = base_environment(home)
        self.env.update({"WINEPREFIX": str(self.prefix), TAG_VARIABLE: self.tag})
        if self.artifacts.exists():
            shutil.rmtree(self.artifacts, ignore_errors=True)
        return self

    def __enter__(self):
        try:
            return self.open()
        except BaseException:
            self.close()
            raise

    def __exit__(self, kind, value, traceback):
        disarm_watchdog()
        if kind is not None and self.dir is not None:
            # Keep the servers' and the saver's output of a failed case beside its screenshots.
            for path in self.dir.glob("*.log"):
                self.artifacts.mkdir(parents=True, exist_ok=True)
                shutil.copy(path, self.artifacts / path.name)
        self.close()
        return False

    def _x_environment(self, display):
        env = dict(self.env)
        env["DISPLAY"] = display
        return env

    def _start_x_server(self, command, env, what):
        read_end, write_end = os.pipe()
        self.logs.append(open(self.dir / f"{what}.log", "wb"))
        try:
            process = subprocess.Popen(
                command + ["-displayfd", str(write_end)],
                env=env, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=self.logs[-1], stderr=subprocess.STDOUT,
                start_new_session=True,
            )
        finally:
            os.close(write_end)
        self.x_servers.append(process)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or process.poll() is not None:
                    log_text = (self.dir / f"{what}.log").read_text(errors="replace")
                    fail(f"{what} did not report a display within 20 s: {log_text[-800:]}")
                ready, _, _ = select.select([read_end], [], [], remaining)
                if ready:
                    chunk = os.read(read_end, 64)
                    if not chunk:
                        continue
                    number += chunk
        finally:
            os.close(read_end)
        return ":" + number.decode().strip()

    def start_xvfb(self, width, height):
        display = self._start_x_server(
            ["Xvfb", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            self.env, "Xvfb")
        log(f"Xvfb {width}x{height} on {display}")
        return display

    def start_xephyr(self, host_display, screens):
        """A nested server whose screens Wine sees as separate monitors (Xinerama)."""
        require_tools("Xephyr")
        command = ["Xephyr", "+xinerama", "-extension", "RANDR", "-nolisten", "tcp", "-noreset"]
        for width, height in screens:
            command += ["-screen", f"{width}x{height}"]
        display = self._start_x_server(command, self._x_environment(host_display), "Xephyr")
        log(f"Xephyr {screens} on {display} inside {host_display}")
        return display

    def start_wine_server(self, display):
        """Wine's server and services start outside faketime: it waits for its whole tree."""
        self.display = display
        self.wineserver = subprocess.Popen(
            ["wineserver", "-p", "-f"], env=self._x_environment(display),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.wine_command(["reg", "query", r"HKCU\Software\Wine"], what="the first wine reg query")

    # -- registry ----------------------------------------------------------------------

    def wine_command(self, command, timeout=60, what=None):
        return run_bounded(["wine"] + command, self._x_environment(self.display), timeout,
                           what or "wine " + " ".join(command), cwd=self.dir)

    def reg_add(self, name, kind, data):
        self.wine_command(["reg", "add", SETTINGS_KEY, "/v", name, "/t", kind, "/d", str(data), "/f"])

    def reg_delete_value(self, name):
        self.wine_command(["reg", "delete", SETTINGS_KEY, "/v", name, "/f"])

    def make_empty_key(self):
        # Wine's `reg add KEY` also gives the key an empty default value; take it away.
        self.wine_command(["reg", "add", SETTINGS_KEY, "/f"])
        self.wine_command(["reg", "delete", SETTINGS_KEY, "/ve", "/f"])
        self.expect_values({}, "the empty key made for the case", timeout=0)

    def reg_export(self):
        """The saver's key as {name: RegValue}, or None when the key does not exist."""
        out = self.dir / "export.reg"
        if out.exists():
            out.unlink()
        result = run_quietly(["wine", "reg", "export", SETTINGS_KEY, "export.reg", "/y"],
                             self._x_environment(self.display), 60, cwd=self.dir)
        if result.returncode != 0 or not out.exists():
            return None
        raw = out.read_bytes()
        text = raw.decode("utf-16") if raw.startswith((b"\xff\xfe", b"\xfe\xff")) else raw.decode("latin-1")
        values = parse_reg_export(text, SETTINGS_KEY)
        if values is None:
            fail(f"reg export wrote no section for {SETTINGS_KEY}: {text[:400]!r}")
        return values

    def expect_values(self, expected, what, timeout=10.0):
        """Polls the key until it holds exactly `expected` ({name: RegValue}, or None for no key)."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.reg_export()
            if seen == expected:
                return seen
            if time.monotonic() > deadline:
                fail(f"{what}: the key holds {seen}, expected {expected}")
            time.sleep(0.2)

    # -- the saver ---------------------------------------------------------------------

    def start_saver(self, fake_time, extra_env=None):
        """Starts the saver under faketime from a small shell that records its exit status.

        faketime names its semaphore after its own pid and refuses to start when one of
        that name is left over from a faketime that was killed; a start that fails so is
        made again (under a new pid).
        """
        status = self.dir / "saver.status"
        env = self._x_environment(self.display)
        env.update(extra_env or {})
        script = 'NO_FAKE_STAT=1 faketime "$1" wine "$2"; echo $? > "$3"'
        for attempt in range(5):
            if status.exists():
                status.unlink()
            self.logs.append(open(self.dir / "saver.log", "wb"))
            self.saver = subprocess.Popen(
                ["sh", "-c", script, "saver", fake_time, str(self.scr), str(status)],
                env=env, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=self.logs[-1], stderr=subprocess.STDOUT,
                start_new_session=True)
            self.saver_status = status
            self.saver_started = time.monotonic()
            self._saver_pid = None
            log(f"saver started at fake time {fake_time}")
            deadline = time.monotonic() + 30
            while self.saver_pid() is None and self.saver.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            if self.saver_pid() is not None or self.saver.poll() is None:
                return
            try:
                self.saver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail(f"the saver's shell neither started the saver nor ended within 40 s: {self.saver_log()}")
            if "faketime: sem_open" not in self.saver_log() and "faketime: shm_open" not in self.saver_log():
                return
            log(f"faketime could not start ({self.saver_log().strip().splitlines()[0]}); starting again")
        fail(f"faketime failed to start five times: {self.saver_log()}")

    def saver_exit_code(self):
        """The recorded exit status, or None while the saver runs."""
        if self.saver.poll() is None:
            return None
        text = self.saver_status.read_text().strip() if self.saver_status.exists() else ""
        if not text:
            fail(f"the saver's shell ended ({self.saver.returncode}) without recording a status; "
                 f"log: {self.saver_log()}")
        return int(text)

    def saver_log(self):
        path = self.dir / "saver.log"
        return path.read_text(errors="replace")[-1500:] if path.exists() else ""

    SAVER_PROCESS = "pellarune.scr"

    def saver_pid(self):
        """The saver's own Windows process (the shell and faketime above it outlive it:
        faketime waits for Wine's desktop process, which quits a while after the saver)."""
        if self._saver_pid is None:
            for pid in tagged_pids(self.tag):
                if process_name(pid) == self.SAVER_PROCESS:
                    self._saver_pid = pid
                    break
        return self._saver_pid

    def saver_alive(self):
        pid = self.saver_pid()
        if pid is None:
            return self.saver.poll() is None
        try:
            with open(f"/proc/{pid}/stat") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return False
        return state not in ("Z", "X")

    def expect_running(self, what):
        if not self.saver_alive():
            try:
                code = self.wait_saver_exit(what, timeout=10)
            except CaseFailure:
                code = "unknown"
            fail(f"{what}: the saver ended (exit code {code}); it should still run. log: {self.saver_log()}")

    def wait_saver_exit(self, what, timeout=20.0):
        try:
            self.saver.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"{what}: the saver still runs {timeout:.0f} s later")
        return self.saver_exit_code()

    def stays_running(self, what, seconds):
        """The saver is still there after `seconds` (it gets the time to react first)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.expect_running(what)
            time.sleep(0.05)
        self.expect_running(what)

    # -- X input and output ------------------------------------------------------------

    def xdotool(self, *arguments, display=None):
        run_bounded(["xdotool"] + list(arguments), self._x_environment(display or self.display), 20,
                    "xdotool " + " ".join(arguments))

    def screenshot(self, display=None):
        """The whole X screen. xwd walks the window tree for colormaps, so a window that
        Wine destroys meanwhile fails it with BadWindow: such a miss is tried again."""
        for attempt in range(5):
            result = subprocess.run(["xwd", "-root", "-silent"], env=self._x_environment(display or self.display),
                                    timeout=30, capture_output=True)
            if result.returncode == 0:
                return screen_model.parse_xwd(result.stdout)
            time.sleep(0.1)
        fail(f"xwd failed {attempt + 1} times: {result.stderr.decode(errors='replace')}")

    def wait_drawn(self, monitors, zoom=0, timeout=30.0, display=None):
        """Polls screenshots until every monitor shows the grid; returns the last one."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.screenshot(display)
            if all(screen_model.looks_drawn(image, monitor, zoom) for monitor in monitors):
                log(f"grid up {time.monotonic() - self.saver_started:.1f} s after start")
                if self.saver_pid() is None:
                    fail(f"the grid is drawn but no {self.SAVER_PROCESS} process runs; log: {self.saver_log()}")
                return image
            code = self.saver_exit_code()
            if code is not None:
                fail(f"the saver ended with exit code {code} before it drew its grid; log: {self.saver_log()}")
            if time.monotonic() > deadline:
                if self.saver_pid() is None:
                    fail(f"no {self.SAVER_PROCESS} process {timeout:.0f} s after the start; log: {self.saver_log()}")
                path = self.save_shot(image, "not-drawn", force=True)
                fail(f"no grid at zoom {zoom} on {monitors} within {timeout:.0f} s (screenshot {path})")
            time.sleep(0.25)

    def fake_times(self, fake_start):
        """Every second the saver's clock can show now, from its start on."""
        start = datetime.datetime.strptime(fake_start, "%Y-%m-%d %H:%M:%S")
        elapsed = int(time.monotonic() - self.saver_started) + 2
        return [start + datetime.timedelta(seconds=s) for s in range(elapsed + 1)]

    def expect_screen(self, label, checks, attempts=3, interval=0.4, display=None):
        """Takes screenshots until one passes every check, at most `attempts`.

        `checks(image)` returns a list of reports (each with passed() and summary()). A
        frame may be caught while a glyph flickers or a row drops out, or before the
        frame after a key is drawn, so a miss is tried again on a later frame; a fault in
        what is drawn fails every attempt. Returns the image and its reports.
        """
        failures = []
        missed = []
        for attempt in range(attempts):
            if attempt:
                time.sleep(interval)
            image = self.screenshot(display)
            reports = checks(image)
            if all(report.passed() for report in reports):
                for report in reports:
                    log(f"{label}: {report.summary()}")
                self.save_shot(image, label)
                for number, shot in missed:
                    self.save_shot(shot, f"{label}-attempt{number}")
                return image, reports
            missed.append((attempt + 1, image))
            failures.append(f"attempt {attempt + 1}: " + " | ".join(r.summary() for r in reports if not r.passed()))
            log(f"{label}: {failures[-1]}")
        paths = [self.save_shot(shot, f"{label}-attempt{number}", force=True) for number, shot in missed]
        fail(f"{label}: no screenshot passed (kept as {', '.join(map(str, paths))}):\n  " + "\n  ".join(failures))

    def save_shot(self, image, label, force=False):
        if not (force or self.keep_shots):
            return None
        self.artifacts.mkdir(parents=True, exist_ok=True)
        path = self.artifacts / f"{label}.png"
        image.save_png(path)
        return path

    # -- tear-down ---------------------------------------------------------------------

    def close(self):
        disarm_watchdog()
        faketimes = [pid for pid in tagged_pids(self.tag) if process_name(pid) == "faketime"]
        if self.saver is not None and self.saver.poll() is None:
            # The saver first, then Wine's processes: faketime then returns on its own
            # and removes its semaphore; killing it would leave that behind.
            if self.saver_pid() is not None:
                kill_pid(self.saver_pid())
        if self.env is not None:
            try:
                run_quietly(["wineserver", "-k"], self.env, 20)
            except (subprocess.TimeoutExpired, OSError):
                pass
        if self.saver is not None and self.saver.poll() is None:
            try:
                self.saver.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.saver.pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
            end_popen(self.saver)
        end_popen(self.wineserver)
        for process in reversed(self.x_servers):
            end_popen(process)
        end_tagged(self.tag, attempts=20)
        for pid in faketimes:
            if not os.path.exists(f"/proc/{pid}"):
                for leftover in (f"/dev/shm/faketime_shm_{pid}", f"/dev/shm/sem.faketime_sem_{pid}"):
                    try:
                        os.unlink(leftover)
                    except OSError:
                        pass
        for handle in self.logs:
            handle.close()
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)


def _out_of_time(signum, frame):
    raise CaseFailure("the case ran out of its time budget; cleaning up before CTest's limit")


def _terminated(signum, frame):
    raise CaseFailure(f"terminated by signal {signum}")


def disarm_watchdog():
    """Clean-up runs to its end, whatever the budget left; it is bounded on its own."""
    signal.alarm(0)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def run_case(cases, argv=None):
    """Command-line entry of a test file: --scr, --work-dir, --budget and one case's name.

    The budget (seconds) ends a case that overruns with a failure while there is still
    time to end its processes; CTest's own limit would leave them running.
    """
    import argparse

    skip_on_windows()
    parser = argparse.ArgumentParser()
    parser.add_argument("--scr", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--budget", type=int, default=100)
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args(argv)
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGINT, _terminated)
    signal.alarm(args.budget)
    started = time.monotonic()
    try:
        cases[args.case](args)
    except CaseFailure as failure:
        log(f"FAIL {args.case}: {failure}")
        return 1
    finally:
        disarm_watchdog()
    log(f"PASS {args.case} in {time.monotonic() - started:.1f} s")
    return 0


# ---------------------------------------------------------------------------------------
# The five settings


def settings_values(circle_cl, circle_fg, circle_bg, scl_fg, scl_bg):
    """The key as the saver writes it: five REG_DWORD values."""
    numbers = (circle_cl, circle_fg, circle_bg, scl_fg, scl_bg)
    return {name: dword(number) for name, number in zip(VALUE_NAMES, numbers)}


def screen_for(circle_cl, circle_fg, circle_bg, scl_fg, scl_bg):
    """How the screen checks see a set of loaded settings (keyword arguments of saver_checks).

    The noise repaints grid dots in its own shape; with octagon noise over square grid
    dots a dot's corners keep their old gray, so the grid's shape is checked only where
    the noise cannot blur it beyond the check's share.
    """
    grid_shape = "octagon" if circle_bg else "square"
    if circle_fg and not circle_bg:
        grid_shape = None
    return {
        "fg_zoom": scl_fg,
        "bg_zoom": scl_bg,
        "face_shape": "octagon" if circle_cl else "square",
        "grid_shape": grid_shape,
    }


def add_values(case, values):
    """Stores DWORD values as given, {name: number}, before the saver starts."""
    for name, number in values.items():
        case.reg_add(name, "REG_DWORD", f"0x{number & 0xFFFFFFFF:x}")
