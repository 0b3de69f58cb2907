// The release checks shared by the shell's tests and the fault table.
#include "release_checks.h"

#include "standin/desktop_control.h"

#include <gtest/gtest.h>

void expect_everything_released()
{
    for (const standin::ContextRecord& context : standin::contexts())
        EXPECT_TRUE(context.deleted) << "context " << static_cast<const void*>(context.handle);
    for (const standin::WindowRecord& window : standin::windows()) {
        EXPECT_TRUE(window.destroyed) << "window " << static_cast<const void*>(window.handle);
        if (window.device_context != nullptr)
            EXPECT_TRUE(window.dc_released) << "window " << static_cast<const void*>(window.handle);
    }
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_FALSE(standin::screen_dc_taken());
}
