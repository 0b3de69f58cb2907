// What the real platforms' Sleep does besides sleeping: a layer whose server forgets what
// it sends a client that answers late (Wayland: a keyboard that has just appeared sends
// its keys only to a client that has taken it up) names its connection here, and the
// events that come while the saver sleeps in a frame are taken as they come.
#pragma once

// `take` reads what has come on `fd` and handles it without blocking; Sleep calls it
// whenever `fd` is ready (readable, or hung up) and sleeps on for the time left.
void take_events_while_sleeping(int fd, void (*take)());
