// Pins down what the saver's tests take from the Linux stand-in: the random sequence, the
// calendar, the queue order, the default window procedure, registry results, monitor
// enumeration and per-window pixels. Set STANDIN_PNG_DIR to keep each GL test's windows as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "standin/desktop_control.h"
#include "win32.h"

namespace {

using standin::Rgb;

// --- A window procedure that logs every message and leaves the rest to DefWindowProcW.

struct Seen {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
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

HWND make_window(const wchar_t* class_name, int width = 64, int height = 32)
{
    const WNDCLASSEXW c = class_named(class_name);
    if (RegisterClassExW(&c) == 0)
        ADD_FAILURE() << "class registration failed";
    HWND window = CreateWindowExW(
        WS_EX_TOPMOST, class_name, class_name, WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

struct GlWindow {
    HWND window;
    HDC dc;
    HGLRC context;
};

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

const Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

class StandinTest : public testing::Test {
protected:
    void SetUp() override
    {
        standin::reset();
        seen.clear();
        create_result = 0;
    }
    void TearDown() override
    {
        const char* dir = std::getenv("STANDIN_PNG_DIR");
        if (dir == nullptr)
            return;
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (size_t i = 0; i < standin::windows().size(); ++i) {
            const standin::WindowRecord& w = standin::windows()[i];
            bool had_context = false;
            for (const standin::ContextRecord& c : standin::contexts())
                had_context = had_context || (w.device_context != nullptr && c.device_context == w.device_context);
            if (had_context && w.width > 0 && w.height > 0)
                standin::write_png(i, std::string(dir) + "/" + name + "_" + std::to_string(i) + ".png");
        }
    }
};

// --- Random sequence

TEST_F(StandinTest, RandFollowsTheWindowsRuntimeSequenceFromStateOne)
{
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(rand(), expected[i]) << "draw " << i;
    EXPECT_EQ(standin::rand_calls(), 10u);
}

TEST_F(StandinTest, ScriptedRandValuesComeFirstThenTheSequenceResumes)
{
    EXPECT_EQ(rand(), 41);
    standin::script_rand({0, 32767, 7});
    EXPECT_EQ(rand(), 0);
    EXPECT_EQ(rand(), 32767);
    EXPECT_EQ(rand(), 7);
    EXPECT_EQ(rand(), 18467);
    EXPECT_EQ(standin::rand_calls(), 5u);
}

TEST_F(StandinTest, RandStaysInRangeOverALongRun)
{
    for (int i = 0; i < 100000; ++i) {
        const int v = rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

// --- Clock

struct Stamp {
    int year, month, day, hour, minute, second, ms;
};

void expect_local_time(const Stamp& want, int day_of_week)
{
    SYSTEMTIME t;
    std::memset(&t, 0xbd, sizeof t);
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, want.year);
    EXPECT_EQ(t.wMonth, want.month);
    EXPECT_EQ(t.wDay, want.day);
    EXPECT_EQ(t.wHour, want.hour);
    EXPECT_EQ(t.wMinute, want.minute);
    EXPECT_EQ(t.wSecond, want.second);
    EXPECT_EQ(t.wMilliseconds, want.ms);
    if (day_of_week >= 0) {
        EXPECT_EQ(t.wDayOfWeek, day_of_week);
    }
}

TEST_F(StandinTest, DefaultLocalTimeIsSundayThirdOfJanuary2027AtNoon)
{
    expect_local_time({2027, 1, 3, 12, 0, 0, 0}, 0);
}

TEST_F(StandinTest, DayOfWeekIsRightAcrossCenturies)
{
    struct Row {
        Stamp date;
        int day_of_week; // 0 is Sunday
    };
    const Row rows[] = {
        {{1601, 1, 1, 0, 0, 0, 0}, 1},
        {{1969, 12, 31, 23, 59, 59, 999}, 3},
        {{1970, 1, 1, 0, 0, 0, 0}, 4},
        {{2000, 1, 1, 0, 0, 0, 0}, 6},
        {{2024, 2, 29, 12, 0, 0, 0}, 4},
        {{2027, 1, 3, 12, 0, 0, 0}, 0},
        {{2028, 2, 29, 8, 30, 0, 0}, 2},
        {{2100, 3, 1, 0, 0, 0, 0}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.date.year << "-" << r.date.month << "-" << r.date.day);
        const Stamp& d = r.date;
        standin::set_local_time(d.year, d.month, d.day, d.hour, d.minute, d.second, d.ms);
        expect_local_time(d, r.day_of_week);
    }
}

TEST_F(StandinTest, SleepMovesTheVirtualClockAcrossDayMonthAndYearEdges)
{
    struct Row {
        Stamp start;
        DWORD sleep_ms;
        Stamp after;
        int day_of_week;
    };
    const Row rows[] = {
        {{2028, 2, 28, 23, 59, 59, 900}, 200, {2028, 2, 29, 0, 0, 0, 100}, 2}, // leap year
        {{2100, 2, 28, 23, 59, 59, 900}, 200, {2100, 3, 1, 0, 0, 0, 100}, 1},  // century, not leap
        {{2000, 2, 28, 23, 59, 59, 900}, 200, {2000, 2, 29, 0, 0, 0, 100}, 2}, // 400-year rule
        {{2027, 2, 28, 23, 59, 59, 999}, 1, {2027, 3, 1, 0, 0, 0, 0}, 1},
        {{2026, 12, 31, 23, 59, 59, 999}, 1, {2027, 1, 1, 0, 0, 0, 0}, 5},
        {{2027, 1, 31, 12, 0, 0, 0}, 86400000, {2027, 2, 1, 12, 0, 0, 0}, 1},
        {{2027, 1, 3, 12, 0, 0, 0}, 160, {2027, 1, 3, 12, 0, 0, 160}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.start.year << "-" << r.start.month << "-" << r.start.day << " + "
                                        << r.sleep_ms << " ms");
        const Stamp& s = r.start;
        standin::set_local_time(s.year, s.month, s.day, s.hour, s.minute, s.second, s.ms);
        Sleep(r.sleep_ms);
        expect_local_time(r.after, r.day_of_week);
    }
}

TEST_F(StandinTest, SleepsAreRecordedAndTheHookSeesTheClockAlreadyMoved)
{
    std::vector<std::pair<DWORD, WORD>> hook_saw;
    standin::at_sleep([&](DWORD ms) {
        SYSTEMTIME t;
        GetLocalTime(&t);
        hook_saw.emplace_back(ms, t.wMilliseconds);
    });
    Sleep(16);
    Sleep(160);
    Sleep(0);
    EXPECT_EQ(standin::sleeps(), (std::vector<DWORD>{16, 160, 0}));
    EXPECT_EQ(hook_saw, (std::vector<std::pair<DWORD, WORD>>{{16, 16}, {160, 176}, {0, 176}}));
    EXPECT_EQ(standin::virtual_elapsed_ms(), 176u);
}

TEST_F(StandinTest, SettingTheTimeAfterSleepingReadsThatTimeAndKeepsTheElapsedCount)
{
    Sleep(500);
    standin::set_local_time(2030, 6, 15, 9, 30, 0, 0);
    expect_local_time({2030, 6, 15, 9, 30, 0, 0}, 6);
    Sleep(250);
    expect_local_time({2030, 6, 15, 9, 30, 0, 250}, 6);
    EXPECT_EQ(standin::virtual_elapsed_ms(), 750u);
}

TEST_F(StandinTest, RealTimeSleepsForRealAndLeavesTheVirtualClock)
{
    standin::use_real_time(true);
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    Sleep(30);
    clock_gettime(CLOCK_MONOTONIC, &after);
    const double waited_ms = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3
        + static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_GE(waited_ms, 29.0);
    EXPECT_EQ(standin::virtual_elapsed_ms(), 0u);
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2024);
    EXPECT_LE(t.wMilliseconds, 999);
}

// --- Message queue and the default window procedure

TEST_F(StandinTest, QuitComesOnlyAfterEveryPostedMessage)
{
    HWND w = make_window(L"Queue");
    PostMessageW(w, WM_KEYDOWN, VK_HOME, 1);
    PostQuitMessage(3);
    PostMessageW(w, WM_KEYDOWN, VK_END, 1);
    struct Row {
        HWND window;
        UINT message;
        WPARAM wparam;
    };
    const Row expected[] = {{w, WM_KEYDOWN, VK_HOME}, {w, WM_KEYDOWN, VK_END}, {nullptr, WM_QUIT, 3}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(testing::Message() << "message " << i);
        MSG m{};
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.hwnd, expected[i].window);
        EXPECT_EQ(m.message, expected[i].message);
        EXPECT_EQ(m.wParam, expected[i].wparam);
    }
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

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

TEST_F(StandinTest, NoRemoveLeavesTheMessageAndTheQuitRequestInPlace)
{
    HWND w = make_window(L"Queue");
    PostMessageW(w, WM_MOUSEMOVE, 0, 5);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    PostQuitMessage(0);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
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

TEST_F(StandinTest, AltF4BecomesCloseAndTheDefaultCloseDestroysTheWindow)
{
    HWND w = make_window(L"AltF4");
    seen.clear();
    standin::press_key(VK_F4, true);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(TranslateMessage(&m));
    EXPECT_EQ(DispatchMessageW(&m), 0);
    // The default handling posts SC_CLOSE, as Wine does (tests/conformance): the window
    // hears of it only when the loop dispatches it.
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(DispatchMessageW(&m), 0);
    const UINT expected[] = {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].message, expected[i]) << "message " << i;
        EXPECT_EQ(seen[i].window, w) << "message " << i;
    }
    EXPECT_EQ(seen[1].wparam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_TRUE(standin::windows()[0].destroyed);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "nothing else is posted on the way, no quit either";
}

TEST_F(StandinTest, OtherSystemKeysAndMessagesGetZeroFromTheDefaultProcedure)
{
    HWND w = make_window(L"Default");
    seen.clear();
    EXPECT_EQ(DefWindowProcW(w, WM_SYSKEYDOWN, VK_F10, 0), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_SYSKEYDOWN, VK_MENU, LPARAM{1} << 29), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_KEYDOWN, VK_ESCAPE, 1), 0);
    EXPECT_EQ(DefWindowProcW(w, WM_MOUSEMOVE, 0, 0), 0);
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

// --- Classes and windows

TEST_F(StandinTest, CreationSendsCreateBeforeReturningAndKeepsEveryArgument)
{
    const WNDCLASSEXW c = class_named(L"Pellarune0");
    ASSERT_NE(RegisterClassExW(&c), 0);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, L"Pellarune0", L"Title", WS_POPUP | WS_VISIBLE, -1280, -200, 1280, 1024,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_CREATE);
    EXPECT_EQ(seen[0].window, w);
    const standin::WindowRecord& r = standin::windows().at(0);
    EXPECT_EQ(r.handle, w);
    EXPECT_EQ(r.class_name, L"Pellarune0");
    EXPECT_EQ(r.title, L"Title");
    EXPECT_EQ(r.ex_style, WS_EX_TOPMOST);
    EXPECT_EQ(r.style, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(r.x, -1280);
    EXPECT_EQ(r.y, -200);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 1024);
    EXPECT_FALSE(r.shown) << "shown records ShowWindow, not WS_VISIBLE";
}

TEST_F(StandinTest, ClassRecordsKeepTheirOwnNameThroughLaterRegistrations)
{
    for (int i = 0; i < 20; ++i) {
        const std::wstring name = L"Pellarune" + std::to_wstring(i);
        const WNDCLASSEXW c = class_named(name.c_str());
        ASSERT_NE(RegisterClassExW(&c), 0) << i;
    }
    for (int i = 0; i < 20; ++i) {
        const standin::ClassRecord& r = standin::classes().at(static_cast<size_t>(i));
        EXPECT_EQ(r.class_name, L"Pellarune" + std::to_wstring(i));
        EXPECT_EQ(std::wstring(r.fields.lpszClassName), r.class_name);
        EXPECT_EQ(r.fields.style, static_cast<UINT>(CS_OWNDC | CS_HREDRAW | CS_VREDRAW));
        EXPECT_EQ(r.fields.lpfnWndProc, &recording_proc);
    }
}

TEST_F(StandinTest, RegistrationRefusesDuplicatesBadSizesAndInjectedFaults)
{
    WNDCLASSEXW c = class_named(L"Same");
    EXPECT_NE(RegisterClassExW(&c), 0);
    EXPECT_EQ(RegisterClassExW(&c), 0);
    c.lpszClassName = L"SAME";
    EXPECT_EQ(RegisterClassExW(&c), 0) << "class names are compared without case";
    c.lpszClassName = L"Sized";
    c.cbSize = 48;
    EXPECT_EQ(RegisterClassExW(&c), 0);

    standin::reset();
    standin::fail_class_registration_from(1);
    const wchar_t* names[] = {L"A", L"B", L"C"};
    const bool registered[] = {true, false, false};
    for (size_t i = 0; i < 3; ++i) {
        const WNDCLASSEXW n = class_named(names[i]);
        EXPECT_EQ(RegisterClassExW(&n) != 0, registered[i]) << "call " << i;
    }
    EXPECT_EQ(standin::classes().size(), 1u);
}

TEST_F(StandinTest, CreationFailsForUnknownClassesFaultsAndProceduresThatRefuse)
{
    EXPECT_EQ(CreateWindowExW(0, L"Nobody", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    const WNDCLASSEXW c = class_named(L"Refuses");
    RegisterClassExW(&c);
    create_result = -1;
    EXPECT_EQ(CreateWindowExW(0, L"Refuses", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_CREATE);
    EXPECT_EQ(seen[1].message, WM_DESTROY);
    seen.clear();
    create_result = 0;
    standin::fail_window_creation_from(0);
    EXPECT_EQ(CreateWindowExW(0, L"Refuses", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(seen.empty()) << "an injected failure never reaches the procedure";
}

TEST_F(StandinTest, EachWindowHasOnePrivateDcAndTheScreenDcIsNoticed)
{
    HWND a = make_window(L"A");
    HWND b = make_window(L"B");
    HDC dc = GetDC(a);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(GetDC(a), dc);
    EXPECT_NE(GetDC(b), dc);
    EXPECT_EQ(standin::windows()[0].device_context, dc);
    EXPECT_FALSE(standin::screen_dc_taken());
    HDC screen = GetDC(nullptr);
    EXPECT_NE(screen, nullptr);
    EXPECT_NE(screen, dc);
    EXPECT_TRUE(standin::screen_dc_taken());
    EXPECT_TRUE(standin::rejected_calls().empty());
}

TEST_F(StandinTest, RefusedCallsFailAsOnWindowsAndAreRecorded)
{
    HWND a = make_window(L"A");
    HWND b = make_window(L"B");
    HDC dc_a = GetDC(a);
    GetDC(b);
    EXPECT_EQ(ReleaseDC(b, dc_a), 0);
    EXPECT_FALSE(standin::windows()[1].dc_released);
    EXPECT_EQ(ReleaseDC(a, dc_a), 1);
    EXPECT_TRUE(standin::windows()[0].dc_released);
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(DestroyWindow(a));
    ASSERT_EQ(standin::rejected_calls().size(), 2u);
    EXPECT_NE(standin::rejected_calls()[0].find("ReleaseDC"), std::string::npos);
    EXPECT_NE(standin::rejected_calls()[1].find("DestroyWindow"), std::string::npos);
}

TEST_F(StandinTest, StockObjectsAreStableAndTheCursorCountMoves)
{
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), LoadIconW(nullptr, IDI_APPLICATION));
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(standin::cursor_display_count(), -1);
}

TEST_F(StandinTest, ShellCallsAreRecordedAndCanFail)
{
    EXPECT_EQ(ShellExecuteW(nullptr, L"Open", L"https://example.com/", nullptr, nullptr, SW_SHOW),
        reinterpret_cast<HINSTANCE>(42));
    standin::fail_shell_execute(true);
    EXPECT_EQ(ShellExecuteW(nullptr, L"Open", L"x", L"-p", nullptr, SW_SHOW), reinterpret_cast<HINSTANCE>(2));
    ASSERT_EQ(standin::shell_calls().size(), 2u);
    const standin::ShellCall& c = standin::shell_calls()[0];
    EXPECT_EQ(c.verb, L"Open");
    EXPECT_EQ(c.file, L"https://example.com/");
    EXPECT_TRUE(c.parameters_null);
    EXPECT_TRUE(c.directory_null);
    EXPECT_EQ(c.show, SW_SHOW);
    EXPECT_FALSE(standin::shell_calls()[1].parameters_null);
}

// --- Registry

const wchar_t* const KEY = L"Software\\ScreenSavers\\standin_test";

struct OpenKey {
    HKEY key;
    DWORD disposition;
};

OpenKey open_test_key()
{
    OpenKey k{nullptr, 0};
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                  nullptr, &k.key, &k.disposition),
        ERROR_SUCCESS);
    return k;
}

TEST_F(StandinTest, CreatingAKeyMakesItsParentsAndReportsWhetherItWasNew)
{
    const OpenKey first = open_test_key();
    EXPECT_EQ(first.disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_TRUE(standin::registry_key_exists(L"Software"));
    EXPECT_TRUE(standin::registry_key_exists(L"software\\screensavers"));
    const OpenKey second = open_test_key();
    EXPECT_EQ(second.disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_NE(first.key, second.key);
    EXPECT_EQ(standin::open_registry_keys(), 2);
    EXPECT_EQ(RegCloseKey(first.key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(first.key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(second.key), ERROR_SUCCESS);
    EXPECT_EQ(standin::open_registry_keys(), 0);
}

TEST_F(StandinTest, QueriesFollowTheDocumentedSizeRules)
{
    standin::set_registry_value(KEY, L"eight", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8});
    standin::set_registry_dword(KEY, L"dword", -2);
    const HKEY key = open_test_key().key;
    struct Row {
        const char* what;
        const wchar_t* name;
        bool with_buffer;
        DWORD size_in;
        LSTATUS status;
        DWORD type_out; // 0xdeadbeef: left untouched
        DWORD size_out;
        std::vector<uint8_t> buffer_out; // the 8-byte buffer afterwards
    };
    const uint8_t P = 0xbd;
    const Row rows[] = {
        {"missing value", L"absent", true, 8, ERROR_FILE_NOT_FOUND, 0xdeadbeef, 8, {P, P, P, P, P, P, P, P}},
        {"buffer too small", L"eight", true, 4, ERROR_MORE_DATA, REG_BINARY, 8, {P, P, P, P, P, P, P, P}},
        {"size query", L"eight", false, 0, ERROR_SUCCESS, REG_BINARY, 8, {P, P, P, P, P, P, P, P}},
        {"exact fit", L"eight", true, 8, ERROR_SUCCESS, REG_BINARY, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"larger buffer", L"DWORD", true, 8, ERROR_SUCCESS, REG_DWORD, 4, {0xfe, 0xff, 0xff, 0xff, P, P, P, P}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> buffer(8, P);
        DWORD type = 0xdeadbeef;
        DWORD size = r.size_in;
        EXPECT_EQ(
            RegQueryValueExW(key, r.name, nullptr, &type, r.with_buffer ? buffer.data() : nullptr, &size), r.status);
        EXPECT_EQ(type, r.type_out);
        EXPECT_EQ(size, r.size_out);
        EXPECT_EQ(buffer, r.buffer_out);
    }
    RegCloseKey(key);
}

TEST_F(StandinTest, WritesAreStoredLoggedAndCanBeRefused)
{
    const HKEY key = open_test_key().key;
    const BYTE seven[4] = {7, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(key, L"circle_cl", 0, REG_DWORD, seven, 4), ERROR_SUCCESS);
    standin::fail_registry_writes(true);
    EXPECT_EQ(RegSetValueExW(key, L"scl_fg", 0, REG_DWORD, seven, 4), ERROR_ACCESS_DENIED);
    standin::RegistryValue v;
    ASSERT_TRUE(standin::registry_value(L"SOFTWARE\\ScreenSavers\\STANDIN_TEST", L"CIRCLE_CL", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(v.data, (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_FALSE(standin::registry_value(KEY, L"scl_fg", &v));
    ASSERT_EQ(standin::registry_writes().size(), 2u);
    EXPECT_EQ(standin::registry_writes()[0].name, L"circle_cl");
    EXPECT_EQ(standin::registry_writes()[0].key, KEY);
    EXPECT_FALSE(standin::registry_writes()[0].failed);
    EXPECT_TRUE(standin::registry_writes()[1].failed);
    EXPECT_EQ(standin::registry_value_names(KEY), (std::vector<std::wstring>{L"circle_cl"}));
    RegCloseKey(key);
}

TEST_F(StandinTest, ValueNamesKeepTheOrderAndSpellingOfTheirFirstWrite)
{
    standin::set_registry_dword(KEY, L"circle_fg", 1);
    standin::set_registry_dword(KEY, L"circle_bg", 2);
    standin::set_registry_dword(KEY, L"CIRCLE_FG", 3);
    EXPECT_EQ(standin::registry_value_names(KEY), (std::vector<std::wstring>{L"circle_fg", L"circle_bg"}));
    standin::RegistryValue v;
    ASSERT_TRUE(standin::registry_value(KEY, L"circle_fg", &v));
    EXPECT_EQ(v.data, (std::vector<uint8_t>{3, 0, 0, 0}));
}

TEST_F(StandinTest, AnOpenFaultWritesNoOutputAndCreatesNothing)
{
    standin::fail_registry_open(true);
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    DWORD disposition = 0xdeadbeef;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, &disposition),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef)));
    EXPECT_EQ(disposition, 0xdeadbeefu);
    EXPECT_FALSE(standin::registry_key_exists(KEY));
    EXPECT_EQ(standin::open_registry_keys(), 0);
}

TEST_F(StandinTest, ClosedKeyHandlesAreInvalid)
{
    const HKEY key = open_test_key().key;
    RegCloseKey(key);
    DWORD size = 4;
    BYTE data[4];
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegQueryValueExW(key, L"x", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(key, L"x", 0, REG_DWORD, one, 4), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(standin::registry_writes().empty());
}

// --- Monitors

TEST_F(StandinTest, TheDefaultDesktopIsOneFullHdMonitor)
{
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    std::vector<RECT> rects;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT r, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(*r);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 1920);
    EXPECT_EQ(rects[0].bottom, 1080);
}

struct Visit {
    HMONITOR monitor;
    HDC dc;
    RECT rect;
};
std::vector<Visit> visits;
size_t stop_after = SIZE_MAX;
BOOL CALLBACK record_monitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data)
{
    EXPECT_EQ(data, 99);
    visits.push_back({monitor, dc, *rect});
    return visits.size() < stop_after ? TRUE : FALSE;
}

bool same_rect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(StandinTest, MonitorsAreEnumeratedInListOrderWithTheirRectangles)
{
    const std::vector<RECT> desk = {{0, 0, 1920, 1080}, {-1280, -200, 0, 824}, {1920, 0, 4480, 1440}};
    standin::set_monitors(desk);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
    visits.clear();
    stop_after = SIZE_MAX;
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99));
    ASSERT_EQ(visits.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "monitor " << i);
        EXPECT_TRUE(same_rect(visits[i].rect, desk[i]));
        EXPECT_NE(visits[i].monitor, nullptr);
        EXPECT_EQ(visits[i].dc, nullptr);
        MONITORINFO info;
        std::memset(&info, 0xbd, sizeof info);
        info.cbSize = sizeof(MONITORINFO);
        ASSERT_TRUE(GetMonitorInfoW(visits[i].monitor, &info));
        EXPECT_TRUE(same_rect(info.rcMonitor, desk[i]));
        EXPECT_TRUE(same_rect(info.rcWork, desk[i]));
        EXPECT_EQ(info.dwFlags, i == 0 ? static_cast<DWORD>(MONITORINFOF_PRIMARY) : 0u);
    }
    EXPECT_NE(visits[0].monitor, visits[1].monitor);
    EXPECT_NE(visits[1].monitor, visits[2].monitor);
    EXPECT_NE(visits[0].monitor, visits[2].monitor);
}

TEST_F(StandinTest, EnumerationStopsWhenTheCallbackSaysSoAndEveryPassIsCounted)
{
    standin::set_monitors({{0, 0, 800, 600}, {800, 0, 1600, 600}, {1600, 0, 2400, 600}});
    std::vector<MONITORENUMPROC> hooked;
    standin::after_pass([&](MONITORENUMPROC step) { hooked.push_back(step); });
    visits.clear();
    stop_after = 2;
    EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99);
    EXPECT_EQ(visits.size(), 2u);
    stop_after = SIZE_MAX;
    EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99);
    EXPECT_EQ(standin::pass_count(), 2);
    EXPECT_EQ(hooked, (std::vector<MONITORENUMPROC>{record_monitor, record_monitor}));
}

TEST_F(StandinTest, MonitorsKeepTheirHandlesWhenOthersComeAndGo)
{
    standin::set_monitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
    visits.clear();
    stop_after = SIZE_MAX;
    EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99);
    const HMONITOR first = visits[0].monitor, second = visits[1].monitor;
    standin::remove_monitor(0);
    standin::add_monitor({-800, 0, 0, 600});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    visits.clear();
    EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99);
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].monitor, second);
    EXPECT_TRUE(same_rect(visits[1].rect, {-800, 0, 0, 600}));
    EXPECT_NE(visits[1].monitor, first);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetMonitorInfoW(first, &info)) << "a detached monitor has no information";
    EXPECT_EQ(info.dwFlags, 0u);
    ASSERT_TRUE(GetMonitorInfoW(visits[1].monitor, &info));
    EXPECT_EQ(info.dwFlags, 0u) << "(0,0) lies just outside a monitor whose right edge is 0";
}

