// DefWindowProcW's handling of the messages the saver passes on, the same in both Linux
// implementations, over the Win32 names; each supplies its own way to send a message.
#pragma once

#include "win32_api.h"

// Alt+F4 (F4 as a system key with the context code, bit 29, saying Alt is down) posts
// WM_SYSCOMMAND SC_CLOSE, SC_CLOSE sends WM_CLOSE, and WM_CLOSE destroys the window. Other
// system keys (F10, Alt alone) would enter menu mode on Windows; these windows have no
// menu, so they, like every other message, come back with 0.
template <typename Send> LRESULT default_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, Send send)
{
    const LPARAM alt_down = LPARAM{1} << 29;
    switch (message) {
    case WM_SYSKEYDOWN:
        if (wparam == VK_F4 && (lparam & alt_down) != 0)
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE)
            send(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}
