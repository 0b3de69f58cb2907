// The shell: ShellExecuteW records what it was asked to open and opens nothing. Its
// result is above 32 for success, as on Windows, or ERROR_FILE_NOT_FOUND (2) when failing.
// Nothing else of the shell is modelled.
#include "internal.h"

namespace standin {

// Written by ShellExecuteW and fail_shell_execute; read by shell_calls.
static std::vector<ShellCall> calls;
static bool failing = false;

void reset_shell()
{
    calls.clear();
    failing = false;
}

const std::vector<ShellCall>& shell_calls()
{
    return calls;
}
void fail_shell_execute(bool fail)
{
    failing = fail;
}

} // namespace standin

using namespace standin;

// A null verb (the default one) is recorded as an empty verb.
HINSTANCE WINAPI ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show)
{
    if (file == nullptr)
        STANDIN_FAIL("ShellExecuteW: no file to open");
    calls.push_back(
        ShellCall{owner, verb != nullptr ? verb : L"", file, parameters == nullptr, directory == nullptr, show});
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(failing ? 2 : 42));
}
