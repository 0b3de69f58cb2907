"""One case of the native saver on a display of its own, X11 or Wayland alike.

Owns what a case starts (the saver, its tools, any X server beside the display), the
case's home, settings file and xdg-open stub, the saver's held runs, the proofs that it
runs on, the tables of rows that report every failed row, the settings watch and the
preview tool. A display's case class derives from DisplayCase and says how a key is
pressed (press_key) and an output captured (screenshot). Every process is ended by pid
in close(); every wait is bounded, and a case that overruns its budget fails while there
is time to clean up.
"""

import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from pathlib import Path

from .processes import CaseFailure, die_with_parent, end_popen, fail, log, remove_faketime_pair
from .registry import VALUE_NAMES
from .x_servers import XServers

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def preloaded(*libraries):
    """The environment that preloads libfaketime and the tests' own `libraries` (paths) into the
    saver. ld.so splits LD_PRELOAD at spaces as well as colons, and the build tree's path may
    hold a space, so each of ours goes in by its file name, found in its folder through
    LD_LIBRARY_PATH (split at colons only)."""
    folders = dict.fromkeys(str(Path(library).parent) for library in libraries)
    return {"LD_PRELOAD": ":".join([LIBFAKETIME] + [Path(library).name for library in libraries]),
            "LD_LIBRARY_PATH": ":".join(folders)}


