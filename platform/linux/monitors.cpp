// GetSystemMetrics(SM_CMONITORS), EnumDisplayMonitors and GetMonitorInfoW for every Linux
// layer, over the layer's monitor rectangles in enumeration order, the first the primary
// (layer::monitor_rects); where each layer finds its monitors is its own.
#include "handles.h"
#include "layer.h"
#include "test_hooks.h"

int WINAPI GetSystemMetrics(int index)
{
    if (index != SM_CMONITORS)
        return 0;
    return static_cast<int>(layer::monitor_rects().size());
}

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data)
{
    if (dc != nullptr || clip != nullptr || callback == nullptr)
        return FALSE;
    // A copy: the callback may not change what the next monitor is.
    const std::vector<RECT> listed = layer::monitor_rects();
    for (size_t i = 0; i < listed.size(); ++i) {
        RECT rect = listed[i];
        if (!callback(make_handle<HMONITOR>(KIND_MONITOR, i), nullptr, &rect, data))
            break;
    }
    hook_monitor_pass_done();
    return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    const size_t index = handle_index(monitor, KIND_MONITOR);
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || index >= layer::monitor_rects().size())
        return FALSE;
    info->rcMonitor = layer::monitor_rects()[index];
    info->rcWork = info->rcMonitor;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
