// LoadIconW, LoadCursorW and GetStockObject, and the private device contexts GetDC and
// ReleaseDC hand out, for every Linux layer over its windows (linux/layer.h). Nothing
// draws through any of these handles: the saver draws with OpenGL alone.
#include "handles.h"
#include "layer.h"

namespace {

// Any distinct non-null values do.
HICON const STOCK_ICON = make_handle<HICON>(KIND_STOCK, 0);
HCURSOR const STOCK_CURSOR = make_handle<HCURSOR>(KIND_STOCK, 1);
HGDIOBJ const STOCK_BRUSH = make_handle<HGDIOBJ>(KIND_STOCK, 2);

} // namespace

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    return instance == nullptr && name == IDI_APPLICATION ? STOCK_ICON : nullptr;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    return instance == nullptr && name == IDC_ARROW ? STOCK_CURSOR : nullptr;
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    return object == BLACK_BRUSH ? STOCK_BRUSH : nullptr;
}

// Every window has its own device context for life, as a CS_OWNDC class gives on Windows.
HDC WINAPI GetDC(HWND window)
{
    if (!layer::is_window(window))
        return nullptr;
    return make_handle<HDC>(KIND_DC, handle_index(window, KIND_WINDOW));
}

int WINAPI ReleaseDC(HWND window, HDC dc)
{
    return layer::is_window(window) && handle_index(dc, KIND_DC) == handle_index(window, KIND_WINDOW) ? 1 : 0;
}
