// The order the saver's monitors are enumerated in, over a plain list so that it can be
// tested without an X server: the primary first, then left to right, then top to
// bottom; monitors without area are left out. Only monitors.cpp reads X for the list.
#pragma once

#include "linux/win32_api.h"

#include <vector>

namespace x11 {

struct ListedMonitor {
    RECT rect;
    bool primary;
};

std::vector<RECT> monitor_order(std::vector<ListedMonitor> listed);

} // namespace x11
