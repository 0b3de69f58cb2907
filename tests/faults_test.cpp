// Faults the platform can hand the saver, one table row each: a class or window that
// cannot be made, monitors counted, enumerated or sized oddly or changing while it runs,
// a registry key that cannot be opened or written, and a quit from another source. Every
// row runs in its own process and is held to the same checks: no crash, no step past the
// table or on an absent handle, everything made is released, the expected exit code, and
// a frame pass that sleeps its whole share on every slot, drawn or not.
#include "../render/frame.h"
#include "../settings/settings.h"
#include "../shell/entry.h"
#include "../shell/monitor_pass.h"
#include "../shell/monitor_windows.h"
#include "support/release_checks.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

std::vector<std::wstring> names(std::initializer_list<int> slots)
{
    std::vector<std::wstring> out;
    for (int slot : slots)
        out.push_back(L"Pellarune" + std::to_wstring(slot));
    return out;
}

enum class Registry { works, open_fails, writes_fail };

const int USE_MONITOR_COUNT = INT_MIN; // report the number of monitors, as the platform does

struct Fault {
    const char* name;
    std::vector<RECT> monitors;
    int reported_count = USE_MONITOR_COUNT; // what GetSystemMetrics(SM_CMONITORS) says
    int class_fail_from = -1;               // 0-based RegisterClassExW call that fails, and every later one
    int window_fail_from = -1;
    int context_fail_from = -1;
    int monitor_info_fails_at = -1;
    Registry registry = Registry::works;
    // Run after frame pass n (1-based), before the next; the run has four frame passes and
    // a Home press after the first, so every row also saves once.
    std::function<void(int pass)> between;
    int quit_code = 0;     // posted by another source after the last frame pass
    int start_second = 30; // of the local time 12:00:ss at start

    // Expected.
    bool no_window = false;            // the start made no window: teardown and exit code 1 at once
    std::vector<bool> slot_drawn;      // which slots of monitor_table have a context
    std::vector<std::wstring> classes; // registered, in order
    int32_t frame_delay;
    std::vector<size_t> frames_per_pass; // monitors drawn by each frame pass
    // Milliseconds slept by each frame pass, empty slots included. The process's first
    // frame runs the burst regime (16 ms), so the first pass is short by frame_delay - 16.
    std::vector<DWORD> sleep_per_pass;
    // The window of a monitor detached for good after the first frame pass: no later pass
    // reaches its slot, so it keeps that pass's pixels and the teardown leaves it standing.
    int left_standing = -1;
};

// What one frame pass did, seen from inside its sleeps.
struct PassSeen {
    size_t frames_drawn = 0;
    DWORD slept = 0;
    std::vector<std::string> empty_slot_draws; // random values taken by slots that have nothing to draw on
};

// A sleep of a slot that drew has that slot's context current; an empty slot's has not.
struct SleepSeen {
    bool drawn;
    DWORD ms;
    uint64_t rand_calls;
};

// Between an empty slot's sleep and the next sleep (or the pass's end) only the next
// slot's noise may take random values: 3 per dot, 100 dots in a burst and 32 otherwise.
PassSeen look_at_pass(const std::vector<SleepSeen>& sleeps, uint64_t rand_at_start, uint64_t rand_at_end)
{
    PassSeen seen;
    for (size_t i = 0; i < sleeps.size(); ++i) {
        seen.slept += sleeps[i].ms;
        if (sleeps[i].drawn) {
            ++seen.frames_drawn;
            continue;
        }
        const uint64_t before = i == 0 ? rand_at_start : sleeps[i - 1].rand_calls;
        const uint64_t after = i + 1 < sleeps.size() ? sleeps[i + 1].rand_calls : rand_at_end;
        const bool next_drawn = i + 1 < sleeps.size() && sleeps[i + 1].drawn;
        const uint64_t next_noise = !next_drawn ? 0 : sleeps[i + 1].ms == BURST_SLEEP_MS ? 300 : 96;
        if (after - sleeps[i].rand_calls != next_noise || (i == 0 && sleeps[i].rand_calls != before))
            seen.empty_slot_draws.push_back("sleep " + std::to_string(i) + " of the pass");
    }
    return seen;
}

// A failing row names itself rather than dumping its bytes.
void PrintTo(const Fault& f, std::ostream* out)
{
    *out << f.name;
}

const int FRAME_PASSES = 4;

class Faults : public ::testing::TestWithParam<Fault> { };

