// Window classes for every Linux layer (linux/window_classes.cpp): RegisterClassExW keeps
// a name and a window procedure, names compared without case as Windows compares them.
#pragma once

#include "win32_api.h"

// The window procedure of the class of this name, or null when none is registered.
WNDPROC window_class_procedure(LPCWSTR name);
// The procedure of a window CreateWindowExW makes: a top-level window (no parent, no
// menu) with an area, of a registered class; null for any other.
WNDPROC new_window_procedure(LPCWSTR class_name, HWND parent, HMENU menu, int width, int height);
// A new run of the saver starts without any class, as a new process would.
void forget_window_classes();
