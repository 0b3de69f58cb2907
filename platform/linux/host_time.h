// The host's clock as a SYSTEMTIME in its local time zone, summer time included (TZ, or
// the system's): GetLocalTime of the X11 platform, and of the stand-in on real time.
#pragma once

#include "win32_api.h"

#include <ctime>

inline SYSTEMTIME host_local_time()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return SYSTEMTIME{static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1),
        static_cast<WORD>(local.tm_wday), static_cast<WORD>(local.tm_mday), static_cast<WORD>(local.tm_hour),
        static_cast<WORD>(local.tm_min), static_cast<WORD>(local.tm_sec), static_cast<WORD>(now.tv_nsec / 1000000)};
}
