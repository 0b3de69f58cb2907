// The test build's hooks (pellarune-test and pellarune-wayland-test):
// PELLARUNE_TEST_HOLD_AFTER_FRAMES=N stops each run of the saver after its creation pass,
// its first background pass and N more monitor passes (the frame passes, when no key is
// pressed), says so and names the run's monitors on standard output, and keeps the
// picture (input queues up meanwhile) until SIGTERM, SIGINT or SIGHUP, or until the
// layout changes and the layer starts the saver again on the new one.
#include "linux/fatal.h"
#include "linux/layer.h"
#include "linux/monitors.h"
#include "linux/messages.h"
#include "linux/test_hooks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Written by the first run's start; read after every pass. -1: no hold asked for.
long hold_after_passes = -1;
bool hold_read = false;
long passes_run = 0;

void read_hold_request()
{
    hold_read = true;
    const char* text = std::getenv("PELLARUNE_TEST_HOLD_AFTER_FRAMES");
    if (text == nullptr || *text == '\0')
        return;
    // strtol would also take leading blanks and a sign.
    char* end = nullptr;
    errno = 0;
    const long frames = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || errno != 0 || *end != '\0' || frames > INT_MAX - 2)
        fatal(std::string("bad PELLARUNE_TEST_HOLD_AFTER_FRAMES '") + text + "': expected a count of frame passes");
    hold_after_passes = frames + 2;
}

} // namespace

void hook_run_started()
{
    if (!hold_read)
        read_hold_request();
    passes_run = 0;
}

void hook_monitor_pass_done()
{
    if (!hold_read)
        read_hold_request();
    if (hold_after_passes < 0 || ++passes_run != hold_after_passes)
        return;
    layer::settle_frames();
    // The monitors of this run, so a test can tell which run holds.
    std::printf("pellarune: held after %ld frame passes on", hold_after_passes - 2);
    for (const RECT& m : run_monitors())
        std::printf(" %ldx%ld%+ld%+ld", static_cast<long>(m.right - m.left), static_cast<long>(m.bottom - m.top),
            static_cast<long>(m.left), static_cast<long>(m.top));
    std::printf("\n");
    std::fflush(stdout);
    while (!end_requested() && !layer::layout_change_noticed()) {
        layer::read_display_events();
        timespec wait{0, 20 * 1000000L};
        nanosleep(&wait, nullptr);
    }
}
