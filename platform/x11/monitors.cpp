// The monitors: GetSystemMetrics(SM_CMONITORS), EnumDisplayMonitors and GetMonitorInfoW
// over XRandR's monitors (primary first, the rest left to right), or Xinerama's screens
// on a server where those span more than RandR sees; one monitor, the window drawn
// into, in the other modes. Also the test-only hold after a number of frame passes.
#include "internal.h"

#include <GL/gl.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace x11 {

namespace {

// Written once, on first use; read by the three calls below.
std::vector<RECT> monitors;
bool monitors_read = false;

std::vector<RECT> randr_monitors()
{
    std::vector<RECT> found;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor)
        || major * 100 + minor < 105)
        return found;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    if (info == nullptr)
        return found;
    std::vector<XRRMonitorInfo> listed(info, info + count);
    XRRFreeMonitors(info);
    std::stable_sort(listed.begin(), listed.end(), [](const XRRMonitorInfo& a, const XRRMonitorInfo& b) {
        if (a.primary != b.primary)
            return a.primary > b.primary;
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    for (const XRRMonitorInfo& m : listed)
        found.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
    return found;
}

// Xinerama numbers its screens itself; screen 0 is the one the others are placed around.
std::vector<RECT> xinerama_screens()
{
    std::vector<RECT> found;
    int event_base = 0, error_base = 0;
    if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display))
        return found;
    int count = 0;
    XineramaScreenInfo* info = XineramaQueryScreens(display, &count);
    for (int i = 0; i < count; ++i)
        found.push_back(
            RECT{info[i].x_org, info[i].y_org, info[i].x_org + info[i].width, info[i].y_org + info[i].height});
    if (info != nullptr)
        XFree(info);
    return found;
}

std::vector<RECT> read_monitors()
{
    if (run_mode == RunMode::WINDOW)
        return {RECT{0, 0, WINDOW_MODE_WIDTH, WINDOW_MODE_HEIGHT}};
    if (run_mode != RunMode::FULL_SCREEN) {
        XWindowAttributes host;
        if (XGetWindowAttributes(display, host_window, &host) == 0)
            return {};
        return {RECT{0, 0, host.width, host.height}};
    }
    std::vector<RECT> found = randr_monitors();
    const std::vector<RECT> screens = xinerama_screens();
    if (screens.size() > found.size())
        found = screens;
    found.erase(std::remove_if(
                    found.begin(), found.end(), [](const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }),
        found.end());
    if (found.empty()) {
        const int screen = DefaultScreen(display);
        found.push_back(RECT{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return found;
}

// Test-only: PELLARUNE_TEST_HOLD_AFTER_FRAMES=N stops the saver after its creation pass,
// its first background pass and N more monitor passes (the frame passes, when no key is
// pressed), says so on standard output and keeps the picture until SIGTERM or SIGINT, so
// a test can read the screen at a known point. Without it nothing here runs.
int hold_after_passes = -1;
int passes_run = 0;

void read_hold_request()
{
    static bool read = false;
    if (read)
        return;
    read = true;
    const char* text = std::getenv("PELLARUNE_TEST_HOLD_AFTER_FRAMES");
    if (text != nullptr && *text != '\0')
        hold_after_passes = 2 + std::atoi(text);
}

void hold_if_asked()
{
    if (hold_after_passes < 0 || ++passes_run != hold_after_passes)
        return;
    glFinish();
    XSync(display, False);
    std::printf("pellarune: held after %d frame passes\n", hold_after_passes - 2);
    std::fflush(stdout);
    while (!end_requested()) {
        take_x_events();
        timespec wait{0, 20 * 1000000L};
        nanosleep(&wait, nullptr);
    }
}

} // namespace

const std::vector<RECT>& monitor_rects()
{
    if (!monitors_read) {
        monitors = read_monitors();
        monitors_read = true;
    }
    return monitors;
}

} // namespace x11

using namespace x11;

int WINAPI GetSystemMetrics(int index)
{
    if (index != SM_CMONITORS)
        return 0;
    return static_cast<int>(monitor_rects().size());
}

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data)
{
    if (dc != nullptr || clip != nullptr || callback == nullptr)
        return FALSE;
    read_hold_request();
    const std::vector<RECT> listed = monitor_rects();
    for (size_t i = 0; i < listed.size(); ++i) {
        RECT rect = listed[i];
        if (!callback(make_handle<HMONITOR>(KIND_MONITOR, i), nullptr, &rect, data))
            break;
    }
    hold_if_asked();
    return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    const size_t index = handle_index(monitor, KIND_MONITOR);
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || index >= monitor_rects().size())
        return FALSE;
    info->rcMonitor = monitor_rects()[index];
    info->rcWork = info->rcMonitor;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
