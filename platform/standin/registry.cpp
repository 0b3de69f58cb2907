// The current user's registry: keys by backslash-separated path and their values, both
// compared without case, open key handles, the log of writes and the two faults.
// Only HKEY_CURRENT_USER exists; any other root aborts.
#include "internal.h"
#include "linux/names.h"

#include <cstring>
#include <map>
#include <string_view>

namespace standin {

struct KeyData {
    std::wstring path;                                          // as first spelled
    std::vector<std::pair<std::wstring, RegistryValue>> values; // in the order first set
};

// Written by RegCreateKeyExW, RegSetValueExW and the set_registry_* helpers; read by
// RegQueryValueExW and the inspection helpers. Keyed by the lower-cased path, and looked
// up by parts of one without copying them.
static std::map<std::wstring, KeyData, std::less<>> keys;
// Written by RegCreateKeyExW and RegCloseKey: open handle -> lower-cased path.
static std::map<HKEY, std::wstring> open_keys;
// Written by RegSetValueExW, read by registry_writes.
static std::vector<RegistryWrite> writes;
static bool failing_open = false;
static bool failing_writes = false;

void reset_registry()
{
    keys.clear();
    open_keys.clear();
    writes.clear();
    failing_open = false;
    failing_writes = false;
}

static std::wstring folded(const std::wstring& s)
{
    std::wstring out = s;
    for (wchar_t& c : out)
        c = folded_name_char(c);
    return out;
}

// Empty paths, empty components and leading or trailing backslashes are not modelled.
static void check_path(std::wstring_view path, const char* caller)
{
    if (path.empty() || path.front() == L'\\' || path.back() == L'\\' || path.find(L"\\\\") != std::wstring::npos)
        STANDIN_FAIL("%s: key path \"%ls\" is not modelled", caller, std::wstring(path).c_str());
}

// Creates the key and every missing parent; `created` says whether the key itself was new.
static std::map<std::wstring, KeyData, std::less<>>::iterator create_key(std::wstring_view path, bool* created)
{
    // Kept between calls: folding a path then costs no allocation, which the settings
    // fuzz target, opening the key for every input, notices.
    static std::wstring lower;
    lower.assign(path);
    for (wchar_t& c : lower)
        c = folded_name_char(c);
    for (size_t end = path.find(L'\\');; end = path.find(L'\\', end + 1)) {
        const std::wstring_view prefix = std::wstring_view(lower).substr(0, end);
        auto found = keys.find(prefix);
        const bool missing = found == keys.end();
        if (missing)
            found = keys.emplace(std::wstring(prefix), KeyData{std::wstring(path.substr(0, end)), {}}).first;
        if (end == std::wstring::npos) {
            if (created != nullptr)
                *created = missing;
            return found;
        }
    }
}

static RegistryValue* find_value(KeyData& key, std::wstring_view name)
{
    for (auto& entry : key.values)
        if (same_name(entry.first, name))
            return &entry.second;
    return nullptr;
}

static void store_value(KeyData& key, const std::wstring& name, RegistryValue value)
{
    if (RegistryValue* existing = find_value(key, name)) {
        *existing = std::move(value);
        return;
    }
    key.values.emplace_back(name, std::move(value));
}

void set_registry_value(const std::wstring& key, const std::wstring& name, DWORD type, const std::vector<uint8_t>& data)
{
    check_path(key, "set_registry_value");
    store_value(create_key(key, nullptr)->second, name, RegistryValue{type, data});
}

void set_registry_dword(const std::wstring& key, const std::wstring& name, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    set_registry_value(key, name, REG_DWORD,
        {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)});
}

bool registry_key_exists(const std::wstring& key)
{
    return keys.count(folded(key)) != 0;
}

bool registry_value(const std::wstring& key, const std::wstring& name, RegistryValue* value)
{
    auto found = keys.find(folded(key));
    if (found == keys.end())
        return false;
    const RegistryValue* v = find_value(found->second, name);
    if (v == nullptr)
        return false;
    if (value != nullptr)
        *value = *v;
    return true;
}

std::vector<std::wstring> registry_value_names(const std::wstring& key)
{
    std::vector<std::wstring> names;
    auto found = keys.find(folded(key));
    if (found != keys.end())
        for (const auto& entry : found->second.values)
            names.push_back(entry.first);
    return names;
}

const std::vector<RegistryWrite>& registry_writes()
{
    return writes;
}
void fail_registry_open(bool fail)
{
    failing_open = fail;
}
void fail_registry_writes(bool fail)
{
    failing_writes = fail;
}
int open_registry_keys()
{
    return static_cast<int>(open_keys.size());
}

// The key behind an open handle, or null for one that is not open (Windows answers
// ERROR_INVALID_HANDLE). Passing the root itself is not modelled.
static KeyData* open_key(HKEY key, const char* caller)
{
    if (key == HKEY_CURRENT_USER)
        STANDIN_FAIL("%s: values directly under HKEY_CURRENT_USER are not modelled", caller);
    auto found = open_keys.find(key);
    if (found == open_keys.end()) {
        note_rejected(caller, "key handle is not open");
        return nullptr;
    }
    return &keys.at(found->second);
}

} // namespace standin

