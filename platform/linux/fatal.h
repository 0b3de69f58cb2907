// How a Linux layer gives up when running is impossible (a bad command line, no display,
// no OpenGL visual, the grab held by another program): one line on standard error,
// "pellarune: " and the reason, and exit status 2.
#pragma once

#include <string>

[[noreturn]] void fatal(const std::string& message);
