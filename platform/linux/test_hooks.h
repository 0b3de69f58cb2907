// The two places where the test build of a Linux saver may stop to be looked at: at the
// start of every run and after every monitor pass. The shipped programs link
// linux/no_test_hooks.cpp, which does nothing; the tests' programs link
// tests/linux/hold_after_frames.cpp instead, so nothing of theirs is in the package.
#pragma once

void hook_run_started();
void hook_monitor_pass_done();
