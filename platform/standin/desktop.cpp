// The desktop as a whole: reset() back to a fresh process, the handle serial shared by
// every kind of handle, and the record of calls the stand-in refused as Windows would.
// Each concern keeps its own state in its own file; this one only ties them together.
#include "internal.h"

namespace standin {

// Written by mint_handle in every file, never reset, so no handle value is ever issued twice.
static uintptr_t handle_serial = 0;
// Written by note_rejected (windows, wgl, registry, messages), read by tests; cleared by reset.
static std::vector<std::string> rejected;

uintptr_t next_serial()
{
    return ++handle_serial;
}

void note_rejected(const std::string& call, const std::string& reason)
{
    rejected.push_back(call + ": " + reason);
}

const std::vector<std::string>& rejected_calls()
{
    return rejected;
}

void reset()
{
    // Contexts go first: they point into window buffers and OSMesa must let go of them.
    reset_wgl();
    reset_windows();
    reset_messages();
    reset_monitors();
    reset_registry();
    reset_clock();
    reset_rand();
    reset_shell();
    rejected.clear();
}

} // namespace standin
