// The shipped program's test hooks: none. Linked into pellarune alone; the tests link
// tests/x11/hold_after_frames.cpp in its place, so nothing of theirs is in the package.
#include "internal.h"

namespace x11 {

void hook_run_started() { }

void hook_monitor_pass_done() { }

} // namespace x11
