// The release checks shared by the shell's tests and the fault table.
#include "release_checks.h"

#include "standin/desktop_control.h"

#include <gtest/gtest.h>

// With the default of -1 no index matches, so nothing may be left held.
void expect_everything_released(int left_standing)
{
    HDC standing_dc = nullptr;
    for (size_t i = 0; i < standin::windows().size(); ++i) {
        const standin::WindowRecord& window = standin::windows()[i];
        const bool kept = static_cast<int>(i) == left_standing;
        // The windows are walked first because the context check below needs this handle to tell
        // which context may survive.
        if (kept)
            standing_dc = window.device_context;
        EXPECT_EQ(window.destroyed, !kept) << "window " << static_cast<const void*>(window.handle);
        if (window.device_context != nullptr) {
            EXPECT_EQ(window.dc_released, !kept) << "window " << static_cast<const void*>(window.handle);
        }
    }
    // While no device context is left standing, each context must be deleted, even one whose own
    // device_context is null and would compare equal.
    for (const standin::ContextRecord& context : standin::contexts())
        EXPECT_EQ(context.deleted, standing_dc == nullptr || context.device_context != standing_dc)
            << "context " << static_cast<const void*>(context.handle);
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_FALSE(standin::screen_dc_taken());
}
