// The stand-in's monitors: the default desktop, enumeration in the order and with the
// rectangles a test sets, the pass hook and count, handles kept while others come and go,
// the injected failure and the count reported apart from the list. What the platform
// answers for any desktop (primary at the origin, the wrong record size, a callback that
// ends the enumeration) is tests/conformance's.
#include "standin_fixture.h"

#include <cstdint>
#include <cstring>

namespace {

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

TEST_F(StandinTest, MonitorInfoFailsForTheInjectedIndexAndTheCountCanBeSetApart)
{
    standin::set_monitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
    standin::set_reported_monitor_count(5);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 5);
    visits.clear();
    stop_after = SIZE_MAX;
    EnumDisplayMonitors(nullptr, nullptr, record_monitor, 99);
    EXPECT_EQ(visits.size(), 2u);
    standin::fail_monitor_info_at(1);
    MONITORINFO info;
    std::memset(&info, 0xbd, sizeof info);
    info.cbSize = sizeof(MONITORINFO);
    EXPECT_TRUE(GetMonitorInfoW(visits[0].monitor, &info));
    std::memset(&info, 0xbd, sizeof info);
    info.cbSize = sizeof(MONITORINFO);
    EXPECT_FALSE(GetMonitorInfoW(visits[1].monitor, &info));
    EXPECT_EQ(info.rcMonitor.right, static_cast<LONG>(0xbdbdbdbd));
}

TEST_F(StandinDeathTest, OtherSystemMetricsAbort)
{
    EXPECT_DEATH(GetSystemMetrics(0), "only SM_CMONITORS");
}

} // namespace
