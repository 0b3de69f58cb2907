// The process entry and frame loop.
#pragma once

#include "win32.h"

extern HINSTANCE instance_handle;
