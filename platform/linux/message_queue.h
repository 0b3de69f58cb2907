// The thread's message queue as Windows orders it, the same in both Linux implementations:
// posted messages first, then a pending quit request, then input, so a key pressed behind
// a request to quit is never seen. Each implementation fills the input its own way.
#pragma once

#include "win32_api.h"

#include <deque>

struct MessageQueue {
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quit_requested = false;
    WPARAM quit_code = 0;

    // PeekMessageW's answer: the next message, taken off the queue with PM_REMOVE.
    bool take(MSG* message, UINT remove, DWORD time)
    {
        const bool removing = remove == PM_REMOVE;
        if (!posted.empty()) {
            *message = posted.front();
            if (removing)
                posted.pop_front();
            return true;
        }
        if (quit_requested) {
            *message = MSG{nullptr, WM_QUIT, quit_code, 0, time, POINT{0, 0}};
            if (removing)
                quit_requested = false;
            return true;
        }
        if (!input.empty()) {
            *message = input.front();
            if (removing)
                input.pop_front();
            return true;
        }
        return false;
    }
};
