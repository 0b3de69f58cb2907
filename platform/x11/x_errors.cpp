// What the saver does with X errors and a lost server: the errors a window that can vanish
// under us causes are lived with, the requests that make windows, the grab and contexts
// are checked where they are made, and every other error or a broken connection ends the
// run with one line and status 2. Nothing here decides what a failed check means: see the
// callers in windows.cpp and wgl.cpp.
#include "internal.h"

#include <GL/glx.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

// Written by install_error_policy; read by the handler, which may make no requests, so
// the names of the extensions' requests are asked for before any error can arrive.
struct ExtensionOpcode {
    std::string name;
    int major;
};
std::vector<ExtensionOpcode> extension_opcodes;
int glx_error_base = -1;

// Written by begin_checked and the handler while a check is open; read by end_checked.
bool checking = false;
bool checked_error_seen = false;
XErrorEvent checked_error{};

// Written by note_vanishing_window; read by the handler.
std::vector<Window> vanishing_windows;

// GLX's own error numbers, from its error base: the drawable or the window of a current
// context that is no longer there.
const int GLX_BAD_DRAWABLE = 2;
const int GLX_BAD_CURRENT_WINDOW = 5;
const int GLX_BAD_WINDOW = 12;

bool can_vanish(XID resource)
{
    if (resource == None)
        return false;
    if (resource == host_window)
        return true;
    for (Window w : vanishing_windows)
        if (w == resource)
            return true;
    return false;
}

// A window that is not ours (the one --root and --window-id draw into) can be destroyed
// at any moment, and our windows inside it go with it; another client may also destroy
// one of ours. The requests already on their way then name a window that is no longer
// there: BadWindow or BadDrawable (Mesa's image of a frame put to a window that went,
// X_ShmPutImage, is the one seen under Xvfb), or GLX's own errors for a drawable. The
// close that the destruction brings ends the saver; these errors tell nothing more.
bool tolerated(const XErrorEvent& error)
{
    if (!can_vanish(error.resourceid))
        return false;
    if (error.error_code == BadWindow || error.error_code == BadDrawable)
        return true;
    if (glx_error_base < 0)
        return false;
    const int glx = error.error_code - glx_error_base;
    return glx == GLX_BAD_DRAWABLE || glx == GLX_BAD_CURRENT_WINDOW || glx == GLX_BAD_WINDOW;
}

// The request by its protocol name and its numbers: "X_CreateWindow (request 1)", or
// for an extension's "X_GLXCreateContext (request 152.3)".
std::string request_name(Display* d, const XErrorEvent& error)
{
    char key[80];
    char numbers[40];
    std::string fallback;
    if (error.request_code < 128) {
        std::snprintf(key, sizeof key, "%d", error.request_code);
        std::snprintf(numbers, sizeof numbers, " (request %d)", error.request_code);
        fallback = "a core request";
    } else {
        std::string extension = "an extension";
        for (const ExtensionOpcode& e : extension_opcodes)
            if (e.major == error.request_code)
                extension = e.name;
        std::snprintf(key, sizeof key, "%s.%d", extension.c_str(), error.minor_code);
        std::snprintf(numbers, sizeof numbers, " (request %d.%d)", error.request_code, error.minor_code);
        fallback = "a request of " + extension;
    }
    char name[128] = "";
    XGetErrorDatabaseText(d, "XRequest", key, fallback.c_str(), name, sizeof name);
    return name + std::string(numbers);
}

int on_error(Display* d, XErrorEvent* error)
{
    if (checking) {
        if (!checked_error_seen) {
            checked_error = *error;
            checked_error_seen = true;
        }
        return 0;
    }
    if (tolerated(*error))
        return 0;
    std::fprintf(stderr, "pellarune: X error: %s\n", describe_x_error(d, *error).c_str());
    _exit(2);
}

// Xlib ends the process when this returns; the run cannot go on without a server, and
// what exit handlers would do next (Mesa's among them) would talk to the dead connection.
int on_io_error(Display* d)
{
    std::fprintf(stderr, "pellarune: lost the connection to the X server '%s'\n", DisplayString(d));
    _exit(2);
}

} // namespace

std::string describe_x_error(Display* d, const XErrorEvent& error)
{
    char text[128] = "";
    XGetErrorText(d, error.error_code, text, sizeof text);
    // The one number an error carries means something for these alone: the value refused,
    // or the resource named that does not exist.
    char number[48] = "";
    switch (error.error_code) {
    case BadValue:
        std::snprintf(number, sizeof number, " (value 0x%lx)", error.resourceid);
        break;
    case BadWindow:
    case BadPixmap:
    case BadCursor:
    case BadFont:
    case BadDrawable:
    case BadColor:
    case BadGC:
    case BadIDChoice:
        std::snprintf(number, sizeof number, " on 0x%lx", error.resourceid);
        break;
    default:
        break;
    }
    return std::string(text) + " in " + request_name(d, error) + number;
}

void install_error_policy()
{
    int count = 0;
    char** names = XListExtensions(display, &count);
    for (int i = 0; i < count; ++i) {
        int major = 0, event = 0, error = 0;
        if (XQueryExtension(display, names[i], &major, &event, &error))
            extension_opcodes.push_back({names[i], major});
    }
    if (names != nullptr)
        XFreeExtensionList(names);
    int event_base = 0;
    if (!glXQueryExtension(display, &glx_error_base, &event_base))
        glx_error_base = -1;
    XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_io_error);
}

void note_vanishing_window(Window window)
{
    vanishing_windows.push_back(window);
}

// The requests before the check were all answered first, so what the check sees comes
// from the requests inside it alone.
void begin_checked()
{
    XSync(display, False);
    checking = true;
    checked_error_seen = false;
}

std::string end_checked()
{
    XSync(display, False);
    checking = false;
    return checked_error_seen ? describe_x_error(display, checked_error) : std::string();
}

} // namespace x11
