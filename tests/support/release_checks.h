// What every run that ended by the teardown pass must have given back to the platform.
#pragma once

// Every rendering context deleted, every window destroyed and its device context released,
// nothing current and the screen's device context never taken. Failures name the record.
void expect_everything_released();
