// What the X11 platform's files share and nothing else sees: the connection, the way the
// saver runs, the handle scheme, the window records and each concern's entry points.
// The saver never includes this; start reading at main.cpp.
#pragma once

#include "linux/win32_api.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

namespace x11 {

// How the saver was started. In full screen the saver owns the whole screen, grabs the
// keyboard and pointer and takes input; in the others it draws into one window that is
// not ours (or one ordinary window) and input belongs to whoever started it.
enum class RunMode { FULL_SCREEN, ROOT, WINDOW_ID, WINDOW };

// Written once by main before WinMain runs; read by every concern.
extern Display* display;
extern RunMode run_mode;
// The window drawn into: someone else's in ROOT and WINDOW_ID modes, in WINDOW mode the
// ordinary window main makes (it outlives the saver's runs); None in full screen.
extern Window host_window;

// The ordinary window of WINDOW mode, as it first opens.
const int WINDOW_MODE_WIDTH = 1280;
const int WINDOW_MODE_HEIGHT = 720;

// Handles carry their kind in bits 32 and up and a serial from 1 in bits 4 and up, so a
// handle cut to 32 bits, or one of another kind, names nothing.
enum HandleKind : uintptr_t {
    KIND_WINDOW = 1,
    KIND_DC = 2,
    KIND_GLRC = 3,
    KIND_MONITOR = 4,
    KIND_KEY = 5,
    KIND_STOCK = 6
};
template <typename Handle> Handle make_handle(HandleKind kind, size_t index)
{
    return reinterpret_cast<Handle>((static_cast<uintptr_t>(kind) << 32) | ((static_cast<uintptr_t>(index) + 1) << 4));
}
// The index a handle of this kind carries, or SIZE_MAX for a handle of another kind or null.
template <typename Handle> size_t handle_index(Handle handle, HandleKind kind)
{
    const uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
    if ((bits >> 32) != kind || (bits & 0xf) != 0 || ((bits & 0xffffffffu) >> 4) == 0)
        return SIZE_MAX;
    return static_cast<size_t>(((bits & 0xffffffffu) >> 4) - 1);
}

// windows.cpp owns these: one record per CreateWindowExW, never reused.
struct WindowRecord {
    Window frame = None;   // the X window the saver's HWND is: override-redirect, child or ordinary
    Window drawing = None; // made by SetPixelFormat with the pixel format's visual, covering frame
    WNDPROC procedure = nullptr;
    int width = 0, height = 0;
    bool destroyed = false;
    int pixel_format = 0;
    Colormap colormap = None;
};
extern std::vector<WindowRecord> window_records;
// The live record behind a handle, or null for anything else.
WindowRecord* window_record(HWND window);
// The live window an X event is for (its frame or its drawing window), or null.
HWND window_of_x(Window x_window);
LRESULT send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// monitors.cpp: the monitors of this run in enumeration order, the first the primary;
// read_monitors asks the server again.
const std::vector<RECT>& monitor_rects();
std::vector<RECT> read_monitors();
void forget_monitors();

// layout.cpp: a changed screen or window drawn into ends the run, and main starts the
// saver again on the new layout.
void watch_layout();
bool take_layout_event(XEvent& event);
bool layout_change_noticed();
bool layout_changed();
void begin_run();

// messages.cpp: X events into input messages; SIGTERM and SIGINT into a close.
void install_signal_handlers();
// Asks the server for a held key's repeats as presses alone, where it can.
void detect_key_repeats();
bool end_requested();
void take_x_events();
void note_window_gone(HWND window);
// Whether the last run ended for a new layout rather than for good; clears the answer.
bool run_ended_for_layout();

// keys.cpp: the Windows virtual-key code of a key event, and whether Windows would send
// it as a system key (Alt held, Alt itself, F10).
struct KeyMessage {
    UINT message;
    WPARAM virtual_key;
    LPARAM lparam;
};
KeyMessage key_message(XKeyEvent* event);

// windows.cpp: the WINDOW mode window; and what a new run starts without (window
// classes, the grab, the cursor count), as a new process would.
Window make_window_mode_host();
void reset_windows_for_run();

// kernel.cpp: the random sequence from its first state, as at a process start.
void restart_rand();

// Called at the start of every run and after every monitor pass. The shipped program's
// do nothing (no_test_hooks.cpp); the tests' build holds the picture after a number of
// frame passes (tests/x11/hold_after_frames.cpp).
void hook_run_started();
void hook_monitor_pass_done();

// registry.cpp: a setting given on the command line, shown instead of the file's value.
void override_setting(const char* name, int32_t value);

// Reports on standard error in one line and ends the process with status 2: for what
// makes running impossible (no display, no GLX visual, the grab held by another program).
[[noreturn]] void fatal(const std::string& message);

} // namespace x11
