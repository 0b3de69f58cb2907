"""Runs the saver for one test case on a Wayland compositor of its own.

Owns the compositor (sway on the headless backend with the pixman renderer, or weston for
one without layer-shell, run as the user nobody, since sway will not run as root), its
outputs, screenshots (grim, weston-screenshooter), keys through wtype on a seat that keeps
a keyboard, and pointer motion through a held virtual pointer. Everything else a case
needs (the saver under a frozen clock, its settings file, the preview tool, the xdg-open
stub, ending processes by pid) is the harness's DisplayCase, which this extends.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from harness import TAG_VARIABLE, CaseFailure, Image, end_tagged, fail, log, read_png, take_screenshot  # noqa: E402,F401
from harness.display_case import DisplayCase, preloaded, run_display_case  # noqa: E402

# The compositor's user when the tests run as root: nobody, with no supplementary groups.
COMPOSITOR_UID = 65534
COMPOSITOR_GID = 65534

# Program -> Debian package, for a case that finds one missing.
TOOLS = {"sway": "sway", "swaymsg": "sway", "swayidle": "swayidle", "grim": "grim", "wtype": "wtype",
         "setpriv": "util-linux", "wev": "wev", "weston": "weston", "weston-screenshooter": "weston",
         "Xvfb": "xvfb", "xwd": "x11-apps"}


# wtype's modifier name -> the key a keyboard holds down for it.
MODIFIER_KEYS = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}


def parse_ppm(data):
    """A binary PPM (P6) of 8-bit samples, as `grim -t ppm` writes it."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    rgb = data[at:at + 3 * width * height]
    if len(rgb) != 3 * width * height:
        raise ValueError("PPM shorter than its header says")
    return Image(width, height, rgb)


def upright(image, counter_clockwise):
    """The image turned a quarter: each row of the result is a column of the image, the
    last column first when counter-clockwise (what sway's transform 90 undoes), else the
    first column bottom up."""
    width, height, rgb = image.width, image.height, image.rgb
    out = bytearray(len(rgb))
    stride = 3 * width
    for row, column in enumerate(range(width - 1, -1, -1) if counter_clockwise else range(width)):
        for channel in range(3):
            pixels = rgb[3 * column + channel::stride]
            out[3 * height * row + channel:3 * height * (row + 1):3] = pixels if counter_clockwise else pixels[::-1]
    return Image(height, width, bytes(out))


def saver_pixels(image):
    """Pixels in the saver's dim greys: neither black nor as bright as sway's empty output
    (63, 63, 63), another window or its title bar."""
    rgb = image.rgb
    return sum(1 for k in range(0, len(rgb), 3) if 0 < max(rgb[k:k + 3]) < 63)


# Lit pixels that show the saver's grid on an output of a few hundred pixels a side.
DRAWN = 2000
# What sway shows on an output with no window.
EMPTY_OUTPUT = (63, 63, 63)


