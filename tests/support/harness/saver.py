"""The saver's process in a case: started under libfaketime at a fixed local time, found by
its name among the case's tagged processes, and waited for with a bound. Whether it still
runs after some input is shown by a later input whose effect is seen, never by a pause.
"""

import datetime
import subprocess
import time

from .display_case import LIBFAKETIME
from .processes import CaseFailure, fail, kill_pid, log, process_alive, process_name, run_bounded, tagged_pids, wait_until
from .registry import settings_values

SAVER_START_TIMEOUT = 30.0
# wine returns only once Wine's desktop process has quit, about 2 s after the saver's
# last window, and the shell after it.
SHELL_AFTER_SAVER_TIMEOUT = 20.0


class SaverProcess:
    """Mixed into WineCase; uses its dir, display, tag, logs and scr, and sets saver,
    saver_status and saver_started."""

    SAVER_PROCESS = "pellarune.scr"

    def start_saver(self, fake_time, extra_env=None):
        """Starts the saver under libfaketime from a small shell that records its exit status.

        The saver's clock runs on from `fake_time` (local time), as an offset from the real
        clock taken now. libfaketime is preloaded itself rather than through the faketime
        wrapper: the wrapper names its semaphore after its own pid and will not start at a
        pid whose pair another process left (a run of such pids made every start fail),
        where the library goes on without it.
        """
        status = self.dir / "saver.status"
        env = self._x_environment(self.display)
        env.update(extra_env or {})
        fake_epoch = int(run_bounded(["date", "-d", fake_time, "+%s"], env, 10, "date -d").stdout)
        env.update({"LD_PRELOAD": LIBFAKETIME, "FAKETIME": f"{fake_epoch - int(time.time()):+d}", "NO_FAKE_STAT": "1"})
        self.logs.append(open(self.dir / "saver.log", "wb"))
        self.saver = subprocess.Popen(
            ["sh", "-c", 'wine "$1"; echo $? > "$2"', "saver", str(self.scr), str(status)],
            env=env, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=self.logs[-1], stderr=subprocess.STDOUT,
            start_new_session=True)
        self.saver_status = status
        self.saver_started = time.monotonic()
        self._saver_pid = None
        log(f"saver started at fake time {fake_time}")
        deadline = time.monotonic() + SAVER_START_TIMEOUT
        while self.saver_pid() is None and self.saver.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)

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

    def saver_pid(self):
        """The saver's own Windows process (the shell and wine above it outlive it: wine
        waits for Wine's desktop process, which quits a while after the saver)."""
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
        return process_alive(pid)

    def expect_running(self, what):
        if not self.saver_alive():
            try:
                code = self.wait_saver_exit(what, timeout=10)
            except CaseFailure:
                code = "unknown"
            fail(f"{what}: the saver ended (exit code {code}); it should still run. log: {self.saver_log()}")

    def wait_saver_exit(self, what, timeout=20.0):
        """Waits for the saver's process to end, then for its shell; returns the exit code."""
        wait_until(lambda: not self.saver_alive(), timeout, f"{what}: the saver still runs {timeout:.0f} s later",
                   interval=0.05)
        self._wait_saver_shell(what)
        return self.saver_exit_code()

    def end_saver(self):
        """Ends a saver that is still running (one a failed row left), by its process id, and
        waits for its shell, so that the next row starts its own."""
        if self.saver is None or self.saver.poll() is not None:
            return
        if self.saver_pid() is not None:
            kill_pid(self.saver_pid())
        self._wait_saver_shell("the saver left running")

    def _wait_saver_shell(self, what):
        try:
            self.saver.wait(timeout=SHELL_AFTER_SAVER_TIMEOUT)
        except subprocess.TimeoutExpired:
            left = [(pid, process_name(pid)) for pid in tagged_pids(self.tag)]
            fail(f"{what}: the saver ended, but wine has not returned {SHELL_AFTER_SAVER_TIMEOUT:.0f} s later; "
                 f"the case's processes: {left}")

    def confirm_running(self, what, settings=(0, 0, 0, 0, 0)):
        """Shows that the saver has handled every input sent so far and still runs.

        The saver handles input in the order it came. Home changes nothing and writes
        the five settings (`settings`, those it runs with), so once they reappear in the
        key deleted before it, every earlier input was handled without ending the saver.
        """
        self.delete_key()
        self.xdotool("key", "Home")
        self.expect_values(settings_values(*settings), f"{what}: the save by Home sent after it")
        self.expect_running(what)

    def fake_times(self, fake_start):
        """Every second the saver's clock can show now, from its start on."""
        start = datetime.datetime.strptime(fake_start, "%Y-%m-%d %H:%M:%S")
        elapsed = int(time.monotonic() - self.saver_started) + 2
        return [start + datetime.timedelta(seconds=s) for s in range(elapsed + 1)]