TEST_F(StandinTest, MonitorInfoFailsForAWrongSizeAndForTheInjectedIndex)
{
    standin::set_monitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
    standin::set_reported_monitor_count(5);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 5);
    visits.clear();
    stop_after = SIZE_MAX;
    EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99);
    MONITORINFO info;
    std::memset(&info, 0xbd, sizeof info);
    info.cbSize = sizeof(MONITORINFO) + 64;
    EXPECT_FALSE(GetMonitorInfoW(visits[0].monitor, &info));
    EXPECT_EQ(info.rcMonitor.left, static_cast<LONG>(0xbdbdbdbd));
    standin::fail_monitor_info_at(1);
    info.cbSize = sizeof(MONITORINFO);
    EXPECT_TRUE(GetMonitorInfoW(visits[0].monitor, &info));
    std::memset(&info, 0xbd, sizeof info);
    info.cbSize = sizeof(MONITORINFO);
    EXPECT_FALSE(GetMonitorInfoW(visits[1].monitor, &info));
    EXPECT_EQ(info.rcMonitor.right, static_cast<LONG>(0xbdbdbdbd));
}

// --- Pixel formats and rendering contexts

TEST_F(StandinTest, OnlyWindowRgbaOpenGlFormatsAreChosen)
{
    HWND w = make_window(L"Formats");
    HDC dc = GetDC(w);
    struct Row {
        DWORD flags;
        BYTE pixel_type;
        int format;
    };
    const Row rows[] = {
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_LAYER_BUFFERS, PFD_TYPE_RGBA, 1},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 1},
        {PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 0},
        {PFD_DRAW_TO_WINDOW, PFD_TYPE_RGBA, 0},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 1 /* colour index */, 0},
    };
    for (const Row& r : rows) {
        PIXELFORMATDESCRIPTOR d = saver_descriptor();
        d.dwFlags = r.flags;
        d.iPixelType = r.pixel_type;
        EXPECT_EQ(ChoosePixelFormat(dc, &d), r.format) << "flags 0x" << std::hex << r.flags;
    }
}

