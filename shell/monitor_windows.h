// The per-monitor table, and the steps that give each monitor its window and rendering
// context at start and release them at exit.
#pragma once

#include "win32.h"

#include <cstdint>
#include <vector>

struct MonitorSlot {
    HWND window;
    HDC device_context;
    HGLRC rendering_context;
    float aspect;         // longer side over shorter side, at least 1
    int32_t half_columns; // the grid has the columns -half_columns .. half_columns
};

extern int32_t monitor_count;
extern std::vector<MonitorSlot> monitor_table;

void make_monitor_table(int32_t slot_count);
bool slot_in_table(int32_t slot_index);
bool any_window_made();
BOOL CALLBACK create_step(HMONITOR monitor, HDC device_context, LPRECT rectangle, LPARAM data);
void setup_gl_context(HWND window, HDC* device_context, HGLRC* rendering_context);
BOOL CALLBACK teardown_step(HMONITOR monitor, HDC device_context, LPRECT rectangle, LPARAM data);
