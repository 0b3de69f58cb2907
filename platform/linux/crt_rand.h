// The Windows C runtime's rand, shared by both Linux implementations: a 32-bit linear
// congruential generator that is never seeded, so every run starts at state 1 and
// yields 41, 18467, 6334, ... in 0..32767. Each implementation keeps its own state.
#pragma once

#include <cstdint>

const uint32_t CRT_RAND_FIRST_STATE = 1;

inline int crt_rand_next(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fff);
}

// The real platforms' sequence back at its first state, as at a process start: for a new
// run of the saver in the same process (the X11 layer's answer to a new screen layout).
void restart_crt_rand();
