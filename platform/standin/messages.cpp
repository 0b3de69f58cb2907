// The thread's message queue and what posts to it: PeekMessageW, TranslateMessage,
// DispatchMessageW, PostMessageW, PostQuitMessage, DefWindowProcW and the simulated input.
// As on Windows, posted messages come first, then the quit request, then input: a key
// pressed behind a request to quit is never seen.
#include "internal.h"
#include "linux/default_window_proc.h"
#include "linux/keys.h"
#include "linux/message_queue.h"
#include "linux/pointer.h"

namespace standin {

// Written by PostMessageW, post_thread_quit and PostQuitMessage (posted), press_key and
// move_mouse (input); read and drained by PeekMessageW.
static MessageQueue queue;

void reset_messages()
{
    queue = MessageQueue{};
}

static void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    queue.posted.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
}

static void queue_input(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    queue.input.push_back(MSG{window, message, wparam, lparam, message_time(), POINT{0, 0}});
}

// The stand-in posts only the key-down, with a repeat count of 1 and scan code 0: the
// saver acts on key-downs alone. System keys and the lParam are linux/keys.h's.
void press_key(int virtual_key, bool alt)
{
    if (focused_window() == nullptr)
        STANDIN_FAIL("press_key: no live window has the focus");
    const KeyMessage key = key_message_of_virtual_key(static_cast<WPARAM>(virtual_key), 0, alt, 1);
    queue_input(focused_window(), key.message, key.virtual_key, key.lparam);
}

void move_mouse(size_t window_index, int x, int y)
{
    if (window_index >= window_records.size() || window_records[window_index].destroyed)
        STANDIN_FAIL("move_mouse: window %zu does not exist or is destroyed", window_index);
    queue_input(window_records[window_index].handle, WM_MOUSEMOVE, 0, packed_point(x, y));
}

// As PostThreadMessage would: an ordinary posted message, taken in its turn.
void post_thread_quit(int exit_code)
{
    post(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<LONG_PTR>(exit_code)), 0);
}

} // namespace standin

using namespace standin;

BOOL WINAPI PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    if (message == nullptr)
        STANDIN_FAIL("PeekMessageW: null MSG");
    if (window != nullptr || first != 0 || last != 0)
        STANDIN_FAIL("PeekMessageW: only the unfiltered form (NULL, 0, 0) is modelled");
    if (remove != PM_REMOVE && remove != PM_NOREMOVE)
        STANDIN_FAIL("PeekMessageW: flags 0x%x are not modelled", remove);
    return queue.take(message, remove, message_time()) ? TRUE : FALSE;
}

// Key messages count as translated whatever the key; no WM_CHAR is ever posted, since
// the saver does not read characters.
BOOL WINAPI TranslateMessage(const MSG* message)
{
    if (message == nullptr)
        STANDIN_FAIL("TranslateMessage: null MSG");
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

// Thread messages (no window) are not dispatched, and a window destroyed while its
// message waited in the queue no longer receives it.
LRESULT WINAPI DispatchMessageW(const MSG* message)
{
    if (message == nullptr)
        STANDIN_FAIL("DispatchMessageW: null MSG");
    if (message->hwnd == nullptr)
        return 0;
    return send_message(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window != nullptr && window_records[window_index(window, "PostMessageW")].destroyed) {
        note_rejected("PostMessageW", "window already destroyed");
        return FALSE;
    }
    post(window, message, wparam, lparam);
    return TRUE;
}

void WINAPI PostQuitMessage(int exit_code)
{
    queue.quit_requested = true;
    queue.quit_code = static_cast<WPARAM>(static_cast<LONG_PTR>(exit_code));
}

// The default handling the saver relies on (linux/default_window_proc.h); tests/conformance
// holds it to Wine. Windows does something of its own for most other messages (painting,
// sizing, activation), and answering 0 here would pretend to do it, so they abort, as does
// any system command but SC_CLOSE.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    window_index(window, "DefWindowProcW");
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) != SC_CLOSE)
            STANDIN_FAIL("DefWindowProcW: WM_SYSCOMMAND 0x%llx is not modelled, only SC_CLOSE",
                static_cast<unsigned long long>(wparam));
        break;
    // What Windows answers with 0 and nothing more for these windows: a button on the client
    // area only activates, and the wheel goes to a parent they lack.
    case WM_SYSKEYDOWN:
    case WM_CLOSE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_KEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
        break;
    default:
        STANDIN_FAIL("DefWindowProcW: message 0x%x is not modelled", message);
    }
    return default_window_proc(window, message, wparam, lparam, send_message);
}
