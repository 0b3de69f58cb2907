// The conformance checks' shared parts: counting checks that report the caller's line,
// the poison values, and the sections. main.cpp runs every section (the stand-in, Windows,
// Wine); x11_main.cpp those the X11 layer models. The checks themselves: conformance.cpp.
#pragma once

#include "win32.h"

#include <cstddef>

namespace conformance {

// Written by each section as it starts; read in every failure line.
extern const char* section;
void check(bool ok, const char* what, int line);
void check_equal(long long seen, long long expected, const char* what, int line);
// Prints the totals and gives the exit code: 0 when every check passed.
int report();

const BYTE POISON = 0xbd;
const DWORD POISON_TYPE = 0xdeadbeef;
bool all_poison(const BYTE* data, size_t size);
HINSTANCE this_module();

// registry_checks.cpp: a throwaway key under HKEY_CURRENT_USER.
void registry();
// conformance.cpp: what every platform layer models.
void monitors();
void cursor();
void window_messages(); // message order, Alt+F4 and the destruction, on a hidden window

} // namespace conformance

#define CHECK(condition) conformance::check((condition), #condition, __LINE__)
#define CHECK_EQ(seen, expected)                                                                                       \
    conformance::check_equal(static_cast<long long>(seen), static_cast<long long>(expected), #seen, __LINE__)