TEST_P(Faults, SaverRunsReleasesEverythingAndExitsWithTheQuitCode)
{
    const Fault& f = GetParam();
    standin::set_monitors(f.monitors);
    if (f.reported_count != USE_MONITOR_COUNT)
        standin::set_reported_monitor_count(f.reported_count);
    if (f.class_fail_from >= 0)
        standin::fail_class_registration_from(f.class_fail_from);
    if (f.window_fail_from >= 0)
        standin::fail_window_creation_from(f.window_fail_from);
    if (f.context_fail_from >= 0)
        standin::fail_context_creation_from(f.context_fail_from);
    if (f.monitor_info_fails_at >= 0)
        standin::fail_monitor_info_at(f.monitor_info_fails_at);
    standin::set_registry_dword(SETTINGS_KEY, L"circle_cl", 1);
    standin::fail_registry_open(f.registry == Registry::open_fails);
    standin::fail_registry_writes(f.registry == Registry::writes_fail);
    standin::set_local_time(2027, 5, 6, 12, 0, f.start_second);

    std::vector<SleepSeen> sleeps;
    standin::at_sleep([&](DWORD ms) {
        const HGLRC own = slot_in_table(pass_cursor) ? monitor_table[pass_cursor].rendering_context : nullptr;
        sleeps.push_back({own != nullptr && standin::current_context() == own, ms, standin::rand_calls()});
    });
    std::vector<MONITORENUMPROC> steps;
    std::vector<size_t> frames_per_pass;
    std::vector<DWORD> sleep_per_pass;
    std::vector<std::string> empty_slot_draws;
    uint64_t rand_at_pass_start = 0;
    bool key_pressed = false;
    std::vector<Screen> after_first_frame_pass;
    SaverRun run{FRAME_PASSES};
    run.quit_code = f.quit_code;
    run.after_each_pass = [&](MONITORENUMPROC step) {
        steps.push_back(step);
        if (step == frame_step) {
            const PassSeen seen = look_at_pass(sleeps, rand_at_pass_start, standin::rand_calls());
            frames_per_pass.push_back(seen.frames_drawn);
            sleep_per_pass.push_back(seen.slept);
            for (const std::string& draw : seen.empty_slot_draws)
                empty_slot_draws.push_back("frame pass " + std::to_string(frames_per_pass.size()) + ", " + draw);
        }
        sleeps.clear();
        rand_at_pass_start = standin::rand_calls();
    };
    run.between = [&](int pass) {
        if (pass == 1)
            for (size_t i = 0; i < standin::windows().size(); ++i)
                after_first_frame_pass.push_back(capture_screen(i));
        if (pass == 1 && standin::focused_window() != nullptr) {
            standin::press_key(VK_HOME);
            key_pressed = true;
        }
        if (f.between)
            f.between(pass);
    };
    const RunResult result = run_saver(run);

    EXPECT_EQ(result.exit_code, f.no_window ? NO_WINDOW_EXIT_CODE : f.quit_code);
    EXPECT_EQ(result.frame_passes, f.no_window ? 0 : FRAME_PASSES);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), create_step);
    EXPECT_EQ(steps.back(), teardown_step);
    if (f.no_window) {
        EXPECT_EQ(steps.size(), 2u) << "no background or frame pass without a window";
    }
    EXPECT_EQ(frame_delay, f.frame_delay);
    EXPECT_EQ(frames_per_pass, f.frames_per_pass);
    EXPECT_EQ(sleep_per_pass, f.sleep_per_pass);
    EXPECT_EQ(empty_slot_draws, std::vector<std::string>{}) << "a slot with nothing to draw on takes no random value";

    std::vector<std::wstring> classes;
    for (const standin::ClassRecord& record : standin::classes())
        classes.push_back(record.class_name);
    EXPECT_EQ(classes, f.classes);

    ASSERT_EQ(monitor_table.size(), f.slot_drawn.size());
    for (size_t i = 0; i < f.slot_drawn.size(); ++i)
        EXPECT_EQ(monitor_table[i].rendering_context != nullptr, f.slot_drawn[i]) << "slot " << i;

    // Each drawn window shows the grid and the face at the end, not a blank buffer.
    size_t drawn_screens = 0;
    for (const Screen& screen : result.screens) {
        if (screen.width == 0)
            continue;
        ++drawn_screens;
        const size_t lit = screen.rgb.size() - std::count(screen.rgb.begin(), screen.rgb.end(), 0);
        EXPECT_GT(lit, screen.rgb.size() / 20);
    }
    EXPECT_EQ(drawn_screens, static_cast<size_t>(std::count(f.slot_drawn.begin(), f.slot_drawn.end(), true)));

    // Released: every context, device context and window the run made, but the window that
    // no pass reaches any more, which keeps what the first frame pass drew on it.
    if (f.left_standing >= 0) {
        const size_t i = static_cast<size_t>(f.left_standing);
        ASSERT_LT(i, result.screens.size());
        ASSERT_LT(i, after_first_frame_pass.size());
        EXPECT_EQ(result.screens[i].rgb, after_first_frame_pass[i].rgb) << "window " << i << " was drawn after it went";
    }
    expect_everything_released(f.left_standing);
    EXPECT_EQ(standin::open_registry_keys(), 0);

    // The load and the save of the Home press, as far as the registry lets them.
    switch (f.registry) {
    case Registry::works:
        EXPECT_EQ(settings.circle_cl, 1);
        EXPECT_EQ(standin::registry_writes().size(), key_pressed ? 5u : 0u);
        break;
    case Registry::open_fails:
        EXPECT_EQ(settings.circle_cl, 0);
        EXPECT_TRUE(standin::registry_writes().empty());
        break;
    case Registry::writes_fail:
        EXPECT_EQ(settings.circle_cl, 1);
        EXPECT_TRUE(key_pressed);
        ASSERT_EQ(standin::registry_writes().size(), 5u);
        for (const standin::RegistryWrite& write : standin::registry_writes())
            EXPECT_TRUE(write.failed) << "value " << std::string(write.name.begin(), write.name.end());
        break;
    }
}

