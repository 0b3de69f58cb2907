// X key events as Windows reports them: the key's symbol with Shift and Num Lock applied
// (XLookupString), then the shared table and packing of linux/keys.h, with the X keycode's
// scan code and Alt held when Mod1 is down.
#include "internal.h"

namespace x11 {

KeyMessage key_message(XKeyEvent* event)
{
    KeySym symbol = NoSymbol;
    char text[8];
    XLookupString(event, text, sizeof text, &symbol, nullptr);
    // X keycodes are the kernel's scan codes plus 8.
    return key_message_of(static_cast<uint32_t>(symbol), static_cast<uint32_t>(event->keycode - 8),
        (event->state & Mod1Mask) != 0, 1);
}

} // namespace x11
