// The blitter on a small fixture: one glyph drawn on a cleared window with the random
// source set to chosen values, to pin down the flicker, the drop-outs, the draws they
// take and the colour left current. Also the table properties the clock face relies on.
#include "../render/dot_field.h"
#include "../render/frame.h"
#include "../render/glyphs.h"
#include "../shell/monitor_pass.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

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

bool lit(const char* table, uint32_t glyph, uint32_t width, uint32_t height, uint32_t column, uint32_t row)
{
    return table[glyph * width * height + row * width + column] != '0';
}

const int KEEP = STEADY_RAND; // survives a drop-out check and a flicker check
const int DROP = 1000;        // 1000 % 1000 == 0: drop-out

} // namespace

TEST(GlyphTables, BigEightCoversEveryBigDigitAndColonTwoIsBothPairs)
{
    for (uint32_t digit = 0; digit < 10; ++digit)
        for (uint32_t cell = 0; cell < 45; ++cell)
            if (BIG_DIGITS[digit * 45 + cell] != '0')
                EXPECT_NE(BIG_DIGITS[8 * 45 + cell], '0') << "digit " << digit << " cell " << cell;
    for (uint32_t cell = 0; cell < 9; ++cell)
        EXPECT_EQ(COLON_GLYPHS[18 + cell] != '0', COLON_GLYPHS[cell] != '0' || COLON_GLYPHS[9 + cell] != '0')
            << "cell " << cell;
    EXPECT_EQ(std::strlen(BIG_DIGITS), 450u);
    EXPECT_EQ(std::strlen(SMALL_DIGITS), 280u);
    EXPECT_EQ(std::strlen(WEEKDAY_GLYPHS), 245u);
    EXPECT_EQ(std::strlen(COLON_GLYPHS), 27u);
}

TEST(Blitter, SteadyGlyphDrawsEveryLitCellInTheGlyphColourAtItsGridPlace)
{
    local_time.wSecond = 30;
    const Screen screen = draw_on_fixture(std::vector<int>(200, KEEP), [] { draw_glyph(2, -3, -4, 5, 9, BIG_DIGITS); });
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t column = 0; column < 5; ++column)
            EXPECT_EQ(glyph_cell_color(screen, 0, -3 + int(column), -4 + int(row)),
                lit(BIG_DIGITS, 2, 5, 9, column, row) ? AMBER_RGB : BLACK)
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
    uint32_t lit_cells = 0;
    for (uint32_t cell = 0; cell < 45; ++cell)
        lit_cells += BIG_DIGITS[e.glyph * 45 + cell] != '0';
    // 5 % 32767 would flicker and 5 % 1000 passes the drop-out check.
    uint64_t draws = 0;
    const Screen screen = draw_on_fixture(std::vector<int>(200, 5), [&] {
        const uint64_t before = standin::rand_calls();
        draw_glyph(e.glyph, 0, 0, 5, 9, BIG_DIGITS);
        draws = standin::rand_calls() - before;
    });
    EXPECT_EQ(draws, lit_cells);
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t column = 0; column < 5; ++column)
            if (lit(BIG_DIGITS, e.glyph, 5, 9, column, row))
                EXPECT_EQ(glyph_cell_color(screen, 0, int(column), int(row)), AMBER_RGB);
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
    const Screen screen = draw_on_fixture(script, [&] {
        const uint64_t before = standin::rand_calls();
        draw_glyph(0, 0, 0, 5, 9, BIG_DIGITS);
        draws = standin::rand_calls() - before;
    });
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 0), AMBER_RGB);
    for (int column = 2; column < 5; ++column)
        EXPECT_EQ(glyph_cell_color(screen, 0, column, 0), BLACK) << "column " << column;
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 1), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 4, 1), AMBER_RGB);
    // One glyph check, two kept cells, the drop-out, then 2 per lit cell of rows 1 to 8.
    EXPECT_EQ(draws, 1u + 4u + 1u + 2u * (2 * 7 + 5));
}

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

struct GlyphFlicker {
    const char* name;
    int value; // the glyph-level check's random value
    uint8_t gray;
};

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
    const standin::Rgb gray = {f.gray, f.gray, f.gray};
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t column = 0; column < 5; ++column)
            EXPECT_EQ(glyph_cell_color(screen, 0, int(column), int(row)),
                lit(BIG_DIGITS, 4, 5, 9, column, row) ? gray : BLACK)
                << "cell " << column << "," << row;
    EXPECT_EQ(after, AMBER_RGB);
}

// The flicker remainder 0..49 gives grays 25..74; 32767 leaves the remainder 0.
INSTANTIATE_TEST_SUITE_P(Values, WholeGlyphFlicker,
    ::testing::Values(GlyphFlicker{"remainder_0", 0, 25}, GlyphFlicker{"remainder_49", 49, 74},
        GlyphFlicker{"value_32767", 32767, 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blitter, OneDotFlickersAloneInASteadyGlyph)
{
    local_time.wSecond = 30;
    // Big 7, row 0 is 11111: the second cell's own check gives remainder 10, gray 35.
    std::vector<int> script = {KEEP, KEEP, KEEP, KEEP, 10};
    script.resize(200, KEEP);
    const Screen screen = draw_on_fixture(script, [] { draw_glyph(7, 0, 0, 5, 9, BIG_DIGITS); });
    EXPECT_EQ(glyph_cell_color(screen, 0, 0, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 1, 0), (standin::Rgb{35, 35, 35}));
    EXPECT_EQ(glyph_cell_color(screen, 0, 2, 0), AMBER_RGB);
    EXPECT_EQ(glyph_cell_color(screen, 0, 4, 8), AMBER_RGB);
}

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
