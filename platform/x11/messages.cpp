// The thread's message queue: PeekMessageW, TranslateMessage, DispatchMessageW,
// PostMessageW, PostQuitMessage and DefWindowProcW, with X events turned into the input
// messages the saver handles and SIGTERM, SIGINT or SIGHUP into a close. As on Windows,
// posted messages come first, then the quit request, then input; a new layout ends the
// run with a quit of the platform's own once the input before it has been handled.
#include "internal.h"
#include "key_repeat.h"
#include "linux/default_window_proc.h"
#include "linux/layout_runs.h"
#include "linux/message_queue.h"
#include "linux/pointer.h"

#include <X11/XKBlib.h>

#include <bitset>
#include <csignal>
#include <ctime>

namespace x11 {

namespace {

// Written by PostMessageW and the close a signal asks for (posted), take_x_events
// (input); drained by PeekMessageW.
MessageQueue queue;
// Written by the signal handler; a close is posted for it once.
volatile std::sig_atomic_t end_signal = 0;
bool end_posted = false;
// The keys down, by key code, so a key-down of a key already down is known as a repeat.
std::bitset<256> keys_down;
// Written once by detect_key_repeats: whether the server sends a held key's repeats as
// presses alone, so that every release is one.
bool repeats_are_presses = false;

void on_end_signal(int)
{
    end_signal = 1;
}

DWORD message_time()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void queue_input(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    queue.input.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
}

HWND first_live_window()
{
    for (size_t i = 0; i < window_records.size(); ++i)
        if (!window_records[i].destroyed)
            return make_handle<HWND>(KIND_WINDOW, i);
    return nullptr;
}

// Keys reach the saver in full screen, through the grab, and in --window, through its
// ordinary window: there they are for the saver's first window, as any of them would do.
HWND key_window(const XEvent& event)
{
    if (run_mode == RunMode::FULL_SCREEN)
        return window_of_x(event.xany.window);
    if (run_mode == RunMode::WINDOW && event.xany.window == host_window)
        return first_live_window();
    return nullptr;
}

void take_key_press(XKeyEvent& event, HWND window)
{
    const unsigned code = event.keycode & 0xff;
    const bool repeat = keys_down.test(code);
    keys_down.set(code);
    if (window == nullptr)
        return;
    const KeyMessage key = key_message(&event);
    if (run_mode == RunMode::WINDOW && !taken_in_window_mode(key))
        return;
    queue_key(queue.input, MSG{window, key.message, key.virtual_key, key.lparam, message_time(), POINT{0, 0}}, repeat);
}

// Without the server's detectable auto-repeat, a held key comes as a release and a press
// with the same time: that release is no release. (With it, a real release and a new
// press can share a millisecond, as typed by a program.)
void take_key_release(XKeyEvent& event)
{
    if (!repeats_are_presses && XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.keycode && next.xkey.time == event.time)
            return;
    }
    keys_down.reset(event.keycode & 0xff);
}

void take_event(XEvent& event)
{
    if (take_layout_event(event))
        return;
    const HWND window = window_of_x(event.xany.window);
    switch (event.type) {
    case KeyPress:
        take_key_press(event.xkey, key_window(event));
        break;
    case KeyRelease:
        take_key_release(event.xkey);
        break;
    case MappingNotify:
        // Another keyboard layout, or keys remapped: key codes now stand for other keys.
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&event.xmapping);
        break;
    case MotionNotify:
        if (window != nullptr && run_mode == RunMode::FULL_SCREEN)
            queue_input(window, WM_MOUSEMOVE, 0, packed_point(event.xmotion.x, event.xmotion.y));
        break;
    case ClientMessage:
        // The window manager's close button on the --window window.
        if (run_mode == RunMode::WINDOW && event.xclient.window == host_window && event.xclient.format == 32
            && static_cast<Atom>(event.xclient.data.l[0]) == delete_window_atom) {
            if (const HWND target = first_live_window())
                queue_input(target, WM_CLOSE, 0, 0);
        }
        break;
    case DestroyNotify:
        if (WindowRecord* w = window_record(window)) {
            if (event.xdestroywindow.window == w->frame)
                note_window_gone(window);
        }
        break;
    default:
        break;
    }
}

} // namespace

void detect_key_repeats()
{
    Bool supported = False;
    repeats_are_presses = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
}

void install_signal_handlers()
{
    struct sigaction action { };
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A terminal that hangs up ends the saver as SIGTERM does.
    sigaction(SIGHUP, &action, nullptr);
    // A write to a connection the server closed fails instead, and the X connection's
    // error handler says so; the signal would end the saver without a word.
    signal(SIGPIPE, SIG_IGN);
}

// Our window destroyed by someone else (the daemon took its window away, and ours with
// it): nothing is left to draw on, so the saver is asked to close.
void note_window_gone(HWND window)
{
    WindowRecord* w = window_record(window);
    if (w == nullptr || w->frame == None)
        return;
    w->frame = None;
    w->drawing = None;
    queue_input(window, WM_CLOSE, 0, 0);
}

bool end_requested()
{
    return end_signal != 0;
}

void take_x_events()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take_event(event);
    }
}

} // namespace x11

using namespace x11;

BOOL WINAPI PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    if (message == nullptr || window != nullptr || first != 0 || last != 0
        || (remove != PM_REMOVE && remove != PM_NOREMOVE))
        return FALSE;
    // A signal ends the saver as a close request does: the window procedure quits without
    // saving. With no window left to ask, the quit comes directly.
    if (end_signal != 0 && !end_posted) {
        end_posted = true;
        const HWND target = first_live_window();
        if (target != nullptr)
            PostMessageW(target, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
    }
    // The saver asks for messages only after its creation and background passes: a new
    // run's windows are drawn by now and cover the old run's.
    destroy_retired_windows();
    if (queue.input.empty())
        take_x_events();
    end_run_if_layout_changed(queue, layout_changed);
    return queue.take(message, remove, message_time()) ? TRUE : FALSE;
}

// The saver reads no characters, so no WM_CHAR is ever made.
BOOL WINAPI TranslateMessage(const MSG* message)
{
    if (message == nullptr)
        return FALSE;
    return message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN || message->message == WM_KEYUP
        || message->message == WM_SYSKEYUP;
}

LRESULT WINAPI DispatchMessageW(const MSG* message)
{
    if (message == nullptr || message->hwnd == nullptr)
        return 0;
    return send_message(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window != nullptr && window_record(window) == nullptr)
        return FALSE;
    queue.posted.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
    return TRUE;
}

void WINAPI PostQuitMessage(int exit_code)
{
    queue.quit_requested = true;
    queue.quit_code = static_cast<WPARAM>(static_cast<LONG_PTR>(exit_code));
}

// What Windows does by default with what the saver passes on: linux/default_window_proc.h.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window_record(window) == nullptr)
        return 0;
    return default_window_proc(window, message, wparam, lparam, send_message);
}