TEST_F(StandinTest, APixelFormatIsSetOnceAndNeededForAContext)
{
    HWND w = make_window(L"Once");
    HDC dc = GetDC(w);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    const PIXELFORMATDESCRIPTOR d = saver_descriptor();
    EXPECT_TRUE(SetPixelFormat(dc, 1, &d));
    EXPECT_FALSE(SetPixelFormat(dc, 1, &d));
    const standin::WindowRecord& r = standin::windows()[0];
    EXPECT_EQ(r.pixel_format, 1);
    EXPECT_EQ(r.pixel_format_descriptor.dwFlags, d.dwFlags);
    EXPECT_EQ(r.pixel_format_descriptor.cDepthBits, 16);
    EXPECT_NE(wglCreateContext(dc), nullptr);
}

TEST_F(StandinTest, AClearShowsInTheWindowWithoutAFlush)
{
    const GlWindow w = make_gl_window(L"Red", 64, 32);
    EXPECT_EQ(standin::current_context(), w.context);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    clear_to(1, 0, 0);
    const int corners[][2] = {{0, 0}, {63, 0}, {0, 31}, {63, 31}};
    for (const auto& c : corners)
        EXPECT_EQ(standin::pixel(0, c[0], c[1]), RED) << c[0] << "," << c[1];
    EXPECT_EQ(standin::current_context(), w.context) << "reading pixels leaves the current context alone";
}

