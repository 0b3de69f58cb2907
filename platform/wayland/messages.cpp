// The thread's message queue: PeekMessageW, TranslateMessage, DispatchMessageW,
// PostMessageW, PostQuitMessage and DefWindowProcW, with the compositor's events read
// without blocking and SIGTERM, SIGINT or SIGHUP turned into a close. As on Windows,
// posted messages come first, then the quit request, then input; a new layout of the
// outputs ends the run with a quit of the platform's own once the input before it has
// been handled. A compositor that has gone ends the saver here, the first time a read or
// a write fails.
#include "internal.h"

#include "linux/default_window_proc.h"
#include "linux/layout_runs.h"
#include "linux/message_queue.h"

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

namespace wayland {

namespace {

// Written by PostMessageW and the close a signal asks for (posted), the input and surface
// events (input); drained by PeekMessageW.
MessageQueue queue;
// Written by the signal handler; a close is posted for it once.
volatile std::sig_atomic_t end_signal = 0;
bool end_posted = false;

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

HWND first_live_window()
{
    for (size_t i = 0; i < window_records.size(); ++i)
        if (!window_records[i].destroyed)
            return make_handle<HWND>(KIND_WINDOW, i);
    return nullptr;
}

void check_connection(int result)
{
    if (result < 0 || wl_display_get_error(display) != 0)
        fatal_connection_lost();
}

} // namespace

void install_signal_handlers()
{
    struct sigaction action { };
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // libwayland writes with MSG_NOSIGNAL: a compositor gone is an EPIPE from the flush,
    // never a SIGPIPE, so nothing is ignored here for what the saver starts to inherit.
}

bool end_requested()
{
    return end_signal != 0;
}

void queue_input(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    queue.input.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
}

void flush_requests()
{
    // EAGAIN: the socket is full for now; what is left goes with the next flush.
    if (wl_display_flush(display) < 0 && errno != EAGAIN)
        fatal_connection_lost();
}

void take_wayland_events()
{
    check_connection(wl_display_dispatch_pending(display));
    flush_requests();
    if (wl_display_prepare_read(display) == 0) {
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&ready, 1, 0) > 0) {
            // A hang-up with nothing left to read makes the read fail.
            check_connection(wl_display_read_events(display));
        } else
            wl_display_cancel_read(display);
    }
    check_connection(wl_display_dispatch_pending(display));
    // What the events asked for goes now, not with the next pump: a keyboard that has
    // just appeared sends its keys only once the compositor has our request for it.
    flush_requests();
    send_key_repeats();
}

void round_trip()
{
    check_connection(wl_display_roundtrip(display));
}

} // namespace wayland

using namespace wayland;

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
    // run's surfaces are drawn by now, and the compositor has them before it reads that
    // the old ones go.
    destroy_retired_windows();
    if (queue.input.empty())
        take_wayland_events();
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
