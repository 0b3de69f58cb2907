// The stand-in's registry records and faults: keys and parents made, open handles counted,
// writes logged and refused, value names kept as first spelled, the open fault, closed
// handles, and the roots and access masks it does not model. How queries answer (sizes,
// types, missing values, strings without their NUL) is tests/conformance's.
#include "standin_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct OpenKey {
    HKEY key;
    DWORD disposition;
};

OpenKey open_test_key()
{
    OpenKey k{nullptr, 0};
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                  nullptr, &k.key, &k.disposition),
        ERROR_SUCCESS);
    return k;
}

// What RegCreateKeyExW answers is tests/conformance's; here, what the records show of it.
TEST_F(StandinTest, CreatedKeysAndTheirParentsExistAndOpenHandlesAreCounted)
{
    const OpenKey first = open_test_key();
    EXPECT_TRUE(standin::registry_key_exists(L"Software"));
    EXPECT_TRUE(standin::registry_key_exists(L"software\\screensavers"));
    const OpenKey second = open_test_key();
    EXPECT_EQ(standin::open_registry_keys(), 2);
    EXPECT_EQ(RegCloseKey(first.key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(first.key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(second.key), ERROR_SUCCESS);
    EXPECT_EQ(standin::open_registry_keys(), 0);
    ASSERT_EQ(standin::rejected_calls().size(), 1u);
    EXPECT_NE(standin::rejected_calls()[0].find("RegCloseKey"), std::string::npos);
}

TEST_F(StandinTest, WritesAreStoredLoggedAndCanBeRefused)
{
    const HKEY key = open_test_key().key;
    const BYTE seven[4] = {7, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(key, L"circle_cl", 0, REG_DWORD, seven, 4), ERROR_SUCCESS);
    standin::fail_registry_writes(true);
    EXPECT_EQ(RegSetValueExW(key, L"scl_fg", 0, REG_DWORD, seven, 4), ERROR_ACCESS_DENIED);
    standin::RegistryValue v;
    ASSERT_TRUE(standin::registry_value(L"SOFTWARE\\ScreenSavers\\STANDIN_TEST", L"CIRCLE_CL", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(v.data, (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_FALSE(standin::registry_value(TEST_KEY, L"scl_fg", &v));
    ASSERT_EQ(standin::registry_writes().size(), 2u);
    EXPECT_EQ(standin::registry_writes()[0].name, L"circle_cl");
    EXPECT_EQ(standin::registry_writes()[0].key, TEST_KEY);
    EXPECT_FALSE(standin::registry_writes()[0].failed);
    EXPECT_TRUE(standin::registry_writes()[1].failed);
    EXPECT_EQ(standin::registry_value_names(TEST_KEY), (std::vector<std::wstring>{L"circle_cl"}));
    RegCloseKey(key);
}

TEST_F(StandinTest, ValueNamesKeepTheOrderAndSpellingOfTheirFirstWrite)
{
    standin::set_registry_dword(TEST_KEY, L"circle_fg", 1);
    standin::set_registry_dword(TEST_KEY, L"circle_bg", 2);
    standin::set_registry_dword(TEST_KEY, L"CIRCLE_FG", 3);
    EXPECT_EQ(standin::registry_value_names(TEST_KEY), (std::vector<std::wstring>{L"circle_fg", L"circle_bg"}));
    standin::RegistryValue v;
    ASSERT_TRUE(standin::registry_value(TEST_KEY, L"circle_fg", &v));
    EXPECT_EQ(v.data, (std::vector<uint8_t>{3, 0, 0, 0}));
}

TEST_F(StandinTest, AnOpenFaultWritesNoOutputAndCreatesNothing)
{
    standin::fail_registry_open(true);
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    DWORD disposition = 0xdeadbeef;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, &disposition),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef)));
    EXPECT_EQ(disposition, 0xdeadbeefu);
    EXPECT_FALSE(standin::registry_key_exists(TEST_KEY));
    EXPECT_EQ(standin::open_registry_keys(), 0);
}

TEST_F(StandinTest, ClosedKeyHandlesAreInvalid)
{
    const HKEY key = open_test_key().key;
    RegCloseKey(key);
    DWORD size = 4;
    BYTE data[4];
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegQueryValueExW(key, L"x", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(key, L"x", 0, REG_DWORD, one, 4), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(standin::registry_writes().empty());
}

// A string counted without its NUL, at the very end of the writer's memory: a look at the
// character after the count would fault on the page behind it.
TEST_F(StandinTest, AStringCountedWithoutItsNulIsReadNoFurtherThanItsCount)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<BYTE*>(pages) + page, page, PROT_NONE), 0);
    BYTE* const written = static_cast<BYTE*>(pages) + page - 4;
    const BYTE xy[4] = {'x', 0, 'y', 0};
    std::memcpy(written, xy, sizeof xy);
    const HKEY key = open_test_key().key;
    EXPECT_EQ(RegSetValueExW(key, L"uncounted", 0, REG_SZ, written, 4), ERROR_SUCCESS);
    standin::RegistryValue v;
    ASSERT_TRUE(standin::registry_value(TEST_KEY, L"uncounted", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.data, (std::vector<uint8_t>{'x', 0, 'y', 0}));
    RegCloseKey(key);
    munmap(pages, 2 * page);
}

TEST_F(StandinDeathTest, OtherRootsAndAccessMasksAbort)
{
    HKEY key;
    const HKEY other_root = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
    EXPECT_DEATH(
        RegCreateKeyExW(other_root, L"Software", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), "HKEY_CURRENT_USER");
    // Every key here is readable and writable, so a narrower mask would go unnoticed.
    for (REGSAM access : {REGSAM{KEY_READ}, REGSAM{KEY_WRITE}, REGSAM{KEY_READ | KEY_WRITE | 0x10000 /* DELETE */}})
        EXPECT_DEATH(RegCreateKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                         nullptr, &key, nullptr),
            "access mask");
}

} // namespace