using namespace standin;

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM access,
    const SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition)
{
    if (key != HKEY_CURRENT_USER)
        STANDIN_FAIL("RegCreateKeyExW: only HKEY_CURRENT_USER is modelled as the root");
    if (subkey == nullptr || result == nullptr)
        STANDIN_FAIL("RegCreateKeyExW: null subkey or result");
    if (reserved != 0 || key_class != nullptr || options != REG_OPTION_NON_VOLATILE || security != nullptr)
        STANDIN_FAIL("RegCreateKeyExW: only reserved 0, no class, non-volatile and no security are modelled");
    // Every key is readable and writable here, so a narrower mask would pass unnoticed
    // where Windows refuses the call it does not allow; the saver asks for exactly this one.
    if (access != (KEY_READ | KEY_WRITE))
        STANDIN_FAIL("RegCreateKeyExW: access mask 0x%lx is not modelled, only KEY_READ | KEY_WRITE",
            static_cast<unsigned long>(access));
    // A view, not a copy: the settings fuzz target opens the key for every input.
    const std::wstring_view path = subkey;
    check_path(path, "RegCreateKeyExW");
    if (failing_open)
        return ERROR_ACCESS_DENIED;
    bool created = false;
    const auto opened = create_key(path, &created);
    const HKEY handle = mint_handle<HKEY>(KIND_KEY);
    open_keys[handle] = opened->first;
    *result = handle;
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// A NULL name is the key's default value, stored under the empty name.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved != nullptr)
        STANDIN_FAIL("RegQueryValueExW: reserved must be NULL");
    if (data != nullptr && size == nullptr)
        STANDIN_FAIL("RegQueryValueExW: a buffer without a size");
    KeyData* k = open_key(key, "RegQueryValueExW");
    if (k == nullptr)
        return ERROR_INVALID_HANDLE;
    const RegistryValue* v = find_value(*k, name != nullptr ? name : L"");
    if (v == nullptr)
        return ERROR_FILE_NOT_FOUND;
    const DWORD needed = static_cast<DWORD>(v->data.size());
    if (type != nullptr)
        *type = v->type;
    if (data == nullptr) {
        if (size != nullptr)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed != 0)
        std::memcpy(data, v->data.data(), needed);
    // As on Windows: a string stored without its terminating NUL gets one in the caller's
    // buffer when there is room for it; the size does not count it.
    const bool is_string = v->type == REG_SZ || v->type == REG_EXPAND_SZ || v->type == REG_MULTI_SZ;
    if (is_string && needed >= sizeof(uint16_t) && needed + sizeof(uint16_t) <= *size
        && (data[needed - 2] != 0 || data[needed - 1] != 0)) {
        data[needed] = 0;
        data[needed + 1] = 0;
    }
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (reserved != 0)
        STANDIN_FAIL("RegSetValueExW: reserved must be 0");
    if (data == nullptr && size != 0)
        STANDIN_FAIL("RegSetValueExW: %u bytes from a null buffer", size);
    KeyData* k = open_key(key, "RegSetValueExW");
    if (k == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::wstring value_name = name != nullptr ? name : L"";
    // Only the counted bytes are read. Windows, given a string counted without its NUL,
    // looks at the character after the count and stores it too when it is a NUL; that is
    // past what the caller said its buffer holds, so here such a string is stored as
    // counted (and a query then appends the NUL, as it does on Windows).
    const RegistryValue value{type, std::vector<uint8_t>(data, data + size)};
    writes.push_back(RegistryWrite{k->path, value_name, value, failing_writes});
    if (failing_writes)
        return ERROR_ACCESS_DENIED;
    store_value(*k, value_name, value);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key)
{
    if (open_keys.erase(key) == 0) {
        note_rejected("RegCloseKey", "key handle is not open");
        return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
}

// Only a key without subkeys is deleted, as on Windows. Deleting a key that still has open
// handles is not modelled.
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subkey)
{
    if (key != HKEY_CURRENT_USER)
        STANDIN_FAIL("RegDeleteKeyW: only HKEY_CURRENT_USER is modelled as the root");
    if (subkey == nullptr)
        STANDIN_FAIL("RegDeleteKeyW: null subkey");
    const std::wstring path = subkey;
    check_path(path, "RegDeleteKeyW");
    const std::wstring wanted = folded(path);
    auto found = keys.find(wanted);
    if (found == keys.end())
        return ERROR_FILE_NOT_FOUND;
    for (const auto& open : open_keys)
        if (open.second == wanted)
            STANDIN_FAIL("RegDeleteKeyW: \"%ls\" still has open handles, which is not modelled", path.c_str());
    const std::wstring below = wanted + L"\\";
    auto subkey_of = keys.lower_bound(below);
    if (subkey_of != keys.end() && subkey_of->first.compare(0, below.size(), below) == 0)
        return ERROR_ACCESS_DENIED;
    keys.erase(found);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR name)
{
    KeyData* k = open_key(key, "RegDeleteValueW");
    if (k == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::wstring_view wanted = name != nullptr ? name : L"";
    for (auto entry = k->values.begin(); entry != k->values.end(); ++entry)
        if (same_name(entry->first, wanted)) {
            k->values.erase(entry);
            return ERROR_SUCCESS;
        }
    return ERROR_FILE_NOT_FOUND;
}