TEST_F(StandinTest, RowZeroIsTheTopOfTheWindow)
{
    make_gl_window(L"Top", 64, 32);
    clear_to(1, 0, 0);
    glLoadIdentity();
    glOrtho(0, 64, 0, 32, -1, 1); // y upward, as OpenGL counts
    glColor3ub(0, 255, 0);
    fill_rect(0, 31, 1, 32);
    EXPECT_EQ(standin::pixel(0, 0, 0), GREEN);
    EXPECT_EQ(standin::pixel(0, 0, 31), RED);
    const std::vector<uint8_t> image = standin::rgb_image(0);
    ASSERT_EQ(image.size(), 64u * 32u * 3u);
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[1], 255);
    EXPECT_EQ(image[3], 255) << "the second pixel of the top row is red";
}

TEST_F(StandinTest, TwoWindowsOfTheSameSizeKeepTheirOwnPixels)
{
    const GlWindow a = make_gl_window(L"A", 64, 32);
    clear_to(1, 0, 0);
    const GlWindow b = make_gl_window(L"B", 64, 32);
    clear_to(0, 0, 1);
    // Back on the first window, draw into one corner only: the rest must stay red.
    wglMakeCurrent(a.dc, a.context);
    glLoadIdentity();
    glOrtho(0, 64, 0, 32, -1, 1);
    glColor3ub(0, 255, 0);
    fill_rect(0, 31, 1, 32);
    EXPECT_EQ(standin::pixel(0, 0, 0), GREEN);
    EXPECT_EQ(standin::pixel(0, 40, 20), RED);
    EXPECT_EQ(standin::pixel(1, 0, 0), BLUE);
    EXPECT_EQ(standin::pixel(1, 40, 20), BLUE);
    // Drawing goes on into the context that was current before the read-back.
    clear_to(1, 1, 1);
    EXPECT_EQ(standin::pixel(0, 40, 20), (Rgb{255, 255, 255}));
    EXPECT_EQ(standin::pixel(1, 40, 20), BLUE);
    (void)b;
}

