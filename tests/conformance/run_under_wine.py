"""Runs pellarune-conformance.exe under Wine on a throw-away X server (CTest case).

A Wine case like the saver's (tests/wine): a copy of the build tree's template prefix
made by the wine.prefix fixture, an Xvfb server, the Wine server, and the clean-up that
ends every process the run started by its id. Run as
`run_under_wine.py --scr EXE --work-dir DIR --budget SECONDS conformance`.
"""

import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from harness import WineCase, fail, run_case  # noqa: E402

CHECKS_TIMEOUT = 120


def conformance(args):
    with WineCase("conformance", args) as case:
        case.start_wine_server(case.start_xvfb(1024, 768))
        result = case.run_program([str(case.scr)], CHECKS_TIMEOUT)
        sys.stdout.write(result.stdout)
        if result.returncode != 0 or not result.stdout.rstrip().endswith(" 0 failed"):
            fail(f"the conformance checks failed under Wine ({result.returncode}): {result.stderr.strip()[-800:]}")


CASES = {"conformance": conformance}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
