// Owns the four glyph tables and the blitter. Each table is one string, glyph after
// glyph, each glyph row by row from the top, '1' lit and '0' unlit; any character other
// than '0' lights its cell. Rows of a glyph count downward on the grid.
#include "glyphs.h"

#include "dot_field.h"
#include "frame.h"

// clang-format off
// Big digits 5 x 9, glyph 8 lights every cell any big digit lights.
const char BIG_DIGITS[] =
    "11111" "10001" "10001" "10001" "10001" "10001" "10001" "10001" "11111"  // 0
    "00011" "00001" "00001" "00001" "00001" "00001" "00001" "00001" "00001"  // 1
    "11111" "00001" "00001" "00001" "11111" "10000" "10000" "10000" "11111"  // 2
    "11111" "00001" "00001" "00001" "01111" "00001" "00001" "00001" "11111"  // 3
    "10001" "10001" "10001" "10001" "11111" "00001" "00001" "00001" "00001"  // 4
    "11111" "10000" "10000" "10000" "11111" "00001" "00001" "00001" "11111"  // 5
    "11111" "10000" "10000" "10000" "11111" "10001" "10001" "10001" "11111"  // 6
    "11111" "10001" "00001" "00001" "00001" "00001" "00001" "00001" "00001"  // 7
    "11111" "10001" "10001" "10001" "11111" "10001" "10001" "10001" "11111"  // 8
    "11111" "10001" "10001" "10001" "11111" "00001" "00001" "00001" "11111"  // 9
    ;

// Small digits 4 x 7, for the day of the month.
const char SMALL_DIGITS[] =
    "1111" "1001" "1001" "1001" "1001" "1001" "1111"  // 0
    "0011" "0001" "0001" "0001" "0001" "0001" "0001"  // 1
    "1111" "0001" "0001" "1111" "1000" "1000" "1111"  // 2
    "1111" "0001" "0001" "0111" "0001" "0001" "1111"  // 3
    "1001" "1001" "1001" "1111" "0001" "0001" "0001"  // 4
    "1111" "1000" "1000" "1111" "0001" "0001" "1111"  // 5
    "1111" "1000" "1000" "1111" "1001" "1001" "1111"  // 6
    "1111" "1001" "0001" "0010" "0100" "0100" "0100"  // 7
    "1111" "1001" "1001" "1111" "1001" "1001" "1111"  // 8
    "1111" "1001" "1001" "1111" "0001" "0001" "1111"  // 9
    ;

// Two-letter weekday abbreviations 7 x 5, Sunday first: two 3-column letters and a gap.
const char WEEKDAY_GLYPHS[] =
    "1110111" "1010100" "1110100" "1010100" "1110111"  // Sunday
    "1110101" "1010101" "1010111" "1010101" "1010101"  // Monday
    "1110111" "1010010" "1110010" "1010010" "1110010"  // Tuesday
    "1110111" "1000101" "1000111" "1000100" "1110100"  // Wednesday
    "1010111" "1010010" "1110010" "0010010" "0010010"  // Thursday
    "1110111" "1010010" "1010010" "1010010" "1010010"  // Friday
    "1110111" "1000100" "1000111" "1000101" "1110111"  // Saturday
    ;

// Colons 1 x 9: the outer dot pair, the inner dot pair, and both together.
const char COLON_GLYPHS[] =
    "0" "0" "1" "0" "0" "0" "1" "0" "0"  // 0
    "0" "0" "0" "1" "0" "1" "0" "0" "0"  // 1
    "0" "0" "1" "1" "0" "1" "1" "0" "0"  // 2
    ;
// clang-format on
const GLubyte* glyph_color = nullptr;

int32_t flicker_check(uint32_t glyph, int32_t modulus)
{
    // Glyph 8 of every table and every glyph during second 0 stay steady without a draw,
    // which keeps the ghost digits and the minute's first second clean.
    if (glyph == 8)
        return 1;
    if (local_time.wSecond == 0)
        return 1;
    const int32_t r = rand() % modulus;
    if (r > 49)
        return 1;
    const GLubyte gray = static_cast<GLubyte>(r + 25);
    glColor3ub(gray, gray, gray);
    return 0;
}

void draw_glyph(uint32_t glyph, int32_t x0, int32_t y0, uint32_t width, uint32_t height, const char* table)
{
    const char* cell = table + glyph * width * height;
    glColor3ubv(glyph_color);
    const int32_t steady = flicker_check(glyph, 32767);
    for (int32_t r = y0; r < y0 + static_cast<int32_t>(height); ++r) {
        for (uint32_t j = 0; j < width; ++j) {
            if (cell[j] == '0')
                continue;
            // A drop-out leaves the rest of this row undrawn for one frame.
            if (rand() % 1000 <= 1)
                break;
            flicker_check(glyph, 32767);
            draw_dot(make_dot(
                static_cast<float>(x0 + static_cast<int32_t>(j)) * GRID_PITCH, static_cast<float>(r) * -GRID_PITCH));
            if (steady != 0)
                glColor3ubv(glyph_color);
        }
        cell += width;
    }
    glColor3ubv(glyph_color);
}
