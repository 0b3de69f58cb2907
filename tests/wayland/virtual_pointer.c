/* Holds one virtual pointer on a wlroots compositor's seat, so that a headless session,
 * which has no pointer of its own, sends the saver pointer motion when the test moves the
 * seat's cursor (`swaymsg seat - cursor set X Y`). Test-only; draws and reads nothing.
 * Prints "ready" once the compositor knows the pointer; runs until SIGTERM or until the
 * compositor goes away. */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;
static volatile sig_atomic_t stop;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static void on_signal(int signum)
{
    (void)signum;
    stop = 1;
}

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "virtual_pointer: cannot connect to the Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (seat == NULL || manager == NULL) {
        fprintf(stderr, "virtual_pointer: the compositor offers no %s\n",
                seat == NULL ? "seat" : "zwlr_virtual_pointer_manager_v1");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer: the compositor refused the pointer\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    struct pollfd connection = {wl_display_get_fd(display), POLLIN, 0};
    while (!stop) {
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            break;
        int ready = poll(&connection, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (connection.revents & (POLLERR | POLLHUP)) || wl_display_dispatch(display) < 0)
            break;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_flush(display);
    wl_display_disconnect(display);
    return 0;
}
