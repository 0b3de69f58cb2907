// The shipped programs' test hooks (linux/test_hooks.h): none. Linked into pellarune and
// pellarune-wayland alone; the tests link tests/linux/hold_after_frames.cpp in its place.
#include "test_hooks.h"

void hook_run_started() { }

void hook_monitor_pass_done() { }
