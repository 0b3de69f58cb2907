// Pointer positions in a mouse message's lParam, packed as Windows' MAKELPARAM packs
// them: x in the low 16 bits, y in the 16 above, each cut to 16 bits.
#pragma once

#include "win32_api.h"

inline LPARAM packed_point(int x, int y)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}
