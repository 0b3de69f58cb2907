// The clock face as the monitor shows it: every lit cell of each digit, colon, weekday
// and day glyph at its grid position in its colour, the ghost layer under the time line,
// the colons' alternating pairs, and the face's own zoom step.
#include "../render/clock_face.h"
#include "../render/glyphs.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// One character per cell of the face, columns -19..19 and rows -8..8 counted downward:
// T time colour, D date colour, g ghost, '.' anything that is neither (a gray).
char classify(const standin::Rgb& c)
{
    const auto is = [&](const GLubyte* p) { return c.r == p[0] && c.g == p[1] && c.b == p[2]; };
    if (is(TIME_COLOR))
        return 'T';
    if (is(DATE_COLOR))
        return 'D';
    if (is(GHOST_COLOR))
        return 'g';
    return c.r == c.g && c.g == c.b ? '.' : '?';
}

std::vector<std::string> face_picture(const Screen& screen, int zoom)
{
    std::vector<std::string> rows;
    for (int row = -8; row <= 8; ++row) {
        std::string line;
        for (int column = -19; column <= 19; ++column)
            line += classify(glyph_cell_color(screen, zoom, column, row));
        rows.push_back(line);
    }
    return rows;
}

// A gray cell may happen to be the ghost's gray 12; only '?' and the two colours must match.
void expect_face(const std::vector<std::string>& seen, const std::vector<std::string>& expected)
{
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
        std::string normalised = seen[r];
        for (size_t c = 0; c < normalised.size(); ++c)
            if (expected[r][c] == '.' && normalised[c] == 'g')
                normalised[c] = '.';
        EXPECT_EQ(normalised, expected[r]) << "face row " << static_cast<int>(r) - 8;
    }
}

Screen face_at(int year, int month, int day, int hour, int minute, int second, int frames = 1)
{
    standin::set_local_time(year, month, day, hour, minute, second);
    script_steady_rand(200000);
    return run_saver({frames}).screens.at(0);
}

struct GlyphPlace {
    const char* table;
    uint32_t width, height;
    uint32_t glyph;
    int x0, y0;
    const GLubyte* color;
};

// Builds what the face must show from the glyph tables and the layout, cell by cell.
std::vector<std::string> expected_face(int hour, int minute, int second, int weekday, int day)
{
    std::vector<std::string> rows(17, std::string(39, '.'));
    const GLubyte* seconds_color = second % 2 ? TIME_COLOR : DATE_COLOR;
    const std::vector<GlyphPlace> places = {
        {BIG_DIGITS, 5, 9, 8, -19, -8, GHOST_COLOR},
        {BIG_DIGITS, 5, 9, 8, -13, -8, GHOST_COLOR},
        {BIG_DIGITS, 5, 9, 8, -5, -8, GHOST_COLOR},
        {BIG_DIGITS, 5, 9, 8, 1, -8, GHOST_COLOR},
        {BIG_DIGITS, 5, 9, 8, 9, -8, GHOST_COLOR},
        {BIG_DIGITS, 5, 9, 8, 15, -8, GHOST_COLOR},
        {COLON_GLYPHS, 1, 9, 2, -7, -8, GHOST_COLOR},
        {COLON_GLYPHS, 1, 9, 2, 7, -8, GHOST_COLOR},
        {BIG_DIGITS, 5, 9, uint32_t(hour / 10), -19, -8, TIME_COLOR},
        {BIG_DIGITS, 5, 9, uint32_t(hour % 10), -13, -8, TIME_COLOR},
        {BIG_DIGITS, 5, 9, uint32_t(minute / 10), -5, -8, TIME_COLOR},
        {BIG_DIGITS, 5, 9, uint32_t(minute % 10), 1, -8, TIME_COLOR},
        {WEEKDAY_GLYPHS, 7, 5, uint32_t(weekday), -13, 3, DATE_COLOR},
        {SMALL_DIGITS, 4, 7, uint32_t(day / 10), -4, 2, DATE_COLOR},
        {SMALL_DIGITS, 4, 7, uint32_t(day % 10), 2, 2, DATE_COLOR},
        {BIG_DIGITS, 5, 9, uint32_t(second / 10), 9, -8, seconds_color},
        {BIG_DIGITS, 5, 9, uint32_t(second % 10), 15, -8, seconds_color},
        {COLON_GLYPHS, 1, 9, uint32_t(second % 2), -7, -8, seconds_color},
        {COLON_GLYPHS, 1, 9, uint32_t(second % 2), 7, -8, seconds_color},
    };
    for (const GlyphPlace& p : places) {
        const char* cell = p.table + p.glyph * p.width * p.height;
        const char mark = p.color == GHOST_COLOR ? 'g' : p.color == TIME_COLOR ? 'T' : 'D';
        for (uint32_t r = 0; r < p.height; ++r)
            for (uint32_t c = 0; c < p.width; ++c)
                if (cell[r * p.width + c] != '0')
                    rows[p.y0 + r + 8][p.x0 + c + 19] = mark;
    }
    return rows;
}

} // namespace

