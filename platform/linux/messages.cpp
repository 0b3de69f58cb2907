// PeekMessageW, TranslateMessage, DispatchMessageW, PostMessageW, PostQuitMessage and
// DefWindowProcW for every Linux layer, over one MessageQueue and the layer's hooks
// (linux/layer.h); the layer turns its display's events into input messages.
#include "messages.h"

#include "default_window_proc.h"
#include "layer.h"

#include <csignal>
#include <ctime>

MessageQueue message_queue;

namespace {

// Written by the signal handler; a close is posted for it once.
volatile std::sig_atomic_t end_signal = 0;
bool end_posted = false;

void on_end_signal(int)
{
    end_signal = 1;
}

} // namespace

DWORD message_time()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void queue_input(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    message_queue.input.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
}

void catch_end_signals()
{
    struct sigaction action { };
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool end_requested()
{
    return end_signal != 0;
}

bool end_close_posted()
{
    return end_posted;
}

BOOL WINAPI PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    if (message == nullptr || window != nullptr || first != 0 || last != 0
        || (remove != PM_REMOVE && remove != PM_NOREMOVE))
        return FALSE;
    // A signal ends the saver as a close request does: the window procedure quits without
    // saving. With no window left to ask, the quit comes directly.
    if (end_signal != 0 && !end_posted) {
        end_posted = true;
        const HWND target = layer::first_live_window();
        if (target != nullptr)
            PostMessageW(target, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
    }
    layer::take_events();
    return message_queue.take(message, remove, message_time()) ? TRUE : FALSE;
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
    return layer::send_message(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window != nullptr && !layer::is_window(window))
        return FALSE;
    message_queue.posted.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
    return TRUE;
}

void WINAPI PostQuitMessage(int exit_code)
{
    message_queue.quit_requested = true;
    message_queue.quit_code = static_cast<WPARAM>(static_cast<LONG_PTR>(exit_code));
}

// What Windows does by default with what the saver passes on: default_window_proc.h.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!layer::is_window(window))
        return 0;
    return default_window_proc(window, message, wparam, lparam, layer::send_message);
}
