// The process entry and frame loop.
#pragma once

#include "win32.h"

// What the entry returns when the creation pass could make no window at all; every way the
// saver ends itself returns the quit message's 0.
const int NO_WINDOW_EXIT_CODE = 1;

extern HINSTANCE instance_handle;
