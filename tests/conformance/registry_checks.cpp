// The registry as the saver uses it, checked on a throwaway key: poisoned outputs show
// what a call wrote and what it left. Run where the platform has a registry (the stand-in,
// Windows, Wine); the X11 layer keeps one settings file instead and is not asked.
#include "conformance.h"

#include <cstring>

using namespace conformance;

namespace {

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

} // namespace

void conformance::registry()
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
