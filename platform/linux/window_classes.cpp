// RegisterClassExW and the class records behind it, for every Linux layer; each layer's
// CreateWindowExW finds here whether it makes a window, and its procedure.
#include "window_classes.h"

#include "names.h"

#include <string>
#include <vector>

namespace {

struct ClassRecord {
    std::wstring name;
    WNDPROC procedure;
};
// Written by RegisterClassExW and forget_window_classes; read by CreateWindowExW.
std::vector<ClassRecord> class_records;

} // namespace

WNDPROC window_class_procedure(LPCWSTR name)
{
    if (name == nullptr || reinterpret_cast<uintptr_t>(name) <= 0xffff)
        return nullptr;
    for (const ClassRecord& c : class_records)
        if (same_name(c.name, name))
            return c.procedure;
    return nullptr;
}

WNDPROC new_window_procedure(LPCWSTR class_name, HWND parent, HMENU menu, int width, int height)
{
    if (parent != nullptr || menu != nullptr || width <= 0 || height <= 0)
        return nullptr;
    return window_class_procedure(class_name);
}

void forget_window_classes()
{
    class_records.clear();
}

// A class name given as an atom (a value up to 0xFFFF) is not taken: the saver names its
// class.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* window_class)
{
    if (window_class == nullptr || window_class->cbSize != sizeof(WNDCLASSEXW) || window_class->lpfnWndProc == nullptr
        || window_class->lpszClassName == nullptr || reinterpret_cast<uintptr_t>(window_class->lpszClassName) <= 0xffff)
        return 0;
    if (window_class_procedure(window_class->lpszClassName) != nullptr)
        return 0;
    class_records.push_back({window_class->lpszClassName, window_class->lpfnWndProc});
    return static_cast<ATOM>(0xC000 + class_records.size() - 1);
}
