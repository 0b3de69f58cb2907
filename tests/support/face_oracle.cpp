// Reads the face's test data once per process and answers from it. A file that is missing
// or malformed throws with its path and line, so a broken oracle fails the test that asked
// rather than passing it.
#include "face_oracle.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef PELLARUNE_TEST_DATA_DIR
#error "PELLARUNE_TEST_DATA_DIR must name tests/data"
#endif

namespace {

std::string data_path(const std::string& relative)
{
    return std::string(PELLARUNE_TEST_DATA_DIR) + "/" + relative;
}

[[noreturn]] void bad_data(const std::string& path, int line, const std::string& what)
{
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

// The lines of a file with their numbers, blank lines kept (they end a glyph picture).
std::vector<std::pair<int, std::string>> read_lines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        bad_data(path, 0, "cannot be read");
    std::vector<std::pair<int, std::string>> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // Trailing white space goes, the carriage return of a CRLF file included, so a line of
        // blanks counts as empty and ends a glyph, and no row comes out wider than its picture.
        // The cast is needed because isspace is undefined for negative char values.
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        lines.emplace_back(number, text);
    }
    return lines;
}

bool is_picture_row(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("#.") == std::string::npos;
}

// The parser's one piece of state is glyph: it points at the picture being filled and is null
// between pictures. A heading opens a picture, an empty line closes it.
GlyphPictures read_pictures(const std::string& stem)
{
    const std::string path = data_path("glyphs/" + stem + ".txt");
    GlyphPictures table;
    table.stem = stem;
    std::vector<std::string>* glyph = nullptr;
    for (const auto& [number, text] : read_lines(path)) {
        if (text.rfind("glyph ", 0) == 0) {
            // count() is still the number of glyphs already begun, so the third heading must say
            // 2. A gap, a repeat or a swapped pair stops here, which keeps the vector index equal
            // to the index in the heading.
            if (std::stoi(text.substr(6)) != table.count())
                bad_data(path, number, "glyphs must come in index order from 0");
            table.glyphs.emplace_back();
            // The pointer is taken again after each emplace_back, because growth of the vector may
            // move the pictures and leave an older pointer dangling.
            glyph = &table.glyphs.back();
        } else if (text.empty()) {
            glyph = nullptr;
        } else if (glyph != nullptr) {
            // Inside a picture a line starting with '#' is a row, never a comment, so a comment
            // has to follow an empty line.
            if (!is_picture_row(text))
                bad_data(path, number, "a picture row holds only '#' and '.'");
            glyph->push_back(text);
        } else if (text[0] != '#') {
            bad_data(path, number, "outside a glyph only comments starting with '#' may stand");
        }
    }
    if (table.glyphs.empty())
        bad_data(path, 0, "holds no glyph");
    // The first glyph sets the size and the loop below holds the others to it, so a caller can
    // walk height by width for any glyph without lit() running off a row.
    table.height = static_cast<int>(table.glyphs[0].size());
    table.width = static_cast<int>(table.glyphs[0][0].size());
    for (int g = 0; g < table.count(); ++g) {
        if (static_cast<int>(table.glyphs[g].size()) != table.height)
            bad_data(path, 0, "glyph " + std::to_string(g) + " has another number of rows");
        for (const std::string& row : table.glyphs[g])
            if (static_cast<int>(row.size()) != table.width)
                bad_data(path, 0, "glyph " + std::to_string(g) + " has a row of another width");
    }
    return table;
}

std::map<std::string, standin::Rgb> read_palette()
{
    const std::string path = data_path("palette.txt");
    std::map<std::string, standin::Rgb> palette;
    for (const auto& [number, text] : read_lines(path)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        std::string name;
        int r = -1, g = -1, b = -1;
        // The range is checked on ints, before the casts below, which would turn 256 into 0
        // without a sound.
        if (!(fields >> name >> r >> g >> b) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
            bad_data(path, number, "expected: name red green blue, each 0 to 255");
        palette[name] = standin::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    }
    return palette;
}

std::vector<FaceDraw> read_layout()
{
    const std::string path = data_path("face_layout.txt");
    std::vector<FaceDraw> layout;
    for (const auto& [number, text] : read_lines(path)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        FaceDraw draw;
        std::string rest;
        // The last read has to fail: a seventh word on the line, even a trailing remark, makes it
        // malformed.
        if (!(fields >> draw.element >> draw.table >> draw.glyph >> draw.x0 >> draw.y0 >> draw.color) || fields >> rest)
            bad_data(path, number, "expected: element table glyph x0 y0 colour");
        // File order is kept because it is the drawing order, which decides the colour where draws
        // overlap.
        layout.push_back(draw);
    }
    return layout;
}

int time_field(const std::string& name, const SYSTEMTIME& t)
{
    if (name == "hour")
        return t.wHour;
    if (name == "minute")
        return t.wMinute;
    if (name == "second")
        return t.wSecond;
    if (name == "weekday")
        return t.wDayOfWeek;
    if (name == "day")
        return t.wDay;
    throw std::runtime_error("face layout: no time field named " + name);
}

} // namespace

