"""Runs the native saver for one test case on X servers of its own.

Owns the X side of a case: Xephyr for two monitors, xdotool's keys and pointer, xwd's
screenshots, closing a window as a window manager does, the cursor and selections through
libX11, and the frame probe. The saver, its home and settings file, the proofs that it
runs on and the tables of rows are the harness's DisplayCase, which this extends.
"""

import ctypes
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from harness import fail, take_screenshot  # noqa: E402
from harness.display_case import DisplayCase, preloaded, run_display_case  # noqa: E402
from harness.x_servers import XServers  # noqa: E402


class Case(DisplayCase):
    def __init__(self, name, args):
        super().__init__(name, args)
        probe = getattr(args, "frame_probe", None)
        self.frame_probe = str(Path(probe).resolve()) if probe else None
        self.frame_log = None

    # -- X servers ---------------------------------------------------------------------

    def start_xephyr(self, screens):
        """Two or more monitors: Xephyr's Xinerama screens side by side, inside an Xvfb."""
        host = self.start_xvfb(sum(w for w, _ in screens) + 16, max(h for _, h in screens) + 16)
        self.display = XServers.start_xephyr(self, host, screens)
        self.env["DISPLAY"] = self.display
        return self.display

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
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # Xlib's own handler would end this process on the BadWindow of a window gone.
        errors = []
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda connection, event: errors.append(event) or 0)
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        previous = x.XSetErrorHandler(ctypes.cast(handler, ctypes.c_void_p))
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
        x.XSync(connection, 0)
        x.XCloseDisplay(connection)
        x.XSetErrorHandler(previous)
        if errors:
            fail(f"no window {window} to close: it is gone")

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

    def selection_owned(self, selection):
        """Whether some client owns the selection (a window manager WM_S0, a compositing
        manager _NET_WM_CM_S0), through libX11."""
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = x.XOpenDisplay(self.display.encode())
        if not connection:
            fail(f"cannot open {self.display} to ask for {selection}")
        owner = x.XGetSelectionOwner(connection, x.XInternAtom(connection, selection.encode(), 0))
        x.XCloseDisplay(connection)
        return owner != 0

    def start_manager(self, command, selection, timeout=10):
        """A window or compositing manager (`command`), once it holds its `selection`."""
        what = Path(command[0]).name
        manager = self.start(command, what)
        deadline = time.monotonic() + timeout
        while not self.selection_owned(selection):
            if manager.poll() is not None:
                fail(f"{what} ended ({manager.returncode}): {self.read_log(what)[-600:]}")
            if time.monotonic() > deadline:
                fail(f"{what} did not take {selection} within {timeout} s: {self.read_log(what)[-600:]}")
            time.sleep(0.05)
        return manager

    def xdotool(self, *arguments):
        return self.x_tool("xdotool", *arguments)

    def screenshot(self, window="-root"):
        return take_screenshot(self.env, window)

    def press_key(self, key, modifier=None):
        self.xdotool("key", f"{modifier}+{key}" if modifier else key)

    # -- the frame probe ---------------------------------------------------------------

    def frame_probe_env(self, *libraries):
        """The environment for start_saver that preloads the frame probe (tests/x11/frame_probe.cpp)
        beside libfaketime and `libraries`; read_frames then gives one row per glFlush."""
        if self.frame_probe is None:
            fail("this case needs --frame-probe")
        self.frame_log = self.dir / f"frames-{len(self.processes)}.txt"
        return dict(preloaded(self.frame_probe, *libraries), PELLARUNE_FRAME_PROBE_LOG=str(self.frame_log))

    def read_frames(self):
        """(monotonic time, round trips by the saver's code, round trips by others, pixels put to
        the server from shared memory, pixels put with plain XPutImage) at the end of each
        glFlush so far."""
        if self.frame_log is None or not self.frame_log.exists():
            return []
        rows = []
        for line in self.frame_log.read_text().splitlines():
            fields = line.split()
            if len(fields) == 5:
                rows.append((float(fields[0]), *(int(field) for field in fields[1:])))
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


def run_case(cases, argv=None):
    """Command line of a test file: the harness's, and --frame-probe for the cases that use it."""

    def missing_tools():
        return [tool for tool in ("Xvfb", "Xephyr", "xdotool", "xwd", "xlogo", "xwininfo") if not shutil.which(tool)]

    return run_display_case(cases, argv, Case, (), missing_tools)
