// The settings store against the stand-in's registry: first start, partial keys, the
// order and form of every save, what is made of values a user or another program left
// in the key, and a key that cannot be opened or written.
#include "../settings/settings.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

std::vector<uint8_t> dword_bytes(int32_t value)
{
    // The shifts below need an unsigned value: -1 becomes 0xFFFFFFFF, and INT_MIN becomes
    // 0x80000000.
    const uint32_t u = static_cast<uint32_t>(value);
    // Lowest byte first, each cast keeping the low eight bits: 2 gives {2, 0, 0, 0} and INT_MIN
    // gives {0, 0, 0, 0x80}.
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Every save writes all five values, in this order, as 4-byte REG_DWORDs.
void expect_saves(const std::vector<std::vector<int32_t>>& saves)
{
    // Values a test seeds with set_registry_dword or set_registry_value do not count as writes
    // here, so the list holds only what the saves wrote.
    const std::vector<standin::RegistryWrite>& writes = standin::registry_writes();
    // The count must match before the loop indexes the list. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(writes.size(), saves.size() * 5);
    for (size_t s = 0; s < saves.size(); ++s) {
        for (size_t i = 0; i < 5; ++i) {
            // Save s fills entries s * 5 to s * 5 + 4, so value 2 of save 1 is entry 7.
            const standin::RegistryWrite& w = writes[s * 5 + i];
            SCOPED_TRACE("save " + std::to_string(s) + " value " + std::to_string(i));
            EXPECT_EQ(w.name, SETTING_NAMES[i]);
            EXPECT_EQ(w.value.type, static_cast<DWORD>(REG_DWORD));
            EXPECT_EQ(w.value.data, dword_bytes(saves[s][i]));
        }
    }
}

// Runs the saver with one key press after pass 1. The default of two frames leaves a second one in
// which the key takes effect. As run_saver aborts when called twice in a process, a test may use
// this or run_saver once, not both.
RunResult run_with_key_after_first_frame(int virtual_key, int frames = 2)
{
    SaverRun run{frames};
    run.between = [=](int pass) {
        if (pass == 1)
            standin::press_key(virtual_key);
    };
    return run_saver(run);
}

} // namespace

TEST(SettingsStore, FirstStartCreatesAnEmptyKeyAndWritesOnlyOnAKeyPress)
{
    SaverRun run{3};
    // Starts false, so the test also fails if pass 2 never comes.
    bool empty_before_key = false;
    run.between = [&](int pass) {
        // Waiting for pass 2 lets the saver go on without a key first, which shows that neither
        // the start nor a frame writes values.
        if (pass == 2) {
            empty_before_key
                = standin::registry_key_exists(SETTINGS_KEY) && standin::registry_value_names(SETTINGS_KEY).empty();
            standin::press_key(VK_HOME);
        }
    };
    run_saver(run);
    EXPECT_TRUE(empty_before_key);
    EXPECT_EQ(fields(), std::vector<int32_t>(5, 0));
    expect_saves({{0, 0, 0, 0, 0}});
    EXPECT_EQ(standin::registry_value_names(SETTINGS_KEY).size(), 5u);
    EXPECT_EQ(standin::open_registry_keys(), 0);
}

TEST(SettingsStore, PartialKeyLoadsWhatIsThere)
{
    standin::set_registry_dword(SETTINGS_KEY, L"circle_bg", 1);
    standin::set_registry_dword(SETTINGS_KEY, L"scl_fg", 2);
    // This key changes no setting but still causes a save, so the three values missing from the
    // key are written as 0.
    run_with_key_after_first_frame(VK_SCROLL);
    EXPECT_EQ(fields(), (std::vector<int32_t>{0, 0, 1, 2, 0}));
    expect_saves({{0, 0, 1, 2, 0}});
}

TEST(SettingsStore, ValueNamesAreMatchedWithoutCase)
{
    standin::set_registry_dword(L"SOFTWARE\\screensavers\\PELLARUNE", L"CIRCLE_FG", 1);
    run_saver({1});
    EXPECT_EQ(settings.circle_fg, 1);
}

