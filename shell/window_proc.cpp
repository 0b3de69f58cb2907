// Turns input into settings changes, background redraws, saves and quit requests. It
// keeps no per-window state: all windows share the settings and the mouse reference.
// Keys are looked up in one table; every key the table does not name ends the saver.
#include "window_proc.h"

#include "../render/dot_field.h"
#include "../settings/settings.h"
#include "home_page.h"
#include "monitor_pass.h"

// The x of the mouse movement taken as the reference; 0 means none yet. Shared by all
// windows, so a pointer crossing monitors compares against the same value.
int32_t last_mouse_x = 0;

namespace {

void open_home_page(HWND window)
{
    ShellExecuteW(window, L"Open", HOME_PAGE_URL, nullptr, nullptr, SW_SHOW);
}

struct KeyBinding {
    WPARAM virtual_key;
    void (*change)();
    bool redraws_background;
    void (*other_action)(HWND window);
    bool ends_saver;
};

const KeyBinding KEY_TABLE[] = {
    // virtual_key, change, redraws_background, other_action, ends_saver
    {VK_BACK, reset_settings, true, nullptr, false},
    {VK_PRIOR, [] { cycle_zoom_step(settings.scl_bg); }, true, nullptr, false},
    {VK_NEXT, [] { toggle_flag(settings.circle_bg); }, true, nullptr, false},
    {VK_END, [] { toggle_flag(settings.circle_fg); }, false, nullptr, false},
    {VK_HOME, nullptr, false, nullptr, false},
    {VK_INSERT, [] { cycle_zoom_step(settings.scl_fg); }, true, nullptr, false},
    {VK_DELETE, [] { toggle_flag(settings.circle_cl); }, true, nullptr, false},
    {VK_F1, nullptr, false, open_home_page, true},
    {VK_SCROLL, nullptr, false, nullptr, false},
};

const KeyBinding ANY_OTHER_KEY = {0, nullptr, false, nullptr, true};

const KeyBinding& binding_of(WPARAM virtual_key)
{
    for (const KeyBinding& binding : KEY_TABLE)
        if (binding.virtual_key == virtual_key)
            return binding;
    return ANY_OTHER_KEY;
}

// Only the key code counts: an auto-repeated key-down acts exactly like a fresh press.
void handle_key(HWND window, WPARAM virtual_key)
{
    const KeyBinding& binding = binding_of(virtual_key);
    if (binding.change != nullptr)
        binding.change();
    if (binding.redraws_background)
        run_monitor_pass(background_step);
    if (binding.other_action != nullptr)
        binding.other_action(window);
    if (binding.ends_saver)
        PostQuitMessage(0);
    store_settings(true);
}

// Only a change of the pointer's x ends the saver; the first movement sets the reference.
void handle_mouse_move(LPARAM lparam)
{
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(lparam & 0xffff));
    if (last_mouse_x == 0)
        last_mouse_x = x;
    else if (x != last_mouse_x)
        PostQuitMessage(0);
}

} // namespace

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        ShowCursor(FALSE);
        build_octagon();
        return 0;
    case WM_DESTROY:
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        handle_key(window, wparam);
        return 0;
    case WM_MOUSEMOVE:
        handle_mouse_move(lparam);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}