bool GlyphPictures::lit(int glyph, int column, int row) const
{
    // Pictures are stored by row and then column, the reverse of the argument order. An index out
    // of range throws from at(); a negative one does too, since the cast makes it huge.
    return glyphs.at(static_cast<size_t>(glyph)).at(static_cast<size_t>(row)).at(static_cast<size_t>(column)) == '#';
}

const std::vector<std::string>& glyph_table_stems()
{
    static const std::vector<std::string> stems = {"big_digits", "small_digits", "weekday_glyphs", "colon_glyphs"};
    return stems;
}

const GlyphPictures& glyph_pictures(const std::string& stem)
{
    static std::map<std::string, GlyphPictures> tables;
    auto found = tables.find(stem);
    // The file is read before the entry is made, so one that throws leaves nothing behind and the
    // next request reads it again. References handed out earlier stay valid, as a map does not
    // move its entries when it grows.
    if (found == tables.end())
        found = tables.emplace(stem, read_pictures(stem)).first;
    return found->second;
}

standin::Rgb palette_color(const std::string& name)
{
    static const std::map<std::string, standin::Rgb> palette = read_palette();
    const auto found = palette.find(name);
    if (found == palette.end())
        throw std::runtime_error("palette.txt: no colour named " + name);
    return found->second;
}

const std::vector<FaceDraw>& face_layout()
{
    static const std::vector<FaceDraw> layout = read_layout();
    return layout;
}

const FaceDraw& face_draw(const std::string& element)
{
    for (const FaceDraw& draw : face_layout())
        if (draw.element == element)
            return draw;
    throw std::runtime_error("face_layout.txt: no element named " + element);
}

// Evaluates the small expressions of the layout. At hour 23, "hour/10" gives 2 and "hour%10" gives
// 3; "weekday" alone gives the field itself, and a leading digit means a fixed index that ignores
// the time.
int face_glyph(const FaceDraw& draw, const SYSTEMTIME& t)
{
    const std::string& e = draw.glyph;
    if (std::isdigit(static_cast<unsigned char>(e[0])))
        return std::stoi(e);
    const size_t op = e.find_first_of("/%");
    // Without an operator op is npos, and substr then takes the whole string as the field name.
    const int value = time_field(e.substr(0, op), t);
    if (op == std::string::npos)
        return value;
    const int divisor = std::stoi(e.substr(op + 1));
    return e[op] == '/' ? value / divisor : value % divisor;
}

standin::Rgb face_color(const FaceDraw& draw, const SYSTEMTIME& t)
{
    // Seconds and colons take the time colour on odd seconds and the date colour on even ones.
    const std::string name = draw.color == "SECONDS" ? (t.wSecond % 2 ? "TIME" : "DATE") : draw.color;
    // The layout's short names get their suffix here: SECONDS at second 31 becomes TIME and then
    // TIME_COLOR, at second 30 DATE_COLOR.
    return palette_color(name + "_COLOR");
}

FaceCells expected_face_cells(const SYSTEMTIME& t)
{
    FaceCells cells;
    for (const FaceDraw& draw : face_layout()) {
        const GlyphPictures& table = glyph_pictures(draw.table);
        const int glyph = face_glyph(draw, t);
        const standin::Rgb color = face_color(draw, t);
        // Only lit cells are written, so an unlit cell of a digit leaves the ghost drawn there
        // earlier, while a lit one replaces its colour.
        for (int row = 0; row < table.height; ++row)
            for (int column = 0; column < table.width; ++column)
                if (table.lit(glyph, column, row))
                    cells[{draw.x0 + column, draw.y0 + row}] = color;
    }
    return cells;
}

SYSTEMTIME face_time(int hour, int minute, int second, int weekday, int day)
{
    // The fields not set here, year and month among them, stay zero, so this is no complete
    // calendar date.
    SYSTEMTIME t{};
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wDayOfWeek = static_cast<WORD>(weekday);
    t.wDay = static_cast<WORD>(day);
    return t;
}
