// The blitter on a small fixture: one glyph drawn on a cleared window with the random
// source set to chosen values, to pin down the flicker, the drop-outs, the draws they
// take and the colour left current. Every glyph of the four tables is drawn and compared
// with its picture in tests/data/glyphs/.
#include "../render/dot_field.h"
#include "../render/frame.h"
#include "../render/glyphs.h"
#include "../shell/monitor_pass.h"
#include "support/face_oracle.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// The glyph colour of the fixture; any colour that is not a gray would do.
const GLubyte AMBER[3] = {76, 38, 0};
const standin::Rgb AMBER_RGB = {76, 38, 0};
const standin::Rgb BLACK = {0, 0, 0};

// Runs `draw` once the start has made a window current, on a black window in the view of
// zoom step 0 with square dots, the random source scripted from there on, and returns
// what the window shows afterwards.
Screen draw_on_fixture(const std::vector<int>& script, const std::function<void()>& draw)
{
    SaverRun run{0};
    run.at_start = [&] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        pass_cursor = 0;
        set_view(0);
        round_dots = 0;
        glyph_color = AMBER;
        standin::script_rand(script);
        draw();
    };
    standin::set_monitors({RECT{0, 0, 640, 480}});
    return run_saver(run).screens.at(0);
}

standin::Rgb current_color()
{
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    return standin::Rgb{static_cast<uint8_t>(c[0] * 255 + 0.5f), static_cast<uint8_t>(c[1] * 255 + 0.5f),
        static_cast<uint8_t>(c[2] * 255 + 0.5f)};
}

// One big digit drawn at (0, 0) on the fixture, and the random values it took.
Screen draw_big_digit(const std::vector<int>& script, uint32_t glyph, uint64_t& draws)
{
    return draw_on_fixture(script, [&] {
        const uint64_t before = standin::rand_calls();
        draw_glyph(glyph, 0, 0, 5, 9, BIG_DIGITS);
        draws = standin::rand_calls() - before;
    });
}

const GlyphPictures& big_digits()
{
    return glyph_pictures("big_digits");
}

int lit_cells(const GlyphPictures& table, int glyph)
{
    int cells = 0;
    for (int row = 0; row < table.height; ++row)
        for (int column = 0; column < table.width; ++column)
            cells += table.lit(glyph, column, row);
    return cells;
}

const int KEEP = STEADY_RAND; // survives a drop-out check and a flicker check
const int DROP = 1000;        // 1000 % 1000 == 0: drop-out

} // namespace

struct SaverTable {
    const char* stem; // its pictures under tests/data/glyphs/
    const char* table;
};

void PrintTo(const SaverTable& c, std::ostream* out)
{
    *out << c.stem;
}

class GlyphTables : public ::testing::TestWithParam<SaverTable> { };

// All glyphs of one table side by side, one unlit column between them, each drawn steady:
// every cell shows the glyph colour where its picture is lit and stays black elsewhere.
// The string ends right after its last glyph.
TEST_P(GlyphTables, EveryGlyphDrawsItsPicture)
{
    const SaverTable t = GetParam();
    const GlyphPictures& pictures = glyph_pictures(t.stem);
    const int pitch = pictures.width + 1;
    const int left = -(pictures.count() * pitch) / 2, top = -4;
    EXPECT_EQ(std::strlen(t.table), static_cast<size_t>(pictures.count() * pictures.width * pictures.height));
    local_time.wSecond = 30;
    const Screen screen = draw_on_fixture(std::vector<int>(20000, KEEP), [&] {
        for (int g = 0; g < pictures.count(); ++g)
            draw_glyph(g, left + g * pitch, top, pictures.width, pictures.height, t.table);
    });
    for (int g = 0; g < pictures.count(); ++g)
        for (int row = 0; row < pictures.height; ++row)
            for (int column = 0; column < pictures.width; ++column)
                EXPECT_EQ(glyph_cell_color(screen, 0, left + g * pitch + column, top + row),
                    pictures.lit(g, column, row) ? AMBER_RGB : BLACK)
                    << t.stem << " glyph " << g << " column " << column << " row " << row;
}

INSTANTIATE_TEST_SUITE_P(Tables, GlyphTables,
    ::testing::Values(SaverTable{"big_digits", BIG_DIGITS}, SaverTable{"small_digits", SMALL_DIGITS},
        SaverTable{"weekday_glyphs", WEEKDAY_GLYPHS}, SaverTable{"colon_glyphs", COLON_GLYPHS}),
    [](const auto& info) { return std::string(info.param.stem); });

