// How a Linux layer gives up when running is impossible (a bad command line, no display,
// no OpenGL visual, the grab held by another program): one line on standard error,
// "pellarune: " and the reason, and exit status 2. warn says a part of the picture is
// lost (a monitor without its window or context) in the same one line and runs on.
#pragma once

#include <string>

[[noreturn]] void fatal(const std::string& message);
void warn(const std::string& message);
