// Local time and sleeping: GetLocalTime and Sleep over a virtual clock that moves only by
// what Sleep is given (or, on request, over the host's clock), the record of sleeps and
// the at_sleep hook. Time zones do not exist here: the virtual clock is local time.
#include "internal.h"
#include "linux/host_time.h"

#include <ctime>

namespace standin {

// The virtual clock starts, unless a test sets it, on Sunday 2027-01-03 at noon: a plain
// day far from a month's, year's or leap day's edge.
static constexpr int DEFAULT_START[7] = {2027, 1, 3, 12, 0, 0, 0};

// Written by set_local_time and Sleep; read by GetLocalTime. The start is milliseconds
// since 1970-01-01 00:00 of the proleptic Gregorian calendar.
static int64_t start_ms = 0;
static uint64_t elapsed_ms = 0; // slept in virtual time since reset
static bool real_time = false;
// Written by Sleep and at_sleep; read by sleeps() and Sleep.
static std::vector<DWORD> slept;
static std::function<void(DWORD)> at_sleep_hook;

// Days from 1970-01-01 to a civil date, and back: eras of 400 years starting in March, so
// the leap day is the last day of its year and leap years need no special case.
static int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

static void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

static bool is_leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

static int days_in_month(int y, int m)
{
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

void set_local_time(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)
        || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliseconds < 0
        || milliseconds > 999)
        STANDIN_FAIL("set_local_time: %04d-%02d-%02d %02d:%02d:%02d.%03d is not a time SYSTEMTIME can hold", year,
            month, day, hour, minute, second, milliseconds);
    // The clock reads this time now; virtual_elapsed_ms keeps counting what was slept.
    const int64_t ms
        = (((days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 24 + hour) * 60 + minute)
                  * 60
              + second)
            * 1000
        + milliseconds;
    start_ms = ms - static_cast<int64_t>(elapsed_ms);
}

void reset_clock()
{
    elapsed_ms = 0;
    real_time = false;
    slept.clear();
    at_sleep_hook = nullptr;
    const int* s = DEFAULT_START;
    set_local_time(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
}

static const bool clock_initialised = (reset_clock(), true);

// With real time, Sleep really waits and leaves the virtual clock where it is.
void use_real_time(bool real)
{
    real_time = real;
}
uint64_t virtual_elapsed_ms()
{
    return elapsed_ms;
}
void forget_sleeps()
{
    slept.clear();
}
const std::vector<DWORD>& sleeps()
{
    return slept;
}
void at_sleep(std::function<void(DWORD)> hook)
{
    at_sleep_hook = std::move(hook);
}
DWORD message_time()
{
    return static_cast<DWORD>(elapsed_ms);
}

} // namespace standin

using namespace standin;

void WINAPI Sleep(DWORD milliseconds)
{
    slept.push_back(milliseconds);
    if (real_time) {
        timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0) { }
    } else {
        elapsed_ms += milliseconds;
    }
    if (at_sleep_hook)
        at_sleep_hook(milliseconds);
}

void WINAPI GetLocalTime(SYSTEMTIME* time)
{
    if (time == nullptr)
        STANDIN_FAIL("GetLocalTime: null SYSTEMTIME");
    if (real_time) {
        *time = host_local_time();
        return;
    }
    const int64_t now = start_ms + static_cast<int64_t>(elapsed_ms);
    const int64_t ms_per_day = 86400000;
    int64_t days = now / ms_per_day;
    int64_t of_day = now % ms_per_day;
    if (of_day < 0) { // before 1970: division truncates toward zero, days must round down
        of_day += ms_per_day;
        --days;
    }
    int64_t year;
    unsigned month, day;
    civil_from_days(days, &year, &month, &day);
    time->wYear = static_cast<WORD>(year);
    time->wMonth = static_cast<WORD>(month);
    time->wDay = static_cast<WORD>(day);
    time->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    time->wMilliseconds = static_cast<WORD>(of_day % 1000);
    of_day /= 1000;
    time->wSecond = static_cast<WORD>(of_day % 60);
    of_day /= 60;
    time->wMinute = static_cast<WORD>(of_day % 60);
    time->wHour = static_cast<WORD>(of_day / 60);
}
