"""Runs the native saver for one test case on X servers of its own.

Owns what a case starts (Xvfb, Xephyr, the saver, helper windows), the case's home and
settings file, and the screen read-back (xwd) and PNG reading. Every process is started
by this module, dies with it (PR_SET_PDEATHSIG) and is ended by pid in close(); every
wait is bounded, and a case that overruns its budget fails while there is time to clean up.
"""

import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "wine"))
# Failures, logging, ending a process and reading a screenshot are the Wine harness's.
from harness import CaseFailure, Image, end_popen, fail, log, parse_xwd  # noqa: E402
from settings_names import VALUE_NAMES  # noqa: E402

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def _die_with_parent():
    # 1 is PR_SET_PDEATHSIG: a case killed from outside takes its processes with it.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)


# ---------------------------------------------------------------------------------------
# Pictures


def read_png(path):
    """An 8-bit RGB PNG without interlacing, as pellarune-preview writes them."""
    data = Path(path).read_bytes()
    pos, idat = 8, b""
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 2, 0):
                raise ValueError(f"{path}: not an 8-bit RGB PNG")
        elif kind == b"IDAT":
            idat += body
    raw, stride = zlib.decompress(idat), 3 * width
    out, previous, at = bytearray(), bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = previous[x]
            c = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        previous = line
    return Image(width, height, bytes(out))


# ---------------------------------------------------------------------------------------
# One case


