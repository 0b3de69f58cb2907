"""Builds the native saver's Debian package with CPack and checks what a user installs.

The package: its file name, the paths and modes in it (dpkg-deb -c), its control fields,
lintian with no error; the manual page and the daemon's configuration file as shipped;
XScreenSaver itself running the shipped program on a fresh account that followed the
README's first step, and from a programs line made of the shipped configuration, until
the grid is on the screen; and the settings dialog's preview form of the same command
(--window-id added) drawing into a window of another program. Every
process started here is tagged and ended by its process id; every wait is bounded.
"""

import argparse
import gzip
import os
import pwd
import re
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from harness import screen_model  # noqa: E402
from harness import fail, log  # noqa: E402

# What the package must hold, beyond its directories: path, mode.
PACKAGE_FILES = {
    "./usr/libexec/xscreensaver/pellarune": "-rwxr-xr-x",
    "./usr/libexec/pellarune/pellarune-wayland": "-rwxr-xr-x",
    "./usr/bin/pellarune": "-rwxr-xr-x",
    "./usr/share/xscreensaver/config/pellarune.xml": "-rw-r--r--",
    "./usr/share/man/man6/pellarune.6.gz": "-rw-r--r--",
    "./usr/share/doc/pellarune/copyright": "-rw-r--r--",
    "./usr/share/doc/pellarune/changelog.gz": "-rw-r--r--",
}
# Every directory's mode, as in any Debian package.
DIRECTORY_MODE = "drwxr-xr-x"
PROGRAM = "usr/libexec/xscreensaver/pellarune"
README = Path(__file__).resolve().parents[2] / "README.md"

# The options a settings dialog may pass, and their values.
SETTING_OPTIONS = {
    "--clock-dots": ("square", "octagon"),
    "--noise-dots": ("square", "octagon"),
    "--grid-dots": ("square", "octagon"),
    "--clock-zoom": ("0", "1", "2"),
    "--grid-zoom": ("0", "1", "2"),
}
# What the daemon test picks in the dialog: not the defaults, and a clock small enough to
# leave most of the grid in view for the check that it is drawn.
DAEMON_CHOICES = {"--clock-dots": "octagon", "--noise-dots": "octagon", "--grid-dots": "octagon",
                  "--clock-zoom": "0", "--grid-zoom": "2"}
DISPLAY_MODES = ("--root", "--window", "--window-id")
MANUAL_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "WAYLAND", "EXIT STATUS", "ENVIRONMENT",
                   "FILES")

SCREEN = (800, 600)


def run(command, timeout, what, env=None):
    result = harness.run_quietly(command, env or os.environ.copy(), timeout)
    if result.returncode != 0:
        fail(f"{what} failed with {result.returncode}: {result.stdout[-2000:]} {result.stderr[-2000:]}")
    return result


def build_package(args, out):
    run([args.cpack, "-G", "DEB", "--config", str(Path(args.build_dir) / "CPackConfig.cmake"), "-B", str(out)],
        240, "cpack")
    architecture = run(["dpkg", "--print-architecture"], 20, "dpkg --print-architecture").stdout.strip()
    expected = out / f"pellarune_{args.version}_{architecture}.deb"
    found = sorted(path.name for path in out.glob("*.deb"))
    if not expected.is_file():
        fail(f"cpack wrote {found}, not {expected.name}")
    return expected


def check_contents(deb):
    listing = run(["dpkg-deb", "-c", str(deb)], 30, "dpkg-deb -c").stdout
    files = {}
    for line in listing.splitlines():
        fields = line.split()
        mode, owner, path = fields[0], fields[1], fields[-1]
        if owner != "root/root":
            fail(f"{path} is owned by {owner}, not root/root")
        if mode.startswith("d"):
            if mode != DIRECTORY_MODE:
                fail(f"the package's directory {path} has the mode {mode}, expected {DIRECTORY_MODE}")
        else:
            files[path] = mode
    if files != PACKAGE_FILES:
        fail(f"the package holds {files}, expected {PACKAGE_FILES}")
    log(f"contents: {sorted(files)}")


def check_control(deb, version):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Depends", "Section", "Maintainer", "Description"):
        fields[name] = run(["dpkg-deb", "-f", str(deb), name], 30, f"dpkg-deb -f {name}").stdout.strip()
    if fields["Package"] != "pellarune" or fields["Version"] != version:
        fail(f"control says {fields['Package']} {fields['Version']}, expected pellarune {version}")
    # The dependencies come from the libraries the programs link: X11 and GLX for one,
    # Wayland, xkbcommon and EGL for the other.
    depends = [item.split()[0] for item in fields["Depends"].split(",") if item.strip()]
    for needed in ("libc6", "libx11-6", "libwayland-client0", "libxkbcommon0", "libegl1"):
        if needed not in depends:
            fail(f"Depends lacks {needed}: {fields['Depends']!r}")
    if not any(name.startswith(("libglx", "libgl1", "libopengl")) for name in depends):
        fail(f"Depends names no OpenGL library: {fields['Depends']!r}")
    log(f"control: {fields['Package']} {fields['Version']} {fields['Architecture']}, Depends: {fields['Depends']}")


