// The clock face as the monitor shows it: every lit cell of each digit, colon, weekday
// and day glyph at its grid position in its colour, the ghost layer under the time line,
// the colons' alternating pairs, and the face's own zoom step.
#include "support/face_oracle.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// One character per cell of the face, columns -19..19 and rows -8..8 counted downward:
// T time colour, D date colour, g ghost, '.' anything that is neither (a gray).
char classify(const standin::Rgb& c)
{
    if (c == palette_color("TIME_COLOR"))
        return 'T';
    if (c == palette_color("DATE_COLOR"))
        return 'D';
    if (c == palette_color("GHOST_COLOR"))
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

// What the face must show, cell by cell, from the glyph pictures, the palette and the
// layout of the test data.
std::vector<std::string> expected_face(int hour, int minute, int second, int weekday, int day)
{
    std::vector<std::string> rows(17, std::string(39, '.'));
    for (const auto& [cell, color] : expected_face_cells(face_time(hour, minute, second, weekday, day)))
        rows.at(static_cast<size_t>(cell.second + 8)).at(static_cast<size_t>(cell.first + 19)) = classify(color);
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

const double ZOOM_FACTORS[3] = {1.0, 0.75, 0.5};

// A noise index from a random value: scaled to low..high and truncated toward zero.
int random_grid_index_of(int value, int low, int high)
{
    return static_cast<int>(value / 32767.0 * (high - low) + low);
}

// The smallest random value that puts a noise index (above 0) on `index` of low..high.
int value_for_index(int index, int low, int high)
{
    return static_cast<int>(std::ceil((index - low) * 32767.0 / (high - low)));
}

struct Zooms {
    const char* name;
    int scl_fg, scl_bg;
    int noise_column; // in the window at the background's zoom, clear of the face at its own
};

void PrintTo(const Zooms& c, std::ostream* out)
{
    *out << c.name;
}

class FaceAndBackgroundZoom : public ::testing::TestWithParam<Zooms> { };

// The grid is drawn at the background's zoom step, the face at its own, and the noise of
// the next frame at the background's again, because the face loads the background's view
// at its end. The grid takes the runtime's sequence; the first frame's burst and every
// other noise dot go to the grid's corner outside the window, and the second frame's
// first noise dot lands at (noise_column, 10) in gray 7.
TEST_P(FaceAndBackgroundZoom, GridNoiseAndFaceEachAtTheirOwnScale)
{
    const Zooms z = GetParam();
    standin::set_registry_dword(SETTINGS_KEY, L"scl_fg", z.scl_fg);
    standin::set_registry_dword(SETTINGS_KEY, L"scl_bg", z.scl_bg);
    standin::set_local_time(2027, 1, 3, 23, 59, 59);
    const std::vector<int> sequence = crt_rand_sequence(8875);
    const int noise_row = 10;
    const int column_value = value_for_index(z.noise_column, -62, 62), row_value = value_for_index(noise_row, -35, 35);
    ASSERT_EQ(random_grid_index_of(column_value, -62, 62), z.noise_column);
    ASSERT_EQ(random_grid_index_of(row_value, -35, 35), noise_row);
    const int noise_gray = 7;
    ASSERT_NE(sequence[(noise_row + 35) * 125 + z.noise_column + 62] % 25, noise_gray);
    SaverRun run{2};
    run.at_start = [] { standin::script_rand(burst_off_screen()); };
    run.between = [&](int pass) {
        if (pass == 1)
            standin::script_rand(ordinary_frame_with_first_dot(column_value, row_value, noise_gray));
    };
    const Screen screen = run_saver(run).screens.at(0);

    expect_face(face_picture(screen, z.scl_fg), expected_face(23, 59, 59, 0, 3));

    // The noise dot covers the whole background dot at the background's scale.
    const double s_bg = ZOOM_FACTORS[z.scl_bg], s_fg = ZOOM_FACTORS[z.scl_fg];
    const double half = 0.4 * (2.0 / 71.0) / (0.9 * s_bg) * screen.height / 2.0;
    for (double dx : {-0.7 * half, 0.0, 0.7 * half})
        for (double dy : {-0.7 * half, 0.0, 0.7 * half}) {
            const PixelPoint p = grid_point_pixel(screen, z.scl_bg, z.noise_column, noise_row, dx, dy);
            EXPECT_EQ(screen.at(p.x, p.y), (standin::Rgb{7, 7, 7})) << "noise dot " << dx << "," << dy;
        }

    // Every grid point in the window and outside the face keeps its gray from the sequence.
    std::vector<std::string> wrong;
    int checked = 0;
    for (int row = -35; row <= 35; ++row)
        for (int column = -62; column <= 62; ++column) {
            const double half_rows = 0.9 * s_bg * 71 / 2, half_columns = half_rows * 1920 / 1080;
            const bool in_window = std::abs(row) + 1 < half_rows && std::abs(column) + 1 < half_columns;
            const bool under_face = std::abs(column) / s_bg <= 19.5 / s_fg && std::abs(row) / s_bg <= 8.5 / s_fg;
            if (!in_window || under_face || (column == z.noise_column && row == noise_row))
                continue;
            ++checked;
            const uint8_t g = static_cast<uint8_t>(sequence[(row + 35) * 125 + column + 62] % 25);
            if (!(grid_point_color(screen, z.scl_bg, column, row) == standin::Rgb{g, g, g}) && wrong.size() < 10)
                wrong.push_back(std::to_string(column) + "," + std::to_string(row));
        }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_GT(checked, 1000);
}

INSTANTIATE_TEST_SUITE_P(Steps, FaceAndBackgroundZoom,
    ::testing::Values(Zooms{"both_0", 0, 0, 30}, Zooms{"face_1", 1, 0, 30}, Zooms{"face_2", 2, 0, 45},
        Zooms{"background_1", 0, 1, 30}, Zooms{"background_2", 0, 2, 20}),
    [](const auto& info) { return std::string(info.param.name); });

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