// What a person sees on Sunday 3 January 2027 at 23:59:59.
TEST(ClockFace, ShowsTheTimeWeekdayAndDayAtTheirPlaces)
{
    const Screen screen = face_at(2027, 1, 3, 23, 59, 59);
    expect_face(face_picture(screen, 0),
        {
            "TTTTT.TTTTT...TTTTT.TTTTT...TTTTT.TTTTT",
            "g...T.g...T...T...g.T...T...T...g.T...T",
            "g...T.g...T.g.T...g.T...T.g.T...g.T...T",
            "g...T.g...T.T.T...g.T...T.T.T...g.T...T",
            "TTTTT.gTTTT...TTTTT.TTTTT...TTTTT.TTTTT",
            "T...g.g...T.T.g...T.g...T.T.g...T.g...T",
            "T...g.g...T.g.g...T.g...T.g.g...T.g...T",
            "T...g.g...T...g...T.g...T...g...T.g...T",
            "TTTTT.TTTTT...TTTTT.TTTTT...TTTTT.TTTTT",
            ".......................................",
            "...............DDDD..DDDD..............",
            "......DDD.DDD..D..D.....D..............",
            "......D.D.D....D..D.....D..............",
            "......DDD.D....D..D...DDD..............",
            "......D.D.D....D..D.....D..............",
            "......DDD.DDD..D..D.....D..............",
            "...............DDDD..DDDD..............",
        });
}

struct FaceTime {
    const char* name;
    int year, month, day, hour, minute, second;
    int weekday;
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const FaceTime& c, std::ostream* out)
{
    *out << c.name;
}

class ClockFaceAt : public ::testing::TestWithParam<FaceTime> { };

TEST_P(ClockFaceAt, EveryCellShowsItsGlyphColourOrTheGhost)
{
    const FaceTime t = GetParam();
    const Screen screen = face_at(t.year, t.month, t.day, t.hour, t.minute, t.second);
    expect_face(face_picture(screen, 0), expected_face(t.hour, t.minute, t.second, t.weekday, t.day));
}