// The ghost layer relies on these two properties of the pictures.
TEST(GlyphPicturesData, BigEightCoversEveryBigDigitAndColonTwoIsBothPairs)
{
    for (int digit = 0; digit < 10; ++digit)
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 5; ++column)
                if (big_digits().lit(digit, column, row)) {
                    EXPECT_TRUE(big_digits().lit(8, column, row))
                        << "digit " << digit << " cell " << column << "," << row;
                }
    const GlyphPictures& colons = glyph_pictures("colon_glyphs");
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(colons.lit(2, 0, row), colons.lit(0, 0, row) || colons.lit(1, 0, row)) << "row " << row;
}

TEST(Blitter, SteadyGlyphDrawsEveryLitCellInTheGlyphColourAtItsGridPlace)
{
    local_time.wSecond = 30;
    const Screen screen = draw_on_fixture(std::vector<int>(200, KEEP), [] { draw_glyph(2, -3, -4, 5, 9, BIG_DIGITS); });
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t column = 0; column < 5; ++column)
            EXPECT_EQ(glyph_cell_color(screen, 0, -3 + int(column), -4 + int(row)),
                big_digits().lit(2, column, row) ? AMBER_RGB : BLACK)
                << "cell " << column << "," << row;
}

struct Exemption {
    const char* name;
    uint32_t glyph;
    WORD second;
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const Exemption& c, std::ostream* out)
{
    *out << c.name;
}

class FlickerExemption : public ::testing::TestWithParam<Exemption> { };

// Exempt glyphs take no random value for flicker: only the drop-out checks draw, one per
// lit cell, and every cell shows the glyph colour even where the values would flicker.
TEST_P(FlickerExemption, DrawsNoFlickerValue)
{
    const Exemption e = GetParam();
    local_time.wSecond = e.second;
    // 5 % 32767 would flicker and 5 % 1000 passes the drop-out check.
    uint64_t draws = 0;
    const Screen screen = draw_big_digit(std::vector<int>(200, 5), e.glyph, draws);
    EXPECT_EQ(draws, static_cast<uint64_t>(lit_cells(big_digits(), e.glyph)));
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t column = 0; column < 5; ++column)
            if (big_digits().lit(e.glyph, column, row)) {
                EXPECT_EQ(glyph_cell_color(screen, 0, int(column), int(row)), AMBER_RGB);
            }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlickerExemption,
    ::testing::Values(Exemption{"glyph_eight", 8, 30}, Exemption{"second_zero", 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blitter, DropOutEndsItsRowAndTheNextRowStillDraws)
{
    local_time.wSecond = 30;
    // Big 0: row 0 is 11111, row 1 is 10001. Glyph check, then a drop-out at the third
    // cell of row 0; everything after survives.
    std::vector<int> script = {KEEP, KEEP, KEEP, KEEP, KEEP, DROP};
    script.resize(200, KEEP);
    uint64_t draws = 0;
    const Screen screen = draw_big_digit(script, 0, draws);
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 0), AMBER_RGB);
    for (int column = 2; column < 5; ++column)
        EXPECT_EQ(glyph_cell_color(screen, 0, column, 0), BLACK) << "column " << column;
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 1), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 4, 1), AMBER_RGB);
    // One glyph check, two kept cells, the drop-out, then 2 per lit cell of rows 1 to 8.
    EXPECT_EQ(draws, 1u + 4u + 1u + 2u * (2 * 7 + 5));
}

struct DropOut {
    const char* name;
    int value; // the drop-out check's random value at the first cell of the glyph
    bool drops;
};

void PrintTo(const DropOut& c, std::ostream* out)
{
    *out << c.name;
}

class DropOutRemainder : public ::testing::TestWithParam<DropOut> { };

// Big 0's row 0 is 11111 and rows 1 to 8 light 19 cells: a drop-out at the first cell
// leaves the whole row black and skips its flicker check.
TEST_P(DropOutRemainder, OnlyRemaindersZeroAndOneDropTheRow)
{
    const DropOut d = GetParam();
    local_time.wSecond = 30;
    std::vector<int> script = {KEEP, d.value};
    script.resize(200, KEEP);
    uint64_t draws = 0;
    const Screen screen = draw_big_digit(script, 0, draws);
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(glyph_cell_color(screen, 0, column, 0), d.drops ? BLACK : AMBER_RGB) << "column " << column;
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 1), AMBER_RGB);
    EXPECT_EQ(draws, d.drops ? 1u + 1u + 2u * 19u : 1u + 2u * 24u);
}

INSTANTIATE_TEST_SUITE_P(Remainders, DropOutRemainder,
    ::testing::Values(DropOut{"remainder_0", 1000, true}, DropOut{"remainder_1", 1001, true},
        DropOut{"remainder_2", 1002, false}, DropOut{"value_1", 1, true}, DropOut{"value_2", 2, false},
        DropOut{"value_32001", 32001, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blitter, ColonDropOutRemovesOnlyItsDot)
{
    local_time.wSecond = 31;
    // Colon 2 lights rows 2, 3, 5 and 6; the second of them drops out.
    std::vector<int> script = {KEEP, KEEP, KEEP, DROP};
    script.resize(50, KEEP);
    const Screen screen = draw_on_fixture(script, [] { draw_glyph(2, 0, 0, 1, 9, COLON_GLYPHS); });
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 2), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 3), BLACK);
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 5), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 6), AMBER_RGB);
}

