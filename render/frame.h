// One monitor's share of a frame pass: the noise dots, the pacing sleep, the local-time
// sample and the clock face on top.
#pragma once

#include "win32.h"

#include <cstdint>

const int32_t FRAME_DELAY_MS = 160;
const int NOISE_DOT_COUNT = 32;
const int NOISE_GRAY_LEVELS = 15;
const int BURST_DOT_COUNT = 100;
const DWORD BURST_SLEEP_MS = 16;

extern SYSTEMTIME local_time;
extern int32_t frame_delay;

int32_t random_grid_index(int32_t low, int32_t high);
// One monitor's share of a frame pass's sleep, frame_delay (BURST_SLEEP_MS while the last
// sample's second is 0), then the next local-time sample. A monitor that cannot be drawn
// on still takes it, so the other monitors keep the frame rate the monitor count set.
void pace_frame();
void draw_frame(int32_t monitor_index);
