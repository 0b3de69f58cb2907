// Window classes, windows and their private device contexts, focus, the stock icon,
// cursor and brush, and the cursor display count. Pixel formats and buffers are wgl.cpp's;
// the queue and the default window procedure are messages.cpp's.
#include "internal.h"
#include "linux/names.h"


namespace standin {

// Written by RegisterClassExW; read by CreateWindowExW and classes().
static std::vector<ClassRecord> class_records;
static int registration_calls = 0;
static int failing_registration_from = -1;
// Written by CreateWindowExW, ShowWindow, DestroyWindow, GetDC, ReleaseDC and, for the
// pixel format, by SetPixelFormat in wgl.cpp; read by everything that takes an HWND or HDC.
std::vector<WindowRecord> window_records;
static std::vector<WNDPROC> window_procs; // parallel to window_records
static std::vector<bool> window_visible;  // parallel to window_records
static int creation_calls = 0;
static int failing_creation_from = -1;
static HWND focus = nullptr;
// Written by GetDC(NULL); read by screen_dc_taken. The handle itself lives for the process.
static const HDC screen_dc = mint_handle<HDC>(KIND_DC);
static bool screen_dc_asked = false;
// Written by ShowCursor.
static int cursor_count = 0;
// Stock objects are minted once and handed out for the whole process, as Windows does.
static const HICON application_icon = mint_handle<HICON>(KIND_STOCK);
static const HCURSOR arrow_cursor = mint_handle<HCURSOR>(KIND_STOCK);
static const HGDIOBJ black_brush = mint_handle<HGDIOBJ>(KIND_STOCK);

void reset_windows()
{
    class_records.clear();
    registration_calls = 0;
    failing_registration_from = -1;
    window_records.clear();
    window_procs.clear();
    window_visible.clear();
    creation_calls = 0;
    failing_creation_from = -1;
    focus = nullptr;
    screen_dc_asked = false;
    cursor_count = 0;
}

const std::vector<WindowRecord>& windows()
{
    return window_records;
}
const std::vector<ClassRecord>& classes()
{
    return class_records;
}
int cursor_display_count()
{
    return cursor_count;
}
bool screen_dc_taken()
{
    return screen_dc_asked;
}
HWND focused_window()
{
    return focus;
}
void fail_class_registration_from(int nth_call)
{
    failing_registration_from = nth_call;
}
void fail_window_creation_from(int nth_call)
{
    failing_creation_from = nth_call;
}

size_t window_index(HWND window, const char* caller)
{
    for (size_t i = 0; i < window_records.size(); ++i)
        if (window_records[i].handle == window)
            return i;
    STANDIN_FAIL("%s: %p is not a window this desktop made", caller, static_cast<void*>(window));
}

size_t window_index_of_dc(HDC dc, const char* caller)
{
    for (size_t i = 0; i < window_records.size(); ++i)
        if (dc != nullptr && window_records[i].device_context == dc)
            return i;
    if (is_screen_dc(dc))
        STANDIN_FAIL("%s: the screen DC is not modelled for this call", caller);
    STANDIN_FAIL("%s: %p is not a device context taken with GetDC", caller, static_cast<void*>(dc));
}

bool is_screen_dc(HDC dc)
{
    return dc == screen_dc;
}

LRESULT send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    const size_t i = window_index(window, "SendMessage");
    if (window_records[i].destroyed)
        return 0;
    return window_procs[i](window, message, wparam, lparam);
}

// Focus passes to the live window shown most recently; the record order stands in for it.
static void move_focus_from(HWND leaving)
{
    if (focus != leaving)
        return;
    focus = nullptr;
    for (size_t i = window_records.size(); i-- > 0;)
        if (!window_records[i].destroyed && window_visible[i] && window_records[i].handle != leaving) {
            focus = window_records[i].handle;
            return;
        }
}

} // namespace standin

using namespace standin;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* window_class)
{
    if (window_class == nullptr)
        STANDIN_FAIL("RegisterClassExW: null WNDCLASSEXW");
    const int call = registration_calls++;
    if (failing_registration_from >= 0 && call >= failing_registration_from)
        return 0;
    if (window_class->cbSize != sizeof(WNDCLASSEXW))
        return 0; // Windows refuses it too
    if (window_class->lpszClassName == nullptr || reinterpret_cast<uintptr_t>(window_class->lpszClassName) <= 0xffff)
        STANDIN_FAIL("RegisterClassExW: only class names given as strings are modelled");
    if (window_class->lpszMenuName != nullptr)
        STANDIN_FAIL("RegisterClassExW: menus are not modelled");
    if (window_class->lpfnWndProc == nullptr)
        return 0;
    for (const ClassRecord& c : class_records)
        if (same_name(c.class_name, window_class->lpszClassName))
            return 0; // already registered
    class_records.push_back({*window_class, window_class->lpszClassName});
    // The vector may have moved every name; point each record's copy back at its own.
    for (ClassRecord& c : class_records)
        c.fields.lpszClassName = c.class_name.c_str();
    return static_cast<ATOM>(0xC000 + class_records.size() - 1);
}

