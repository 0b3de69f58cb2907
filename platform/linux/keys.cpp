// The keysym -> virtual-key table of the Linux layers and the shifted-digit rule. Key
// symbols are the X protocol's numbers (xkbcommon uses the same), named from
// <X11/keysym.h>, a header only: nothing here links libX11.
#include "keys.h"

#include <X11/keysym.h>

namespace {

struct SymbolCode {
    uint32_t symbol;
    WPARAM virtual_key;
};

// Keys whose code is not a letter, a digit or a function key. A key found nowhere gets
// VK_UNMAPPED: Windows too reports such keys with a code of their own.
const SymbolCode KEY_CODES[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},
    {XK_KP_Space, VK_SPACE},
    {XK_Prior, VK_PRIOR},
    {XK_KP_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_KP_Next, VK_NEXT},
    {XK_End, VK_END},
    {XK_KP_End, VK_END},
    {XK_Home, VK_HOME},
    {XK_KP_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_KP_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_KP_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_KP_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_KP_Down, VK_DOWN},
    {XK_KP_Begin, 0x0C},
    {XK_Print, 0x2C},
    {XK_Insert, VK_INSERT},
    {XK_KP_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},
    {XK_KP_Delete, VK_DELETE},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, VK_SCROLL},
    {XK_semicolon, 0xBA},
    {XK_colon, 0xBA},
    {XK_equal, 0xBB},
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_less, 0xBC},
    {XK_minus, 0xBD},
    {XK_underscore, 0xBD},
    {XK_period, 0xBE},
    {XK_greater, 0xBE},
    {XK_slash, 0xBF},
    {XK_question, 0xBF},
    {XK_grave, 0xC0},
    {XK_asciitilde, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_braceleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bar, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_braceright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_quotedbl, 0xDE},
};

// The shifted digits of a US layout name their digit key, as Windows codes keys by
// position rather than by the character they type.
const char SHIFTED_DIGITS[] = ")!@#$%^&*(";

} // namespace

WPARAM virtual_key_of(uint32_t symbol)
{
    if (symbol >= XK_a && symbol <= XK_z)
        return 'A' + (symbol - XK_a);
    if (symbol >= XK_A && symbol <= XK_Z)
        return 'A' + (symbol - XK_A);
    if (symbol >= XK_0 && symbol <= XK_9)
        return '0' + (symbol - XK_0);
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
        return 0x60 + (symbol - XK_KP_0);
    if (symbol >= XK_F1 && symbol <= XK_F24)
        return VK_F1 + (symbol - XK_F1);
    for (const SymbolCode& code : KEY_CODES)
        if (code.symbol == symbol)
            return code.virtual_key;
    for (int digit = 0; digit < 10; ++digit)
        if (static_cast<uint32_t>(static_cast<unsigned char>(SHIFTED_DIGITS[digit])) == symbol)
            return '0' + digit;
    return VK_UNMAPPED;
}

KeyMessage key_message_of(uint32_t keysym, uint32_t scan_code, bool alt_held, WORD repeat_count)
{
    return key_message_of_virtual_key(virtual_key_of(keysym), scan_code, alt_held, repeat_count);
}

namespace {

const WPARAM WINDOW_MODE_KEYS[]
    = {VK_BACK, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_INSERT, VK_DELETE, VK_SCROLL, VK_ESCAPE};

} // namespace

bool taken_in_window_mode(const KeyMessage& key)
{
    if (key.message != WM_KEYDOWN)
        return false;
    for (WPARAM code : WINDOW_MODE_KEYS)
        if (code == key.virtual_key)
            return true;
    return false;
}
