// The one PNG dump of the tests, over the stand-in's own PNG writer. A window keeps its
// pixels after its context is deleted, so a dump after the teardown shows the last frame.
#include "png_dump.h"

#include "standin/desktop_control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static bool had_rendering_context(const standin::WindowRecord& window)
{
    if (window.device_context == nullptr)
        return false;
    for (const standin::ContextRecord& context : standin::contexts())
        if (context.device_context == window.device_context)
            return true;
    return false;
}

void dump_windows_if_asked()
{
    const char* dir = std::getenv("PELLARUNE_DUMP_DIR");
    if (dir == nullptr || *dir == '\0')
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string label = test ? std::string(test->test_suite_name()) + "." + test->name() : "run";
    for (char& c : label)
        if (c == '/')
            c = '_';
    for (size_t i = 0; i < standin::windows().size(); ++i) {
        const standin::WindowRecord& window = standin::windows()[i];
        if (!had_rendering_context(window) || window.width == 0 || window.height == 0)
            continue;
        const std::string path = std::string(dir) + "/" + label + "-window-" + std::to_string(i) + ".png";
        if (!standin::write_png(i, path))
            std::fprintf(stderr, "could not write %s\n", path.c_str());
    }
}
