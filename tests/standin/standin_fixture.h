// What the stand-in's own tests share: a fresh desktop per case, a window procedure that
// records every message and leaves the rest to DefWindowProcW, windows with the saver's
// pixel format, a few GL drawing helpers and the death-test fixture.
#pragma once

#include "standin/desktop_control.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <vector>

struct Seen {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
// Every message recording_proc received, in order; cleared by the fixture.
extern std::vector<Seen> seen;
// What recording_proc answers to WM_CREATE (-1 refuses the creation).
extern LRESULT create_result;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WNDCLASSEXW class_named(const wchar_t* name);
// Registers the class and makes a shown top-most popup of it at (0, 0).
HWND make_window(const wchar_t* class_name, int width = 64, int height = 32);

struct GlWindow {
    HWND window;
    HDC dc;
    HGLRC context;
};
PIXELFORMATDESCRIPTOR saver_descriptor();
// A window with the saver's pixel format and a rendering context, made current.
GlWindow make_gl_window(const wchar_t* class_name, int width, int height);
void clear_to(float r, float g, float b);
void fill_rect(float x0, float y0, float x1, float y1);

const standin::Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

// A key of the stand-in tests' own, away from the saver's.
const wchar_t* const TEST_KEY = L"Software\\ScreenSavers\\standin_test";

// Resets the desktop before each case; afterwards dumps its windows on request (png_dump.h).
class StandinTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Death tests re-run the case in a child process, which starts from a fresh desktop too.
class StandinDeathTest : public StandinTest {
protected:
    void SetUp() override;
};