class DisplayCase(XServers):
    def __init__(self, name, args):
        self.name = name
        self.saver_path = str(Path(args.saver).resolve())
        self.preview_path = str(Path(args.preview).resolve())
        self.home_page = args.home_page
        self.artifacts = Path(args.work_dir).resolve() / "artifacts" / name
        self.dir = Path(tempfile.mkdtemp(prefix=name + "-", dir=args.work_dir))
        self.processes = []
        self.x_servers = []  # XServers's: ended after everything that runs on them
        self.watches = []
        self.logs = []
        self.display = None
        self.saver = None
        self.config = self.dir / "config"
        self.settings = self.config / "pellarune" / "settings"
        self.xdg_open_log = self.dir / "xdg-open.log"
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        # xdg-open as the saver finds it on PATH: writes down how many arguments it got
        # and each on a line of its own.
        script = bin_dir / "xdg-open"
        script.write_text('#!/bin/sh\nprintf "%s\\n" "$#" "$@" > "$PELLARUNE_XDG_OPEN_LOG"\n')
        script.chmod(0o755)
        self.env = {
            "PATH": f"{bin_dir}:/usr/bin:/bin",
            "HOME": str(self.dir / "home"),
            "XDG_CONFIG_HOME": str(self.config),
            "TZ": "UTC",
            "LANG": "C",
            "PELLARUNE_XDG_OPEN_LOG": str(self.xdg_open_log),
        }

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        signal.alarm(0)
        try:
            if kind is not None:
                self.artifacts.mkdir(parents=True, exist_ok=True)
                for path in self.dir.glob("*.log"):
                    shutil.copy(path, self.artifacts / path.name)
        finally:
            self.close()
        return False

    def close(self):
        for process in reversed(self.processes):
            end_popen(process)
            if process.returncode is not None:
                remove_faketime_pair(process.pid)
        for server in reversed(self.x_servers):
            end_popen(server)
        for handle in self.logs:
            handle.close()
        for watch in self.watches:
            watch.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, command, what, env=None, stdout=None):
        self.logs.append(open(self.dir / f"{what}.log", "wb"))
        process = subprocess.Popen(command, env=env or self.env, stdin=subprocess.DEVNULL,
                                   stdout=stdout or self.logs[-1], stderr=self.logs[-1],
                                   preexec_fn=die_with_parent)
        self.processes.append(process)
        return process

    def read_log(self, what):
        path = self.dir / f"{what}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def start_xvfb(self, width, height, options=()):
        """An Xvfb of one screen; `options` are more of its command line."""
        self.display = XServers.start_xvfb(self, width, height, options)
        self.env["DISPLAY"] = self.display
        return self.display

    def x_tool(self, *command, timeout=20):
        """Runs a tool on the case's display; fails the case when it fails."""
        result = subprocess.run(list(command), env=self.env, capture_output=True, timeout=timeout)
        if result.returncode != 0:
            fail(f"{' '.join(command)} failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def press_key(self, key, modifier=None):
        """One key (a keysym name), with `modifier` (alt, ctrl or shift) held around it."""
        raise NotImplementedError

    def screenshot(self, window="-root"):
        """The whole screen, or one window or output."""
        raise NotImplementedError

    def keep(self, image, label):
        self.artifacts.mkdir(parents=True, exist_ok=True)
        path = self.artifacts / f"{label}.png"
        image.save_png(path)
        return path

    # -- the saver ---------------------------------------------------------------------

    def start_saver(self, *arguments, fake_time="2027-03-14 12:34:05", hold_after=None, env=None):
        """The saver under libfaketime, its clock standing still at `fake_time`."""
        saver_env = dict(self.env)
        saver_env.update({"LD_PRELOAD": LIBFAKETIME, "FAKETIME": fake_time, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                          "NO_FAKE_STAT": "1"})
        if hold_after is not None:
            saver_env["PELLARUNE_TEST_HOLD_AFTER_FRAMES"] = str(hold_after)
        saver_env.update(env or {})
        # A value of None takes the variable away.
        saver_env = {key: value for key, value in saver_env.items() if value is not None}
        self.saver_out = self.dir / "saver-stdout.log"
        self.saver = self.start([self.saver_path] + list(arguments), "saver", env=saver_env,
                                stdout=open(self.saver_out, "wb"))
        self.saver_started = time.monotonic()
        return self.saver

    def saver_stderr(self):
        return self.read_log("saver")

    def wait_held(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "held after" in self.saver_out.read_text(errors="replace"):
                return
            if self.saver.poll() is not None:
                fail(f"the saver ended ({self.saver.returncode}) before it held: {self.saver_stderr()}")
            time.sleep(0.05)
        fail(f"the saver did not hold within {timeout} s")

    # How often wait_drawn looks again, in seconds.
    DRAWN_POLL = 0.2

    def drawn_pixels(self, image):
        """The pixels of a screenshot that show the saver's grid: here, every lit one."""
        return image.lit_pixels()

    def wait_drawn(self, window="-root", timeout=30, lit=2000):
        """Until the screen (or the window, or the output) shows the saver's grid."""
        deadline = time.monotonic() + timeout
        while True:
            if self.saver.poll() is not None:
                fail(f"the saver ended ({self.saver.returncode}) before it drew: {self.saver_stderr()}")
            image = self.screenshot(window)
            if self.drawn_pixels(image) >= lit:
                return image
            if time.monotonic() > deadline:
                fail(f"nothing drawn within {timeout} s (screenshot {self.keep(image, 'not-drawn')})")
            time.sleep(self.DRAWN_POLL)

    def each_row(self, rows, check, name=lambda row: row[0]):
        """Runs check(row) for every row, and fails once at the end naming every row that
        failed, each with its reason. A saver a failed row left running is ended first."""
        failures = []
        for row in rows:
            try:
                check(row)
            except CaseFailure as failure:
                failures.append(f"{name(row)}: {failure}")
                log(f"row {name(row)} FAILED: {failure}")
                end_popen(self.saver)
        if failures:
            fail(f"{len(failures)} of {len(rows)} rows failed:\n  " + "\n  ".join(failures))

    def wait_exit(self, what, timeout=10):
        try:
            return self.saver.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"{what}: the saver still runs {timeout} s later")

    def stays_running(self, what, seconds=1.0):
        """Only that the process does not end within `seconds`: it proves no input was
        handled. proves_running and proves_drawing prove that the saver runs on."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._expect_alive(what)
            time.sleep(0.05)

    def stop_saver(self):
        self.saver.send_signal(signal.SIGTERM)
        return self.wait_exit("after SIGTERM")

    def _expect_alive(self, what):
        if self.saver.poll() is not None:
            fail(f"{what}: the saver ended ({self.saver.returncode}); it should run on. {self.saver_stderr()}")

    def proves_running(self, what, timeout=10.0):
        """That the saver handled everything sent to it before and runs on: Home only saves,
        input is taken in order, so once the settings file is replaced after Home, the
        earlier input was handled too; then the saver must still run. Replaced means put
        in place by a rename, seen through inotify: a save's new file may take the inode
        number that the one before it freed, so comparing inodes can miss a save."""
        watch = self.settings_watch()
        self.press_key("Home")
        deadline = time.monotonic() + timeout
        while watch.replacements() == 0:
            self._expect_alive(what)
            if time.monotonic() > deadline:
                fail(f"{what}: Home replaced no settings file within {timeout:.0f} s; the saver takes no more input")
            time.sleep(0.02)
        watch.close()
        self._expect_alive(what)

    def proves_drawing(self, what, window="-root", changes=3, spacing=0.12, timeout=10.0, looks_per_change=4):
        """That the saver runs on where no save can prove it (its input is not its own, or
        its file cannot be written): the picture keeps changing, frame after frame (noise
        dots on every one), and the saver still runs. Changes count only `spacing` seconds
        apart, so one redraw caught half-way (the windows are single-buffered) counts once.
        The saver is given up on only after `timeout` seconds and `looks_per_change` looks
        for every change asked for: under load one screenshot of a screen with a window
        manager on it can take seconds, and the time alone would then allow two looks."""
        previous, seen, counted_at = self.screenshot(window).rgb, 0, time.monotonic()
        started, looks = counted_at, 0
        while seen < changes:
            self._expect_alive(what)
            if time.monotonic() > started + timeout and looks >= looks_per_change * changes:
                fail(f"{what}: the picture changed {seen} times in {looks} screenshots over "
                     f"{time.monotonic() - started:.0f} s; the saver no longer draws")
            now = self.screenshot(window).rgb
            looks += 1
            if now != previous and time.monotonic() - counted_at >= spacing:
                seen, counted_at = seen + 1, time.monotonic()
            previous = now
        self._expect_alive(what)

    # -- the settings file -------------------------------------------------------------

    def write_settings(self, content):
        self.settings.parent.mkdir(parents=True, exist_ok=True)
        self.settings.write_bytes(content if isinstance(content, bytes) else content.encode())

    def read_settings(self):
        """{name: value} of the file, or None when there is no file. A file that is not
        name=number lines fails the case and shows what it holds."""
        try:
            data = self.settings.read_bytes()
        except (FileNotFoundError, IsADirectoryError):
            return None
        values = {}
        if not data:
            return values
        for number, line in enumerate(data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n")):
            name, equals, value = line.partition(b"=")
            try:
                # Exactly as the saver writes them: no spaces, a decimal number.
                if not equals or not re.fullmatch(rb"[A-Za-z_]+", name) or not re.fullmatch(rb"-?[0-9]+", value):
                    raise ValueError(f"{line!r} is not name=number")
                values[name.decode("ascii")] = int(value)
            except ValueError as error:
                fail(f"the settings file {self.settings} cannot be read (line {number + 1}: {error}); "
                     f"it holds {data[:400]!r}")
        return values

    def settings_watch(self):
        """Counts from now the times a settings file is put in place (written and closed,
        or renamed in), through inotify on its directory; see SettingsWatch. Where the
        settings file is a symbolic link, the save replaces the file the link names, so
        that file's directory is watched."""
        self.settings.parent.mkdir(parents=True, exist_ok=True)
        watch = SettingsWatch(Path(os.path.realpath(self.settings)))
        self.watches.append(watch)
        return watch

    def expect_settings(self, expected, what, timeout=5.0):
        """Polls the file until it holds exactly `expected` (five numbers, or None for no file)."""
        wanted = None if expected is None else dict(zip(VALUE_NAMES, expected))
        deadline = time.monotonic() + timeout
        while True:
            seen = self.read_settings()
            if seen == wanted:
                return
            if time.monotonic() > deadline:
                fail(f"{what}: the settings file holds {seen}, expected {wanted}")
            time.sleep(0.05)

    # -- the preview tool --------------------------------------------------------------

    def preview(self, *arguments):
        out = self.dir / "preview"
        result = subprocess.run([self.preview_path, "--out", str(out)] + list(arguments), env=self.env,
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            fail(f"pellarune-preview {' '.join(arguments)} ended with {result.returncode}: "
                 f"{result.stderr.decode(errors='replace').strip()[-600:]}")
        return out


class SettingsWatch:
    """inotify on the settings file's directory, counting the events that put a file
    called `settings` in place: a rename into it (the saver's save) or a write closed.
    A subclass counts other events: EVENTS is the inotify mask, counts() the test."""

    IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE, IN_NONBLOCK = 0x8, 0x80, 0x100, 0o4000
    EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO

    def __init__(self, settings):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.name = settings.name.encode()
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, str(settings.parent).encode(), self.EVENTS) < 0:
            fail(f"inotify on {settings.parent}: {os.strerror(ctypes.get_errno())}")
        self.count = 0

    def counts(self, mask, name):
        return name == self.name and mask & (self.IN_CLOSE_WRITE | self.IN_MOVED_TO)

    def replacements(self):
        """How many times the file was put in place since the watch began."""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.count
            at = 0
            while at < len(data):
                # struct inotify_event: wd, mask, cookie, len, then len bytes of name.
                _, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                at += 16 + length
                if self.counts(mask, name):
                    self.count += 1

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def _out_of_time(signum, frame):
    raise CaseFailure("the case ran out of its time budget")


def run_display_case(cases, argv, case_class, more_options, missing_tools):
    """Command line of a test file: --saver, --preview, --home-page, --work-dir, --budget,
    case, and the `more_options` the `case_class` reads; `missing_tools()` names what the
    case needs and the machine lacks."""
    import argparse

    parser = argparse.ArgumentParser()
    for option in ("--saver", "--preview", "--home-page", "--work-dir") + tuple(more_options):
        parser.add_argument(option, required=True)
    parser.add_argument("--budget", type=int, default=100)
    parser.add_argument("--frame-probe", help="tests/x11/frame_probe.cpp's library, for the cases that use it")
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args(argv)
    Path(args.work_dir).mkdir(parents=True, exist_ok=True)
    missing = missing_tools()
    if missing or not os.path.exists(LIBFAKETIME):
        log(f"missing {missing or LIBFAKETIME}: run scripts/install-deps.sh")
        return 1
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.signal(signal.SIGTERM, lambda signum, frame: _out_of_time(signum, frame))
    signal.alarm(args.budget)
    started = time.monotonic()
    try:
        with case_class(args.case, args) as case:
            cases[args.case](case)
    except CaseFailure as failure:
        log(f"FAIL {args.case}: {failure}")
        return 1
    finally:
        signal.alarm(0)
    log(f"PASS {args.case} in {time.monotonic() - started:.1f} s")
    return 0
