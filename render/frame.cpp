// Owns local_time and the pacing of the frame loop. Nothing clears the window between
// frames: the noise repaints a few grid dots each frame, and the clock face is drawn
// over whatever the earlier frames left.
#include "frame.h"

#include "../settings/settings.h"
#include "../shell/monitor_windows.h"
#include "clock_face.h"
#include "dot_field.h"

// Written only by draw_frame, after each frame's sleep; all zero until the first sample,
// so the very first frame runs the burst regime. Read by the blitter and the clock face.
SYSTEMTIME local_time = {};

// FRAME_DELAY_MS shared out over the monitors; set once by the entry before the first frame.
int32_t frame_delay = FRAME_DELAY_MS;

int32_t random_grid_index(int32_t low, int32_t high)
{
    const int r = rand();
    const double t = r / 32767.0;
    const double v = t * static_cast<double>(high - low) + static_cast<double>(low);
    return static_cast<int32_t>(v);
}

static Dot random_noise_dot(int32_t half_columns)
{
    const int32_t cx = random_grid_index(-half_columns, half_columns);
    const int32_t cy = random_grid_index(-GRID_HALF_ROWS, GRID_HALF_ROWS);
    return make_dot(static_cast<float>(cx) * GRID_PITCH, static_cast<float>(cy) * GRID_PITCH);
}

// The sample is part of the pacing: the next monitor's regime reads it, so a monitor that
// draws nothing still takes it, and a saver that never draws leaves second 0 behind too.
void pace_frame()
{
    Sleep(local_time.wSecond == 0 ? BURST_SLEEP_MS : static_cast<DWORD>(frame_delay));
    GetLocalTime(&local_time);
}

void draw_frame(int32_t monitor_index)
{
    const int32_t n = monitor_table[monitor_index].half_columns;
    round_dots = settings.circle_fg;
    if (local_time.wSecond == 0) {
        // The burst regime repaints with the grid's own brighter levels: gray, then position.
        for (int k = 0; k < BURST_DOT_COUNT; ++k) {
            const GLubyte g = static_cast<GLubyte>(rand() % GRID_GRAY_LEVELS);
            glColor3ub(g, g, g);
            draw_dot(random_noise_dot(n));
        }
    } else {
        for (int k = 0; k < NOISE_DOT_COUNT; ++k) {
            const Dot d = random_noise_dot(n);
            const GLubyte g = static_cast<GLubyte>(rand() % NOISE_GRAY_LEVELS);
            glColor3ub(g, g, g);
            draw_dot(d);
        }
    }
    pace_frame();
    draw_clock_face();
}
