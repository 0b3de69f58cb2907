// Kernel and runtime services: Sleep sleeps, GetLocalTime is the local time with the time
// zone and summer time of TZ (or the system's) applied, and the saver's rand is the
// Windows C runtime's sequence (linux/crt_rand.h), never seeded.
#include "internal.h"
#include "linux/crt_rand.h"
#include "linux/host_time.h"

#include <cerrno>
#include <ctime>

namespace x11 {

// Written and read by crt_rand; set back by restart_rand for a new run.
static uint32_t rand_state = CRT_RAND_FIRST_STATE;

void restart_rand()
{
    rand_state = CRT_RAND_FIRST_STATE;
}

} // namespace x11

using namespace x11;

int crt_rand()
{
    return crt_rand_next(rand_state);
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
