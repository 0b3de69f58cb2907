// What the saver and its stand-in take for granted about the platform, checked against
// the platform itself: built natively against the stand-in and with MinGW-w64 for Wine
// (and Windows), the two builds must pass the same checks. Where they disagree, the
// stand-in is wrong. Plain C++ and its own checks, so it builds wherever the saver does.
#include "win32.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int passed = 0;
int failed = 0;
const char* section = "";

void check(bool ok, const char* what, int line)
{
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL %s (line %d): %s\n", section, line, what);
}

void check_equal(long long seen, long long expected, const char* what, int line)
{
    if (seen == expected) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL %s (line %d): %s is %lld (0x%llx), expected %lld (0x%llx)\n", section, line, what, seen,
        static_cast<unsigned long long>(seen), expected, static_cast<unsigned long long>(expected));
}

#define CHECK(condition) check((condition), #condition, __LINE__)
#define CHECK_EQ(seen, expected)                                                                                       \
    check_equal(static_cast<long long>(seen), static_cast<long long>(expected), #seen, __LINE__)

const BYTE POISON = 0xbd;
const DWORD POISON_TYPE = 0xdeadbeef;

bool all_poison(const BYTE* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] != POISON)
            return false;
    return true;
}

HINSTANCE this_module()
{
#if defined(_WIN32)
    return GetModuleHandleW(nullptr);
#else
    return nullptr;
#endif
}

// -- Registry: a throwaway key under HKEY_CURRENT_USER, deleted at the end ------------------

const wchar_t ROOT[] = L"Software\\PellaruneConformance";
const wchar_t SUB[] = L"Software\\PellaruneConformance\\Sub";

LSTATUS open_key(const wchar_t* path, HKEY* key, DWORD* disposition)
{
    *disposition = POISON_TYPE;
    return RegCreateKeyExW(
        HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key, disposition);
}

struct Query {
    LSTATUS result;
    DWORD type;
    DWORD size;
    BYTE data[16];
};

// Queries with an output buffer of `buffer_size` bytes, everything poisoned beforehand.
Query query(HKEY key, const wchar_t* name, DWORD buffer_size)
{
    Query q;
    q.type = POISON_TYPE;
    q.size = buffer_size;
    std::memset(q.data, POISON, sizeof q.data);
    q.result = RegQueryValueExW(key, name, nullptr, &q.type, q.data, &q.size);
    return q;
}

