// The monitor pass, the one way per-monitor work is done, and its two drawing steps.
#pragma once

#include "win32.h"

#include <cstdint>

extern int32_t pass_cursor;

void run_monitor_pass(MONITORENUMPROC step);
BOOL CALLBACK background_step(HMONITOR monitor, HDC device_context, LPRECT rectangle, LPARAM data);
BOOL CALLBACK frame_step(HMONITOR monitor, HDC device_context, LPRECT rectangle, LPARAM data);
