// The saver's random source on the simulated desktop: the Windows C runtime's sequence
// (linux/crt_rand.h), with values a test scripts served first, as rand through
// --wrap=rand (linux/win32_api.h). glibc's rand is left to Mesa, which calls it too.
#include "internal.h"
#include "linux/crt_rand.h"

#include <deque>

namespace standin {

// Written by __wrap_rand and script_rand; read by __wrap_rand and rand_calls.
static uint32_t lcg_state = CRT_RAND_FIRST_STATE;
static std::deque<int> scripted;
static uint64_t calls = 0;

void reset_rand()
{
    lcg_state = CRT_RAND_FIRST_STATE;
    scripted.clear();
    calls = 0;
}

void script_rand(const std::vector<int>& values)
{
    scripted.assign(values.begin(), values.end());
}
uint64_t rand_calls()
{
    return calls;
}

} // namespace standin

using namespace standin;

extern "C" int __wrap_rand()
{
    ++calls;
    if (!scripted.empty()) {
        const int value = scripted.front();
        scripted.pop_front();
        return value;
    }
    return crt_rand_next(lcg_state);
}
