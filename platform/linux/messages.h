// The thread's message queue of every Linux layer (linux/messages.cpp): what the layers
// fill it with and the end a signal asks for. The Win32 message calls over it are there.
#pragma once

#include "message_queue.h"
#include "win32_api.h"

// Written by PostMessageW and the close a signal asks for (posted), the layer's events
// (input); drained by PeekMessageW.
extern MessageQueue message_queue;

// The time a message carries: milliseconds of the monotonic clock.
DWORD message_time();
void queue_input(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// SIGTERM, SIGINT and SIGHUP (a terminal that hangs up) end the saver as a close request
// does, without a save: the next PeekMessageW posts the close.
void catch_end_signals();
bool end_requested();
// Whether the close a signal asked for has been posted.
bool end_close_posted();