def check_lintian(deb, work):
    # Its temporary files in the work folder, which goes at the end: lintian leaves some.
    result = harness.run_quietly(["lintian", "--pedantic", "--display-info", str(deb)],
                                 dict(os.environ, TMPDIR=str(work)), 300)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    errors = [line for line in tags if line.startswith("E: ")]
    for line in tags:
        log(f"lintian: {line}")
    if errors or result.returncode not in (0, 1):
        fail(f"lintian exit {result.returncode}, errors: {errors} {result.stderr[-1000:]}")


def check_manual_page(root, version):
    text = gzip.decompress((root / "usr/share/man/man6/pellarune.6.gz").read_bytes()).decode()
    heading = re.search(r'^\.TH PELLARUNE 6 "[^"]*" "pellarune ([^"]+)"', text, re.M)
    if heading is None or heading.group(1) != version:
        fail(f"manual page heading {text.splitlines()[:4]} does not name version {version}")
    sections = re.findall(r'^\.SH "?([^"\n]+)"?$', text, re.M)
    missing = [name for name in MANUAL_SECTIONS if name not in sections]
    if missing or "@" in text:
        fail(f"manual page lacks sections {missing} or keeps an unfilled @VARIABLE@")
    for option in DISPLAY_MODES + tuple(SETTING_OPTIONS):
        if option.replace("-", r"\-") not in text:
            fail(f"manual page does not describe {option}")
    result = harness.run_quietly(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                                  str(root / "usr/share/man/man6/pellarune.6.gz")],
                                 dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"), 60)
    if result.returncode != 0 or result.stderr.strip():
        fail(f"man --warnings: exit {result.returncode}: {result.stderr.strip()}")


def dialog_choices(root):
    """The shipped configuration: its command, and each select's arguments per choice."""
    tree = ElementTree.parse(root / "usr/share/xscreensaver/config/pellarune.xml")
    screensaver = tree.getroot()
    if screensaver.tag != "screensaver" or screensaver.get("name") != "pellarune":
        fail(f"configuration root is <{screensaver.tag} name={screensaver.get('name')!r}>")
    commands = [element.get("arg") for element in screensaver.iter("command")]
    if commands != ["--root"]:
        fail(f"configuration commands {commands}, expected ['--root']")
    selects = {}
    for select in screensaver.iter("select"):
        selects[select.get("id")] = [(option.get("arg-set") or "").split() for option in select.iter("option")]
    offered = {}
    for name, choices in selects.items():
        if choices[0]:
            fail(f"select {name}: its first choice passes {choices[0]}, not nothing (the saved value)")
        options = {choice[0] for choice in choices[1:]}
        if len(options) != 1 or any(len(choice) != 2 for choice in choices[1:]):
            fail(f"select {name}: choices {choices} are not one option with one value each")
        option = options.pop()
        offered[option] = tuple(choice[1] for choice in choices[1:])
    if offered != SETTING_OPTIONS:
        fail(f"the configuration offers {offered}, expected {SETTING_OPTIONS}")
    return commands[0]


