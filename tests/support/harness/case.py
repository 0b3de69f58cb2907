"""One Wine case: its fresh directory, what it starts and the clean-up that ends all of it
by process id, and the command-line entry of a test file with its time budget.
"""

import argparse
import os
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from traceback import format_exception

from .prefix import CasePrefix, server_socket
from .processes import (TAG_VARIABLE, CaseFailure, OutOfTime, base_environment, end_popen, end_tagged, fail, kill_pid,
                        log, process_command_line, process_name, record_to, remove_faketime_names, require_tools,
                        run_quietly, shared_faketime_names, tagged_pids)
from .registry import SettingsKey
from .saver import SaverProcess
from .screenshots import Screenshots, parse_xwd
from .x_servers import XServers

SKIP_RETURN_CODE = 77
EVIDENCE_TIMEOUT = 10  # seconds for each screenshot or window list of a failed case


class WineCase(CasePrefix, XServers, SettingsKey, SaverProcess, Screenshots):
    """Everything one case starts, in its own directory, ended in close().

    `args.scr` is the Windows program the case runs (the saver, or the conformance
    checks), `args.work_dir` the directory of the template prefix.
    """

    def __init__(self, case_name, args):
        self.name = case_name
        self.scr = Path(args.scr).resolve()
        self.work_dir = Path(args.work_dir).resolve()
        # One folder per run of the case: a later run keeps an earlier failure's evidence.
        self.artifacts = (self.work_dir / "artifacts" / case_name /
                          f"{time.strftime('%Y%m%d-%H%M%S', time.gmtime())}-{os.getpid()}")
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

    def open(self):
        require_tools("wine", "wineserver", "Xvfb", "xdotool", "xwd", "faketime")
        if not self.scr.is_file():
            fail(f"no Windows program at {self.scr}: build it with "
                 "`cmake --preset windows && cmake --build --preset windows`")
        cases = self.work_dir / "cases"
        cases.mkdir(parents=True, exist_ok=True)
        self.dir = Path(tempfile.mkdtemp(prefix=self.name + "-", dir=cases))
        record_to(self.dir / "case.log")
        self._copy_template_prefix()
        home = self.dir / "home"
        home.mkdir()
        self.env = base_environment(home)
        self.env.update({"WINEPREFIX": str(self.prefix), TAG_VARIABLE: self.tag})
        return self

    def __enter__(self):
        try:
            return self.open()
        except BaseException:
            self.close()
            raise

    def __exit__(self, kind, value, traceback):
        disarm_watchdog()
        try:
            if kind is not None and self.dir is not None:
                self.keep_evidence("".join(format_exception(kind, value, traceback)))
        finally:
            self.close()
        return False

    def keep_evidence(self, failure):
        """What a failed case leaves beside its screenshots, before anything is ended: the
        failure, the case's record (its log and every command with its Wine output), the
        servers', the saver's and the Wine server's logs, each X screen and its windows,
        and the case's processes."""
        self.artifacts.mkdir(parents=True, exist_ok=True)
        (self.artifacts / "failure.txt").write_text(failure)
        for process in self.x_servers:
            display = getattr(process, "display", None)
            if display is None or process.poll() is not None:
                continue
            env = self._x_environment(display)
            name = "screen" + display.replace(":", "-")
            try:
                shot = subprocess.run(["xwd", "-silent", "-root"], env=env, timeout=EVIDENCE_TIMEOUT,
                                      capture_output=True)
                if shot.returncode == 0:
                    parse_xwd(shot.stdout).save_png(self.artifacts / f"{name}.png")
                windows = subprocess.run(["xwininfo", "-root", "-tree"], env=env, timeout=EVIDENCE_TIMEOUT,
                                         capture_output=True, text=True)
                (self.artifacts / f"{name}-windows.txt").write_text(windows.stdout + windows.stderr)
            except (OSError, ValueError, struct.error, subprocess.TimeoutExpired) as error:
                log(f"no screenshot or window list of {display}: {error}")
        processes = [f"{pid} {process_name(pid)} {process_command_line(pid)}" for pid in tagged_pids(self.tag)]
        (self.artifacts / "processes.txt").write_text("\n".join(processes) + "\n")
        for path in self.dir.glob("*.log"):
            shutil.copy(path, self.artifacts / path.name)
        log(f"evidence kept in {self.artifacts}")

    def close(self):
        disarm_watchdog()
        # What libfaketime shares among the saver's Wine processes, named in their
        # environment: killed, they leave it behind.
        faketime_names = shared_faketime_names(tagged_pids(self.tag))
        if self.saver is not None and self.saver.poll() is None:
            # The saver first, then Wine's processes.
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
        end_tagged(self.tag)
        if self.prefix is not None and self.env is not None and self.prefix.is_dir():
            # The folder the Wine server kept its socket and lock in, named after the
            # prefix's inode: left behind, one more per case under /tmp.
            shutil.rmtree(server_socket(self.prefix, self.env).parent, ignore_errors=True)
        if not tagged_pids(self.tag):
            remove_faketime_names(faketime_names)
        for handle in self.logs:
            handle.close()
        record_to(None)
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------------------------------
# The time budget


def _out_of_time(signum, frame):
    raise OutOfTime("the case ran out of its time budget; cleaning up before CTest's limit")


def _terminated(signum, frame):
    raise OutOfTime(f"terminated by signal {signum}")


def arm_watchdog(budget):
    """A case that overruns `budget` seconds fails while there is still time to end its
    processes; CTest's own limit would leave them running."""
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGINT, _terminated)
    signal.alarm(budget)


def disarm_watchdog():
    """Clean-up runs to its end, whatever the budget left; it is bounded on its own."""
    signal.alarm(0)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def skip_on_windows():
    if os.name == "nt":
        print("these tests run Windows programs under Wine on Linux; on a Windows host they are skipped")
        sys.exit(SKIP_RETURN_CODE)


def run_case(cases, argv=None):
    """Command-line entry of a test file: --scr, --work-dir, --budget and one case's name."""
    skip_on_windows()
    parser = argparse.ArgumentParser()
    parser.add_argument("--scr", required=True, help="the Windows program the case runs")
    parser.add_argument("--work-dir", required=True, help="where the template prefix is")
    parser.add_argument("--budget", type=int, default=100, help="seconds before the case fails and cleans up")
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args(argv)
    arm_watchdog(args.budget)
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
