// GetSystemMetrics(SM_CMONITORS), EnumDisplayMonitors and GetMonitorInfoW for every Linux
// layer, over the run's monitor rectangles in enumeration order, the first the primary;
// where each layer finds its monitors is its own (layer::read_monitors).
#include "monitors.h"

#include "handles.h"
#include "layer.h"
#include "test_hooks.h"

namespace {

// Written by the first monitor call of a run, forgotten as the next run begins; read by
// the three calls below and by the layers' checks for a new layout.
std::vector<RECT> monitors;
bool monitors_read = false;

} // namespace

const std::vector<RECT>& run_monitors()
{
    if (!monitors_read) {
        monitors = layer::read_monitors();
        monitors_read = true;
    }
    return monitors;
}

bool run_monitors_read()
{
    return monitors_read;
}

void forget_run_monitors()
{
    monitors.clear();
    monitors_read = false;
}

int WINAPI GetSystemMetrics(int index)
{
    if (index != SM_CMONITORS)
        return 0;
    return static_cast<int>(run_monitors().size());
}

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data)
{
    if (dc != nullptr || clip != nullptr || callback == nullptr)
        return FALSE;
    // A copy: the callback may not change what the next monitor is.
    const std::vector<RECT> listed = run_monitors();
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
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || index >= run_monitors().size())
        return FALSE;
    info->rcMonitor = run_monitors()[index];
    info->rcWork = info->rcMonitor;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
