// Keys as Windows reports them, for every Linux layer: the virtual-key code of a key
// symbol (X keysyms and xkbcommon keysyms are the same numbers) and the key-down message
// with its lParam packed as Windows packs it. The symbol of a key event is the layer's.
#pragma once

#include "win32_api.h"

#include <cstdint>

// What a key-down becomes: WM_KEYDOWN, or WM_SYSKEYDOWN for a system key.
struct KeyMessage {
    UINT message;
    WPARAM virtual_key;
    LPARAM lparam;
};

// The code Windows gives keys with no code of their own.
const WPARAM VK_UNMAPPED = 0xFF;

// The virtual-key code of a key symbol (with Shift and Num Lock already applied, so a
// keypad key reports what it does, as on Windows), or VK_UNMAPPED. The shifted digits of
// a US layout name their digit key: Windows codes keys by position, not by what they type.
WPARAM virtual_key_of(uint32_t keysym);

// Alt itself, F10 and any key pressed while Alt is held are system keys. lParam: the
// repeat count in bits 0-15, the scan code in 16-23, bit 29 when Alt is down.
inline KeyMessage key_message_of_virtual_key(WPARAM virtual_key, uint32_t scan_code, bool alt_held, WORD repeat_count)
{
    const bool alt_down = alt_held || virtual_key == VK_MENU;
    const bool system_key = alt_down || virtual_key == VK_F10;
    LPARAM lparam = static_cast<LPARAM>(repeat_count) | (static_cast<LPARAM>(scan_code & 0xff) << 16);
    if (alt_down)
        lparam |= LPARAM{1} << 29;
    return KeyMessage{
        system_key ? static_cast<UINT>(WM_SYSKEYDOWN) : static_cast<UINT>(WM_KEYDOWN), virtual_key, lparam};
}

// The same for a key symbol.
KeyMessage key_message_of(uint32_t keysym, uint32_t scan_code, bool alt_held, WORD repeat_count);

// In --window the keys that change the settings act as in full screen and Escape ends
// the saver; every other key, and the mouse, is the desktop's business: a window that
// ended on a stray key or a pointer passing over it could not be tried out.
bool taken_in_window_mode(const KeyMessage& key);
