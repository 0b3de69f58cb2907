// Kernel and runtime services of the real Linux platforms: Sleep sleeps, GetLocalTime is
// the local time with the time zone and summer time of TZ (or the system's) applied, the
// saver's rand is the Windows C runtime's sequence (crt_rand.h), never seeded, fatal
// ends a run that cannot go on and warn reports a loss it can live with. The stand-in
// has its own clock and scripted rand.
#include "crt_rand.h"
#include "fatal.h"
#include "host_time.h"
#include "win32_api.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Written and read by __wrap_rand; set back by restart_crt_rand.
uint32_t rand_state = CRT_RAND_FIRST_STATE;

} // namespace

// The saver's rand, through --wrap=rand (win32_api.h).
extern "C" int __wrap_rand()
{
    return crt_rand_next(rand_state);
}

void restart_crt_rand()
{
    rand_state = CRT_RAND_FIRST_STATE;
}

// A signal that interrupts the sleep does not shorten it; the close it asks for is taken
// by the message loop right after.
void WINAPI Sleep(DWORD milliseconds)
{
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

void WINAPI GetLocalTime(SYSTEMTIME* time)
{
    if (time != nullptr)
        *time = host_local_time();
}

void fatal(const std::string& message)
{
    warn(message);
    std::exit(2);
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "pellarune: %s\n", message.c_str());
}
