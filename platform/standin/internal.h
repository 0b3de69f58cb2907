// What the stand-in's own files share and nothing else sees: the loud-failure macro,
// handle minting, the state one concern reads from another, and each concern's reset.
// Tests and the saver never include this; start reading at desktop_control.h.
#pragma once

#include "desktop_control.h"
#include "linux/handles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Anything the stand-in does not model stops the process here, naming the caller's
// line, instead of returning something plausible that would hide the fault.
#define STANDIN_FAIL(...)                                                                                              \
    do {                                                                                                               \
        std::fprintf(stderr, "%s:%d: stand-in: ", __FILE__, __LINE__);                                                 \
        std::fprintf(stderr, __VA_ARGS__);                                                                             \
        std::fputc('\n', stderr);                                                                                      \
        std::abort();                                                                                                  \
    } while (0)

namespace standin {

// Handles follow linux/handles.h with a serial that is never reused, not even across
// reset(): a handle squeezed through 32 bits, or one kept from an earlier test, matches
// nothing and aborts instead of reaching some other record.
uintptr_t next_serial();
template <typename Handle> Handle mint_handle(HandleKind kind)
{
    return make_handle<Handle>(kind, next_serial() - 1);
}

// desktop.cpp: calls that Windows would simply refuse (and the stand-in refuses too) are
// noted here so tests can insist that there were none.
void note_rejected(const std::string& call, const std::string& reason);

// windows.cpp owns these; wgl.cpp reads the records and writes their pixel-format fields.
extern std::vector<WindowRecord> window_records;
size_t window_index(HWND window, const char* caller);  // aborts on a handle never issued
size_t window_index_of_dc(HDC dc, const char* caller); // aborts on anything but a window's DC
bool is_screen_dc(HDC dc);
// Calls the window's procedure at once, as SendMessage would; a destroyed window gets nothing.
LRESULT send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// clock.cpp: milliseconds since reset, for the time stamp of queued messages.
DWORD message_time();

// Each concern's return to the default desktop; reset() calls them all.
void reset_monitors();
void reset_windows();
void reset_messages();
void reset_wgl();
void reset_registry();
void reset_clock();
void reset_rand();
void reset_shell();

} // namespace standin
