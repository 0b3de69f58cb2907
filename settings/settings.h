// The five display settings, their registry store and the changes the keys make.
#pragma once

#include "win32.h"

#include <cstdint>

struct Settings {
    int32_t circle_cl; // clock-face dots: non-zero octagons, 0 squares
    int32_t circle_fg; // noise dots
    int32_t circle_bg; // background grid dots
    int32_t scl_fg;    // zoom step 0, 1 or 2 of the clock face
    int32_t scl_bg;    // zoom step of the background grid and the noise
};

extern Settings settings;

LSTATUS store_settings(bool save);
void toggle_flag(int32_t& flag);
void cycle_zoom_step(int32_t& step);
void reset_settings();