const int STEADY = -1;

struct GlyphFlicker {
    const char* name;
    int value; // the random value of the flicker check
    int gray;  // the gray it sets, or STEADY
};

standin::Rgb expected_color(const GlyphFlicker& f)
{
    if (f.gray == STEADY)
        return AMBER_RGB;
    const uint8_t g = static_cast<uint8_t>(f.gray);
    return standin::Rgb{g, g, g};
}

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const GlyphFlicker& c, std::ostream* out)
{
    *out << c.name;
}

class WholeGlyphFlicker : public ::testing::TestWithParam<GlyphFlicker> { };

TEST_P(WholeGlyphFlicker, GlyphIsAllGrayAndTheGlyphColourIsCurrentAfterwards)
{
    const GlyphFlicker f = GetParam();
    local_time.wSecond = 30;
    std::vector<int> script = {f.value};
    script.resize(200, KEEP);
    standin::Rgb after{};
    const Screen screen = draw_on_fixture(script, [&] {
        draw_glyph(4, 0, 0, 5, 9, BIG_DIGITS);
        after = current_color();
    });
    const standin::Rgb gray = expected_color(f);
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t column = 0; column < 5; ++column)
            EXPECT_EQ(glyph_cell_color(screen, 0, int(column), int(row)),
                big_digits().lit(4, column, row) ? gray : BLACK)
                << "cell " << column << "," << row;
    EXPECT_EQ(after, AMBER_RGB);
}

// The flicker remainder 0..49 gives grays 25..74 and 50 is steady; 32767 leaves the
// remainder 0, 32766 the remainder 32766.
const auto FLICKER_VALUES = ::testing::Values(GlyphFlicker{"remainder_0", 0, 25}, GlyphFlicker{"remainder_10", 10, 35},
    GlyphFlicker{"remainder_49", 49, 74}, GlyphFlicker{"remainder_50", 50, STEADY},
    GlyphFlicker{"value_32767", 32767, 25}, GlyphFlicker{"value_32766", 32766, STEADY});

INSTANTIATE_TEST_SUITE_P(Values, WholeGlyphFlicker, FLICKER_VALUES,
    [](const auto& info) { return std::string(info.param.name); });

class OneDotFlicker : public ::testing::TestWithParam<GlyphFlicker> { };

TEST_P(OneDotFlicker, OnlyThatDotTakesTheGrayInASteadyGlyph)
{
    const GlyphFlicker f = GetParam();
    local_time.wSecond = 30;
    // Big 7, row 0 is 11111: glyph check, then the first cell's drop-out and flicker
    // checks, then the second cell's drop-out check and its flicker value.
    std::vector<int> script = {KEEP, KEEP, KEEP, KEEP, f.value};
    script.resize(200, KEEP);
    const Screen screen = draw_on_fixture(script, [] { draw_glyph(7, 0, 0, 5, 9, BIG_DIGITS); });
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 0), expected_color(f));
    EXPECT_EQ(glyph_cell_color(screen, 0, 2, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 4, 8), AMBER_RGB);
}

INSTANTIATE_TEST_SUITE_P(Values, OneDotFlicker, FLICKER_VALUES,
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blitter, InAFlickeredGlyphEachDotFlickerCarriesItsGrayOn)
{
    local_time.wSecond = 30;
    // Whole glyph gray 30; the third cell of row 0 flickers to gray 60, and the cells
    // after it keep that gray.
    std::vector<int> script = {5, KEEP, KEEP, KEEP, KEEP, KEEP, 35};
    script.resize(200, KEEP);
    const Screen screen = draw_on_fixture(script, [] { draw_glyph(7, 0, 0, 5, 9, BIG_DIGITS); });
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 0), (standin::Rgb{30, 30, 30}));
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 0), (standin::Rgb{30, 30, 30}));
    EXPECT_EQ(glyph_cell_color(screen, 0, 2, 0), (standin::Rgb{60, 60, 60}));
    EXPECT_EQ(glyph_cell_color(screen, 0, 3, 0), (standin::Rgb{60, 60, 60}));
    EXPECT_EQ(glyph_cell_color(screen, 0, 4, 8), (standin::Rgb{60, 60, 60}));
}

TEST(Blitter, AnyCharacterButZeroIsLit)
{
    local_time.wSecond = 30;
    static const char table[] = "x0"
                                "0#";
    const Screen screen = draw_on_fixture(std::vector<int>(50, KEEP), [] { draw_glyph(0, 0, 0, 2, 2, table); });
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 0), BLACK);
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 1), BLACK);
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 1), AMBER_RGB);
}