void registry()
{
    section = "registry";
    // What an earlier run may have left behind.
    RegDeleteKeyW(HKEY_CURRENT_USER, SUB);
    RegDeleteKeyW(HKEY_CURRENT_USER, ROOT);

    HKEY key = nullptr;
    DWORD disposition = 0;
    CHECK_EQ(open_key(SUB, &key, &disposition), ERROR_SUCCESS);
    CHECK_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY again = nullptr;
    CHECK_EQ(open_key(SUB, &again, &disposition), ERROR_SUCCESS);
    CHECK_EQ(disposition, REG_OPENED_EXISTING_KEY);
    CHECK(again != key);
    CHECK_EQ(RegCloseKey(again), ERROR_SUCCESS);
    HKEY parent = nullptr;
    CHECK_EQ(open_key(ROOT, &parent, &disposition), ERROR_SUCCESS);
    CHECK_EQ(disposition, REG_OPENED_EXISTING_KEY); // made on the way to its subkey
    CHECK_EQ(RegCloseKey(parent), ERROR_SUCCESS);

    // A missing value: nothing written, not even the type or the size.
    Query q = query(key, L"absent", 4);
    CHECK_EQ(q.result, ERROR_FILE_NOT_FOUND);
    CHECK_EQ(q.type, POISON_TYPE);
    CHECK_EQ(q.size, 4);
    CHECK(all_poison(q.data, sizeof q.data));

    const BYTE dword[4] = {0x04, 0x03, 0x02, 0x01};
    CHECK_EQ(RegSetValueExW(key, L"scl_fg", 0, REG_DWORD, dword, 4), ERROR_SUCCESS);
    q = query(key, L"scl_fg", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.type, REG_DWORD);
    CHECK_EQ(q.size, 4);
    CHECK(std::memcmp(q.data, dword, 4) == 0);
    CHECK(all_poison(q.data + 4, sizeof q.data - 4));
    // Value names are compared without case.
    q = query(key, L"SCL_FG", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.type, REG_DWORD);

    // Another type of the same size is read as it is; the type says what it is.
    CHECK_EQ(RegSetValueExW(key, L"binary", 0, REG_BINARY, dword, 4), ERROR_SUCCESS);
    q = query(key, L"binary", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.type, REG_BINARY);
    CHECK_EQ(q.size, 4);
    CHECK(std::memcmp(q.data, dword, 4) == 0);

    // Larger than the buffer: ERROR_MORE_DATA, the type and the size needed, the buffer untouched.
    const BYTE qword[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CHECK_EQ(RegSetValueExW(key, L"qword", 0, REG_QWORD, qword, 8), ERROR_SUCCESS);
    q = query(key, L"qword", 4);
    CHECK_EQ(q.result, ERROR_MORE_DATA);
    CHECK_EQ(q.type, REG_QWORD);
    CHECK_EQ(q.size, 8);
    CHECK(all_poison(q.data, sizeof q.data));
    // No buffer: the size it would take.
    DWORD type = POISON_TYPE;
    DWORD size = 0;
    CHECK_EQ(RegQueryValueExW(key, L"qword", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    CHECK_EQ(type, REG_QWORD);
    CHECK_EQ(size, 8);

    // An empty REG_DWORD and one of 3 bytes are stored and read back as they are.
    CHECK_EQ(RegSetValueExW(key, L"short", 0, REG_DWORD, dword, 3), ERROR_SUCCESS);
    q = query(key, L"short", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.type, REG_DWORD);
    CHECK_EQ(q.size, 3);
    CHECK(std::memcmp(q.data, dword, 3) == 0);
    CHECK(all_poison(q.data + 3, sizeof q.data - 3));
    CHECK_EQ(RegSetValueExW(key, L"empty", 0, REG_DWORD, nullptr, 0), ERROR_SUCCESS);
    q = query(key, L"empty", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.size, 0);
    CHECK(all_poison(q.data, sizeof q.data));

    // A string stored without its terminating NUL gets one in the caller's buffer when
    // there is room for it, not counted in the size; without room, none. (What follows
    // the counted bytes in the writer's buffer matters too: see the next case.)
    const BYTE one_char[4] = {'x', 0, 'z', 0};
    CHECK_EQ(RegSetValueExW(key, L"string", 0, REG_SZ, one_char, 2), ERROR_SUCCESS);
    q = query(key, L"string", 8);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.type, REG_SZ);
    CHECK_EQ(q.size, 2);
    CHECK_EQ(q.data[0], 'x');
    CHECK_EQ(q.data[1], 0);
    CHECK_EQ(q.data[2], 0);
    CHECK_EQ(q.data[3], 0);
    CHECK(all_poison(q.data + 4, sizeof q.data - 4));
    const BYTE two_chars[6] = {'x', 0, 'y', 0, 'z', 0};
    CHECK_EQ(RegSetValueExW(key, L"string2", 0, REG_SZ, two_chars, 4), ERROR_SUCCESS);
    q = query(key, L"string2", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.size, 4);
    CHECK(std::memcmp(q.data, two_chars, 4) == 0);
    CHECK(all_poison(q.data + 4, sizeof q.data - 4));
    // Binary data is stored as counted, whatever follows it in the writer's buffer. (A
    // string counted without the NUL its buffer has right after gets the NUL stored too
    // on Windows, which reads past the count to see it; the stand-in reads only what it
    // is given, so that case is not common ground.)
    const BYTE uncounted[6] = {'x', 0, 'y', 0, 0, 0};
    CHECK_EQ(RegSetValueExW(key, L"binary2", 0, REG_BINARY, uncounted, 4), ERROR_SUCCESS);
    q = query(key, L"binary2", 4);
    CHECK_EQ(q.result, ERROR_SUCCESS);
    CHECK_EQ(q.size, 4);
    // A REG_SZ of one character with its NUL does not fit 2 bytes.
    const BYTE terminated[4] = {'x', 0, 0, 0};
    CHECK_EQ(RegSetValueExW(key, L"string3", 0, REG_SZ, terminated, 4), ERROR_SUCCESS);
    q = query(key, L"string3", 2);
    CHECK_EQ(q.result, ERROR_MORE_DATA);
    CHECK_EQ(q.size, 4);
    CHECK(all_poison(q.data, sizeof q.data));

    // Overwriting changes type and size.
    CHECK_EQ(RegSetValueExW(key, L"scl_fg", 0, REG_QWORD, qword, 8), ERROR_SUCCESS);
    q = query(key, L"scl_fg", 4);
    CHECK_EQ(q.result, ERROR_MORE_DATA);
    CHECK_EQ(q.type, REG_QWORD);

    CHECK_EQ(RegDeleteValueW(key, L"scl_fg"), ERROR_SUCCESS);
    CHECK_EQ(RegDeleteValueW(key, L"scl_fg"), ERROR_FILE_NOT_FOUND);
    q = query(key, L"scl_fg", 4);
    CHECK_EQ(q.result, ERROR_FILE_NOT_FOUND);
    CHECK_EQ(q.type, POISON_TYPE);
    CHECK(all_poison(q.data, sizeof q.data));
    CHECK_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // A key with a subkey is not deleted; deepest first works, and only once.
    CHECK_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, ROOT), ERROR_ACCESS_DENIED);
    CHECK_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, SUB), ERROR_SUCCESS);
    CHECK_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, SUB), ERROR_FILE_NOT_FOUND);
    CHECK_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, ROOT), ERROR_SUCCESS);
    CHECK_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, ROOT), ERROR_FILE_NOT_FOUND);
}

