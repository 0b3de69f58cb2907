// The four bitmap fonts of the clock face and the blitter that draws one glyph as dots,
// with its gray flicker and row drop-outs.
#pragma once

#include "win32.h"

#include <cstdint>

extern const char BIG_DIGITS[];
extern const char SMALL_DIGITS[];
extern const char WEEKDAY_GLYPHS[];
extern const char COLON_GLYPHS[];

// Names one palette colour of the clock face; set by the face, read by the blitter.
extern const GLubyte* glyph_color;

int32_t flicker_check(uint32_t glyph, int32_t modulus);
void draw_glyph(uint32_t glyph, int32_t x0, int32_t y0, uint32_t width, uint32_t height, const char* table);
