// Owns the palette and the layout of the face. The draws run in table order because
// nothing is cleared between frames: the ghosts go first, so every cell the time line
// can light starts each frame dim, and the real glyphs paint over them.
#include "clock_face.h"

#include "../settings/settings.h"
#include "dot_field.h"
#include "frame.h"
#include "glyphs.h"

const GLubyte GHOST_COLOR[3] = {12, 12, 12};
const GLubyte TIME_COLOR[3] = {76, 38, 0};
const GLubyte DATE_COLOR[3] = {63, 50, 38};

namespace {

enum class FaceColor { ghost, time, date, seconds };

struct GlyphDraw {
    const char* table;
    uint32_t width, height;
    uint32_t (*glyph)(const SYSTEMTIME& t);
    int32_t x0, y0;
    FaceColor color;
};

// clang-format off
uint32_t ghost_digit(const SYSTEMTIME&) { return 8; }
uint32_t ghost_colon(const SYSTEMTIME&) { return 2; }
uint32_t hour_tens(const SYSTEMTIME& t) { return t.wHour / 10; }
uint32_t hour_units(const SYSTEMTIME& t) { return t.wHour % 10; }
uint32_t minute_tens(const SYSTEMTIME& t) { return t.wMinute / 10; }
uint32_t minute_units(const SYSTEMTIME& t) { return t.wMinute % 10; }
uint32_t weekday(const SYSTEMTIME& t) { return t.wDayOfWeek; }
uint32_t day_tens(const SYSTEMTIME& t) { return t.wDay / 10; }
uint32_t day_units(const SYSTEMTIME& t) { return t.wDay % 10; }
uint32_t second_tens(const SYSTEMTIME& t) { return t.wSecond / 10; }
uint32_t second_units(const SYSTEMTIME& t) { return t.wSecond % 10; }
uint32_t colon_pair(const SYSTEMTIME& t) { return t.wSecond % 2; }

// Grid column and row of each glyph's top-left cell; rows grow downward. The time line
// takes rows -8 to 0, the date line rows 2 to 8 below it.
const GlyphDraw FACE_LAYOUT[] = {
    {BIG_DIGITS, 5, 9, ghost_digit, -19, -8, FaceColor::ghost},
    {BIG_DIGITS, 5, 9, ghost_digit, -13, -8, FaceColor::ghost},
    {BIG_DIGITS, 5, 9, ghost_digit, -5, -8, FaceColor::ghost},
    {BIG_DIGITS, 5, 9, ghost_digit, 1, -8, FaceColor::ghost},
    {BIG_DIGITS, 5, 9, ghost_digit, 9, -8, FaceColor::ghost},
    {BIG_DIGITS, 5, 9, ghost_digit, 15, -8, FaceColor::ghost},
    {COLON_GLYPHS, 1, 9, ghost_colon, -7, -8, FaceColor::ghost},
    {COLON_GLYPHS, 1, 9, ghost_colon, 7, -8, FaceColor::ghost},
    {BIG_DIGITS, 5, 9, hour_tens, -19, -8, FaceColor::time},
    {BIG_DIGITS, 5, 9, hour_units, -13, -8, FaceColor::time},
    {BIG_DIGITS, 5, 9, minute_tens, -5, -8, FaceColor::time},
    {BIG_DIGITS, 5, 9, minute_units, 1, -8, FaceColor::time},
    {WEEKDAY_GLYPHS, 7, 5, weekday, -13, 3, FaceColor::date},
    {SMALL_DIGITS, 4, 7, day_tens, -4, 2, FaceColor::date},
    {SMALL_DIGITS, 4, 7, day_units, 2, 2, FaceColor::date},
    {BIG_DIGITS, 5, 9, second_tens, 9, -8, FaceColor::seconds},
    {BIG_DIGITS, 5, 9, second_units, 15, -8, FaceColor::seconds},
    {COLON_GLYPHS, 1, 9, colon_pair, -7, -8, FaceColor::seconds},
    {COLON_GLYPHS, 1, 9, colon_pair, 7, -8, FaceColor::seconds},
};
// clang-format on

const GLubyte* palette_color(FaceColor color)
{
    switch (color) {
    case FaceColor::ghost:
        return GHOST_COLOR;
    case FaceColor::time:
        return TIME_COLOR;
    case FaceColor::date:
        return DATE_COLOR;
    case FaceColor::seconds:
        break;
    }
    // Seconds and colons take turns with the time and date colours, one second each.
    return local_time.wSecond % 2 != 0 ? TIME_COLOR : DATE_COLOR;
}

} // namespace

void draw_clock_face()
{
    round_dots = settings.circle_cl;
    set_view(settings.scl_fg);
    for (const GlyphDraw& draw : FACE_LAYOUT) {
        glyph_color = palette_color(draw.color);
        draw_glyph(draw.glyph(local_time), draw.x0, draw.y0, draw.width, draw.height, draw.table);
    }
    set_view(settings.scl_bg);
}