// -- Messages: a hidden window of a class of its own -----------------------------------------

const UINT PROBE = 0x0400; // WM_USER
struct Seen {
    HWND window;
    UINT message;
    WPARAM wparam;
};
std::vector<Seen> seen;

bool recorded(UINT message)
{
    return message == WM_CLOSE || message == WM_SYSCOMMAND || message == WM_DESTROY
        || (message >= PROBE && message < PROBE + 16);
}

LRESULT CALLBACK probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (recorded(message))
        seen.push_back(Seen{window, message, wparam});
    // WM_CLOSE is answered as the saver does: a request, not a destruction.
    if (message == WM_CLOSE || (message >= PROBE && message < PROBE + 16))
        return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

// Takes and dispatches everything queued, at most `limit` messages; returns what was taken.
std::vector<MSG> pump(int limit = 200)
{
    std::vector<MSG> taken;
    MSG m;
    while (limit-- > 0 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(m);
        if (m.message == WM_QUIT)
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return taken;
}

// Only the messages this test posted, in the order they were taken.
std::vector<MSG> own(const std::vector<MSG>& taken)
{
    std::vector<MSG> mine;
    for (const MSG& m : taken)
        if (m.message == WM_QUIT || (m.message >= PROBE && m.message < PROBE + 16))
            mine.push_back(m);
    return mine;
}

HWND make_window()
{
    WNDCLASSEXW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = this_module();
    wc.lpszClassName = L"PellaruneConformance";
    if (RegisterClassExW(&wc) == 0)
        return nullptr;
    return CreateWindowExW(0, L"PellaruneConformance", L"PellaruneConformance", WS_POPUP, 0, 0, 64, 48, nullptr,
        nullptr, this_module(), nullptr);
}

void message_order(HWND window)
{
    section = "message order";
    pump();
    // The quit request waits behind every posted message, whenever it was made.
    CHECK(PostMessageW(window, PROBE + 1, 1, 0));
    PostQuitMessage(7);
    CHECK(PostMessageW(window, PROBE + 2, 2, 0));
    CHECK(PostMessageW(nullptr, PROBE + 3, 3, 0)); // to the thread
    seen.clear();
    std::vector<MSG> mine = own(pump());
    CHECK_EQ(mine.size(), 4);
    if (mine.size() == 4) {
        CHECK_EQ(mine[0].message, PROBE + 1);
        CHECK(mine[0].hwnd == window);
        CHECK_EQ(mine[1].message, PROBE + 2);
        CHECK_EQ(mine[2].message, PROBE + 3);
        CHECK(mine[2].hwnd == nullptr);
        CHECK_EQ(mine[3].message, WM_QUIT);
        CHECK_EQ(mine[3].wParam, 7);
        CHECK(mine[3].hwnd == nullptr);
    }
    // Thread messages reach no window procedure.
    CHECK_EQ(seen.size(), 2);
    if (seen.size() == 2)
        CHECK(seen[0].message == PROBE + 1 && seen[1].message == PROBE + 2 && seen[0].window == window);
    MSG m;
    CHECK(!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)); // the quit is taken once

    // Peeking without removing leaves the quit request in place.
    PostQuitMessage(3);
    CHECK(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message == WM_QUIT && m.wParam == 3);
    CHECK(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_QUIT && m.wParam == 3);
    CHECK(!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

    // A WM_QUIT posted to the thread by someone else is an ordinary message, taken in turn.
    CHECK(PostMessageW(window, PROBE + 4, 4, 0));
    CHECK(PostMessageW(nullptr, WM_QUIT, 5, 0));
    CHECK(PostMessageW(window, PROBE + 5, 5, 0));
    mine = own(pump());
    CHECK_EQ(mine.size(), 3);
    if (mine.size() == 3) {
        CHECK_EQ(mine[0].message, PROBE + 4);
        CHECK_EQ(mine[1].message, WM_QUIT);
        CHECK_EQ(mine[1].wParam, 5);
        CHECK_EQ(mine[2].message, PROBE + 5);
    }
}

void alt_f4(HWND window)
{
    section = "Alt+F4";
    pump();
    const LPARAM ALT_DOWN = LPARAM{1} << 29;
    // Without the context code (Alt not held) F4 as a system key closes nothing.
    seen.clear();
    CHECK_EQ(DefWindowProcW(window, WM_SYSKEYDOWN, VK_F4, 1), 0);
    pump();
    CHECK_EQ(seen.size(), 0);

    seen.clear();
    CHECK_EQ(DefWindowProcW(window, WM_SYSKEYDOWN, VK_F4, 1 | ALT_DOWN), 0);
    const size_t seen_at_once = seen.size();
    pump();
    // The platform asks for SC_CLOSE (sent or posted) and its default handling of that
    // sends WM_CLOSE; nothing else of ours is seen.
    CHECK_EQ(seen.size(), 2);
    if (seen.size() == 2) {
        CHECK_EQ(seen[0].message, WM_SYSCOMMAND);
        CHECK_EQ(seen[0].wparam & 0xFFF0, SC_CLOSE);
        CHECK_EQ(seen[1].message, WM_CLOSE);
        CHECK(seen[0].window == window && seen[1].window == window);
    }
    // Posted, not sent: DefWindowProcW returns before the window hears of it.
    CHECK_EQ(seen_at_once, 0);
}

void cursor()
{
    section = "ShowCursor";
    CHECK_EQ(ShowCursor(FALSE), -1);
    CHECK_EQ(ShowCursor(FALSE), -2);
    CHECK_EQ(ShowCursor(TRUE), -1);
    CHECK_EQ(ShowCursor(TRUE), 0);
    CHECK_EQ(ShowCursor(TRUE), 1);
    CHECK_EQ(ShowCursor(FALSE), 0);
}

// -- Monitors ------------------------------------------------------------------------------

struct Listed {
    HMONITOR monitor;
    RECT rect;
    bool dc_null;
    LPARAM data;
};

BOOL CALLBACK list_monitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data)
{
    std::vector<Listed>* listed = reinterpret_cast<std::vector<Listed>*>(data);
    listed->push_back(Listed{monitor, rect != nullptr ? *rect : RECT{-1, -1, -1, -1}, dc == nullptr, data});
    return TRUE;
}