Fault row(const char* name, std::vector<RECT> monitors)
{
    Fault f{};
    f.name = name;
    f.monitors = std::move(monitors);
    return f;
}

std::vector<Fault> fault_table()
{
    std::vector<Fault> rows;
    Fault f;

    f = row("class_fails_at_first_of_three", side_by_side(3));
    f.class_fail_from = 0;
    f.slot_drawn = {false, false, false};
    f.classes = {};
    f.frame_delay = 53;
    f.no_window = true;
    rows.push_back(f);

    f = row("class_fails_at_second_of_three", side_by_side(3));
    f.class_fail_from = 1;
    f.slot_drawn = {true, false, false};
    f.classes = names({0});
    f.frame_delay = 53;
    f.sleep_per_pass = {122, 159, 159, 159};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("class_fails_at_third_of_three", side_by_side(3));
    f.class_fail_from = 2;
    f.slot_drawn = {true, true, false};
    f.classes = names({0, 1});
    f.frame_delay = 53;
    f.sleep_per_pass = {122, 159, 159, 159};
    f.frames_per_pass = {2, 2, 2, 2};
    rows.push_back(f);

    // In second 0 every frame sleeps 16 ms, and so does the slot that has no window.
    f = row("class_fails_at_third_of_three_in_second_0", side_by_side(3));
    f.class_fail_from = 2;
    f.start_second = 0;
    f.slot_drawn = {true, true, false};
    f.classes = names({0, 1});
    f.frame_delay = 53;
    f.sleep_per_pass = {48, 48, 48, 48};
    f.frames_per_pass = {2, 2, 2, 2};
    rows.push_back(f);

    // No count: one slot, for the first monitor enumerated, and the whole frame delay.
    f = row("monitor_count_zero", side_by_side(2));
    f.reported_count = 0;
    f.slot_drawn = {true};
    f.classes = names({0});
    f.frame_delay = 160;
    f.sleep_per_pass = {16, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("monitor_count_negative", side_by_side(2));
    f.reported_count = -5;
    f.slot_drawn = {true};
    f.classes = names({0});
    f.frame_delay = 160;
    f.sleep_per_pass = {16, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    // Mirroring pseudo-monitors: enumerated, not counted.
    f = row("more_enumerated_than_counted", side_by_side(3));
    f.reported_count = 1;
    f.slot_drawn = {true};
    f.classes = names({0});
    f.frame_delay = 160;
    f.sleep_per_pass = {16, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    // A monitor attached while running is enumerated past the table's end.
    f = row("monitor_added_past_the_table", side_by_side(2));
    f.between = [](int pass) {
        if (pass == 1)
            standin::add_monitor(RECT{640, 0, 960, 240});
    };
    f.slot_drawn = {true, true};
    f.classes = names({0, 1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 160, 160, 160};
    f.frames_per_pass = {2, 2, 2, 2};
    rows.push_back(f);

    // Detached after the first pass, attached again (a new monitor handle) after the
    // second: the last slot is skipped while it is gone and drawn again when it is back.
    f = row("monitor_removed_then_added", side_by_side(2));
    f.between = [](int pass) {
        if (pass == 1)
            standin::remove_monitor(1);
        if (pass == 2)
            standin::add_monitor(RECT{320, 0, 640, 240});
    };
    f.slot_drawn = {true, true};
    f.classes = names({0, 1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 80, 160, 160};
    f.frames_per_pass = {2, 1, 2, 2};
    rows.push_back(f);

    // Detached for good after the first pass: every later pass, the teardown too, ends one
    // slot early.
    f = row("last_monitor_detached_for_good", side_by_side(3));
    f.between = [](int pass) {
        if (pass == 1)
            standin::remove_monitor(2);
    };
    f.slot_drawn = {true, true, true};
    f.classes = names({0, 1, 2});
    f.frame_delay = 53;
    f.sleep_per_pass = {122, 106, 106, 106};
    f.frames_per_pass = {3, 2, 2, 2};
    f.left_standing = 2;
    rows.push_back(f);

    f = row("zero_width_monitor_between_two", {{0, 0, 320, 240}, {320, 0, 320, 240}, {320, 0, 640, 240}});
    f.slot_drawn = {true, false, true};
    f.classes = names({0, 2});
    f.frame_delay = 53;
    f.sleep_per_pass = {122, 159, 159, 159};
    f.frames_per_pass = {2, 2, 2, 2};
    rows.push_back(f);

    f = row("zero_height_monitor", {{0, 0, 320, 0}});
    f.slot_drawn = {false};
    f.classes = {};
    f.frame_delay = 160;
    f.no_window = true;
    rows.push_back(f);

    f = row("inverted_monitor_rectangle", {{320, 240, 0, 0}, {0, 0, 320, 240}});
    f.slot_drawn = {false, true};
    f.classes = names({1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("monitor_info_unreadable", side_by_side(2));
    f.monitor_info_fails_at = 0;
    f.slot_drawn = {false, true};
    f.classes = names({1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("window_creation_fails_for_the_second", side_by_side(2));
    f.window_fail_from = 1;
    f.slot_drawn = {true, false};
    f.classes = names({0, 1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("window_creation_fails_for_all", side_by_side(2));
    f.window_fail_from = 0;
    f.slot_drawn = {false, false};
    f.classes = names({0, 1});
    f.frame_delay = 80;
    f.no_window = true;
    rows.push_back(f);

    // Windows without contexts: nothing is drawn, yet input can reach the windows, so the
    // saver runs; every pass sleeps its whole share, and once the first sample has left
    // second 0 behind, the ordinary share.
    f = row("context_creation_fails_for_all", side_by_side(2));
    f.context_fail_from = 0;
    f.slot_drawn = {false, false};
    f.classes = names({0, 1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 160, 160, 160};
    f.frames_per_pass = {0, 0, 0, 0};
    rows.push_back(f);

    f = row("registry_key_cannot_be_opened", side_by_side(1));
    f.registry = Registry::open_fails;
    f.slot_drawn = {true};
    f.classes = names({0});
    f.frame_delay = 160;
    f.sleep_per_pass = {16, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("registry_writes_fail", side_by_side(1));
    f.registry = Registry::writes_fail;
    f.slot_drawn = {true};
    f.classes = names({0});
    f.frame_delay = 160;
    f.sleep_per_pass = {16, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    f = row("quit_with_code_42_from_another_source", side_by_side(2));
    f.quit_code = 42;
    f.slot_drawn = {true, true};
    f.classes = names({0, 1});
    f.frame_delay = 80;
    f.sleep_per_pass = {96, 160, 160, 160};
    f.frames_per_pass = {2, 2, 2, 2};
    rows.push_back(f);

    // Only the low 32 bits of wParam count, as a signed integer.
    f = row("quit_with_code_minus_3_from_another_source", side_by_side(1));
    f.quit_code = -3;
    f.slot_drawn = {true};
    f.classes = names({0});
    f.frame_delay = 160;
    f.sleep_per_pass = {16, 160, 160, 160};
    f.frames_per_pass = {1, 1, 1, 1};
    rows.push_back(f);

    return rows;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, Faults, ::testing::ValuesIn(fault_table()), [](const auto& info) { return std::string(info.param.name); });