class Case:
    def __init__(self, name, args):
        self.name = name
        self.saver_path = str(Path(args.saver).resolve())
        self.preview_path = str(Path(args.preview).resolve())
        self.home_page = args.home_page
        self.frame_probe = str(Path(args.frame_probe).resolve()) if args.frame_probe else None
        self.frame_log = None
        self.artifacts = Path(args.work_dir).resolve() / "artifacts" / name
        self.dir = Path(tempfile.mkdtemp(prefix=name + "-", dir=args.work_dir))
        self.processes = []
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
        if kind is not None:
            self.artifacts.mkdir(parents=True, exist_ok=True)
            for path in self.dir.glob("*.log"):
                shutil.copy(path, self.artifacts / path.name)
        self.close()
        return False

    def close(self):
        for process in reversed(self.processes):
            end_popen(process)
        for handle in self.logs:
            handle.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, command, what, env=None, stdout=None):
        self.logs.append(open(self.dir / f"{what}.log", "wb"))
        process = subprocess.Popen(command, env=env or self.env, stdin=subprocess.DEVNULL,
                                   stdout=stdout or self.logs[-1], stderr=self.logs[-1],
                                   preexec_fn=_die_with_parent)
        self.processes.append(process)
        return process

    def read_log(self, what):
        path = self.dir / f"{what}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    # -- X servers ---------------------------------------------------------------------

    def _start_x_server(self, command, env, what):
        read_end, write_end = os.pipe()
        self.logs.append(open(self.dir / f"{what}.log", "wb"))
        try:
            process = subprocess.Popen(command + ["-displayfd", str(write_end)], env=env, pass_fds=(write_end,),
                                       stdin=subprocess.DEVNULL, stdout=self.logs[-1], stderr=subprocess.STDOUT,
                                       preexec_fn=_die_with_parent)
        finally:
            os.close(write_end)
        self.processes.append(process)
        number, deadline = b"", time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or process.poll() is not None:
                    fail(f"{what} reported no display within 20 s: {self.read_log(what)[-600:]}")
                if select.select([read_end], [], [], remaining)[0]:
                    number += os.read(read_end, 64)
        finally:
            os.close(read_end)
        return ":" + number.decode().strip()

    def start_xvfb(self, width, height):
        self.display = self._start_x_server(
            ["Xvfb", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"], self.env, "Xvfb")
        self.env["DISPLAY"] = self.display
        return self.display

    def start_xephyr(self, screens):
        """Two or more monitors: Xephyr's Xinerama screens side by side, inside an Xvfb."""
        host = self.start_xvfb(sum(w for w, _ in screens) + 16, max(h for _, h in screens) + 16)
        command = ["Xephyr", "+xinerama", "-nolisten", "tcp", "-noreset"]
        for width, height in screens:
            command += ["-screen", f"{width}x{height}"]
        self.display = self._start_x_server(command, dict(self.env, DISPLAY=host), "Xephyr")
        self.env["DISPLAY"] = self.display
        return self.display

    def x_tool(self, *command, timeout=20):
        result = subprocess.run(list(command), env=self.env, capture_output=True, timeout=timeout)
        if result.returncode != 0:
            fail(f"{' '.join(command)} failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def close_window(self, window):
        """What a window manager's close button does: WM_DELETE_WINDOW, sent through
        libX11 itself (this xdotool cannot)."""
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = x.XOpenDisplay(self.display.encode())
        if not connection:
            fail(f"cannot open {self.display} to close a window")
        protocols = x.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        # XClientMessageEvent in an XEvent of 24 longs (x86-64): type, serial, send_event,
        # display, window, message_type, format, then data.l[0..4].
        event = (ctypes.c_long * 24)()
        event[0], event[4], event[5], event[6], event[7] = 33, int(window, 16), protocols, 32, delete
        x.XSendEvent(connection, int(window, 16), 0, 0, ctypes.byref(event))
        x.XFlush(connection)
        x.XCloseDisplay(connection)

    def cursor_visible(self):
        """Whether the pointer shows any pixel, from XFixes's copy of the current cursor."""

        class CursorImage(ctypes.Structure):
            _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                        ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                        ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                        ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]

        x = ctypes.CDLL("libX11.so.6")
        fixes = ctypes.CDLL("libXfixes.so.3")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = x.XFree.argtypes = [ctypes.c_void_p]
        fixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
        fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        connection = x.XOpenDisplay(self.display.encode())
        image = fixes.XFixesGetCursorImage(connection)
        if not image:
            fail("XFixes gave no cursor image")
        cursor = image.contents
        visible = any(cursor.pixels[i] >> 24 for i in range(cursor.width * cursor.height))
        x.XFree(image)
        x.XCloseDisplay(connection)
        return visible

    def xdotool(self, *arguments):
        return self.x_tool("xdotool", *arguments)

    def screenshot(self, window="-root"):
        arguments = ["-root"] if window == "-root" else ["-id", window]
        return parse_xwd(subprocess.run(["xwd", "-silent"] + arguments, env=self.env, capture_output=True,
                                        timeout=30, check=True).stdout)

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
        self.saver_out = self.dir / "saver-stdout.log"
        self.saver = self.start([self.saver_path] + list(arguments), "saver", env=saver_env,
                                stdout=open(self.saver_out, "wb"))
        self.saver_started = time.monotonic()
        return self.saver

    def frame_probe_env(self):
        """The environment for start_saver that preloads the frame probe (tests/x11/frame_probe.cpp)
        beside libfaketime; read_frames then gives one row per glFlush."""
        if self.frame_probe is None:
            fail("this case needs --frame-probe")
        self.frame_log = self.dir / f"frames-{len(self.processes)}.txt"
        return {"LD_PRELOAD": f"{LIBFAKETIME}:{self.frame_probe}", "PELLARUNE_FRAME_PROBE_LOG": str(self.frame_log)}

    def read_frames(self):
        """(monotonic time, round trips by the saver's code, round trips by others) at the end of
        each glFlush so far."""
        if self.frame_log is None or not self.frame_log.exists():
            return []
        rows = []
        for line in self.frame_log.read_text().splitlines():
            fields = line.split()
            if len(fields) == 3:
                rows.append((float(fields[0]), int(fields[1]), int(fields[2])))
        return rows

    def wait_frames(self, count, timeout=30):
        """Until the saver has flushed `count` frames in all; returns the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.read_frames()
            if len(rows) >= count:
                return rows
            if self.saver.poll() is not None:
                fail(f"the saver ended ({self.saver.returncode}) after {len(rows)} frames: {self.saver_stderr()}")
            if time.monotonic() > deadline:
                fail(f"{len(rows)} frames flushed within {timeout} s, waited for {count}")
            time.sleep(0.05)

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

    def wait_drawn(self, window="-root", timeout=30, lit=2000):
        """Until the screen (or the window) shows the saver's grid."""
        deadline = time.monotonic() + timeout
        while True:
            if self.saver.poll() is not None:
                fail(f"the saver ended ({self.saver.returncode}) before it drew: {self.saver_stderr()}")
            image = self.screenshot(window)
            if image.lit_pixels() >= lit:
                return image
            if time.monotonic() > deadline:
                fail(f"nothing drawn within {timeout} s (screenshot {self.keep(image, 'not-drawn')})")
            time.sleep(0.2)

    def wait_exit(self, what, timeout=10):
        try:
            return self.saver.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"{what}: the saver still runs {timeout} s later")

    def stays_running(self, what, seconds=1.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.saver.poll() is not None:
                fail(f"{what}: the saver ended ({self.saver.returncode}); it should run on. {self.saver_stderr()}")
            time.sleep(0.05)

    def stop_saver(self):
        self.saver.send_signal(signal.SIGTERM)
        return self.wait_exit("after SIGTERM")

    # -- the settings file -------------------------------------------------------------

    def write_settings(self, content):
        self.settings.parent.mkdir(parents=True, exist_ok=True)
        self.settings.write_bytes(content if isinstance(content, bytes) else content.encode())

    def read_settings(self):
        """{name: value} of the file, or None when there is no file."""
        if not self.settings.is_file():
            return None
        values = {}
        for line in self.settings.read_text().splitlines():
            name, _, value = line.partition("=")
            values[name] = int(value)
        return values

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
        subprocess.run([self.preview_path, "--out", str(out)] + list(arguments), env=self.env,
                       capture_output=True, timeout=120, check=True)
        return out


def _out_of_time(signum, frame):
    raise CaseFailure("the case ran out of its time budget")


def run_case(cases, argv=None):
    """Command line of a test file: --saver, --preview, --home-page, --work-dir, --budget, case."""
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--saver", required=True)
    parser.add_argument("--preview", required=True)
    parser.add_argument("--home-page", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--budget", type=int, default=100)
    parser.add_argument("--frame-probe", help="tests/x11/frame_probe.cpp's library, for the cases that use it")
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args(argv)
    Path(args.work_dir).mkdir(parents=True, exist_ok=True)
    missing = [tool for tool in ("Xvfb", "Xephyr", "xdotool", "xwd", "xlogo", "xwininfo") if not shutil.which(tool)]
    if missing or not os.path.exists(LIBFAKETIME):
        log(f"missing {missing or LIBFAKETIME}: run scripts/install-deps.sh")
        return 1
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.signal(signal.SIGTERM, lambda signum, frame: _out_of_time(signum, frame))
    signal.alarm(args.budget)
    started = time.monotonic()
    try:
        with Case(args.case, args) as case:
            cases[args.case](case)
    except CaseFailure as failure:
        log(f"FAIL {args.case}: {failure}")
        return 1
    finally:
        signal.alarm(0)
    log(f"PASS {args.case} in {time.monotonic() - started:.1f} s")
    return 0
