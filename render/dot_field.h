// The dot primitive and the grid every drawing lands on: constants, the square and
// octagon shapes, the per-monitor view and the background grid.
#pragma once

#include "win32.h"

#include <cstdint>

const float GRID_PITCH = static_cast<float>(2.0 / 71.0);
const int32_t GRID_HALF_ROWS = 35;
const float DOT_HALF_SIZE = static_cast<float>(0.8 / 71.0);
const float ZOOM_STEPS[3] = {1.0f, 0.75f, 0.5f};
const double VIEW_MARGIN = 0.9;
const int GRID_GRAY_LEVELS = 25;

struct Dot {
    float x;
    float y;
    float size;
};

extern int32_t round_dots;
extern float octagon_vertices[16];

void build_octagon();
Dot make_dot(float x, float y);
void draw_dot(Dot d);
void draw_unit_octagon();
void draw_unit_square();
void set_view(int32_t zoom_index);
void draw_background_grid(int32_t monitor_index);
