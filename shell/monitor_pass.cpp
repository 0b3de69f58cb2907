// Owns pass_cursor and the drawing steps. A pass lets the platform enumerate the
// monitors and each step works on slot pass_cursor, so passes visit the slots in order;
// only the creation step looks at which monitor the platform named.
#include "monitor_pass.h"

#include "../render/dot_field.h"
#include "../render/frame.h"
#include "../settings/settings.h"
#include "monitor_windows.h"

// Set to 0 by every pass, advanced by every step that did its slot's work; set_view reads
// it to find the aspect of the monitor being drawn.
int32_t pass_cursor = 0;

void run_monitor_pass(MONITORENUMPROC step)
{
    pass_cursor = 0;
    EnumDisplayMonitors(nullptr, nullptr, step, 0);
}

BOOL CALLBACK background_step(HMONITOR, HDC, LPRECT, LPARAM)
{
    if (!slot_in_table(pass_cursor))
        return FALSE;
    const MonitorSlot& slot = monitor_table[pass_cursor];
    if (slot.rendering_context != nullptr) {
        wglMakeCurrent(slot.device_context, slot.rendering_context);
        round_dots = settings.circle_bg;
        set_view(settings.scl_bg);
        draw_background_grid(pass_cursor);
        // Single-buffered drawing reaches the screen only when flushed; with one monitor
        // nothing else ever flushes it.
        glFlush();
    }
    ++pass_cursor;
    round_dots = settings.circle_fg;
    return TRUE;
}

BOOL CALLBACK frame_step(HMONITOR, HDC, LPRECT, LPARAM)
{
    if (!slot_in_table(pass_cursor))
        return FALSE;
    const MonitorSlot& slot = monitor_table[pass_cursor];
    if (slot.rendering_context != nullptr) {
        wglMakeCurrent(slot.device_context, slot.rendering_context);
        draw_frame(pass_cursor);
        glFlush();
    } else {
        // Nothing to draw on, and no random value taken; only the pacing of the pass.
        pace_frame();
    }
    ++pass_cursor;
    return TRUE;
}
