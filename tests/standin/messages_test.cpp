// The stand-in's message queue and default window procedure: input behind posted messages
// and behind a quit request, keys and the mouse as the platform posts them, focus, the
// default close, and what it does not model. The queue order the platform itself keeps
// (quit behind every posted message, WM_QUIT posted by others, PM_NOREMOVE with a quit,
// SC_CLOSE from Alt+F4) is tests/conformance's, run here and under Wine.
#include "standin_fixture.h"

#include <iterator>

namespace {

// Input waits behind posted messages and behind a quit request: a key queued before the
// saver asked to quit is never dispatched.
TEST_F(StandinTest, InputComesAfterPostedMessagesAndAfterTheQuit)
{
    HWND w = make_window(L"Queue");
    ShowWindow(w, SW_SHOW);
    standin::press_key(VK_DELETE);
    standin::move_mouse(0, 5, 5);
    PostMessageW(w, WM_CLOSE, 0, 0);
    const UINT expected[] = {WM_CLOSE, WM_KEYDOWN, WM_MOUSEMOVE};
    for (UINT message : expected) {
        MSG m{};
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, message);
    }
    standin::press_key(VK_HOME);
    PostQuitMessage(0);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(StandinTest, ThreadQuitIsAnOrdinaryPostedMessageInFifoOrder)
{
    HWND w = make_window(L"Queue");
    PostMessageW(w, WM_KEYDOWN, VK_HOME, 1);
    standin::post_thread_quit(7);
    PostMessageW(w, WM_KEYDOWN, VK_END, 1);
    const UINT expected[] = {WM_KEYDOWN, WM_QUIT, WM_KEYDOWN};
    for (UINT message : expected) {
        MSG m{};
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, message);
        if (message == WM_QUIT) {
            EXPECT_EQ(m.hwnd, nullptr);
            EXPECT_EQ(static_cast<int>(m.wParam), 7);
        }
    }
}

TEST_F(StandinTest, NoRemoveLeavesTheMessageInPlace)
{
    HWND w = make_window(L"Queue");
    PostMessageW(w, WM_MOUSEMOVE, 0, 5);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(StandinTest, KeysArriveAsThePlatformPostsThem)
{
    make_window(L"Keys");
    struct Row {
        int key;
        bool alt;
        UINT message;
        LPARAM lparam;
    };
    const LPARAM ALT = LPARAM{1} << 29;
    const Row rows[] = {
        {VK_ESCAPE, false, WM_KEYDOWN, 1},
        {VK_F4, false, WM_KEYDOWN, 1},
        {'A', true, WM_SYSKEYDOWN, 1 | ALT},
        {VK_F4, true, WM_SYSKEYDOWN, 1 | ALT},
        {VK_F10, false, WM_SYSKEYDOWN, 1},
        {VK_MENU, false, WM_SYSKEYDOWN, 1 | ALT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << r.key << (r.alt ? " with Alt" : ""));
        standin::press_key(r.key, r.alt);
        MSG m{};
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.hwnd, standin::focused_window());
        EXPECT_EQ(m.message, r.message);
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(r.key));
        EXPECT_EQ(m.lParam, r.lparam);
        EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "a key posts one message";
    }
}

TEST_F(StandinTest, KeysGoToTheLastShownWindowAndFocusMovesOnWhenItIsDestroyed)
{
    HWND first = make_window(L"First");
    HWND second = make_window(L"Second");
    EXPECT_EQ(standin::focused_window(), second);
    DestroyWindow(second);
    EXPECT_EQ(standin::focused_window(), first);
    standin::press_key(VK_SPACE);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, first);
}

TEST_F(StandinTest, MouseMovesPackSignedClientCoordinates)
{
    make_window(L"Mouse");
    struct Row {
        int x, y;
        LPARAM lparam;
    };
    const Row rows[]
        = {{10, 20, 0x0014000A}, {-5, 7, 0x0007FFFB}, {3, -2, static_cast<LPARAM>(0xFFFE0003u)}, {0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "(" << r.x << ", " << r.y << ")");
        standin::move_mouse(0, r.x, r.y);
        MSG m{};
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, WM_MOUSEMOVE);
        EXPECT_EQ(m.lParam, r.lparam);
        EXPECT_EQ(static_cast<int16_t>(m.lParam & 0xffff), r.x);
    }
}

// Alt+F4 as a key press reaches DefWindowProcW, which asks for SC_CLOSE and then WM_CLOSE
// (tests/conformance holds that part to Wine); the default WM_CLOSE destroys the window
// and posts nothing, not even a quit.
TEST_F(StandinTest, AltF4EndsInTheDefaultCloseWhichDestroysTheWindow)
{
    HWND w = make_window(L"AltF4");
    seen.clear();
    standin::press_key(VK_F4, true);
    MSG m{};
    int dispatched = 0;
    while (dispatched < 10 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        EXPECT_EQ(DispatchMessageW(&m), 0);
        ++dispatched;
    }
    const UINT expected[] = {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].message, expected[i]) << "message " << i;
        EXPECT_EQ(seen[i].window, w) << "message " << i;
    }
    EXPECT_EQ(dispatched, 2) << "the key and SC_CLOSE; no quit";
    EXPECT_TRUE(standin::windows()[0].destroyed);
}

TEST_F(StandinTest, OtherSystemKeysAndMessagesGetZeroFromTheDefaultProcedure)
{
    HWND w = make_window(L"Default");
    seen.clear();
    EXPECT_EQ(DefWindowProcW(w, WM_SYSKEYDOWN, VK_F10, 0), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_SYSKEYDOWN, VK_MENU, LPARAM{1} << 29), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_KEYDOWN, VK_ESCAPE, 1), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_MOUSEMOVE, 0, 0), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_LBUTTONDOWN, 1, 0), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_LBUTTONUP, 0, 0), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_MOUSEWHEEL, 0x00780000, 0), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(standin::windows()[0].destroyed);
}

TEST_F(StandinTest, TranslateMessagePostsNothing)
{
    HWND w = make_window(L"Translate");
    const MSG key{w, WM_KEYDOWN, 'A', 1, 0, {0, 0}};
    const MSG mouse{w, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&key));
    EXPECT_FALSE(TranslateMessage(&mouse));
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(StandinTest, MessagesForADestroyedWindowAreDropped)
{
    HWND w = make_window(L"Dropped");
    PostMessageW(w, WM_KEYDOWN, VK_HOME, 1);
    DestroyWindow(w);
    seen.clear();
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageW(&m), 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(StandinDeathTest, InputNeedsAWindowToGoTo)
{
    EXPECT_DEATH(standin::press_key(VK_ESCAPE), "focus");
    EXPECT_DEATH(standin::move_mouse(0, 1, 1), "window 0");
}

TEST_F(StandinDeathTest, UnmodelledMessageCallsAbort)
{
    MSG m{};
    EXPECT_DEATH(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE), "unfiltered");
    HWND w = make_window(L"Unmodelled");
    // Painting, sizing and activation are Windows' own business; the stand-in does none.
    EXPECT_DEATH(DefWindowProcW(w, 0x000F /* WM_PAINT */, 0, 0), "message 0xf is not modelled");
    EXPECT_DEATH(DefWindowProcW(w, WM_CHAR, 'a', 1), "message 0x102 is not modelled");
    EXPECT_DEATH(DefWindowProcW(w, WM_SYSCOMMAND, 0xF100 /* SC_KEYMENU */, 0), "only SC_CLOSE");
}

} // namespace
