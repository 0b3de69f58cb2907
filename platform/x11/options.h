// The command line of the native saver: the way it runs and the five settings that can
// be given for one run. Only this platform reads it; the saver's sources never do.
#pragma once

#include "internal.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace x11 {

struct Options {
    RunMode mode = RunMode::FULL_SCREEN;
    unsigned long window_id = 0;                           // WINDOW_ID mode
    std::vector<std::pair<const char*, int32_t>> settings; // registry value name, value
};

// Parses argv; on an unknown option or a bad value returns the one-line complaint instead.
std::optional<Options> parse_options(int argc, char** argv, std::string* complaint);
// A window id as X prints them: hexadecimal with 0x, or decimal; 0 or junk is none.
bool parse_window_id(const char* text, unsigned long* id);

extern const char USAGE[];

} // namespace x11
