// The stand-in tests' shared fixture and helpers.
#include "standin_fixture.h"

#include "../support/png_dump.h"

std::vector<Seen> seen;
LRESULT create_result = 0;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    seen.push_back({window, message, wparam, lparam});
    if (message == WM_CREATE)
        return create_result;
    return DefWindowProcW(window, message, wparam, lparam);
}

WNDCLASSEXW class_named(const wchar_t* name)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof(WNDCLASSEXW);
    c.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = recording_proc;
    c.lpszClassName = name;
    return c;
}

HWND make_window(const wchar_t* class_name, int width, int height)
{
    const WNDCLASSEXW c = class_named(class_name);
    if (RegisterClassExW(&c) == 0)
        ADD_FAILURE() << "class registration failed";
    HWND window = CreateWindowExW(
        WS_EX_TOPMOST, class_name, class_name, WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

PIXELFORMATDESCRIPTOR saver_descriptor()
{
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_LAYER_BUFFERS;
    d.iPixelType = PFD_TYPE_RGBA;
    d.cColorBits = 24;
    d.cDepthBits = 16;
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

GlWindow make_gl_window(const wchar_t* class_name, int width, int height)
{
    GlWindow w{};
    w.window = make_window(class_name, width, height);
    w.dc = GetDC(w.window);
    const PIXELFORMATDESCRIPTOR d = saver_descriptor();
    EXPECT_TRUE(SetPixelFormat(w.dc, ChoosePixelFormat(w.dc, &d), &d));
    w.context = wglCreateContext(w.dc);
    EXPECT_NE(w.context, nullptr);
    EXPECT_TRUE(wglMakeCurrent(w.dc, w.context));
    return w;
}

void clear_to(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void fill_rect(float x0, float y0, float x1, float y1)
{
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void StandinTest::SetUp()
{
    standin::reset();
    seen.clear();
    create_result = 0;
}

void StandinTest::TearDown()
{
    dump_windows_if_asked();
}

void StandinDeathTest::SetUp()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StandinTest::SetUp();
}
