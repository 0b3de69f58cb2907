// The saver's random source: the Windows C runtime's rand (a 32-bit linear congruential
// generator, never seeded, so every run starts at state 1: 41, 18467, 6334, ...), with
// values a test scripts served first. glibc's rand is left to Mesa, which calls it too.
#include "internal.h"

#include <deque>

namespace standin {

// Written by standin_crt_rand and script_rand; read by standin_crt_rand and rand_calls.
static uint32_t lcg_state = 1;
static std::deque<int> scripted;
static uint64_t calls = 0;

void reset_rand()
{
    lcg_state = 1;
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

int standin_crt_rand()
{
    ++calls;
    if (!scripted.empty()) {
        const int value = scripted.front();
        scripted.pop_front();
        return value;
    }
    lcg_state = lcg_state * 214013u + 2531011u;
    return static_cast<int>((lcg_state >> 16) & 0x7fff);
}
