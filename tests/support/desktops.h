// Monitor layouts the tests build desktops from.
#pragma once

#include "standin/desktop_control.h"

#include <vector>

// `count` monitors of one size in a row, the first at (0, 0), in enumeration order.
inline std::vector<RECT> side_by_side(int count, int width = 320, int height = 240)
{
    std::vector<RECT> monitors;
    for (int i = 0; i < count; ++i)
        monitors.push_back(RECT{i * width, 0, (i + 1) * width, height});
    return monitors;
}