TEST_F(StandinTest, ReleasingAndDeletingContexts)
{
    const GlWindow w = make_gl_window(L"Delete", 16, 16);
    clear_to(0, 1, 0);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(w.dc, w.context));
    EXPECT_TRUE(wglMakeCurrent(w.dc, nullptr)) << "a DC without a context releases too";
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(w.dc, w.context));
    EXPECT_TRUE(wglDeleteContext(w.context));
    EXPECT_EQ(standin::current_context(), nullptr) << "deleting the current context releases it";
    EXPECT_TRUE(standin::contexts()[0].deleted);
    EXPECT_EQ(standin::contexts()[0].device_context, w.dc);
    EXPECT_FALSE(wglDeleteContext(w.context));
    EXPECT_FALSE(wglMakeCurrent(w.dc, w.context));
    EXPECT_EQ(standin::pixel(0, 8, 8), GREEN) << "the window keeps showing what was drawn";
}

TEST_F(StandinTest, AWindowOfZeroSizeStillTakesAContext)
{
    const GlWindow w = make_gl_window(L"Empty", 0, 0);
    EXPECT_EQ(standin::current_context(), w.context);
    clear_to(1, 0, 0);
    EXPECT_TRUE(standin::rgb_image(0).empty());
    EXPECT_FALSE(standin::write_png(0, "/tmp/standin_empty.png"));
}