struct StoredValue {
    const char* name;
    // Must be one of SETTING_NAMES, or the test finds no field to expect the value in.
    const wchar_t* value_name;
    DWORD type;
    // Raw bytes rather than a number, so that a row can hold a length that does not fit its type.
    std::vector<uint8_t> data;
    int32_t loaded;       // the field after the load
    int32_t written_back; // what the next save writes
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const StoredValue& c, std::ostream* out)
{
    *out << c.name;
}

class BadStoredValue : public ::testing::TestWithParam<StoredValue> { };

// Whatever is left in the key, the saver starts, draws and saves a REG_DWORD per value.
TEST_P(BadStoredValue, IsLoadedAsDecidedAndWrittenBackAsADword)
{
    const StoredValue v = GetParam();
    // Seeded before the run, because the saver loads its settings as it starts.
    standin::set_registry_value(SETTINGS_KEY, v.value_name, v.type, v.data);
    std::vector<int32_t> loaded;
    SaverRun run{2};
    run.between = [&](int pass) {
        if (pass == 1) {
            // Taken before the key press, so that a wrong load and a wrong save show up apart.
            loaded = fields();
            standin::press_key(VK_HOME);
        }
    };
    EXPECT_EQ(run_saver(run).exit_code, 0);
    std::vector<int32_t> expected(5, 0);
    // The wstring makes this a comparison of text, not of pointers. The four other values are
    // absent from the key and stay 0.
    for (size_t i = 0; i < 5; ++i)
        if (std::wstring(SETTING_NAMES[i]) == v.value_name)
            expected[i] = v.loaded;
    EXPECT_EQ(loaded, expected);
    for (size_t i = 0; i < 5; ++i)
        if (std::wstring(SETTING_NAMES[i]) == v.value_name)
            expected[i] = v.written_back;
    expect_saves({expected});
}

