// The saver's registry key and its five values as the tests state them, once for every
// test: to preset the key, to read saves back and to compare the loaded settings.
#pragma once

#include <cstdint>
#include <vector>

const wchar_t SETTINGS_KEY[] = L"Software\\ScreenSavers\\pellarune";
// In the order the saver reads and writes them.
const wchar_t* const SETTING_NAMES[] = {L"circle_cl", L"circle_fg", L"circle_bg", L"scl_fg", L"scl_bg"};

// The process-wide settings in that same order.
std::vector<int32_t> fields();