class Daemon:
    """Xvfb and XScreenSaver as a user other than root (it runs no display mode for root)."""

    def __init__(self, work):
        self.dir = work
        self.tag = f"package-{os.getpid()}-{secrets.token_hex(4)}"
        self.processes = []
        self.logs = []
        self.as_user = []
        self.home = work / "home"
        self.home.mkdir()
        if os.geteuid() == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                fail("running as root, and there is no user 'nobody' to run XScreenSaver as")
            os.chown(self.home, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("DISPLAY", "XAUTHORITY", "XSCREENSAVER", "XDG_", harness.TAG_VARIABLE))}
        self.env.update({"HOME": str(self.home), "XDG_CONFIG_HOME": str(self.home / ".config"),
                         "LC_ALL": "C", "TZ": "UTC", harness.TAG_VARIABLE: self.tag})

    def start(self, command, what):
        self.logs.append(open(self.dir / f"{what}.log", "wb"))
        process = subprocess.Popen(command, env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                   stdout=self.logs[-1], stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(process)
        return process

    def command(self, *arguments, timeout=20):
        return harness.run_quietly(self.as_user + list(arguments), self.env, timeout, cwd=self.home)

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.logs.append(open(self.dir / "Xvfb.log", "wb"))
        try:
            self.processes.append(subprocess.Popen(
                ["Xvfb", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset",
                 "-displayfd", str(write_end)],
                env=self.env, pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.logs[-1],
                stderr=subprocess.STDOUT, start_new_session=True))
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.processes[-1].poll() is not None:
                    fail(f"Xvfb did not report a display within 20 s: {(self.dir / 'Xvfb.log').read_text()[-800:]}")
                if select.select([read_end], [], [], 0.5)[0]:
                    number += os.read(read_end, 64)
        finally:
            os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def write_settings(self, program_line):
        # No fade (its screenshot would be on the screen first), no lock, the one hack.
        text = "\n".join([
            "mode: one", "selected: 0", "timeout: 0:30:00", "cycle: 0:30:00", "lock: False",
            "fade: False", "unfade: False", "splash: False", "dpmsEnabled: False",
            f"programs: {program_line} \\n\\", "", ""])
        path = self.home / ".xscreensaver"
        path.write_text(text)
        os.chown(path, self.home.stat().st_uid, self.home.stat().st_gid)

    def close(self):
        for process in reversed(self.processes):
            harness.end_popen(process)
        harness.end_tagged(self.tag)
        for handle in self.logs:
            handle.close()


def hack_processes(daemon, program):
    found = []
    for pid in harness.tagged_pids(daemon.tag):
        try:
            if os.readlink(f"/proc/{pid}/exe") == str(program):
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    found.append((pid, [part.decode() for part in cmdline.read().split(b"\0") if part]))
        except OSError:
            pass
    return found


def wait_for_grid(daemon, monitor, zoom, running, log_name, shot_name):
    """Polls screenshots until `monitor` shows the grid at `zoom`, while running() holds."""
    deadline = time.monotonic() + 30
    while True:
        shot = subprocess.run(["xwd", "-root", "-silent"], env=daemon.env, timeout=30, capture_output=True)
        image = harness.parse_xwd(shot.stdout) if shot.returncode == 0 else None
        if image is not None and screen_model.looks_drawn(image, monitor, zoom):
            return
        if not running():
            fail(f"the saver ended before the grid was drawn; {log_name}: "
                 f"{(daemon.dir / log_name).read_text(errors='replace')[-2000:]}")
        if time.monotonic() > deadline:
            kept = ""
            if image is not None:
                kept = Path.cwd() / shot_name
                image.save_png(kept)
            fail(f"no grid on {monitor} within 30 s of the saver's start; screenshot {kept}")
        time.sleep(0.5)


def readme_first_step():
    """The shell lines of the README's first XScreenSaver step, which make ~/.xscreensaver
    on an account that has none."""
    text = README.read_text()
    section = text[text.index("## Installing on Linux (XScreenSaver)"):]
    found = re.search(r"^1\. .*?^ *```sh\n(.*?)^ *```", section, re.S | re.M)
    if found is None:
        fail(f"{README}: the XScreenSaver steps have no shell lines in step 1")
    return textwrap.dedent(found.group(1))


def run_daemon(daemon, program, arguments, zoom, shot_name):
    """Starts XScreenSaver on the account's ~/.xscreensaver and activates it: it must run
    `program` with `arguments` alone, in its window, until the grid at `zoom` is on the
    screen; then the daemon is told to exit and waited for, with the display mode."""
    process = daemon.start(daemon.as_user + ["xscreensaver", "-no-splash", "-verbose"], "xscreensaver")
    deadline = time.monotonic() + 30
    while True:
        answer = daemon.command("xscreensaver-command", "-activate")
        if answer.returncode == 0:
            break
        if time.monotonic() > deadline:
            fail(f"xscreensaver-command -activate: {answer.stdout} {answer.stderr}")
        time.sleep(0.5)
    deadline = time.monotonic() + 30
    while not hack_processes(daemon, program):
        if time.monotonic() > deadline:
            fail(f"the daemon started no {program} within 30 s; its log: "
                 f"{(daemon.dir / 'xscreensaver.log').read_text(errors='replace')[-2000:]}")
        time.sleep(0.25)
    hacks = hack_processes(daemon, program)
    if len(hacks) != 1:
        fail(f"the daemon runs {len(hacks)} copies of the hack: {hacks}")
    (pid, argv), = hacks
    if argv[1:] != arguments:
        fail(f"the daemon ran {argv}, expected {[str(program)] + arguments}")
    with open(f"/proc/{pid}/environ", "rb") as environ:
        if not any(item.startswith(b"XSCREENSAVER_WINDOW=") for item in environ.read().split(b"\0")):
            fail("the hack runs without XSCREENSAVER_WINDOW")
    wait_for_grid(daemon, screen_model.Monitor(0, 0, *SCREEN), zoom, lambda: hack_processes(daemon, program),
                  "xscreensaver.log", shot_name)
    log(f"the daemon runs {' '.join(argv)} (pid {pid}) and the grid is on the screen")
    daemon.command("xscreensaver-command", "-exit")
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        fail("the daemon did not exit within 20 s of xscreensaver-command -exit")
    # The daemon's exit ends its display mode, which may take a moment longer.
    deadline = time.monotonic() + 20
    while hack_processes(daemon, program):
        if time.monotonic() > deadline:
            fail(f"the display mode still runs 20 s after the daemon exited: {hack_processes(daemon, program)}")
        time.sleep(0.1)


def check_daemon_runs_hack(root, work, command_argument):
    """The README's first step on a fresh account, then the daemon must run the program
    from the file it made; then the settings dialog's command line for DAEMON_CHOICES in
    the daemon's programs list, run the same way."""
    program = root / PROGRAM
    daemon = Daemon(work)
    try:
        daemon.start_xvfb()
        # The README's line names the program alone, as the daemon finds it in its own
        # folder once installed; here that folder is the unpacked package's.
        daemon.env["PATH"] = f"{program.parent}:{daemon.env.get('PATH', '/usr/bin:/bin')}"
        settings = daemon.home / ".xscreensaver"
        if settings.exists():
            fail(f"the fresh account already has {settings}")
        made = daemon.command("sh", "-e", "-c", readme_first_step())
        if made.returncode != 0 or not settings.is_file():
            fail(f"the README's first step ended with {made.returncode} and made no {settings}: {made.stderr}")
        run_daemon(daemon, program, [command_argument], 0, "package-readme-screen.png")

        arguments = [command_argument]
        for option, value in DAEMON_CHOICES.items():
            arguments += [option, value]
        # The line the dialog writes, with the program's full path and its arguments.
        daemon.write_settings(f'GL: {program} {" ".join(arguments)}')
        run_daemon(daemon, program, arguments, int(DAEMON_CHOICES["--grid-zoom"]), "package-daemon-screen.png")
        check_dialog_preview(daemon, program, arguments)
    finally:
        daemon.close()


def check_dialog_preview(daemon, program, arguments):
    """The settings dialog previews the command in a window of its own by adding
    --window-id to it; here the window is an xclock's."""
    left, top, width, height = 40, 30, 480, 320
    clock = daemon.start(["xclock", "-geometry", f"{width}x{height}+{left}+{top}"], "xclock")
    deadline = time.monotonic() + 20
    while True:
        found = daemon.command("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(clock.pid))
        if found.returncode == 0 and found.stdout.split():
            window = found.stdout.split()[0]
            break
        if time.monotonic() > deadline:
            fail(f"xclock showed no window within 20 s: {found.stderr}")
        time.sleep(0.2)
    preview = daemon.start(daemon.as_user + [str(program)] + arguments + ["--window-id", window], "preview")
    wait_for_grid(daemon, screen_model.Monitor(left, top, width, height), int(DAEMON_CHOICES["--grid-zoom"]),
                  lambda: preview.poll() is None, "preview.log", "package-preview-screen.png")
    harness.kill_pid(preview.pid, signal.SIGTERM)
    try:
        code = preview.wait(timeout=10)
    except subprocess.TimeoutExpired:
        fail("the preview did not end within 10 s of SIGTERM")
    if code != 0:
        fail(f"the preview ended with {code} on SIGTERM: {(daemon.dir / 'preview.log').read_text()[-500:]}")
    log(f"the dialog's preview, {' '.join(arguments)} --window-id {window}, draws into the window and ends on SIGTERM")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    harness.require_tools("dpkg-deb", "lintian", "man", "Xvfb", "xwd", "xdotool", "xclock", "xscreensaver",
                          "xscreensaver-command", "setpriv")
    # Under the system's temporary folder, which the daemon's user can reach whatever
    # folder the build tree is in; it runs the unpacked program from here. /tmp, not TMPDIR:
    # that may be closed to the daemon's user, or hold a space, which a programs line cannot.
    work = Path(tempfile.mkdtemp(prefix="pellarune-package-", dir="/tmp"))
    work.chmod(0o755)
    started = time.monotonic()
    try:
        deb = build_package(args, work / "out")
        check_contents(deb)
        check_control(deb, args.version)
        root = work / "root"
        run(["dpkg-deb", "-x", str(deb), str(root)], 30, "dpkg-deb -x")
        check_manual_page(root, args.version)
        command_argument = dialog_choices(root)
        check_daemon_runs_hack(root, work, command_argument)
        check_lintian(deb, work)
    except harness.CaseFailure as failure:
        log(f"FAIL: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log(f"PASS in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))
    sys.exit(main())