TEST_F(StandinTest, WritePngProducesAPngOfTheWindowSize)
{
    make_gl_window(L"Png", 64, 32);
    clear_to(1, 0, 0);
    const std::string path = testing::TempDir() + "standin_test_window.png";
    ASSERT_TRUE(standin::write_png(0, path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 24u);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
    auto be32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8)
            | bytes[at + 3];
    };
    EXPECT_EQ(be32(16), 64u);
    EXPECT_EQ(be32(20), 32u);
    std::remove(path.c_str());
}

TEST_F(StandinTest, ResetForgetsWindowsContextsAndRecords)
{
    make_gl_window(L"Before", 8, 8);
    PostQuitMessage(1);
    standin::set_registry_dword(KEY, L"x", 1);
    rand();
    standin::reset();
    EXPECT_TRUE(standin::windows().empty());
    EXPECT_TRUE(standin::contexts().empty());
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_FALSE(standin::registry_key_exists(KEY));
    EXPECT_EQ(rand(), 41);
    MSG m{};
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    const WNDCLASSEXW c = class_named(L"Before");
    EXPECT_NE(RegisterClassExW(&c), 0) << "classes are forgotten too";
}

// --- Failing loudly on what is not modelled

class StandinDeathTest : public StandinTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        StandinTest::SetUp();
    }
};

