// The stand-in's classes and windows: what creation sends and keeps, class records and
// the registrations it refuses, one private DC per window, the calls Windows would
// refuse, the stock objects and the cursor count.
#include "standin_fixture.h"

namespace {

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

TEST_F(StandinTest, StockObjectsAreStableAndTheCursorCountIsKept)
{
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), LoadIconW(nullptr, IDI_APPLICATION));
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    // What ShowCursor answers is tests/conformance's; the record follows it.
    ShowCursor(FALSE);
    ShowCursor(FALSE);
    ShowCursor(TRUE);
    EXPECT_EQ(standin::cursor_display_count(), -1);
}

TEST_F(StandinDeathTest, UnmodelledStockObjectsAbort)
{
    EXPECT_DEATH(GetStockObject(0), "only BLACK_BRUSH");
    EXPECT_DEATH(LoadIconW(nullptr, MAKEINTRESOURCEW(104)), "stock application icon");
    EXPECT_DEATH(LoadCursorW(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), IDC_ARROW), "arrow");
}

} // namespace
