// DestroyWindow for every Linux layer: the window procedure has WM_DESTROY first, while
// the window still stands, and the layer takes away only a window still there after it
// (layer::destroy_window), as the procedure may have destroyed it already.
#include "layer.h"

BOOL WINAPI DestroyWindow(HWND window)
{
    if (!layer::is_window(window))
        return FALSE;
    layer::send_message(window, WM_DESTROY, 0, 0);
    if (!layer::is_window(window))
        return FALSE;
    layer::destroy_window(window);
    return TRUE;
}