// The saver's procedure ignores WM_CREATE's lParam, so the stand-in passes 0 rather than
// a CREATESTRUCT; a procedure that read it would crash at once rather than read garbage.
HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    if (class_name == nullptr || reinterpret_cast<uintptr_t>(class_name) <= 0xffff)
        STANDIN_FAIL("CreateWindowExW: only class names given as strings are modelled");
    if (parent != nullptr || menu != nullptr)
        STANDIN_FAIL("CreateWindowExW: child windows and menus are not modelled");
    if (param != nullptr)
        STANDIN_FAIL("CreateWindowExW: creation parameters are not modelled");
    if (width < 0 || height < 0)
        STANDIN_FAIL("CreateWindowExW: negative size %dx%d", width, height);
    const int call = creation_calls++;
    if (failing_creation_from >= 0 && call >= failing_creation_from)
        return nullptr;
    const ClassRecord* window_class = nullptr;
    for (const ClassRecord& c : class_records)
        if (same_name(c.class_name, class_name))
            window_class = &c;
    if (window_class == nullptr)
        return nullptr;

    WindowRecord record{};
    record.handle = mint_handle<HWND>(KIND_WINDOW);
    record.class_name = window_class->class_name;
    record.title = title != nullptr ? title : L"";
    record.ex_style = ex_style;
    record.style = style;
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    record.instance = instance;
    window_records.push_back(record);
    window_procs.push_back(window_class->fields.lpfnWndProc);
    // A window made visible at creation is shown and, being top level, takes the focus.
    window_visible.push_back((style & WS_VISIBLE) != 0);
    const HWND handle = record.handle;
    if (style & WS_VISIBLE)
        focus = handle;

    if (send_message(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

BOOL WINAPI ShowWindow(HWND window, int command)
{
    const size_t i = window_index(window, "ShowWindow");
    if (command != SW_SHOW && command != SW_HIDE)
        STANDIN_FAIL("ShowWindow: command %d is not modelled", command);
    WindowRecord& w = window_records[i];
    if (w.destroyed) {
        note_rejected("ShowWindow", "window already destroyed");
        return FALSE;
    }
    const BOOL was_visible = window_visible[i] ? TRUE : FALSE;
    if (command == SW_SHOW) {
        w.shown = true;
        window_visible[i] = true;
        focus = window;
    } else {
        window_visible[i] = false;
        move_focus_from(window);
    }
    return was_visible;
}

BOOL WINAPI DestroyWindow(HWND window)
{
    const size_t i = window_index(window, "DestroyWindow");
    if (window_records[i].destroyed) {
        note_rejected("DestroyWindow", "window already destroyed");
        return FALSE;
    }
    send_message(window, WM_DESTROY, 0, 0);
    window_records[i].destroyed = true;
    window_visible[i] = false;
    move_focus_from(window);
    return TRUE;
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    if (instance != nullptr || name != IDI_APPLICATION)
        STANDIN_FAIL("LoadIconW: only the stock application icon (NULL, IDI_APPLICATION) is modelled");
    return application_icon;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    if (instance != nullptr || name != IDC_ARROW)
        STANDIN_FAIL("LoadCursorW: only the stock arrow cursor (NULL, IDC_ARROW) is modelled");
    return arrow_cursor;
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    if (object != BLACK_BRUSH)
        STANDIN_FAIL("GetStockObject(%d): only BLACK_BRUSH is modelled", object);
    return black_brush;
}

// Every saver class is CS_OWNDC, so each window has one DC of its own for its whole life;
// the common DCs of other classes are not modelled.
HDC WINAPI GetDC(HWND window)
{
    if (window == nullptr) {
        screen_dc_asked = true;
        return screen_dc;
    }
    const size_t i = window_index(window, "GetDC");
    WindowRecord& w = window_records[i];
    if (w.destroyed) {
        note_rejected("GetDC", "window already destroyed");
        return nullptr;
    }
    const ClassRecord* window_class = nullptr;
    for (const ClassRecord& c : class_records)
        if (c.class_name == w.class_name)
            window_class = &c;
    if (window_class == nullptr || !(window_class->fields.style & CS_OWNDC))
        STANDIN_FAIL("GetDC: only windows of CS_OWNDC classes are modelled");
    if (w.device_context == nullptr)
        w.device_context = mint_handle<HDC>(KIND_DC);
    return w.device_context;
}

// Releasing a private DC changes nothing on Windows; the record only notes that it happened.
int WINAPI ReleaseDC(HWND window, HDC dc)
{
    if (window == nullptr && is_screen_dc(dc))
        return 1;
    const size_t i = window_index(window, "ReleaseDC");
    WindowRecord& w = window_records[i];
    if (dc == nullptr || w.device_context != dc) {
        note_rejected("ReleaseDC", "the DC is not this window's");
        return 0;
    }
    if (w.destroyed) {
        note_rejected("ReleaseDC", "window already destroyed");
        return 0;
    }
    w.dc_released = true;
    return 1;
}

int WINAPI ShowCursor(BOOL show)
{
    cursor_count += show ? 1 : -1;
    return cursor_count;
}
