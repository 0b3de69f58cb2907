// The run fixture shared by the saver's tests: the one runner, whose hooks count passes
// and end the run, pixel geometry of the grid, and an independent copy of the runtime's
// random sequence.
#include "saver_run.h"

#include "../../shell/monitor_pass.h"
#include "../../shell/monitor_windows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

bool is_frame_pass(MONITORENUMPROC step)
{
    return step == frame_step;
}

bool is_background_pass(MONITORENUMPROC step)
{
    return step == background_step;
}

// A point outside fails the test and yields black instead of reading past the buffer. A screen
// without a context has size 0 by 0, so any point on it fails.
standin::Rgb Screen::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is outside the " << width << "x" << height << " screen";
        return standin::Rgb{0, 0, 0};
    }
    // Rows are stored from the top, three bytes a pixel: on a screen 4 wide, (1, 2) starts at byte
    // (2 * 4 + 1) * 3 = 27.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return standin::Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

static bool has_live_context(const standin::WindowRecord& window)
{
    if (window.destroyed || window.device_context == nullptr)
        return false;
    for (const standin::ContextRecord& context : standin::contexts())
        if (context.device_context == window.device_context && !context.deleted)
            return true;
    return false;
}

Screen capture_screen(size_t window)
{
    Screen screen;
    const standin::WindowRecord& record = standin::windows().at(window);
    if (!has_live_context(record))
        return screen;
    screen.width = record.width;
    screen.height = record.height;
    screen.rgb = standin::rgb_image(window);
    return screen;
}

static std::vector<Screen> capture_all()
{
    std::vector<Screen> screens;
    for (size_t i = 0; i < standin::windows().size(); ++i)
        screens.push_back(capture_screen(i));
    return screens;
}

// The hook below does the work while WinMain runs: it counts passes, captures screens and posts
// the quit. It captures this function's locals by reference.
RunResult run_saver(const SaverRun& run)
{
    static bool ran = false;
    if (ran) {
        // monitor_table, the settings, local_time and the random sequence would carry over
        // from the first run and make the second one meaningless.
        std::fprintf(stderr, "run_saver called twice in one process: run each case in a process of its own\n");
        std::abort();
    }
    ran = true;

    RunResult result{};
    int frame_passes_done = 0;
    bool started = false;
    std::vector<std::string> cursor_faults;
    standin::after_pass([&](MONITORENUMPROC step) {
        // A cursor equal to the table's size is allowed, one past the last slot. Faults are
        // collected here and reported after WinMain returns.
        if (pass_cursor < 0 || static_cast<size_t>(pass_cursor) > monitor_table.size())
            cursor_faults.push_back("pass " + std::to_string(standin::pass_count()) + " ended at "
                + std::to_string(pass_cursor) + " of " + std::to_string(monitor_table.size()) + " slots");
        if (run.after_each_pass)
            run.after_each_pass(step);
        // The first background pass ends the start; key-driven ones come later and are
        // followed by a frame pass anyway.
        if (!started) {
            // Passes before this one, and this one itself, are not counted in the result.
            if (is_background_pass(step)) {
                started = true;
                if (run.at_start)
                    run.at_start();
                result.screens = capture_all();
                if (run.frame_passes == 0 && run.quit_from_hook)
                    standin::post_thread_quit(run.quit_code);
            }
            return;
        }
        if (is_background_pass(step))
            ++result.background_passes;
        if (!is_frame_pass(step))
            return;
        ++frame_passes_done;
        result.frame_passes = frame_passes_done;
        // Captured before between runs, so the screens show what the pass drew and not what the
        // test changes next.
        if (run.keep_screens)
            result.screens = capture_all();
        if (run.between)
            run.between(frame_passes_done);
        // between has already run for the last pass, so input it queues is posted ahead of the
        // quit. With quit_from_hook off, something else must end the loop.
        if (frame_passes_done == run.frame_passes && run.quit_from_hook)
            standin::post_thread_quit(run.quit_code);
    });
    result.exit_code = WinMain(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), nullptr,
        const_cast<LPSTR>(run.command_line), SW_SHOW);
    // The hook refers to locals of this function and must be gone before they are.
    standin::after_pass(nullptr);
    // Every call the platform would have refused is a fault of the saver's.
    for (const std::string& call : standin::rejected_calls())
        ADD_FAILURE() << "refused by the platform: " << call;
    for (const std::string& fault : cursor_faults)
        ADD_FAILURE() << "outside monitor_table: " << fault;
    EXPECT_FALSE(standin::screen_dc_taken()) << "the saver must draw on its own windows only";
    dump_windows_if_asked();
    return result;
}

