"""Runs the conformance checks built on the X11 layer (CTest cases conformance.x11*) on X
servers of their own: one Xvfb monitor, or two Xephyr screens side by side (Xinerama).

The servers are the shared harness's (tests/support/harness); the run is bounded and
every server is ended by its pid. Run as
`run_on_x11.py --program PATH --work-dir DIR one_monitor|two_monitors`.
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import CaseFailure, end_popen, fail, log, require_tools, run_quietly  # noqa: E402
from harness.x_servers import XServers  # noqa: E402

CHECKS_TIMEOUT = 60
# Case -> the screens of its X server; two screens make the layer enumerate two monitors.
SCREENS = {"one_monitor": [(1024, 768)], "two_monitors": [(640, 480), (480, 640)]}


class X11Run(XServers):
    """What XServers needs of a case: a directory, an environment, logs and servers."""

    def __init__(self, work_dir, name):
        self.dir = Path(tempfile.mkdtemp(prefix=name + "-", dir=work_dir))
        self.env = {"PATH": "/usr/bin:/bin", "HOME": str(self.dir), "XDG_CONFIG_HOME": str(self.dir / "config"),
                    "LANG": "C", "TZ": "UTC"}
        self.logs, self.x_servers, self.display = [], [], None

    def close(self):
        for server in reversed(self.x_servers):
            end_popen(server)
        for handle in self.logs:
            handle.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def run(program, work_dir, case):
    screens = SCREENS[case]
    x = X11Run(work_dir, case)
    try:
        if len(screens) == 1:
            x.display = x.start_xvfb(*screens[0])
        else:
            host = x.start_xvfb(sum(w for w, _ in screens) + 16, max(h for _, h in screens) + 16)
            x.display = x.start_xephyr(host, screens)
        try:
            result = run_quietly([program], dict(x.env, DISPLAY=x.display), CHECKS_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail(f"the conformance checks did not finish within {CHECKS_TIMEOUT} s")
        sys.stdout.write(result.stdout)
        if result.returncode != 0 or not result.stdout.rstrip().endswith(" 0 failed"):
            fail(f"the conformance checks failed on the X11 layer ({result.returncode}): {result.stderr.strip()[-800:]}")
        if case == "two_monitors" and result.stdout.count("monitor ") < len(screens):
            fail(f"{len(screens)} screens, but the layer listed fewer monitors")
    finally:
        x.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("case", choices=sorted(SCREENS))
    args = parser.parse_args()
    Path(args.work_dir).mkdir(parents=True, exist_ok=True)
    try:
        require_tools("Xvfb", "Xephyr")
        run(str(Path(args.program).resolve()), args.work_dir, args.case)
    except CaseFailure as failure:
        log(f"FAIL conformance on X11, {args.case}: {failure}")
        return 1
    log(f"PASS conformance on X11, {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
