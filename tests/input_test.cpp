// The window procedure driven through the message queue: every row of the key table and
// the keys it does not name, system keys, auto-repeat, the mouse rule, F1 and close
// requests. Each run starts with all five settings stored as 1.
#include "../settings/settings.h"
#include "../shell/window_proc.h"
#include "home_page.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void store_all_ones()
{
    for (const wchar_t* name : SETTING_NAMES)
        standin::set_registry_dword(SETTINGS_KEY, name, 1);
}

std::vector<int32_t> saved_values()
{
    std::vector<int32_t> values;
    const std::vector<standin::RegistryWrite>& writes = standin::registry_writes();
    for (size_t i = writes.size() >= 5 ? writes.size() - 5 : 0; i < writes.size(); ++i) {
        int32_t v = 0;
        std::memcpy(&v, writes[i].value.data.data(), 4);
        values.push_back(v);
    }
    return values;
}

HWND window(size_t i)
{
    return standin::windows().at(i).handle;
}

} // namespace

struct KeyCase {
    const char* name;
    int virtual_key;
    bool alt;
    std::vector<int32_t> settings_after;
    bool background_pass;
    bool saved;
    bool ends;
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeyTable : public ::testing::TestWithParam<KeyCase> { };

TEST_P(KeyTable, KeyActsAsTheTableSays)
{
    const KeyCase k = GetParam();
    store_all_ones();
    SaverRun run{3};
    run.between = [&](int pass) {
        if (pass == 1)
            standin::press_key(k.virtual_key, k.alt);
    };
    const RunResult result = run_saver(run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(fields(), k.settings_after);
    EXPECT_EQ(result.background_passes, k.background_pass ? 1 : 0);
    EXPECT_EQ(standin::registry_writes().size(), k.saved ? 5u : 0u);
    if (k.saved) {
        EXPECT_EQ(saved_values(), k.settings_after);
    }
    // A key that ends the saver stops the loop before the next frame pass.
    EXPECT_EQ(result.frame_passes, k.ends ? 1 : 3);
    EXPECT_EQ(standin::shell_calls().size(), k.virtual_key == VK_F1 && !k.alt ? 1u : 0u);
}

const std::vector<int32_t> ONES = {1, 1, 1, 1, 1};

KeyCase ending(const char* name, int virtual_key)
{
    return KeyCase{name, virtual_key, false, ONES, false, true, true};
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable,
    ::testing::Values(KeyCase{"Backspace", VK_BACK, false, {0, 0, 0, 0, 0}, true, true, false},
        KeyCase{"PageUp", VK_PRIOR, false, {1, 1, 1, 1, 2}, true, true, false},
        KeyCase{"PageDown", VK_NEXT, false, {1, 1, 0, 1, 1}, true, true, false},
        KeyCase{"End", VK_END, false, {1, 0, 1, 1, 1}, false, true, false},
        KeyCase{"Home", VK_HOME, false, ONES, false, true, false},
        KeyCase{"Insert", VK_INSERT, false, {1, 1, 1, 2, 1}, true, true, false},
        KeyCase{"Delete", VK_DELETE, false, {0, 1, 1, 1, 1}, true, true, false},
        KeyCase{"ScrollLock", VK_SCROLL, false, ONES, false, true, false},
        KeyCase{"F1", VK_F1, false, ONES, false, true, true}, ending("Escape", VK_ESCAPE), ending("Enter", VK_RETURN),
        ending("Space", VK_SPACE), ending("Tab", VK_TAB), ending("LetterA", 'A'), ending("LetterZ", 'Z'),
        ending("Digit0", '0'), ending("Digit9", '9'), ending("Left", VK_LEFT), ending("Up", VK_UP),
        ending("Right", VK_RIGHT), ending("Down", VK_DOWN), ending("F2", VK_F2), ending("F5", VK_F5),
        ending("F9", VK_F9), ending("F11", VK_F11), ending("F12", VK_F12), ending("Shift", VK_SHIFT),
        ending("Ctrl", VK_CONTROL),
        // System keys go to the default handling and never reach the key table.
        KeyCase{"F10", VK_F10, false, ONES, false, false, false},
        KeyCase{"Alt", VK_MENU, true, ONES, false, false, false},
        KeyCase{"AltDelete", VK_DELETE, true, ONES, false, false, false},
        KeyCase{"AltF4", VK_F4, true, ONES, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Keys, AutoRepeatedKeyDownActsAsAFreshPress)
{
    SaverRun run{2};
    run.between = [](int pass) {
        if (pass != 1)
            return;
        // Repeat count 1 with the previous-state bit set, as a held key repeats.
        for (int i = 0; i < 3; ++i)
            PostMessageW(window(0), WM_KEYDOWN, VK_INSERT, 0x40000001);
    };
    const RunResult result = run_saver(run);
    EXPECT_EQ(settings.scl_fg, 0); // 0 -> 1 -> 2 -> 0
    EXPECT_EQ(result.background_passes, 3);
    EXPECT_EQ(standin::registry_writes().size(), 15u);
}

TEST(Keys, KeysBehindAnEndingKeyAreNotHandled)
{
    SaverRun run{3};
    run.between = [](int pass) {
        if (pass != 1)
            return;
        standin::press_key(VK_ESCAPE);
        standin::press_key(VK_DELETE);
    };
    const RunResult result = run_saver(run);
    EXPECT_EQ(result.frame_passes, 1);
    EXPECT_EQ(settings.circle_cl, 0);
    EXPECT_EQ(standin::registry_writes().size(), 5u);
}

TEST(Keys, F1OpensTheHomePageWithTheReceivingWindowAsOwner)
{
    standin::set_monitors({{0, 0, 640, 480}, {640, 0, 1280, 480}});
    SaverRun run{3};
    run.between = [](int pass) {
        if (pass == 1)
            PostMessageW(window(1), WM_KEYDOWN, VK_F1, 1);
    };
    EXPECT_EQ(run_saver(run).exit_code, 0);
    ASSERT_EQ(standin::shell_calls().size(), 1u);
    const standin::ShellCall& call = standin::shell_calls()[0];
    EXPECT_EQ(call.owner, window(1));
    EXPECT_EQ(call.verb, L"Open");
    EXPECT_EQ(call.file, HOME_PAGE_URL);
    EXPECT_TRUE(call.parameters_null);
    EXPECT_TRUE(call.directory_null);
    EXPECT_EQ(call.show, SW_SHOW);
    EXPECT_EQ(standin::registry_writes().size(), 5u);
}

TEST(Keys, F1EndsAndSavesEvenWhenTheShellFails)
{
    standin::fail_shell_execute(true);
    SaverRun run{3};
    run.between = [](int pass) {
        if (pass == 1)
            standin::press_key(VK_F1);
    };
    const RunResult result = run_saver(run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.frame_passes, 1);
    EXPECT_EQ(standin::registry_writes().size(), 5u);
}

struct MouseCase {
    const char* name;
    std::vector<std::pair<size_t, std::pair<int, int>>> moves; // window, (x, y)
    bool ends;
    int32_t reference;
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const MouseCase& c, std::ostream* out)
{
    *out << c.name;
}

class MouseRule : public ::testing::TestWithParam<MouseCase> { };

TEST_P(MouseRule, OnlyAChangeOfXAgainstTheSharedReferenceEnds)
{
    const MouseCase m = GetParam();
    standin::set_monitors({{0, 0, 640, 480}, {640, 0, 1280, 480}});
    SaverRun run{3};
    run.between = [&](int pass) {
        if (pass == 1)
            for (const auto& move : m.moves)
                standin::move_mouse(move.first, move.second.first, move.second.second);
    };
    const RunResult result = run_saver(run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.frame_passes, m.ends ? 1 : 3);
    EXPECT_EQ(last_mouse_x, m.reference);
    EXPECT_TRUE(standin::registry_writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Moves, MouseRule,
    ::testing::Values(MouseCase{"first_move_sets_the_reference", {{0, {100, 50}}}, false, 100},
        MouseCase{"vertical_moves_never_end", {{0, {100, 50}}, {0, {100, 400}}, {0, {100, 0}}}, false, 100},
        MouseCase{"horizontal_move_ends", {{0, {100, 50}}, {0, {101, 50}}}, true, 100},
        MouseCase{"first_move_at_zero_leaves_it_unset", {{0, {0, 50}}, {0, {7, 50}}}, false, 7},
        MouseCase{"then_the_next_x_ends", {{0, {0, 50}}, {0, {7, 50}}, {0, {8, 50}}}, true, 7},
        MouseCase{"reference_is_shared_across_windows", {{0, {300, 50}}, {1, {300, 90}}}, false, 300},
        MouseCase{"other_window_other_x_ends", {{0, {300, 50}}, {1, {20, 90}}}, true, 300},
        MouseCase{"negative_x_is_signed", {{0, {-5, 50}}, {1, {-5, 90}}}, false, -5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OtherMessages, ButtonsAndTheWheelDoNotEnd)
{
    SaverRun run{3};
    run.between = [](int pass) {
        if (pass != 1)
            return;
        PostMessageW(window(0), WM_LBUTTONDOWN, 1, 0x00100010);
        PostMessageW(window(0), WM_LBUTTONUP, 0, 0x00100010);
        PostMessageW(window(0), WM_MOUSEWHEEL, 0x00780000, 0x00100010);
    };
    EXPECT_EQ(run_saver(run).frame_passes, 3);
}

TEST(OtherMessages, CloseEndsWithoutSaveAndWithoutDestroyingTheWindow)
{
    bool destroyed_by_close = true;
    SaverRun run{3};
    run.between = [&](int pass) {
        if (pass != 1)
            return;
        EXPECT_EQ(window_proc(window(0), WM_CLOSE, 0, 0), 0);
        destroyed_by_close = standin::windows()[0].destroyed;
    };
    const RunResult result = run_saver(run);
    EXPECT_FALSE(destroyed_by_close);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.frame_passes, 1);
    EXPECT_TRUE(standin::registry_writes().empty());
}

TEST(OtherMessages, DestroyAsksForNothing)
{
    SaverRun run{3};
    run.between = [](int pass) {
        if (pass == 1) {
            EXPECT_EQ(window_proc(window(0), WM_DESTROY, 0, 0), 0);
        }
    };
    EXPECT_EQ(run_saver(run).frame_passes, 3);
}

struct RedrawKey {
    const char* name;
    int virtual_key;
};

void PrintTo(const RedrawKey& c, std::ostream* out)
{
    *out << c.name;
}

class RedrawKeyOnThreeMonitors : public ::testing::TestWithParam<RedrawKey> { };

// The start draws each grid from the runtime's sequence; after the key every random value
// is 12345, so a grid that the key's pass redrew shows gray 12345 % 25 = 20 at every dot
// above the face, on each monitor, whichever window took the key.
TEST_P(RedrawKeyOnThreeMonitors, EveryMonitorsGridIsRedrawn)
{
    const RedrawKey k = GetParam();
    standin::set_monitors({{0, 0, 320, 240}, {320, 0, 720, 240}, {720, 0, 960, 320}});
    SaverRun run{2};
    run.between = [&](int pass) {
        if (pass != 1)
            return;
        standin::press_key(k.virtual_key);
        script_steady_rand(400000);
    };
    const RunResult result = run_saver(run);
    EXPECT_EQ(result.background_passes, 1);
    ASSERT_EQ(result.screens.size(), 3u);
    for (size_t m = 0; m < result.screens.size(); ++m) {
        int redrawn = 0, checked = 0;
        for (int row = 14; row <= 22; ++row)
            for (int column = -20; column <= 20; ++column, ++checked)
                redrawn += grid_point_color(result.screens[m], settings.scl_bg, column, row) == standin::Rgb{20, 20, 20};
        EXPECT_EQ(redrawn, checked) << "monitor " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RedrawKeyOnThreeMonitors,
    ::testing::Values(RedrawKey{"Backspace", VK_BACK}, RedrawKey{"PageUp", VK_PRIOR}, RedrawKey{"PageDown", VK_NEXT},
        RedrawKey{"Insert", VK_INSERT}, RedrawKey{"Delete", VK_DELETE}),
    [](const auto& info) { return std::string(info.param.name); });
