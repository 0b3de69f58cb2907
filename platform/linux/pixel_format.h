// ChoosePixelFormat's rule for every Linux layer (linux/pixel_format.cpp): each offers one
// pixel format, a single-buffered RGBA window format for OpenGL, with the depth bits of
// the first descriptor it serves. Each layer makes that format its own way.
#pragma once

#include "win32_api.h"

// Format 1 for a descriptor the one format serves, else 0, as no format would match on
// Windows: double buffering, colour indices or no OpenGL are refused, and so is a depth
// other than the first served one's. *depth_bits is that depth, -1 until one is served.
int only_pixel_format(const PIXELFORMATDESCRIPTOR* descriptor, int* depth_bits);