TEST_F(StandinDeathTest, UnmodelledCallsAbortWithTheirReason)
{
    EXPECT_DEATH(GetSystemMetrics(0), "only SM_CMONITORS");
    EXPECT_DEATH(GetStockObject(0), "only BLACK_BRUSH");
    EXPECT_DEATH(LoadIconW(nullptr, MAKEINTRESOURCEW(104)), "stock application icon");
    EXPECT_DEATH(LoadCursorW(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), IDC_ARROW), "arrow");
    MSG m{};
    EXPECT_DEATH(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE), "unfiltered");
    HKEY key;
    const HKEY other_root = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
    EXPECT_DEATH(
        RegCreateKeyExW(other_root, L"Software", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), "HKEY_CURRENT_USER");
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

TEST_F(StandinDeathTest, TimesThatSystemtimeCannotHoldAbort)
{
    EXPECT_DEATH(standin::set_local_time(2100, 2, 29, 0, 0, 0), "not a time");
    EXPECT_DEATH(standin::set_local_time(2027, 4, 31, 0, 0, 0), "not a time");
    EXPECT_DEATH(standin::set_local_time(2027, 1, 1, 24, 0, 0), "not a time");
    EXPECT_DEATH(standin::set_local_time(1600, 12, 31, 0, 0, 0), "not a time");
}

TEST_F(StandinDeathTest, InputNeedsAWindowToGoTo)
{
    EXPECT_DEATH(standin::press_key(VK_ESCAPE), "focus");
    EXPECT_DEATH(standin::move_mouse(0, 1, 1), "window 0");
}

} // namespace
