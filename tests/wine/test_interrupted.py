"""A Wine case ended by SIGTERM with its test runner gone, as when the runner's whole
process group is ended: the case still ends every process it started and removes its
folder. The case's output goes to a pipe that is closed before the signal, so every line
the case writes while it ends fails; it is ended while its Wine server boots the prefix,
when the most Wine processes run.

Run by CTest as `test_interrupted.py --scr ... --work-dir ...` (the case it interrupts is
test_input.py's alt_f4).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import SKIP_RETURN_CODE, TAG_VARIABLE, kill_pid, process_alive, process_name  # noqa: E402

# Bounds of the waits: the boot under load, and the case's own bounded clean-up.
BOOT_TIMEOUT = 120
END_TIMEOUT = 90


def tagged_with_prefix(prefix):
    """Live processes whose tag starts with `prefix` (the case's name and pid)."""
    needle = f"{TAG_VARIABLE}={prefix}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if any(item.startswith(needle) for item in environ.read().split(b"\0")) and process_alive(int(entry)):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def case_folder(pid):
    """The case's own folder, from its Wine server's prefix (cases/NAME-RANDOM/prefix)."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            for item in environ.read().split(b"\0"):
                if item.startswith(b"WINEPREFIX="):
                    return Path(item[len(b"WINEPREFIX="):].decode()).parent
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scr", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    if os.name == "nt":
        return SKIP_RETURN_CODE
    script = Path(__file__).resolve().parent / "test_input.py"
    folder = None
    read_end, write_end = os.pipe()
    case = subprocess.Popen([sys.executable, str(script), "--scr", args.scr, "--work-dir", args.work_dir,
                             "--budget", str(BOOT_TIMEOUT + 60), "alt_f4"],
                            stdin=subprocess.DEVNULL, stdout=write_end, stderr=write_end)
    os.close(write_end)
    tag = f"alt_f4-{case.pid}-"
    try:
        deadline = time.monotonic() + BOOT_TIMEOUT
        while True:
            servers = [pid for pid in tagged_with_prefix(tag) if process_name(pid).startswith("wineserver")]
            folder = case_folder(servers[0]) if servers else None
            if folder is not None:
                break
            if case.poll() is not None or time.monotonic() > deadline:
                print(f"FAIL: the case's Wine server did not start (case exit {case.poll()})")
                return 1
            time.sleep(0.05)
        booting = [f"{pid} {process_name(pid)}" for pid in tagged_with_prefix(tag)]
        os.close(read_end)
        read_end = None
        os.kill(case.pid, signal.SIGTERM)
        try:
            case.wait(timeout=END_TIMEOUT)
        except subprocess.TimeoutExpired:
            print(f"FAIL: the case had not ended {END_TIMEOUT} s after SIGTERM")
            return 1
        left = [f"{pid} {process_name(pid)}" for pid in tagged_with_prefix(tag)]
        print(f"ended by SIGTERM while these ran: {booting}")
        if left or folder.exists():
            print(f"FAIL: the case left processes {left}" + (f" and its folder {folder}" if folder.exists() else ""))
            return 1
        print(f"the case exited {case.returncode}, leaving no process and no folder")
        return 0
    finally:
        if read_end is not None:
            os.close(read_end)
        if case.poll() is None:
            kill_pid(case.pid)
            case.wait()
        for pid in tagged_with_prefix(tag):
            kill_pid(pid)
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
        # The interrupted case kept its failure as evidence, which is this test's, not alt_f4's.
        for evidence in (Path(args.work_dir) / "artifacts" / "alt_f4").glob(f"*-{case.pid}"):
            shutil.rmtree(evidence, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
