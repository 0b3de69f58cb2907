"""Checks what the Windows build shipped in pellarune.scr: a 64-bit GUI program that
imports only system DLLs, with icon group 104 of three images, one manifest asking for
asInvoker without DPI awareness, string 1 "Pellarune" and a version block.

Usage: check_scr.py PELLARUNE_SCR. Reads the file with MinGW's objdump and icoutils'
wrestool; prints one line per check and "N passed, M failed" last.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

SYSTEM_DLLS = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "opengl32.dll",
               "shell32.dll", "user32.dll"}

results = []


def check(what, ok, detail=""):
    results.append(ok)
    print(("ok      " if ok else "FAILED  ") + what + (f": {detail}" if detail and not ok else ""))


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, timeout=60).stdout


def main(scr):
    if not Path(scr).is_file():
        print(f"FAILED  no Windows saver at {scr}: build it with "
              "`cmake --preset windows && cmake --build --preset windows`, or point "
              "PELLARUNE_WINDOWS_BUILD_DIR at the tree that has it")
        return 1
    headers = run("x86_64-w64-mingw32-objdump", "-p", scr).decode()
    check("PE32+ (x86-64)", "Magic\t\t\t020b" in headers)
    check("GUI subsystem", re.search(r"Subsystem\s+00000002", headers) is not None)
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    check("imports only system DLLs", dlls <= SYSTEM_DLLS, f"imports {sorted(dlls - SYSTEM_DLLS)}")

    listing = run("wrestool", "-l", scr).decode()
    resources = re.findall(r"--type=(\d+) --name=(\d+)", listing)
    count = lambda kind: sum(1 for t, _ in resources if t == kind)
    check("one icon group, number 104", [n for t, n in resources if t == "14"] == ["104"], listing)
    check("three icon images", count("3") == 3, listing)
    check("exactly one manifest", count("24") == 1, listing)
    check("a string table", count("6") == 1, listing)
    check("a version block", count("16") == 1, listing)

    with tempfile.TemporaryDirectory() as work:
        icon = Path(work) / "group.ico"
        icon.write_bytes(run("wrestool", "-x", "-t", "14", "-n", "104", scr))
        images = sorted(re.findall(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)",
                                   run("icotool", "-l", str(icon)).decode()))
        check("icon images 16x16 and 48x48 in 16 colours, 32x32 in 256",
              images == sorted([("32", "32", "8"), ("48", "48", "4"), ("16", "16", "4")]), str(images))

    manifest = run("wrestool", "-x", "--raw", "-t", "24", scr).decode("utf-8", "replace")
    check("manifest asks for asInvoker", re.search(r'level="asInvoker"', manifest) is not None)
    check("manifest lists five supported systems", len(re.findall(r"<supportedOS ", manifest)) == 5)
    check("manifest declares no DPI awareness", re.search(r"<dpiAware|<dpiAwareness", manifest) is None)

    strings = run("wrestool", "-x", "--raw", "-t", "6", scr)
    # String block 1 holds strings 0 to 15 as counted UTF-16; string 1 follows an empty string 0.
    length = int.from_bytes(strings[2:4], "little")
    check('string 1 is "Pellarune"', strings[:2] == b"\0\0" and strings[4:4 + 2 * length].decode("utf-16-le") == "Pellarune")

    version = run("wrestool", "-x", "--raw", "-t", "16", scr).decode("utf-16-le", "replace")
    check("version names the product", "ProductName" in version and "Pellarune" in version)

    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
