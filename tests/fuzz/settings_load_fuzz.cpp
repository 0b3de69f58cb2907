// libFuzzer target for the settings load alone: whatever a user or another program leaves
// in the settings key, store_settings(false) loads what the rules allow and nothing else,
// closes the key and makes no call the platform would refuse. No window and no drawing,
// so a minute covers millions of inputs; settings_fuzz.cpp draws a frame after each load.
#include "../../settings/settings.h"
#include "registry_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The load reads nothing else of the saver's process-wide state.
    settings = Settings{};
    FuzzInput in{data, size};
    int32_t expected[5];
    fill_settings_values(in, expected);
    store_settings(false);
    expect_loaded(expected, "field after the load");
    expect_registry_left_clean();
    // The next input sees only its own values. Deleting them now frees what this input
    // stored, and an input that frees all it allocated spares libFuzzer a leak scan.
    clear_settings_values();
    return 0;
}
