// Decodes a fuzz input into registry values and checks the load against them; written
// from the rules of the settings store, not from its code.
#include "registry_input.h"

#include "../support/settings_values.h"
#include "standin/desktop_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

const DWORD TYPES[] = {REG_DWORD, REG_DWORD, REG_DWORD, REG_BINARY, REG_SZ, REG_QWORD, REG_DWORD_BIG_ENDIAN};
const std::wstring KEY_PATH = SETTINGS_KEY;

} // namespace

uint8_t FuzzInput::byte()
{
    if (size == 0)
        return 0;
    --size;
    return *data++;
}

void fuzz_fault(const char* what, int field, long long seen, long long expected)
{
    std::fprintf(stderr, "settings fuzz: %s (field %d): %lld, expected %lld\n", what, field, seen, expected);
    std::abort();
}

void clear_settings_values()
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
            nullptr, &key, &disposition)
        != ERROR_SUCCESS)
        fuzz_fault("the settings key cannot be opened to clear it", -1, 0, 0);
    for (const wchar_t* name : SETTING_NAMES)
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

void fill_settings_values(FuzzInput& in, int32_t expected[5])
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
        // Kept between inputs, so that building a value costs no allocation of its own.
        static std::wstring name;
        static std::vector<uint8_t> bytes;
        name = SETTING_NAMES[i];
        if (control & 0x10)
            for (wchar_t& c : name)
                c = static_cast<wchar_t>(std::towupper(c));
        const size_t wanted = (control & 0x20) ? 4 : in.byte() % 80;
        bytes.clear();
        for (size_t b = 0; b < wanted && in.size > 0; ++b)
            bytes.push_back(in.byte());
        standin::set_registry_value(KEY_PATH, name, type, bytes);
        if (type == REG_DWORD && bytes.size() == 4) {
            int32_t v = 0;
            std::memcpy(&v, bytes.data(), 4);
            const bool zoom = i >= 3;
            expected[i] = zoom && (v < 0 || v > 2) ? 0 : v;
        }
    }
}

void expect_loaded(const int32_t expected[5], const char* when)
{
    const std::vector<int32_t> loaded = fields();
    for (int i = 0; i < 5; ++i)
        if (loaded[i] != expected[i])
            fuzz_fault(when, i, loaded[i], expected[i]);
    if (loaded[3] < 0 || loaded[3] > 2)
        fuzz_fault("clock zoom step outside 0..2", 3, loaded[3], 0);
    if (loaded[4] < 0 || loaded[4] > 2)
        fuzz_fault("background zoom step outside 0..2", 4, loaded[4], 0);
}

void expect_registry_left_clean()
{
    if (standin::open_registry_keys() != 0)
        fuzz_fault("registry keys left open", -1, standin::open_registry_keys(), 0);
    if (!standin::rejected_calls().empty())
        fuzz_fault(standin::rejected_calls().front().c_str(), -1, 0, 0);
}
