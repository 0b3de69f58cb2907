// What the settings file (settings_file.cpp, the registry of the Linux layers) offers
// besides the registry calls: a setting given on the command line for one run.
#pragma once

#include <cstdint>

// Shown instead of the file's value until the saver writes that value itself.
void override_setting(const char* name, int32_t value);
