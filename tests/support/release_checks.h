// What every run that ended by the teardown pass must have given back to the platform.
#pragma once

// Every rendering context deleted, every window destroyed and its device context released,
// nothing current and the screen's device context never taken. Failures name the record.
// The window left_standing, when given, must be the one thing still held: window, device
// context and rendering context (a monitor detached for good is never torn down).
void expect_everything_released(int left_standing = -1);
