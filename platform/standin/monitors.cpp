// The monitors of the simulated desktop: GetSystemMetrics, EnumDisplayMonitors and
// GetMonitorInfoW, the pass counter and the after_pass hook. Monitors know nothing of
// windows; a window covers a monitor only because the saver placed it there.
#include "internal.h"

namespace standin {

struct MonitorEntry {
    HMONITOR handle; // minted when the monitor is added; kept while it stays in the list
    RECT rect;
};

// Written by set_monitors/add_monitor/remove_monitor and the fault/count setters; read by
// the three platform calls below.
static std::vector<MonitorEntry> monitors;
static int reported_count = 0;
static int failing_info_index = -1;
// Written by EnumDisplayMonitors and after_pass; read by pass_count and the hook call.
static int passes = 0;
static std::function<void(MONITORENUMPROC)> after_pass_hook;

static MonitorEntry make_entry(const RECT& rect)
{
    return {mint_handle<HMONITOR>(KIND_MONITOR), rect};
}

void reset_monitors()
{
    monitors = {make_entry(RECT{0, 0, 1920, 1080})};
    reported_count = 1;
    failing_info_index = -1;
    passes = 0;
    after_pass_hook = nullptr;
}

// A fresh process starts with the default desktop; reset() comes back to it.
static const bool monitors_initialised = (reset_monitors(), true);

void set_monitors(const std::vector<RECT>& rects)
{
    monitors.clear();
    for (const RECT& r : rects)
        monitors.push_back(make_entry(r));
    reported_count = static_cast<int>(monitors.size());
}

// Attaching and detaching change the count the platform reports, as they would on Windows;
// the saver counts once at start, so a change while it runs is not seen by it.
void add_monitor(const RECT& rect)
{
    monitors.push_back(make_entry(rect));
    reported_count = static_cast<int>(monitors.size());
}

void remove_monitor(size_t index)
{
    if (index >= monitors.size())
        STANDIN_FAIL("remove_monitor(%zu): only %zu monitors", index, monitors.size());
    monitors.erase(monitors.begin() + static_cast<std::ptrdiff_t>(index));
    reported_count = static_cast<int>(monitors.size());
}

void set_reported_monitor_count(int count)
{
    reported_count = count;
}
void fail_monitor_info_at(int index)
{
    failing_info_index = index;
}
void after_pass(std::function<void(MONITORENUMPROC)> hook)
{
    after_pass_hook = std::move(hook);
}
int pass_count()
{
    return passes;
}

} // namespace standin

using namespace standin;

int WINAPI GetSystemMetrics(int index)
{
    if (index != SM_CMONITORS)
        STANDIN_FAIL("GetSystemMetrics(%d): only SM_CMONITORS is modelled", index);
    return reported_count;
}

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data)
{
    if (dc != nullptr || clip != nullptr)
        STANDIN_FAIL("EnumDisplayMonitors: only the whole virtual screen (NULL dc, NULL clip) is modelled");
    if (callback == nullptr)
        STANDIN_FAIL("EnumDisplayMonitors: no callback");
    // A callback may attach or detach monitors; this call enumerates the list it started with.
    const std::vector<MonitorEntry> listed = monitors;
    for (const MonitorEntry& m : listed) {
        RECT rect = m.rect;
        if (!callback(m.handle, nullptr, &rect, data))
            break;
    }
    ++passes;
    if (after_pass_hook)
        after_pass_hook(callback);
    return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    if (info == nullptr)
        STANDIN_FAIL("GetMonitorInfoW: null MONITORINFO");
    if ((reinterpret_cast<uintptr_t>(monitor) >> 32) != KIND_MONITOR)
        STANDIN_FAIL("GetMonitorInfoW: %p is not a monitor handle", static_cast<void*>(monitor));
    if (info->cbSize != sizeof(MONITORINFO))
        return FALSE;
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].handle != monitor)
            continue;
        if (static_cast<int>(i) == failing_info_index)
            return FALSE;
        const RECT& r = monitors[i].rect;
        info->rcMonitor = r;
        info->rcWork = r; // no task bar is modelled
        info->dwFlags = (r.left <= 0 && 0 < r.right && r.top <= 0 && 0 < r.bottom) ? MONITORINFOF_PRIMARY : 0;
        return TRUE;
    }
    return FALSE; // a monitor that has been detached since it was enumerated
}
