"""Processes a Wine case starts and how they end: the case's tag, bounded commands, the
programs the cases need, and ending a process by its id. Wine's helpers detach from the
process that started them, so they are found by the tag in their environment.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

TAG_VARIABLE = "PELLARUNE_TEST_TAG"
PR_SET_PDEATHSIG = 1  # prctl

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


class OutOfTime(CaseFailure):
    """The case's time budget ran out, or it was told to stop: nothing more is tried."""


def fail(message):
    raise CaseFailure(message)


# The running case's record (WineCase sets it): every log line and every bounded command
# with how it ended and what it printed, kept with the case's evidence when it fails.
_record = None
RECORDED_OUTPUT = 2000  # characters of each stream a command record keeps (the end)


def record_to(path):
    """Appends what follows to `path` (None: to nothing)."""
    global _record
    if _record is not None:
        _record.close()
    _record = open(path, "a", errors="replace") if path is not None else None


def _write_record(text):
    if _record is not None:
        _record.write(text if text.endswith("\n") else text + "\n")
        _record.flush()


def log(message):
    line = f"[{time.strftime('%H:%M:%S')}] {message}"
    _write_record(line)
    try:
        print(line, flush=True)
    except OSError:
        # The test runner that read this output has gone (ended with its process group):
        # the case still has to end everything it started.
        pass


def require_tools(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        packages = sorted({package for name in missing for package in TOOL_PACKAGES.get(name, name).split()})
        fail(f"missing program(s) {', '.join(missing)}: install the Debian package(s) {', '.join(packages)} "
             f"(apt-get install {' '.join(packages)})")


ADDR_NO_RANDOMIZE = 0x0040000  # personality(2)


def fixed_address_layout():
    """Every process this one starts from now on gets the same address layout. A Wine
    process maps its shared user data page at a fixed address as it starts; with the
    kernel's randomized layout that address is now and then already taken, and the program
    never starts ("failed to map the shared user data: c0000018", about 1 start in 3,000
    here, seen as reg, cmd or the programs a setup program runs exiting at once)."""
    personality = ctypes.CDLL(None, use_errno=True).personality
    current = personality(0xFFFFFFFF)
    if current == -1 or personality(current | ADDR_NO_RANDOMIZE) == -1:
        fail(f"personality(ADDR_NO_RANDOMIZE) failed: {os.strerror(ctypes.get_errno())}")


def base_environment(home):
    """Environment shared by every Wine-side process: quiet, UTC, no desktop integration.
    The processes started with it also get a fixed address layout (fixed_address_layout)."""
    fixed_address_layout()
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
            # Wine's errors only, into each command's record: the evidence of a program that
            # could not start. (Starting with -all also keeps Debian's wine script quiet.)
            "WINEDEBUG": "-all,err+all",
            # No menu entries in the user's home, no Mono or Gecko installer dialogs.
            "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=d;mshtml=d",
        }
    )
    return env


def wait_until(condition, timeout, what, interval=0.1):
    """Polls `condition()` until it returns something true, which is returned; fails with
    `what` (a text or a function giving one) when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            fail(what() if callable(what) else what)
        time.sleep(interval)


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


def process_command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def process_alive(pid):
    """Runs and is not a zombie waiting for its parent."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def die_with_parent():
    """For preexec_fn: the process gets SIGKILL when the one that started it dies, so a
    case killed from outside takes its servers and programs with it."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def kill_pid(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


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


def remove_faketime_pair(pid):
    """Removes the semaphore and shared memory that libfaketime names after the pid of a
    process started under it, once that process is gone. libfaketime removes them only at a
    clean exit, so a saver ended by a signal leaves them: over many runs the leftovers
    would take a growing share of the pids. The pair of a pid that a live process has
    again is left to it."""
    if not os.path.exists(f"/proc/{pid}"):
        remove_faketime_names([f"/faketime_sem_{pid}", f"/faketime_shm_{pid}"])


def shared_faketime_names(pids):
    """The names of the semaphores and shared memory that libfaketime shares among the
    processes `pids` (FAKETIME_SHARED in their environment: made by the first process of
    a tree, handed down to the rest)."""
    names = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                for item in environ.read().split(b"\0"):
                    if item.startswith(b"FAKETIME_SHARED="):
                        names.update(item[len(b"FAKETIME_SHARED="):].decode(errors="replace").split())
        except OSError:
            pass
    return names


def remove_faketime_names(names):
    """Removes libfaketime's semaphores and shared memory by name (as sem_open and
    shm_open take them: /faketime_sem_PID, /faketime_shm_PID)."""
    for name in names:
        base = name.lstrip("/")
        if "/" in base or not base.startswith("faketime_"):
            continue
        for leftover in (f"/dev/shm/{base}", f"/dev/shm/sem.{base}"):
            try:
                os.unlink(leftover)
            except OSError:
                pass


def end_tagged(tag, rounds=20):
    """SIGKILL to every process still carrying the tag, until none is left (bounded)."""
    for _ in range(rounds):
        leftovers = tagged_pids(tag)
        if not leftovers:
            return
        for pid in leftovers:
            kill_pid(pid)
        time.sleep(0.1)
    log(f"processes tagged {tag} survived SIGKILL: {tagged_pids(tag)}")


# ---------------------------------------------------------------------------------------
# Bounded commands


class Finished:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def run_quietly(command, env, timeout, cwd=None):
    """Runs a command with its output in files, not pipes.

    Wine hands its output descriptors down to the services it starts, which outlive the
    command; reading a pipe to its end would wait for them.
    """
    started = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_pid(process.pid)
            process.wait(timeout=10)
            _write_record(f"[{time.strftime('%H:%M:%S')}] $ {' '.join(map(str, command))}: "
                          f"still running after {timeout} s, killed")
            raise
        out.seek(0)
        err.seek(0)
        finished = Finished(process.returncode, out.read().decode(errors="replace"),
                            err.read().decode(errors="replace"))
    _write_record(f"[{time.strftime('%H:%M:%S')}] $ {' '.join(map(str, command))}: exit {finished.returncode} "
                  f"after {time.monotonic() - started:.1f} s" + "".join(
                      f"\n  {name}: " + text.strip()[-RECORDED_OUTPUT:].replace("\n", "\n    ")
                      for name, text in (("out", finished.stdout), ("err", finished.stderr)) if text.strip()))
    return finished


def run_bounded(command, env, timeout, what, cwd=None):
    try:
        result = run_quietly(command, env, timeout, cwd)
    except subprocess.TimeoutExpired:
        fail(f"{what} did not finish within {timeout} s")
    if result.returncode != 0:
        fail(f"{what} failed with {result.returncode}: {result.stdout.strip()} {result.stderr.strip()}")
    return result