// Grid point (0, 0) is the middle of the screen, and zoom must be 0, 1 or 2. On 1920 x 1080 at
// zoom 0, column 30 and row 20 give px = (0.845 / 1.6 + 1) * 960 = 1467.04 and py = (1 - 0.563 /
// 0.9) * 540 = 201.97, so pixel (1467, 201).
PixelPoint grid_point_pixel(const Screen& screen, int zoom, int column, int row_up, double dx, double dy)
{
    static const double zoom_steps[3] = {1.0, 0.75, 0.5};
    const double w = screen.width, h = screen.height;
    const double aspect = w > h ? w / h : h / w;
    const double pitch = 2.0 / 71.0;
    const double b = zoom_steps[zoom] * 0.9;
    const double px = (column * pitch / (aspect * b) + 1.0) * w / 2.0;
    const double py = (1.0 - row_up * pitch / b) * h / 2.0;
    return PixelPoint{static_cast<int>(std::floor(px + dx)), static_cast<int>(std::floor(py + dy))};
}

standin::Rgb grid_point_color(const Screen& screen, int zoom, int column, int row_up)
{
    const PixelPoint p = grid_point_pixel(screen, zoom, column, row_up);
    return screen.at(p.x, p.y);
}

standin::Rgb glyph_cell_color(const Screen& screen, int zoom, int column, int row_down)
{
    return grid_point_color(screen, zoom, column, -row_down);
}

// Starts from seed 1, the state of a runtime where srand was never called. The unsigned 32-bit
// wrap is part of the generator; the first state is 2745024, whose upper half gives 41.
std::vector<int> crt_rand_sequence(size_t count)
{
    std::vector<int> values(count);
    uint32_t state = 1;
    for (int& value : values) {
        state = state * 214013u + 2531011u;
        value = static_cast<int>((state >> 16) & 0x7fff);
    }
    return values;
}

void script_steady_rand(size_t count)
{
    standin::script_rand(std::vector<int>(count, STEADY_RAND));
}

std::vector<int> ordinary_frame_with_first_dot(int column_value, int row_value, int gray)
{
    std::vector<int> script = {column_value, row_value, gray};
    // Each dot takes three values, column, row and gray, so 32 dots use 96. The first resize fills
    // the other 31 dots with zeros, and the second only appends steady values for the face.
    script.resize(32 * 3, 0);
    script.resize(200000, STEADY_RAND);
    return script;
}

std::vector<int> ordinary_frame_with_dot_at_30_20(int gray)
{
    return ordinary_frame_with_first_dot(COLUMN_30, ROW_20, gray);
}

std::vector<int> burst_off_screen()
{
    // The burst takes 100 dots of three values, so the steady values start at index 300.
    std::vector<int> script(100 * 3, 0);
    script.resize(200000, STEADY_RAND);
    return script;
}

SaverRun second_frame_with_dot_at_30_20(int gray)
{
    SaverRun run{2};
    // gray is captured by value because the returned run outlives this call. The script is set
    // after pass 1, so it governs pass 2; a caller that assigns its own between loses it.
    run.between = [gray](int pass) {
        if (pass == 1)
            standin::script_rand(ordinary_frame_with_dot_at_30_20(gray));
    };
    return run;
}
