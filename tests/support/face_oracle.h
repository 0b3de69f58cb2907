// What the clock face must look like, read from the pictures in tests/data/ (glyph tables,
// palette, face layout) and never from the saver's own tables, so a typo in a glyph, a
// colour or a position cannot carry the expectation along with it.
#pragma once

#include "standin/desktop_control.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// One table of glyph pictures: every glyph the same number of columns and rows.
struct GlyphPictures {
    std::string stem; // file stem under tests/data/glyphs/, as the layout names it
    int width = 0, height = 0;
    std::vector<std::vector<std::string>> glyphs; // glyph, row, '#' lit or '.' unlit per column
    int count() const { return static_cast<int>(glyphs.size()); }
    bool lit(int glyph, int column, int row) const;
};

// "big_digits", "small_digits", "weekday_glyphs" or "colon_glyphs"; read once.
const GlyphPictures& glyph_pictures(const std::string& stem);
const std::vector<std::string>& glyph_table_stems();

// "GHOST_COLOR", "TIME_COLOR" or "DATE_COLOR".
standin::Rgb palette_color(const std::string& name);

// One glyph draw of the face, in drawing order.
struct FaceDraw {
    std::string element; // hour_tens_ghost, hour_tens, weekday, ...
    std::string table;   // a glyph_pictures stem
    std::string glyph;   // a fixed index or a time field with /10, %10 or %2
    int x0, y0;          // grid column and row of the top-left cell, rows counted downward
    std::string color;   // GHOST, TIME, DATE or SECONDS
};
const std::vector<FaceDraw>& face_layout();
const FaceDraw& face_draw(const std::string& element);

// The glyph index and the colour a draw takes at a given local time.
int face_glyph(const FaceDraw& draw, const SYSTEMTIME& t);
standin::Rgb face_color(const FaceDraw& draw, const SYSTEMTIME& t);

// Every cell the face lights at that time, ghosts included, with the colour the last draw
// over it leaves: key (column, row), rows counted downward.
using FaceCells = std::map<std::pair<int, int>, standin::Rgb>;
FaceCells expected_face_cells(const SYSTEMTIME& t);

// A local time with the fields the face reads.
SYSTEMTIME face_time(int hour, int minute, int second, int weekday, int day);
