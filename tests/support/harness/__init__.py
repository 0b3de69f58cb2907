"""The Python tests' one shared package: runs Windows programs (the real pellarune.scr,
the conformance checks) under Wine on throw-away X servers, one case at a time, each in
a fresh directory of its own; the X11, installer and package tests take its X servers,
processes, logs, screenshots and the settings names from here too.

The modules, one concern each: processes (tags, bounded commands, ending by pid),
x_servers (Xvfb, Xephyr, xdotool), prefix (the template prefix and each case's copy),
registry (the saver's key), saver (its process under libfaketime), screenshots (xwd, XWD,
PNG, retries), settings_names (the saver's key and value names), case (WineCase,
which holds them together, and run_case), rows (the row runner of table cases) and
installers (the setup program's, the uninstaller's and msiexec's runs, for the installer
cases). For the native saver: display_case (DisplayCase, the case that the X11 and
Wayland case classes extend, its settings watch and command line), saver_checks (the
picture against the preview tool, the frozen clocks, held runs, the key table, the home
page) and x_windows (finding, making and measuring X windows). The names below are those
a test file needs.
"""

from .case import SKIP_RETURN_CODE, WineCase, arm_watchdog, disarm_watchdog, run_case, skip_on_windows
from .prefix import create_template_prefix, hard_link_tree, template_is_ready, template_prefix_path, wine_version
from .processes import (TAG_VARIABLE, CaseFailure, Finished, OutOfTime, base_environment, die_with_parent, end_popen,
                        end_tagged, fail, kill_pid, log, process_alive, process_name, require_tools, run_bounded,
                        run_quietly, tagged_pids, wait_until)
from .registry import SETTINGS_KEY, VALUE_NAMES, RegValue, add_values, dword, parse_reg_export, settings_values
from .rows import run_rows
from .screenshots import Image, first_passing, parse_xwd, read_png, take_screenshot

__all__ = [
    "SKIP_RETURN_CODE", "WineCase", "arm_watchdog", "disarm_watchdog", "run_case", "skip_on_windows",
    "create_template_prefix", "hard_link_tree", "template_is_ready", "template_prefix_path", "wine_version",
    "TAG_VARIABLE", "CaseFailure", "Finished", "OutOfTime", "base_environment", "die_with_parent", "end_popen",
    "end_tagged", "fail", "kill_pid", "log", "process_alive", "process_name", "require_tools", "run_bounded",
    "run_quietly", "tagged_pids", "wait_until", "SETTINGS_KEY", "VALUE_NAMES", "RegValue", "add_values", "dword",
    "parse_reg_export", "settings_values", "run_rows", "Image", "first_passing", "parse_xwd", "read_png", "take_screenshot",
]