BOOL CALLBACK stop_at_first(HMONITOR, HDC, LPRECT, LPARAM data)
{
    ++*reinterpret_cast<int*>(data);
    return FALSE;
}

void monitors()
{
    section = "monitors";
    const int counted = GetSystemMetrics(SM_CMONITORS);
    std::vector<Listed> listed;
    CHECK(EnumDisplayMonitors(nullptr, nullptr, list_monitor, reinterpret_cast<LPARAM>(&listed)));
    CHECK(counted >= 1);
    CHECK_EQ(listed.size(), counted);
    int primaries = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        const Listed& l = listed[i];
        std::printf("monitor %zu: (%ld, %ld)-(%ld, %ld)\n", i, static_cast<long>(l.rect.left),
            static_cast<long>(l.rect.top), static_cast<long>(l.rect.right), static_cast<long>(l.rect.bottom));
        CHECK(l.dc_null);
        CHECK(l.data == reinterpret_cast<LPARAM>(&listed));
        MONITORINFO info;
        std::memset(&info, POISON, sizeof info);
        info.cbSize = sizeof info;
        CHECK(GetMonitorInfoW(l.monitor, &info));
        CHECK_EQ(info.rcMonitor.left, l.rect.left);
        CHECK_EQ(info.rcMonitor.top, l.rect.top);
        CHECK_EQ(info.rcMonitor.right, l.rect.right);
        CHECK_EQ(info.rcMonitor.bottom, l.rect.bottom);
        CHECK(l.rect.right > l.rect.left && l.rect.bottom > l.rect.top);
        CHECK_EQ(info.dwFlags & ~static_cast<DWORD>(MONITORINFOF_PRIMARY), 0);
        if (info.dwFlags & MONITORINFOF_PRIMARY) {
            ++primaries;
            CHECK_EQ(l.rect.left, 0);
            CHECK_EQ(l.rect.top, 0);
        }
        // The work area lies within the monitor.
        CHECK(info.rcWork.left >= info.rcMonitor.left && info.rcWork.right <= info.rcMonitor.right);
        CHECK(info.rcWork.top >= info.rcMonitor.top && info.rcWork.bottom <= info.rcMonitor.bottom);
        // A record of the wrong size is refused and left as it was.
        MONITORINFO wrong;
        std::memset(&wrong, POISON, sizeof wrong);
        wrong.cbSize = 0;
        CHECK(!GetMonitorInfoW(l.monitor, &wrong));
        CHECK(all_poison(reinterpret_cast<const BYTE*>(&wrong.rcMonitor), sizeof wrong.rcMonitor));
    }
    CHECK_EQ(primaries, 1);
    // The enumeration is the same every time.
    std::vector<Listed> again;
    EnumDisplayMonitors(nullptr, nullptr, list_monitor, reinterpret_cast<LPARAM>(&again));
    CHECK_EQ(again.size(), listed.size());
    for (size_t i = 0; i < again.size() && i < listed.size(); ++i)
        CHECK(again[i].monitor == listed[i].monitor);
    // A callback that returns FALSE ends it.
    int calls = 0;
    EnumDisplayMonitors(nullptr, nullptr, stop_at_first, reinterpret_cast<LPARAM>(&calls));
    CHECK_EQ(calls, 1);
}

} // namespace

int main()
{
    // Unbuffered, so what was printed survives a crash in a later section.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    registry();
    monitors();
    cursor();
    section = "window";
    const HWND window = make_window();
    CHECK(window != nullptr);
    if (window != nullptr) {
        message_order(window);
        alt_f4(window);
        section = "window";
        seen.clear();
        CHECK(DestroyWindow(window));
        CHECK_EQ(seen.size(), 1);
        CHECK(seen.size() == 1 && seen[0].message == WM_DESTROY);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
