// The wlr-layer-shell client header made at build time, readable from C++: one of its
// requests has a parameter named "namespace", renamed here while the header is read.
#pragma once

// Everything the header includes is read first, so the rename touches only its own text.
#include <stddef.h>
#include <stdint.h>
#include <wayland-client.h>

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
