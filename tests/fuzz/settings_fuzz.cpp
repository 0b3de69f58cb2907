// libFuzzer target: whatever a user or another program leaves in the settings key, the
// saver loads it and draws a frame without a fault. The input fills the five values of the
// stand-in's registry with any type, size and bytes (or leaves them out); then the load,
// store_settings(false), runs as the start runs it, and a frame pass draws on a monitor.
//
// Checks, each an abort (libFuzzer keeps the input): a field that differs from what the
// saver decided (only a 4-byte REG_DWORD loads; a zoom step outside 0..2 loads as 0;
// anything else leaves the field at 0), a zoom step outside 0..2 before anything is
// drawn, and a background view in the GL matrix after the frame that is not the one of
// the loaded zoom step. The sanitizers catch the rest.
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
#include "standin/desktop_control.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

const wchar_t KEY[] = L"Software\\ScreenSavers\\pellarune";
const wchar_t* const NAMES[] = {L"circle_cl", L"circle_fg", L"circle_bg", L"scl_fg", L"scl_bg"};
const DWORD TYPES[] = {REG_DWORD, REG_DWORD, REG_DWORD, REG_BINARY, REG_SZ, REG_QWORD, REG_DWORD_BIG_ENDIAN};

[[noreturn]] void fault(const char* what, int field, long long seen, long long expected)
{
    std::fprintf(stderr, "settings fuzz: %s (field %d): %lld, expected %lld\n", what, field, seen, expected);
    std::abort();
}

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

void clear_values()
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
            &key, &disposition)
        != ERROR_SUCCESS)
        std::abort();
    for (const wchar_t* name : NAMES)
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

int32_t fields(int i)
{
    const int32_t values[5]
        = {settings.circle_cl, settings.circle_fg, settings.circle_bg, settings.scl_fg, settings.scl_bg};
    return values[i];
}

// Per value: a control byte (bit 0 present; bits 1-3 the type, 7 meaning four raw type
// bytes follow; bit 4 the name in capitals; bit 5 exactly four data bytes, otherwise a
// length byte), then the data.
void fill_registry(Input& in, int32_t expected[5])
{
    for (int i = 0; i < 5; ++i) {
        expected[i] = 0;
        const uint8_t control = in.byte();
        if ((control & 1) == 0)
            continue;
        const unsigned type_index = (control >> 1) & 7;
        DWORD type = 0;
        if (type_index < 7) {
            type = TYPES[type_index];
        } else {
            for (int b = 0; b < 4; ++b)
                type |= static_cast<DWORD>(in.byte()) << (8 * b);
        }
        std::wstring name = NAMES[i];
        if (control & 0x10)
            for (wchar_t& c : name)
                c = static_cast<wchar_t>(std::towupper(c));
        const size_t wanted = (control & 0x20) ? 4 : in.byte() % 80;
        std::vector<uint8_t> bytes;
        for (size_t b = 0; b < wanted && in.size > 0; ++b)
            bytes.push_back(in.byte());
        standin::set_registry_value(KEY, name, type, bytes);
        if (type == REG_DWORD && bytes.size() == 4) {
            int32_t v = 0;
            std::memcpy(&v, bytes.data(), 4);
            const bool zoom = i >= 3;
            expected[i] = zoom && (v < 0 || v > 2) ? 0 : v;
        }
    }
}

void expect_fields(const int32_t expected[5], const char* when)
{
    for (int i = 0; i < 5; ++i)
        if (fields(i) != expected[i])
            fault(when, i, fields(i), expected[i]);
    if (settings.scl_fg < 0 || settings.scl_fg > 2)
        fault("clock zoom step outside 0..2", 3, settings.scl_fg, 0);
    if (settings.scl_bg < 0 || settings.scl_bg > 2)
        fault("background zoom step outside 0..2", 4, settings.scl_bg, 0);
}

// After a frame the face has loaded the background's view again: y spans ZOOM_STEPS[scl_bg]
// times 0.9 either way, so the matrix scales y by its inverse.
void expect_background_view()
{
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const double expected = 1.0 / (static_cast<double>(ZOOM_STEPS[settings.scl_bg]) * VIEW_MARGIN);
    if (std::fabs(m[5] - expected) > 1e-4 * expected)
        fault("background view after the frame", 4, std::lround(m[5] * 1000), std::lround(expected * 1000));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool fixture_made = (make_fixture(), true);
    (void)fixture_made;
    reset_saver();
    clear_values();
    Input in{data, size};
    int32_t expected[5];
    fill_registry(in, expected);

    store_settings(false);
    expect_fields(expected, "field after the load");
    run_monitor_pass(frame_step);
    if (pass_cursor != 1)
        fault("the frame pass did not draw the monitor", -1, pass_cursor, 1);
    expect_background_view();
    expect_fields(expected, "field after the frame");
    if (standin::open_registry_keys() != 0)
        fault("registry keys left open", -1, standin::open_registry_keys(), 0);
    if (!standin::rejected_calls().empty())
        fault(standin::rejected_calls().front().c_str(), -1, 0, 0);
    return 0;
}
