"""Makes the build tree's template Wine prefix that every Wine case copies (CTest fixture)."""

import argparse
import sys
from pathlib import Path

sys.dont_write_bytecode = True
# The shared harness (tests/support/harness).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

import harness  # noqa: E402


def main():
    harness.skip_on_windows()
    parser = argparse.ArgumentParser()
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    try:
        harness.create_template_prefix(args.work_dir)
    except harness.CaseFailure as failure:
        harness.log(f"FAIL: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
