// What each Linux layer gives the code written once for all of them (linux/messages.cpp,
// stock_objects.cpp, monitors.cpp, destroy_window.cpp and the tests' hold): its windows,
// its way to send a message, its display's events and its monitors, over its own records.
#pragma once

#include "win32_api.h"

#include <vector>

namespace layer {

// Whether the handle names a live window of this run.
bool is_window(HWND window);
// The first live window, or null once none is left.
HWND first_live_window();
// Takes a live window away, once its procedure has had WM_DESTROY.
void destroy_window(HWND window);
// The window procedure's answer, called at once.
LRESULT send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Called by every PeekMessageW once a signal has been taken care of: the display's
// events into input messages (message_queue in linux/messages.h), and whatever the layer
// does between two of the saver's passes.
void take_events();
// The display's events into input messages, and nothing else (the tests' hold reads
// them while it keeps the picture).
void read_display_events();

// The monitors as the display has them now, in enumeration order, the first the primary
// (linux/monitors.h keeps a run's).
std::vector<RECT> read_monitors();
// Whether the monitors have changed since the run began: the run is to end.
bool layout_change_noticed();
// Everything drawn so far is on the screen (for the tests' hold).
void settle_frames();

} // namespace layer
