"""Runs pellarune-conformance.exe under Wine on a throw-away X server (CTest case).

The Wine side comes from tests/wine/wine_harness.py: a template prefix of this build tree's
own (made once, copied for the run), an Xvfb server, the Wine server, and the clean-up that
ends every process the run started by its id. Every wait is bounded by --budget.
"""

import argparse
import signal
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "wine"))

import wine_harness  # noqa: E402


def main():
    wine_harness.skip_on_windows()
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--budget", type=int, default=280)
    args = parser.parse_args()
    signal.signal(signal.SIGALRM, wine_harness._out_of_time)
    signal.signal(signal.SIGTERM, wine_harness._terminated)
    signal.alarm(args.budget)

    exe = Path(args.exe).resolve()
    case = None
    try:
        if not exe.is_file():
            wine_harness.fail(f"no {exe}: build it with `cmake --preset windows && cmake --build --preset windows`")
        Path(args.work_dir).mkdir(parents=True, exist_ok=True)
        wine_harness.create_template_prefix(args.work_dir)
        case = wine_harness.WineCase("conformance", argparse.Namespace(scr=str(exe), work_dir=args.work_dir))
        case.open()
        display = case.start_xvfb(1024, 768)
        case.start_wine_server(display)
        result = wine_harness.run_quietly(["wine", str(exe)], case._x_environment(display), 120, cwd=case.dir)
        sys.stdout.write(result.stdout)
        if result.returncode != 0 or not result.stdout.rstrip().endswith(" 0 failed"):
            wine_harness.fail(f"the conformance checks failed under Wine ({result.returncode}): "
                              f"{result.stderr.strip()[-800:]}")
        return 0
    except wine_harness.CaseFailure as failure:
        wine_harness.log(f"FAIL: {failure}")
        return 1
    finally:
        if case is not None:
            case.close()
        else:
            wine_harness.disarm_watchdog()


if __name__ == "__main__":
    sys.exit(main())
