// The stand-in's desktop as a whole: reset() back to a fresh process, and handles that
// were never issued, were cut to 32 bits or outlived a reset.
#include "standin_fixture.h"

namespace {

TEST_F(StandinTest, ResetForgetsWindowsContextsAndRecords)
{
    make_gl_window(L"Before", 8, 8);
    PostQuitMessage(1);
    standin::set_registry_dword(TEST_KEY, L"x", 1);
    rand();
    standin::reset();
    EXPECT_TRUE(standin::windows().empty());
    EXPECT_TRUE(standin::contexts().empty());
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_FALSE(standin::registry_key_exists(TEST_KEY));
    EXPECT_EQ(rand(), 41);
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    const WNDCLASSEXW c = class_named(L"Before");
    EXPECT_NE(RegisterClassExW(&c), 0) << "classes are forgotten too";
}

TEST_F(StandinDeathTest, HandlesNeverIssuedOrCutTo32BitsAbort)
{
    HWND w = make_window(L"Handles");
    HDC dc = GetDC(w);
    HWND truncated
        = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w))));
    EXPECT_DEATH(DestroyWindow(truncated), "not a window");
    EXPECT_DEATH(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(dc)), "not a rendering context");
    const PIXELFORMATDESCRIPTOR d = saver_descriptor();
    EXPECT_DEATH(ChoosePixelFormat(reinterpret_cast<HDC>(w), &d), "not a device context");
    EXPECT_DEATH(ChoosePixelFormat(GetDC(nullptr), &d), "screen DC");
    standin::reset();
    EXPECT_DEATH(ShowWindow(w, SW_SHOW), "not a window") << "handles from before a reset are unknown";
}

} // namespace