def uncovered_pixels(image):
    """Pixels that show sway's empty output (63, 63, 63) in runs along a row longer than any
    dot of the saver's can be. The saver itself draws that gray now and then (a flickered
    glyph dot takes a gray from 25 to 74), but only as dots, a grid pitch apart; an output,
    or a part of one, that no surface covers shows it across. The runs are found by a
    regular expression over the bytes, in C, so that polling an output waits on the
    screenshots rather than on this count."""
    longest_dot = max(image.width, image.height) // 20
    run = re.compile(b"(?:" + re.escape(bytes(EMPTY_OUTPUT)) + b"){%d,}" % (longest_dot + 1))
    count = 0
    for found in run.finditer(image.rgb):
        start = -(-found.start() // 3) * 3  # a run read from inside a pixel starts at the next
        count += (found.end() - start) // 3
    return count


def wait_covered(case, name, what, shoot=None):
    """Until output `name` shows the saver's grid from edge to edge (as `shoot(name)`
    sees it, a screenshot unless told); says how long it took:
    after the last screenshot that found it uncovered was begun, and before the first that
    found it covered came back (the time taken to read a screenshot is in neither)."""
    started = time.monotonic()
    uncovered_since = started
    while True:
        begun = time.monotonic()
        shown = (shoot or case.screenshot)(name)
        returned = time.monotonic()
        if uncovered_pixels(shown) == 0 and saver_pixels(shown) >= DRAWN:
            break
        uncovered_since = begun
        if case.saver.poll() is not None:
            fail(f"{what}: the saver ended ({case.saver.returncode}): {case.saver_stderr()}")
        if time.monotonic() > started + 10:
            fail(f"{what}: {uncovered_pixels(shown)} pixels of {name} still uncovered 10 s later "
                 f"(kept as {case.keep(shown, 'uncovered')})")
        time.sleep(0.02)
    log(f"{what}: {name} covered between {uncovered_since - started:.2f} s and {returned - started:.2f} s "
        f"after its mode and place were set (a frame pass sleeps 0.16 s)")


class WaylandCase(DisplayCase):
    def __init__(self, name, args):
        super().__init__(name, args)
        self.pointer_path = str(Path(args.pointer).resolve())
        self.without_layer_shell_path = str(Path(args.without_layer_shell).resolve())
        capture = getattr(args, "capture", None)  # the conformance runner has none
        self.capture_path = str(Path(capture).resolve()) if capture else None
        self.runtime = None
        # A nested sway's host: its runtime directory and environment (start_nested_sway).
        self.outer_runtime = None
        self.outer_env = None
        self.compositor = None
        self.compositor_kind = None
        self.tag = f"{name}-{os.getpid()}"
        self.env[TAG_VARIABLE] = self.tag
        self.pointer = None

    def close(self):
        super().close()
        # What a program of the case started on its own (the idle daemon's saver).
        end_tagged(self.tag)
        for runtime in (self.runtime, self.outer_runtime):
            if runtime is not None:
                shutil.rmtree(runtime, ignore_errors=True)

    # -- the compositor ----------------------------------------------------------------

    def _start_compositor(self, what, command, files, env, sockets_ready):
        """Starts `command` as the compositor's user in a runtime directory of its own
        that also holds `files` ({name: text}; "{runtime}" in the command names it), and
        waits until `sockets_ready(runtime)` gives the variables a client needs."""
        # Not under the case's directory, nor TMPDIR (either may be closed to others): the
        # compositor's user must reach it.
        self.runtime = Path(tempfile.mkdtemp(prefix=f"pellarune-{self.name}-", dir="/tmp"))
        for name, text in files.items():
            (self.runtime / name).write_text(text)
        # As root (CI) the compositor runs as nobody; anyone else runs it as themselves.
        as_user = []
        if os.geteuid() == 0:
            # The files too: written under the caller's umask (077 leaves them root's alone).
            for path in [self.runtime] + [self.runtime / name for name in files]:
                os.chown(path, COMPOSITOR_UID, COMPOSITOR_GID)
            as_user = ["setpriv", f"--reuid={COMPOSITOR_UID}", f"--regid={COMPOSITOR_GID}", "--clear-groups",
                       "--pdeathsig", "KILL"]
        os.chmod(self.runtime, 0o700)
        env = dict(env, PATH="/usr/bin:/bin", HOME=str(self.runtime), XDG_RUNTIME_DIR=str(self.runtime))
        self.compositor_kind = what
        self.compositor = self.start(as_user + [part.format(runtime=self.runtime) for part in command], what, env=env)
        deadline = time.monotonic() + 20
        while True:
            variables = sockets_ready(self.runtime)
            if variables:
                break
            if self.compositor.poll() is not None or time.monotonic() > deadline:
                fail(f"{what} made no sockets within 20 s (exit {self.compositor.poll()}): "
                     f"{self.read_log(what)[-800:]}")
            time.sleep(0.05)
        self.env.pop("DISPLAY", None)
        self.env.update(variables, XDG_RUNTIME_DIR=str(self.runtime))

    def start_sway(self, width=1280, height=720, x=0, y=0, keyboard=True, outputs=1):
        """A headless sway with one output, HEADLESS-1, of width x height at (x, y), or
        with none when `outputs` is 0, and a keyboard of its own on the seat unless
        `keyboard` is false."""

        def sockets_ready(runtime):
            sockets = [p for p in runtime.glob("wayland-*") if not p.name.endswith(".lock")]
            ipc = list(runtime.glob("sway-ipc.*.sock"))
            return sockets and ipc and {"WAYLAND_DISPLAY": sockets[0].name, "SWAYSOCK": str(ipc[0])}

        config = f"xwayland disable\noutput HEADLESS-1 mode {width}x{height} position {x} {y}\n"
        self._start_compositor("sway", ["sway", "-c", "{runtime}/sway.config"], {"sway.config": config},
                               {"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
                                "WLR_HEADLESS_OUTPUTS": str(outputs)}, sockets_ready)
        self.wait_outputs({"HEADLESS-1": (x, y, width, height)} if outputs else {})
        if keyboard:
            self.hold_keyboard()

    def hold_keyboard(self):
        """A keyboard on the seat for as long as the case runs."""
        # The seat's own keyboard, there all along as on a desktop; wtype holds one for as
        # long as it sleeps. Without it each press would come from a keyboard that appears
        # just before it, which the saver takes up at once (the case fresh_keyboard) but
        # never sooner than the compositor can tell it, so a key sent at once is lost.
        self.start(["wtype", "-s", "3600000", "-k", "Shift_L"], "keyboard")
        self.wait_input("keyboard")

    def start_nested_sway(self, outputs=2):
        """A sway on the Wayland backend inside a headless one, with `outputs` outputs
        (WL-1, WL-2, ...), each a floating window of the outer sway titled
        "wlroots - WL-N": closing that window unplugs its output, which the headless backend
        cannot do. The case's environment is then the inner sway's; outer_swaymsg reaches
        the outer one."""
        self.start_sway(2560, 1440, keyboard=False)
        self.outer_runtime, self.outer_env = self.runtime, dict(self.env)
        outer_display = str(self.runtime / self.env["WAYLAND_DISPLAY"])
        self.outer_swaymsg("for_window", '[title="^wlroots - "]', "floating", "enable")

        def sockets_ready(runtime):
            sockets = [p for p in runtime.glob("wayland-*") if not p.name.endswith(".lock")]
            ipc = list(runtime.glob("sway-ipc.*.sock"))
            return sockets and ipc and {"WAYLAND_DISPLAY": sockets[0].name, "SWAYSOCK": str(ipc[0])}

        self._start_compositor("sway", ["sway", "-c", "{runtime}/sway.config"],
                               {"sway.config": "xwayland disable\ndefault_border none\n"},
                               {"WLR_BACKENDS": "wayland", "WLR_RENDERER": "pixman", "WLR_WL_OUTPUTS": str(outputs),
                                "WAYLAND_DISPLAY": outer_display}, sockets_ready)
        names = [f"WL-{k}" for k in range(1, outputs + 1)]
        deadline = time.monotonic() + 10
        while sorted(self.outputs()) != names:
            if time.monotonic() > deadline:
                fail(f"the nested sway has the outputs {sorted(self.outputs())}, expected {names}")
            time.sleep(0.05)
        self.hold_keyboard()

    def outer_swaymsg(self, *arguments):
        result = subprocess.run(["swaymsg", "--", *arguments], env=self.outer_env, capture_output=True, timeout=20)
        if result.returncode != 0:
            fail(f"swaymsg {' '.join(arguments)} on the outer sway failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def unplug(self, name):
        """Takes a nested sway's output away, as a monitor unplugged."""
        self.outer_swaymsg(f'[title="wlroots - {name}"]', "kill")
        deadline = time.monotonic() + 10
        while name in self.outputs():
            if time.monotonic() > deadline:
                fail(f"{name} was still there 10 s after its window was closed")
            time.sleep(0.05)

    def wait_input(self, kind, timeout=10):
        """Until the seat has an input device of `kind` (keyboard, pointer)."""
        deadline = time.monotonic() + timeout
        while not any(device.get("type") == kind
                      for device in json.loads(self.x_tool("swaymsg", "-r", "-t", "get_inputs"))):
            if time.monotonic() > deadline:
                fail(f"no {kind} on the seat within {timeout} s")
            time.sleep(0.05)

    def start_weston(self, width, height, shell="desktop-shell.so", scale=1):
        """A headless weston, with its desktop shell unless told otherwise: no layer-shell,
        no way to send input; --debug lets weston-screenshooter read the screen."""

        def sockets_ready(runtime):
            return (runtime / "wayland-1").exists() and {"WAYLAND_DISPLAY": "wayland-1"}

        self._start_compositor("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                                          f"--width={width}", f"--height={height}", "--socket=wayland-1",
                                          "--idle-time=0", "--debug", f"--shell={shell}", f"--scale={scale}"], {}, {},
                               sockets_ready)

    def without_layer_shell_env(self):
        """The environment for start_saver that makes sway look like a compositor without
        layer-shell to the saver (tests/wayland/without_layer_shell.c), beside libfaketime."""
        return preloaded(self.without_layer_shell_path)

    def swaymsg(self, *arguments):
        # "--": a negative distance is not an option.
        return self.x_tool("swaymsg", "--", *arguments)

    def outputs(self):
        """{name: (x, y, width, height)} of the outputs, in the compositor's logical layout."""
        found = json.loads(self.x_tool("swaymsg", "-r", "-t", "get_outputs"))
        return {o["name"]: (o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"])
                for o in found if o.get("active")}

    def wait_outputs(self, expected, timeout=10):
        deadline = time.monotonic() + timeout
        while self.outputs() != expected:
            if time.monotonic() > deadline:
                fail(f"the outputs are {self.outputs()}, expected {expected}")
            time.sleep(0.05)

    def windows_of(self, pid):
        """(name, full-screen mode) of each window in sway's tree that process `pid` made:
        xdg-shell toplevels are windows there, layer-shell surfaces are not."""

        def walk(node):
            yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from walk(child)

        tree = json.loads(self.x_tool("swaymsg", "-r", "-t", "get_tree"))
        return [(node.get("name"), node.get("fullscreen_mode")) for node in walk(tree) if node.get("pid") == pid]

    def create_output(self):
        """A new output at sway's own size and place (a window of the outer sway where
        this one is nested). Returns its name."""
        before = set(self.outputs())
        self.swaymsg("create_output")
        deadline = time.monotonic() + 10
        while not set(self.outputs()) - before:
            if time.monotonic() > deadline:
                fail("swaymsg create_output made no output within 10 s")
            time.sleep(0.05)
        name, = set(self.outputs()) - before
        return name

    def add_output(self, width, height, x, y, portrait=False):
        """A new headless output, placed and sized by set_output. Returns its name."""
        name = self.create_output()
        self.set_output(name, width, height, x, y, portrait)
        return name

    def set_output(self, name, width, height, x, y, portrait=False):
        """A width x height mode at (x, y); portrait turns it a quarter turn, so that the
        output shows height x width."""
        self.swaymsg("output", name, "mode", f"{width}x{height}", "position", str(x), str(y),
                     "transform", "90" if portrait else "normal")
        expected = dict(self.outputs())
        expected[name] = (x, y, height, width) if portrait else (x, y, width, height)
        self.wait_outputs(expected)

    def end_compositor(self, sig=signal.SIGTERM):
        """Ends the compositor by its pid: SIGTERM lets it say goodbye to its clients,
        SIGKILL leaves them a connection that just breaks."""
        self.compositor.send_signal(sig)
        try:
            self.compositor.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail(f"the compositor did not end within 10 s of {sig.name}")
        shutil.rmtree(self.runtime, ignore_errors=True)
        self.runtime = None

    # -- reading the screen --------------------------------------------------------------

    def screenshot(self, window="-root"):
        """The whole layout, or one output when `window` names it. (No cursor shows in
        these: the headless session draws none.)"""
        if self.compositor_kind == "weston":
            return self._weston_screenshot()
        command = ["grim", "-t", "ppm"] + ([] if window == "-root" else ["-o", window])
        result = subprocess.run(command + ["-"], env=self.env, capture_output=True, timeout=30)
        if result.returncode != 0:
            fail(f"grim failed: {result.stderr.decode(errors='replace').strip()}")
        return parse_ppm(result.stdout)

    def capture(self, name):
        """What output `name` alone shows, at its physical size (wlr-screencopy): a
        screenshot of the layout would blend outputs that overlap. The copy comes as the
        output's mode stands; an output turned a quarter is turned back upright here."""
        if self.capture_path is None:
            fail("this case needs --capture")
        result = subprocess.run([self.capture_path, name], env=self.env, capture_output=True, timeout=30)
        if result.returncode != 0:
            fail(f"capturing {name} failed: {result.stderr.decode(errors='replace').strip()}")
        image = parse_ppm(result.stdout)
        transform = next(o["transform"] for o in json.loads(self.x_tool("swaymsg", "-r", "-t", "get_outputs"))
                         if o["name"] == name)
        if transform == "normal":
            return image
        if transform not in ("90", "270"):
            fail(f"no way to turn a capture of transform {transform} upright")
        return upright(image, transform == "90")

    DRAWN_POLL = 0.1

    def drawn_pixels(self, image):
        """Only the saver's greys: sway's empty output is lit too."""
        return saver_pixels(image)

    def _weston_screenshot(self):
        shots = Path(tempfile.mkdtemp(prefix="shot-", dir=self.dir))
        result = subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, capture_output=True, timeout=30)
        found = list(shots.glob("*.png"))
        if result.returncode != 0 or len(found) != 1:
            fail(f"weston-screenshooter failed: {result.stderr.decode(errors='replace').strip()}")
        image = read_png(found[0])
        shutil.rmtree(shots)
        return image

    def x11_screenshot(self):
        """The X server's whole screen, for a case that also starts one."""
        return take_screenshot(self.env, "-root")

    # -- input -------------------------------------------------------------------------

    def press_key(self, key, modifier=None):
        """One key (an xkb keysym name), with `modifier` (alt, ctrl or shift) held around
        it as a keyboard holds it: its key down and its bit in the modifier state. The
        short delay lets the compositor know wtype's keyboard before its first key."""
        command = ["wtype", "-s", "50"]
        if modifier:
            held = MODIFIER_KEYS[modifier]
            command += ["-M", modifier, "-P", held, "-k", key, "-p", held, "-m", modifier]
        else:
            command += ["-k", key]
        self.x_tool(*command)

    def hold_pointer(self):
        """A pointer on the seat, for the cursor commands below to move."""
        if self.pointer is not None and self.pointer.poll() is None:
            return
        out = self.dir / "pointer-stdout.log"
        self.pointer = self.start([self.pointer_path], "pointer", stdout=open(out, "wb"))
        deadline = time.monotonic() + 10
        while "ready" not in out.read_text():
            if self.pointer.poll() is not None or time.monotonic() > deadline:
                fail(f"the virtual pointer did not become ready: {self.read_log('pointer')}")
            time.sleep(0.05)

    def cursor_set(self, x, y):
        self.hold_pointer()
        self.swaymsg("seat", "-", "cursor", "set", str(x), str(y))

    def cursor_move(self, dx, dy):
        self.hold_pointer()
        self.swaymsg("seat", "-", "cursor", "move", str(dx), str(dy))

    def click(self, button):
        self.hold_pointer()
        self.swaymsg("seat", "-", "cursor", "press", button)
        self.swaymsg("seat", "-", "cursor", "release", button)


def run_case(cases, argv=None):
    """Command line of a test file: the harness's and --pointer, --without-layer-shell,
    --capture."""

    def missing_tools():
        return sorted({package for tool, package in TOOLS.items() if not shutil.which(tool)})

    return run_display_case(cases, argv, WaylandCase, ("--pointer", "--without-layer-shell", "--capture"),
                             missing_tools)
