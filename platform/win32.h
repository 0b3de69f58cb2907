// The one header the saver includes for everything it asks of the platform.
// On Windows it brings the SDK's headers; elsewhere the same names for the subset the
// saver calls, which the stand-in and the X11 platform implement. Nothing else picks a target.
#pragma once

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// The saver is wide-character throughout; this makes IDI_APPLICATION and IDC_ARROW wide too.
#ifndef UNICODE
#define UNICODE
#endif
// windows.h comes first: the SDK's gl.h and shellapi.h need its WINGDIAPI, APIENTRY and basic
// types (MinGW's gl.h pulls windows.h in itself, which hides a wrong order). tests/seam checks it.
// clang-format off
#include <windows.h>
#include <GL/gl.h>
#include <shellapi.h>
// clang-format on
#else
#include "linux/win32_api.h"
#include <GL/gl.h>
#endif
