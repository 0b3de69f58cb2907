"""The native saver where shared memory with the X server is short or not what it seems:
the server's segments limited, or the saver in an IPC namespace of its own (a container)
whose segment numbers the server looks up among its own. Each time the picture reaches
the screen, to the pixel against the preview tool, by plain XPutImage.

Run by CTest as `test_shared_memory.py --saver ... --preview ... --frame-probe ... CASE`.
Needs root for unshare and nsenter (util-linux).
"""

import ctypes
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True

from x11_case import run_case  # noqa: E402
from harness import fail, log  # noqa: E402
from harness.saver_checks import FRAME_PASSES, compare_with_preview  # noqa: E402

FAKE_TIME = "2027-03-14 12:34:00"  # second 00: the burst of noise, the most the frames change
SEGMENT_SIZE = 64 << 20

# (name, the server's limits in its IPC namespace, where the saver runs: "server's" in the
# server's namespace, "own" in a fresh one, "own, numbers taken" in a fresh one while the
# server's namespace holds segments under the numbers the saver's will get)
LIMIT_ROWS = (
    ("segments at most 1 MB", "echo 1000000 > /proc/sys/kernel/shmmax", "server's"),
    ("one segment in all", "echo 1 > /proc/sys/kernel/shmmni", "server's"),
    ("one page of shared memory in all", "echo 1 > /proc/sys/kernel/shmall", "server's"),
    ("the saver in a namespace of its own", "true", "own"),
    ("the saver in a namespace of its own, its numbers taken", "true", "own, numbers taken"),
)


def take_segment_numbers(case, server_pid):
    """Segments 0 to 3 of the server's fresh namespace, left there (the namespace ends
    with the server): the numbers a fresh namespace gives its first segments."""
    code = (f"import ctypes; c = ctypes.CDLL(None); "
            f"print([c.shmget(0, {SEGMENT_SIZE}, 0o1600) for _ in range(4)])")
    made = case.x_tool("nsenter", f"--ipc=/proc/{server_pid}/ns/ipc", "python3", "-c", code).strip()
    if made != "[0, 1, 2, 3]":
        fail(f"the server's namespace gave the segments {made}, expected [0, 1, 2, 3]")


def shared_memory_limits(case):
    real_saver = case.saver_path

    def check(row):
        name, limits, where = row
        # Xvfb as the harness starts it, in a fresh IPC namespace of the given limits (each
        # exec keeps the pid: the harness ends the server itself).
        xvfb = case.dir / "bin" / "Xvfb"
        xvfb.write_text(f"#!/bin/sh\nexec unshare --ipc sh -c '{limits}; exec /usr/bin/Xvfb \"$@\"' sh \"$@\"\n")
        xvfb.chmod(0o755)
        case.start_xvfb(640, 480)
        xvfb.unlink()
        server_pid = case.x_servers[-1].pid
        if where == "own, numbers taken":
            take_segment_numbers(case, server_pid)
        enter = f"nsenter --ipc=/proc/{server_pid}/ns/ipc" if where == "server's" else "unshare --ipc"
        wrapper = case.dir / "saver.sh"
        wrapper.write_text(f"#!/bin/sh\nexec {enter} -- {shlex.quote(real_saver)} \"$@\"\n")
        wrapper.chmod(0o755)
        case.saver_path = str(wrapper)
        case.start_saver(hold_after=FRAME_PASSES, fake_time=FAKE_TIME, env=case.frame_probe_env())
        case.saver_path = real_saver
        case.wait_held()
        screen = case.screenshot()
        rows = case.read_frames()
        case.stop_saver()
        if case.saver_stderr().strip():
            fail(f"the saver complained: {case.saver_stderr().strip()}")
        shared, plain = rows[-1][3:5]
        log(f"{name}: {shared} pixels put from shared memory, {plain} with XPutImage")
        if shared != 0:
            fail(f"{shared} pixels were put from shared memory the server does not share with the saver")
        compare_with_preview(case, screen, [(0, 0, 640, 480)], local_time=FAKE_TIME, what=name)

    case.each_row(LIMIT_ROWS, check)


CASES = {f.__name__: f for f in (shared_memory_limits,)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
