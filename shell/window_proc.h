// The one window procedure of every saver window: keys, mouse, creation and close.
#pragma once

#include "win32.h"

#include <cstdint>

extern int32_t last_mouse_x;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
