// Owns the one Settings record and its registry key under HKEY_CURRENT_USER. The load
// runs once at start; every key press saves all five values. Anything a user or another
// program leaves in the key is read defensively: only a 4-byte REG_DWORD becomes a field.
#include "settings.h"

#include <cstring>

// Written by the load at start and by the key handler's changes; read by the renderer.
Settings settings = {};

namespace {

const wchar_t SETTINGS_KEY[] = L"Software\\ScreenSavers\\pellarune";

struct StoredValue {
    const wchar_t* name;
    int32_t Settings::*field;
};

// Read and write order of the values.
const StoredValue STORED_VALUES[] = {
    {L"circle_cl", &Settings::circle_cl},
    {L"circle_fg", &Settings::circle_fg},
    {L"circle_bg", &Settings::circle_bg},
    {L"scl_fg", &Settings::scl_fg},
    {L"scl_bg", &Settings::scl_bg},
};

void load_value(HKEY key, const StoredValue& value)
{
    DWORD type = REG_NONE;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    const LSTATUS result = RegQueryValueExW(key, value.name, nullptr, &type, data, &size);
    // A value of another type or size (or too large for the buffer) is left alone, as an
    // absent one is: the field keeps what it had.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data)
        return;
    std::memcpy(&(settings.*value.field), data, sizeof data);
}

// Only 0, 1 and 2 name a zoom step; anything else stored is taken as step 0, and is
// written back as 0 with the next save.
void keep_zoom_step_in_range(int32_t& step)
{
    if (step < 0 || step > 2)
        step = 0;
}

} // namespace

LSTATUS store_settings(bool save)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LSTATUS opened = RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
        KEY_READ | KEY_WRITE, nullptr, &key, &disposition);
    if (opened != ERROR_SUCCESS)
        return opened;
    if (save) {
        for (const StoredValue& value : STORED_VALUES) {
            const int32_t field = settings.*value.field;
            BYTE data[4];
            std::memcpy(data, &field, sizeof data);
            RegSetValueExW(key, value.name, 0, REG_DWORD, data, sizeof data);
        }
    } else {
        for (const StoredValue& value : STORED_VALUES)
            load_value(key, value);
        keep_zoom_step_in_range(settings.scl_fg);
        keep_zoom_step_in_range(settings.scl_bg);
    }
    return RegCloseKey(key);
}

void toggle_flag(int32_t& flag)
{
    flag = flag == 0 ? 1 : 0;
}

void cycle_zoom_step(int32_t& step)
{
    step = step >= 2 ? 0 : step + 1;
}

void reset_settings()
{
    settings.scl_fg = 0;
    settings.scl_bg = 0;
    settings.circle_cl = 0;
    settings.circle_fg = 0;
    settings.circle_bg = 0;
}
