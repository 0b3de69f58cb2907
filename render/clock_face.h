// The clock face: a ghost layer, hours and minutes, the date line, then seconds and
// colons, drawn at the clock's own zoom step over the noise of the frame.
#pragma once

#include "win32.h"

extern const GLubyte GHOST_COLOR[3];
extern const GLubyte TIME_COLOR[3];
extern const GLubyte DATE_COLOR[3];

void draw_clock_face();