// A wrong type gives 0 even when the size fits, as in binary_4_bytes, and so does a REG_DWORD that
// is not four bytes long. A zoom outside 0 to 2 also becomes 0, while a shape keeps any number,
// such as 7 or -1.
INSTANTIATE_TEST_SUITE_P(Values, BadStoredValue,
    ::testing::Values(StoredValue{"dword_control", L"scl_fg", REG_DWORD, dword_bytes(2), 2, 2},
        StoredValue{"string", L"circle_cl", REG_SZ, {'1', 0, 0, 0}, 0, 0},
        StoredValue{"long_string", L"scl_bg", REG_SZ, std::vector<uint8_t>(64, 'x'), 0, 0},
        StoredValue{"binary_1_byte", L"circle_fg", REG_BINARY, {1}, 0, 0},
        StoredValue{"binary_2_bytes", L"circle_fg", REG_BINARY, {1, 1}, 0, 0},
        StoredValue{"binary_4_bytes", L"circle_fg", REG_BINARY, {1, 0, 0, 0}, 0, 0},
        StoredValue{"binary_8_bytes", L"circle_bg", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        StoredValue{"qword", L"scl_fg", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        StoredValue{"dword_big_endian", L"circle_cl", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, 0, 0},
        StoredValue{"dword_of_3_bytes", L"circle_cl", REG_DWORD, {1, 0, 0}, 0, 0},
        StoredValue{"empty_dword", L"circle_cl", REG_DWORD, {}, 0, 0},
        StoredValue{"zoom_3", L"scl_fg", REG_DWORD, dword_bytes(3), 0, 0},
        StoredValue{"zoom_7", L"scl_bg", REG_DWORD, dword_bytes(7), 0, 0},
        StoredValue{"zoom_minus_1", L"scl_fg", REG_DWORD, dword_bytes(-1), 0, 0},
        StoredValue{"zoom_int_max", L"scl_bg", REG_DWORD, dword_bytes(INT_MAX), 0, 0},
        StoredValue{"zoom_int_min", L"scl_fg", REG_DWORD, dword_bytes(INT_MIN), 0, 0},
        StoredValue{"shape_7", L"circle_cl", REG_DWORD, dword_bytes(7), 7, 7},
        StoredValue{"shape_minus_1", L"circle_bg", REG_DWORD, dword_bytes(-1), -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first press finds 7, which counts as on, and saves 0; the second turns that 0 into 1.
TEST(SettingsStore, StoredShapeOfSevenIsOnAndTogglesToZeroThenOne)
{
    standin::set_registry_dword(SETTINGS_KEY, L"circle_cl", 7);
    SaverRun run{3};
    run.between = [](int pass) {
        if (pass <= 2)
            standin::press_key(VK_DELETE);
    };
    run_saver(run);
    expect_saves({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
}

TEST(SettingsStore, KeyThatCannotBeOpenedLeavesDefaultsAndKeysStillApply)
{
    // The stored 1 tells a refused load from a real one: circle_cl must still come out as 0.
    standin::set_registry_dword(SETTINGS_KEY, L"circle_cl", 1);
    standin::fail_registry_open(true);
    SaverRun run{3};
    std::vector<int32_t> loaded;
    run.between = [&](int pass) {
        if (pass == 1)
            loaded = fields();
        // Insert steps scl_fg from 0 to 1 and End turns circle_fg on, so both kinds of change are
        // tried without a key.
        if (pass <= 2)
            standin::press_key(pass == 1 ? VK_INSERT : VK_END);
    };
    EXPECT_EQ(run_saver(run).exit_code, 0);
    EXPECT_EQ(loaded, std::vector<int32_t>(5, 0));
    EXPECT_EQ(fields(), (std::vector<int32_t>{0, 1, 0, 1, 0}));
    EXPECT_TRUE(standin::registry_writes().empty());
    EXPECT_EQ(standin::open_registry_keys(), 0);
    // Opening still fails at this point, and a direct call hands that error back to its caller.
    EXPECT_EQ(store_settings(true), ERROR_ACCESS_DENIED);
}

TEST(SettingsStore, FailedWritesAreAllTriedAndTheKeyIsClosed)
{
    standin::fail_registry_writes(true);
    run_with_key_after_first_frame(VK_DELETE);
    const std::vector<standin::RegistryWrite>& writes = standin::registry_writes();
    // Five entries mean that the first failure did not end the save.
    ASSERT_EQ(writes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(writes[i].name, SETTING_NAMES[i]);
        EXPECT_TRUE(writes[i].failed);
    }
    EXPECT_EQ(standin::open_registry_keys(), 0);
    // The change made by the key stays in memory although none of it was stored.
    EXPECT_EQ(settings.circle_cl, 1);
}

TEST(SettingsStore, ResetSavesFiveZerosNotAnEmptyKey)
{
    // Ones everywhere make the reset visible in each value.
    for (const wchar_t* name : SETTING_NAMES)
        standin::set_registry_dword(SETTINGS_KEY, name, 1);
    run_with_key_after_first_frame(VK_BACK);
    expect_saves({{0, 0, 0, 0, 0}});
    EXPECT_EQ(standin::registry_value_names(SETTINGS_KEY).size(), 5u);
}

TEST(SettingChanges, ToggleAndCycleKeepToTheirValues)
{
    // The value before, then what toggle_flag and cycle_zoom_step each make of it.
    struct Case {
        int32_t before, toggled, cycled;
    };
    // The cycle runs 0, 1, 2 and back to 0. From INT_MAX a plain step of one would overflow, so it
    // too must land on 0.
    for (const Case& c :
        {Case{0, 1, 1}, Case{1, 0, 2}, Case{2, 0, 0}, Case{7, 0, 0}, Case{-1, 0, 0}, Case{INT_MAX, 0, 0}}) {
        SCOPED_TRACE("value " + std::to_string(c.before));
        int32_t flag = c.before;
        toggle_flag(flag);
        EXPECT_EQ(flag, c.toggled);
        // Only 0, 1 and 2 reach the cycle from a load; other values must still not overflow.
        int32_t step = c.before;
        cycle_zoom_step(step);
        // A negative start is held only to the range 0 to 2 below; its cycled entry is not
        // compared.
        if (c.before >= 0) {
            EXPECT_EQ(step, c.cycled);
        }
        EXPECT_GE(step, 0);
        EXPECT_LE(step, 2);
    }
}
