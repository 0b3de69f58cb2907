// The backing store a drawing window asks for, by what the GLX driver does at a flush:
// used by the drawing windows (wgl.cpp, whose head comment says why) and by the benchmarks'
// presenting floor, so that the floor measures windows like the saver's.
#pragma once

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <cstring>

namespace x11 {

// NotUseful where Mesa says its renderer is unaccelerated (GLX_MESA_query_renderer): its
// software rasterizers send the whole window at every flush. WhenMapped for every other
// driver, and where nothing is known.
inline int drawing_backing_store(Display* display)
{
    const int screen = DefaultScreen(display);
    const char* extensions = glXQueryExtensionsString(display, screen);
    if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_query_renderer") == nullptr)
        return WhenMapped;
    using QueryInteger = Bool (*)(Display*, int, int, int, unsigned int*);
    const auto query = reinterpret_cast<QueryInteger>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    unsigned int accelerated = 1;
    if (query == nullptr || !query(display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated))
        return WhenMapped;
    return accelerated == 0 ? NotUseful : WhenMapped;
}

} // namespace x11
