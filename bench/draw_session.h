// What the drawing benchmarks share: the saver started on a simulated desktop and held
// between two frame passes while a body measures it, the bare reference that draws the
// same number of dots in the same per-dot way, and the count of per-dot draws.
#pragma once

#include "win32.h"

#include <cstdint>
#include <functional>

// Per-dot draws (glBegin and glDrawArrays calls) issued so far, by the saver and the
// reference alike: both go through the same counting wrappers.
uint64_t dot_draws();

// Starts the saver on one 1920x1080 monitor with the virtual clock and runs `body` once
// the start (creation and background passes) and one frame pass are done, then ends it.
// Returns the saver's exit code.
int run_with_saver_started(const std::function<void()>& body);

// One background pass and one frame pass of the saver, each finished (glFinish) so the
// rasterizer's deferred work is counted with the pass that caused it. The frame pass is
// held in one second of the clock (12:34:56, ordinary regime) or in second 0 (burst
// regime); the virtual clock makes its sleep free.
void saver_background_pass();
void saver_frame_pass();
void saver_burst_frame_pass();

// The bare reference on the current context: the background's view, then `dots` dots,
// each glColor3ub, glPushMatrix, glTranslatef, glScalef, glBegin(GL_TRIANGLE_FAN), four
// glVertex2f, glEnd, glPopMatrix, and glFinish. The background reference clears first and
// walks the saver's grid; the frame reference puts `spread` dots all over the window in
// changing grays, as the noise does, and the rest where the clock face is, glyph-sized
// runs in one colour.
void reference_background_pass(int32_t half_columns);
void reference_dots_pass(uint64_t dots, uint64_t spread);
