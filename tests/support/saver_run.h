// Runs the saver on the simulated desktop for a test: a set number of frame passes,
// optional input between them, and the geometry that maps grid cells to pixels. Every
// test that starts the saver does it through run_saver, once per process.
#pragma once

#include "desktops.h"
#include "png_dump.h"
#include "settings_values.h"
#include "standin/desktop_control.h"

#include <functional>
#include <string>
#include <vector>

struct SaverRun {
    int frame_passes = 0;                          // frame passes before the run is ended
    std::function<void(int frame_pass)> between{}; // after each frame pass, before the next
    bool quit_from_hook = true;                    // end with WM_QUIT once frame_passes are done
    int quit_code = 0;                             // the wParam of that WM_QUIT
    const char* command_line = "";
    // After the start's background pass, before the loop first looks at the queue: a
    // window's context is current there, the last slot's.
    std::function<void()> at_start{};
    // After every pass of the run, the start's included, before the runner's own work.
    std::function<void(MONITORENUMPROC step)> after_each_pass{};
    // Copies every window after each frame pass into RunResult::screens; a run of virtual
    // days, which never looks at them, turns it off.
    bool keep_screens = true;
};

// What one window showed; empty for a window that has no rendering context.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    standin::Rgb at(int x, int y) const;
};
Screen capture_screen(size_t window);

struct RunResult {
    int exit_code;
    std::vector<Screen> screens; // every window as it was after the last pass of the run
    int frame_passes;            // frame passes the run got to
    int background_passes;       // background passes after the one of the start
};

// Calls WinMain. Unless told otherwise the run ends by a posted WM_QUIT right after the
// last planned frame pass, or after the background pass when none is planned. Afterwards
// it fails the test for every call the platform refused, for a pass that ended with
// pass_cursor outside the table and for the screen's device context taken, and dumps
// the windows (png_dump.h). The saver's state lives in the process and is never reset, so
// a second call in one process aborts.
RunResult run_saver(const SaverRun& run);

// True while the step that just ran its pass was the frame step / the background step.
bool is_frame_pass(MONITORENUMPROC step);
bool is_background_pass(MONITORENUMPROC step);

struct PixelPoint {
    int x, y;
};
// The pixel under the centre of a grid point of a screen seen at zoom step `zoom`, or under
// the point dx, dy pixels away from it (dy downward on the screen).
// Rows count upward here (the background and the noise); glyph rows count downward, so a
// glyph cell (u, v) is grid_point_pixel(window, zoom, u, -v).
PixelPoint grid_point_pixel(const Screen& screen, int zoom, int column, int row_up, double dx = 0, double dy = 0);
standin::Rgb grid_point_color(const Screen& screen, int zoom, int column, int row_up);
standin::Rgb glyph_cell_color(const Screen& screen, int zoom, int column, int row_down);

// The Windows C runtime's sequence computed independently of the stand-in.
std::vector<int> crt_rand_sequence(size_t count);

// Values that make every flicker check steady and every drop-out check pass, so a frame
// is drawn exactly: 12345 % 32767 > 49 and 12345 % 1000 > 1.
const int STEADY_RAND = 12345;
void script_steady_rand(size_t count = 20000);

// Values that put the first noise dot of an ordinary frame on grid point (30, 20), away
// from the clock face, in `gray`, and the frame's other dots on the bottom-left corner
// outside the window: 24312 / 32767 x 124 - 62 = 30.004 and 25746 / 32767 x 70 - 35 =
// 20.001 on a 1920 x 1080 monitor. The face after them is drawn steady.
const int COLUMN_30 = 24312;
const int ROW_20 = 25746;
std::vector<int> ordinary_frame_with_dot_at_30_20(int gray);
// The same frame with its first noise dot placed by the random values given.
std::vector<int> ordinary_frame_with_first_dot(int column_value, int row_value, int gray);
// The same frame with the script given from the second frame pass on.
SaverRun second_frame_with_dot_at_30_20(int gray);
// The first frame's burst: every dot in gray 0 on the grid's corner, outside the window at
// any zoom step, then a steady face.
std::vector<int> burst_off_screen();
