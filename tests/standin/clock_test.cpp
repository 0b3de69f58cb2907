// The stand-in's clock: the default start, the calendar across centuries and month ends,
// virtual sleeps and their record and hook, real time on request, and the times a
// SYSTEMTIME cannot hold.
#include "standin_fixture.h"

#include <cstring>
#include <ctime>
#include <utility>

namespace {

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

TEST_F(StandinDeathTest, TimesThatSystemtimeCannotHoldAbort)
{
    EXPECT_DEATH(standin::set_local_time(2100, 2, 29, 0, 0, 0), "not a time");
    EXPECT_DEATH(standin::set_local_time(2027, 4, 31, 0, 0, 0), "not a time");
    EXPECT_DEATH(standin::set_local_time(2027, 1, 1, 24, 0, 0), "not a time");
    EXPECT_DEATH(standin::set_local_time(1600, 12, 31, 0, 0, 0), "not a time");
}

} // namespace
