// libFuzzer target: whatever a user or another program leaves in the settings key, the
// saver loads it and draws a frame without a fault. The input fills the five values of the
// stand-in's registry (registry_input.h); then the load, store_settings(false), runs as the
// start runs it, and a frame pass draws on a monitor. settings_load_fuzz.cpp is the fast
// target for the load alone.
//
// Checks, each an abort (libFuzzer keeps the input): a field that differs from what the
// load must make of the values, a zoom step outside 0..2 before anything is drawn, and a
// background view in the GL matrix after the frame that is not the one of the loaded
// zoom step. The sanitizers catch the rest.
//
// libFuzzer runs every input in one process, and the saver's state is process-wide. A
// whole start per input (a rendering context, its shaders, the background grid) would
// give a few inputs a second, so the fixture is made once: the saver's own creation pass
// gives one small monitor its window and context. Per input, reset_saver() puts back the
// saver's globals that the load and the frame read (to what a fresh process has), and the
// five values are deleted before the input's are stored. That list is the one place that
// must grow when the saver gains process-wide state.
#include "../../render/dot_field.h"
#include "../../render/frame.h"
#include "../../render/glyphs.h"
#include "../../settings/settings.h"
#include "../../shell/entry.h"
#include "../../shell/monitor_pass.h"
#include "../../shell/monitor_windows.h"
#include "../../shell/window_proc.h"
#include "registry_input.h"
#include "standin/desktop_control.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void reset_saver()
{
    settings = Settings{};
    pass_cursor = 0;
    local_time = SYSTEMTIME{};
    last_mouse_x = 0;
    round_dots = 0;
    glyph_color = nullptr;
}

// One 40 x 30 monitor with the saver's window and rendering context, made by its own
// creation pass, kept for the whole process.
void make_fixture()
{
    standin::reset();
    standin::set_monitors({RECT{0, 0, 40, 30}});
    instance_handle = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));
    monitor_count = 1;
    make_monitor_table(monitor_count);
    frame_delay = FRAME_DELAY_MS / monitor_count;
    run_monitor_pass(create_step);
    if (monitor_table[0].rendering_context == nullptr) {
        std::fprintf(stderr, "settings fuzz: the fixture monitor has no rendering context\n");
        std::abort();
    }
}

// After a frame the face has loaded the background's view again: y spans ZOOM_STEPS[scl_bg]
// times 0.9 either way, so the matrix scales y by its inverse.
void expect_background_view()
{
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const double expected = 1.0 / (static_cast<double>(ZOOM_STEPS[settings.scl_bg]) * VIEW_MARGIN);
    if (std::fabs(m[5] - expected) > 1e-4 * expected)
        fuzz_fault("background view after the frame", 4, std::lround(m[5] * 1000), std::lround(expected * 1000));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool fixture_made = (make_fixture(), true);
    (void)fixture_made;
    reset_saver();
    clear_settings_values();
    FuzzInput in{data, size};
    int32_t expected[5];
    fill_settings_values(in, expected);

    store_settings(false);
    expect_loaded(expected, "field after the load");
    run_monitor_pass(frame_step);
    if (pass_cursor != 1)
        fuzz_fault("the frame pass did not draw the monitor", -1, pass_cursor, 1);
    expect_background_view();
    expect_loaded(expected, "field after the frame");
    expect_registry_left_clean();
    return 0;
}
