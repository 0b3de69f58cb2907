// The monitors of a run, for every Linux layer: read from the layer once, at the run's
// first monitor call, and kept for the run, as the saver counts its monitors once; a new
// run on a new layout reads them afresh.
#pragma once

#include "win32_api.h"

#include <vector>

// This run's monitors in enumeration order, the first the primary.
const std::vector<RECT>& run_monitors();
// Whether this run has read its monitors yet.
bool run_monitors_read();
// Lets the next run read the monitors afresh.
void forget_run_monitors();
