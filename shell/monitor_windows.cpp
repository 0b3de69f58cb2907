// Owns monitor_table, the only per-monitor state: each slot's window, device context,
// rendering context and grid figures. A slot the creation pass could not fill keeps null
// handles, and every later step skips it rather than touch them (the frame step still
// takes the slot's share of the pacing sleep).
#include "monitor_windows.h"

#include "../render/dot_field.h"
#include "entry.h"
#include "monitor_pass.h"
#include "window_proc.h"

#include <cwchar>

// Counted once at start by the entry; the table never grows or shrinks after that.
int32_t monitor_count = 0;
std::vector<MonitorSlot> monitor_table;

void make_monitor_table(int32_t slot_count)
{
    monitor_table.assign(static_cast<size_t>(slot_count), MonitorSlot{});
}

// The platform may enumerate more monitors than it counted (mirroring pseudo-monitors, a
// monitor attached while running); steps end the pass at the table's end.
bool slot_in_table(int32_t slot_index)
{
    return slot_index >= 0 && static_cast<size_t>(slot_index) < monitor_table.size();
}

bool any_window_made()
{
    for (const MonitorSlot& slot : monitor_table)
        if (slot.window != nullptr)
            return true;
    return false;
}

void setup_gl_context(HWND window, HDC* device_context, HGLRC* rendering_context)
{
    *device_context = GetDC(window);
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    // Single-buffered: every dot goes straight to the window and stays until painted over.
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_LAYER_BUFFERS;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cDepthBits = 16;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(*device_context, &descriptor);
    SetPixelFormat(*device_context, format, &descriptor);
    *rendering_context = wglCreateContext(*device_context);
    wglMakeCurrent(*device_context, *rendering_context);
}

BOOL CALLBACK create_step(HMONITOR monitor, HDC, LPRECT, LPARAM)
{
    if (!slot_in_table(pass_cursor))
        return FALSE;
    MonitorSlot& slot = monitor_table[pass_cursor];

    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT& area = info.rcMonitor;
    const int32_t width = area.right - area.left;
    const int32_t height = area.bottom - area.top;
    // A monitor without a usable rectangle (unreadable, or of zero width or height) has no
    // aspect; its slot stays empty so the monitors after it keep their own slots.
    if (width <= 0 || height <= 0) {
        ++pass_cursor;
        return TRUE;
    }
    slot.aspect = width > height ? static_cast<float>(width) / static_cast<float>(height)
                                 : static_cast<float>(height) / static_cast<float>(width);
    slot.half_columns = static_cast<int32_t>(static_cast<float>(GRID_HALF_ROWS) * slot.aspect);

    wchar_t class_name[32];
    std::swprintf(class_name, sizeof class_name / sizeof class_name[0], L"Pellarune%d", pass_cursor);
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance_handle;
    window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = class_name;
    window_class.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    if (RegisterClassExW(&window_class) == 0)
        return FALSE;

    slot.window = CreateWindowExW(WS_EX_TOPMOST, class_name, class_name, WS_POPUP | WS_VISIBLE, area.left, area.top,
        width, height, nullptr, nullptr, instance_handle, nullptr);
    // Without a window there is nothing to draw on: GetDC of a null window would hand out
    // the whole screen's device context, so the slot stays empty instead.
    if (slot.window != nullptr) {
        ShowWindow(slot.window, SW_SHOW);
        setup_gl_context(slot.window, &slot.device_context, &slot.rendering_context);
        wglMakeCurrent(nullptr, nullptr);
    }
    ++pass_cursor;
    return TRUE;
}

BOOL CALLBACK teardown_step(HMONITOR, HDC, LPRECT, LPARAM)
{
    if (!slot_in_table(pass_cursor))
        return FALSE;
    MonitorSlot& slot = monitor_table[pass_cursor];
    wglMakeCurrent(nullptr, nullptr);
    if (slot.rendering_context != nullptr)
        wglDeleteContext(slot.rendering_context);
    if (slot.device_context != nullptr)
        ReleaseDC(slot.window, slot.device_context);
    if (slot.window != nullptr)
        DestroyWindow(slot.window);
    ++pass_cursor;
    return TRUE;
}