INSTANTIATE_TEST_SUITE_P(Times, ClockFaceAt,
    ::testing::Values(FaceTime{"midnight", 2027, 6, 14, 0, 0, 0, 1},
        FaceTime{"last_second", 2027, 12, 31, 23, 59, 59, 5}, FaceTime{"sunday", 2027, 2, 28, 9, 41, 17, 0},
        FaceTime{"saturday_single_digit_day", 2027, 3, 6, 7, 8, 2, 6},
        FaceTime{"every_digit_different", 2027, 8, 19, 14, 35, 26, 4}, FaceTime{"leap_day", 2028, 2, 29, 18, 27, 43, 2},
        FaceTime{"wednesday", 2027, 10, 27, 10, 36, 49, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClockFace, ColonsShowTheOuterPairOnEvenSecondsAndTheInnerOnOdd)
{
    // The samples read 40.016 after the first pass's burst and 160 ms more after each
    // pass, so second 41 begins with the eighth pass.
    standin::set_local_time(2027, 4, 4, 12, 30, 40);
    script_steady_rand(400000);
    std::vector<std::vector<std::string>> pictures;
    SaverRun run{8};
    run.between = [&](int) { pictures.push_back(face_picture(capture_screen(0), 0)); };
    run_saver(run);
    ASSERT_EQ(pictures.size(), 8u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const bool odd = i >= 7;
        const std::vector<std::string>& face = pictures[i];
        const char lit = odd ? 'T' : 'D';
        for (int column : {-7, 7}) {
            const size_t c = static_cast<size_t>(column + 19);
            SCOPED_TRACE("pass " + std::to_string(i + 1) + " colon " + std::to_string(column));
            // Glyph rows 2 and 6 are the outer pair, 3 and 5 the inner one.
            EXPECT_EQ(face[2][c], odd ? 'g' : lit);
            EXPECT_EQ(face[6][c], odd ? 'g' : lit);
            EXPECT_EQ(face[3][c], odd ? lit : 'g');
            EXPECT_EQ(face[5][c], odd ? lit : 'g');
            EXPECT_EQ(face[0][c], '.');
            EXPECT_EQ(face[8][c], '.');
        }
        // The seconds change colour with the colons.
        EXPECT_EQ(face[0][9 + 19], lit);
    }
}

TEST(ClockFace, SameFaceOnASecondMonitorOfAnotherSizeAndOnAPortraitOne)
{
    standin::set_monitors({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-1080, 0, 0, 1920}});
    standin::set_local_time(2027, 1, 3, 23, 59, 59);
    script_steady_rand(400000);
    const RunResult result = run_saver({1});
    ASSERT_EQ(result.screens.size(), 3u);
    const std::vector<std::string> expected = expected_face(23, 59, 59, 0, 3);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("monitor " + std::to_string(i));
        expect_face(face_picture(result.screens[i], 0), expected);
    }
}

class FaceZoom : public ::testing::TestWithParam<int> { };

// The face is drawn at its own zoom step, and the noise of the next frame still lands on
// background dots because the face loads the background's view again at its end.
TEST_P(FaceZoom, FaceAtItsOwnScaleNoiseOnTheBackgroundGrid)
{
    const int scl_fg = GetParam();
    standin::set_registry_dword(SETTINGS_KEY, L"scl_fg", scl_fg);
    standin::set_local_time(2027, 1, 3, 23, 59, 59);
    // The background and the first frame take the runtime's sequence, so grid point (30, 20)
    // starts in another gray than the second frame's noise dot gives it.
    const Screen screen = run_saver(second_frame_with_dot_at_30_20(7)).screens.at(0);
    expect_face(face_picture(screen, scl_fg), expected_face(23, 59, 59, 0, 3));
    const standin::Rgb noise_dot = grid_point_color(screen, 0, 30, 20);
    EXPECT_EQ(noise_dot, (standin::Rgb{7, 7, 7}));
}

INSTANTIATE_TEST_SUITE_P(Steps, FaceZoom, ::testing::Values(0, 1, 2));

TEST(ClockFace, OctagonClockDotsLeaveTheCornersOfTheCell)
{
    standin::set_registry_dword(SETTINGS_KEY, L"circle_cl", 1);
    const Screen screen = face_at(2027, 1, 3, 23, 59, 59);
    // Hour tens' top-left cell: lit in the time colour at its centre, corner untouched.
    const PixelPoint p = grid_point_pixel(screen, 0, -19, 8);
    EXPECT_EQ(classify(screen.at(p.x, p.y)), 'T');
    EXPECT_EQ(classify(screen.at(p.x + 1, p.y - 5)), 'T');
    EXPECT_NE(classify(screen.at(p.x + 5, p.y - 5)), 'T');
}
