// The dot field on the simulated desktop: the background grid's grays against the
// runtime's random sequence, its size on monitors of every shape, the two dot shapes,
// the view, and the noise dots that repaint grid points in their own random order.
#include "../render/dot_field.h"
#include "../render/frame.h"
#include "../shell/monitor_pass.h"
#include "../shell/monitor_windows.h"
#include "support/face_oracle.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

uint8_t gray_of(const standin::Rgb& c)
{
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    return c.r;
}

// The gray of background dot (column, row) on a grid with half_columns n, bottom row first.
int grid_gray(const std::vector<int>& sequence, int n, int column, int row)
{
    return sequence[static_cast<size_t>((row + 35) * (2 * n + 1) + (column + n))] % 25;
}

} // namespace

TEST(BackgroundGrid, GraysAtDotCentresFollowTheRandomSequence)
{
    const RunResult result = run_saver({0});
    ASSERT_EQ(result.screens.size(), 1u);
    const Screen& screen = result.screens[0];
    ASSERT_EQ(screen.width, 1920);
    EXPECT_EQ(standin::rand_calls(), 8875u);

    const std::vector<int> sequence = crt_rand_sequence(8875);
    // Rows -31..31 and columns -56..56 lie wholly inside the window at zoom step 0.
    for (int row = -31; row <= 31; ++row)
        for (int column = -56; column <= 56; ++column)
            ASSERT_EQ(gray_of(grid_point_color(screen, 0, column, row)), grid_gray(sequence, 62, column, row))
                << "dot " << column << "," << row;
}

TEST(BackgroundGrid, GapsBetweenDotsStayBlack)
{
    const Screen screen = run_saver({0}).screens.at(0);
    // Halfway between two grid points is 0.5 pitch from each centre, past the 0.4 half size.
    for (int row = -30; row <= 30; row += 7) {
        const PixelPoint a = grid_point_pixel(screen, 0, 0, row);
        const PixelPoint b = grid_point_pixel(screen, 0, 1, row);
        EXPECT_EQ(gray_of(screen.at((a.x + b.x) / 2, a.y)), 0) << "row " << row;
    }
}

struct MonitorShape {
    int width, height;
    float aspect;
    int32_t half_columns;
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const MonitorShape& c, std::ostream* out)
{
    *out << c.width << "x" << c.height;
}

class GridSize : public ::testing::TestWithParam<MonitorShape> { };

TEST_P(GridSize, AspectAndHalfColumnsFollowTheMonitor)
{
    const MonitorShape m = GetParam();
    standin::set_monitors({RECT{0, 0, m.width, m.height}});
    run_saver({0});
    ASSERT_EQ(monitor_table.size(), 1u);
    EXPECT_FLOAT_EQ(monitor_table[0].aspect, m.aspect);
    EXPECT_EQ(monitor_table[0].half_columns, m.half_columns);
    EXPECT_EQ(standin::rand_calls(), static_cast<uint64_t>(71 * (2 * m.half_columns + 1)));
}

INSTANTIATE_TEST_SUITE_P(Monitors, GridSize,
    ::testing::Values(MonitorShape{1920, 1080, 1.7777778f, 62}, MonitorShape{1920, 1200, 1.6f, 56},
        MonitorShape{1280, 1024, 1.25f, 43}, MonitorShape{1024, 768, 1.3333334f, 46},
        MonitorShape{2560, 1080, 2.3703704f, 82}, MonitorShape{1000, 1000, 1.0f, 35},
        MonitorShape{1080, 1920, 1.7777778f, 62}),
    [](const auto& info) { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

TEST(BackgroundGrid, PortraitMonitorGridSpansItsWidth)
{
    standin::set_monitors({RECT{0, 0, 1080, 1920}});
    const Screen screen = run_saver({0}).screens.at(0);
    const std::vector<int> sequence = crt_rand_sequence(8875);
    // On a portrait monitor the same 125 columns are squeezed into the narrow width, and
    // the outermost visible ones still land inside the window.
    for (int column : {-56, -1, 0, 1, 56})
        for (int row : {-31, 0, 31})
            EXPECT_EQ(gray_of(grid_point_color(screen, 0, column, row)), grid_gray(sequence, 62, column, row))
                << "dot " << column << "," << row;
}

TEST(DotShapes, OctagonVerticesStartStraightUpAndGoClockwise)
{
    build_octagon();
    const float expected[16] = {0, 1, 0.70710677f, 0.70710677f, 1, 0, 0.70710677f, -0.70710677f, 0, -1, -0.70710677f,
        -0.70710677f, -1, 0, -0.70710677f, 0.70710677f};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(octagon_vertices[i], expected[i], 1e-6) << "component " << i;
    EXPECT_EQ(octagon_vertices[0], 0.0f);
    EXPECT_EQ(octagon_vertices[1], 1.0f);

    float first[16];
    std::memcpy(first, octagon_vertices, sizeof first);
    build_octagon();
    EXPECT_EQ(std::memcmp(first, octagon_vertices, sizeof first), 0);
}

class DotShapes : public ::testing::TestWithParam<int32_t> { };

// Near a dot's corner a square is filled and an octagon is not; at the middle of an edge
// both are. Only dots of a gray other than black tell the two apart.
TEST_P(DotShapes, BackgroundDotsTakeTheShapeOfTheirSetting)
{
    const int32_t circle_bg = GetParam();
    standin::set_registry_dword(SETTINGS_KEY, L"circle_bg", circle_bg);
    const Screen screen = run_saver({0}).screens.at(0);
    const std::vector<int> sequence = crt_rand_sequence(8875);
    const double half = 0.4 * 1080.0 / 2.0 / 0.9 * (2.0 / 71.0); // half size in pixels at zoom 0
    int checked = 0;
    for (int row = -20; row <= 20; ++row) {
        for (int column = -30; column <= 30; ++column) {
            const int gray = grid_gray(sequence, 62, column, row);
            if (gray == 0)
                continue;
            // Pixel centres 0.81..0.96 of the half size out along the diagonal, and 0.5..0.66
            // out along the axes.
            const double corner = half * 0.89, edge = half * 0.58;
            const auto at = [&](double dx, double dy) {
                const PixelPoint p = grid_point_pixel(screen, 0, column, row, dx, dy);
                return gray_of(screen.at(p.x, p.y));
            };
            EXPECT_EQ(at(corner, -corner), circle_bg != 0 ? 0 : gray) << "dot " << column << "," << row;
            EXPECT_EQ(at(-corner, corner), circle_bg != 0 ? 0 : gray) << "dot " << column << "," << row;
            EXPECT_EQ(at(0, -edge), gray);
            EXPECT_EQ(at(edge, 0), gray);
            ++checked;
        }
    }
    EXPECT_GT(checked, 2000);
}

INSTANTIATE_TEST_SUITE_P(Flags, DotShapes, ::testing::Values(0, 1, 7, -1));

namespace {

std::vector<float> current_matrix()
{
    std::vector<float> m(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

} // namespace

// Inspected from inside the start, while the last monitor's context is still current.
TEST(View, ZoomStepsOutsideTheTableActAsStepZeroAndDotsLeaveTheMatrixAlone)
{
    std::vector<float> step0, step2, after_dots;
    std::vector<std::vector<float>> outside;
    SaverRun run{0};
    run.at_start = [&] {
        // As inside a step: the view takes its aspect from the slot under the cursor.
        pass_cursor = 0;
        set_view(0);
        step0 = current_matrix();
        for (int32_t k : {3, 7, -1, 2147483647, -2147483647 - 1}) {
            set_view(k);
            outside.push_back(current_matrix());
        }
        set_view(2);
        step2 = current_matrix();
        for (int i = 0; i < 50; ++i)
            draw_dot(make_dot(i * GRID_PITCH, -i * GRID_PITCH));
        after_dots = current_matrix();
    };
    run_saver(run);
    ASSERT_FALSE(step0.empty());
    for (const std::vector<float>& m : outside)
        EXPECT_EQ(m, step0);
    EXPECT_EQ(after_dots, step2);
    // Step 0 shows y from -0.9 to 0.9 and divides x by the aspect as well.
    EXPECT_NEAR(step0[5], 1.0 / 0.9, 1e-6);
    EXPECT_NEAR(step0[0], 1.0 / 0.9 / (1920.0 / 1080.0), 1e-6);
    EXPECT_NEAR(step2[5], 1.0 / 0.45, 1e-5);
}

struct GridIndex {
    const char* name;
    int value;
    int32_t low, high, index;
};

void PrintTo(const GridIndex& c, std::ostream* out)
{
    *out << c.name;
}

class RandomGridIndex : public ::testing::TestWithParam<GridIndex> { };

// The value over 32767 scales low..high and is truncated toward zero: just below 0 is 0,
// not -1, so 0 comes up about twice as often as any other index.
TEST_P(RandomGridIndex, ScalesTheValueAndTruncatesTowardZero)
{
    const GridIndex c = GetParam();
    standin::script_rand({c.value});
    EXPECT_EQ(random_grid_index(c.low, c.high), c.index);
    EXPECT_EQ(standin::rand_calls(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, RandomGridIndex,
    ::testing::Values(GridIndex{"columns_0", 0, -62, 62, -62}, GridIndex{"columns_1", 1, -62, 62, -61},
        GridIndex{"columns_16383", 16383, -62, 62, 0}, GridIndex{"columns_16384", 16384, -62, 62, 0},
        GridIndex{"columns_32766", 32766, -62, 62, 61}, GridIndex{"columns_32767", 32767, -62, 62, 62},
        GridIndex{"rows_0", 0, -35, 35, -35}, GridIndex{"rows_1", 1, -35, 35, -34},
        GridIndex{"rows_16383", 16383, -35, 35, 0}, GridIndex{"rows_16384", 16384, -35, 35, 0},
        GridIndex{"rows_32766", 32766, -35, 35, 34}, GridIndex{"rows_32767", 32767, -35, 35, 35}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoiseGray {
    const char* name;
    bool burst; // the frame after a sample in second 0
    int value;  // the dot's gray value
    int gray;   // what it shows: % 25 in a burst, % 15 otherwise
};

void PrintTo(const NoiseGray& c, std::ostream* out)
{
    *out << c.name;
}

class NoiseDot : public ::testing::TestWithParam<NoiseGray> { };

// A burst dot takes its gray first and then its column and row; an ordinary dot its column
// and row and then its gray. The script puts the dot on grid point (30, 20) only in that
// order, and every other dot of the frame on the grid's corner outside the window.
TEST_P(NoiseDot, TakesItsGrayInItsRegimesOrderAndLevels)
{
    const NoiseGray c = GetParam();
    standin::set_local_time(2027, 5, 6, 12, 0, 30);
    const std::vector<int> sequence = crt_rand_sequence(8875);
    ASSERT_NE(grid_gray(sequence, 62, 30, 20), c.gray);
    RunResult result;
    if (c.burst) {
        std::vector<int> script = {c.value, COLUMN_30, ROW_20};
        script.resize(300, 0);
        script.resize(20000, STEADY_RAND);
        // The first frame of the run is the burst: the script starts right after the
        // background pass.
        SaverRun run{1};
        run.at_start = [&] { standin::script_rand(script); };
        result = run_saver(run);
    } else {
        result = run_saver(second_frame_with_dot_at_30_20(c.value));
    }
    const Screen& screen = result.screens.at(0);
    EXPECT_EQ(gray_of(grid_point_color(screen, 0, 30, 20)), c.gray);
    // The noise dot covers the background dot exactly: its whole square took the new gray.
    const PixelPoint p = grid_point_pixel(screen, 0, 30, 20);
    for (int dx : {-5, 5})
        for (int dy : {-5, 5})
            EXPECT_EQ(gray_of(screen.at(p.x + dx, p.y + dy)), c.gray);
}

INSTANTIATE_TEST_SUITE_P(Regimes, NoiseDot,
    ::testing::Values(NoiseGray{"burst_13", true, 13, 13}, NoiseGray{"burst_24", true, 24, 24},
        NoiseGray{"burst_25", true, 25, 0}, NoiseGray{"burst_40", true, 40, 15}, NoiseGray{"ordinary_7", false, 7, 7},
        NoiseGray{"ordinary_14", false, 14, 14}, NoiseGray{"ordinary_15", false, 15, 0},
        NoiseGray{"ordinary_24", false, 24, 9}, NoiseGray{"ordinary_29", false, 29, 14}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShapeSettings {
    const char* name;
    int32_t circle_cl, circle_fg, circle_bg;
    bool end_pressed; // End after the first frame pass, which turns the noise dots' shape over
};

void PrintTo(const ShapeSettings& c, std::ostream* out)
{
    *out << c.name;
}

class EachDotKindsShape : public ::testing::TestWithParam<ShapeSettings> { };

// Near a dot's corner a square is filled and an octagon is not. One background dot, the
// second frame's noise dot at (30, 20) and the hour tens' top-left cell, each seen there.
TEST_P(EachDotKindsShape, FollowsItsOwnSetting)
{
    const ShapeSettings c = GetParam();
    standin::set_registry_dword(SETTINGS_KEY, L"circle_cl", c.circle_cl);
    standin::set_registry_dword(SETTINGS_KEY, L"circle_fg", c.circle_fg);
    standin::set_registry_dword(SETTINGS_KEY, L"circle_bg", c.circle_bg);
    standin::set_local_time(2027, 1, 3, 23, 59, 59);
    // The grid takes the runtime's sequence, the first frame's burst goes to the grid's
    // corner outside the window and its face is steady.
    const std::vector<int> sequence = crt_rand_sequence(8875);
    const int noise_gray = 7;
    ASSERT_NE(grid_gray(sequence, 62, 30, 20), noise_gray);
    SaverRun run = second_frame_with_dot_at_30_20(noise_gray);
    run.at_start = [] { standin::script_rand(burst_off_screen()); };
    const auto script_second_frame = run.between;
    run.between = [&](int pass) {
        if (pass == 1 && c.end_pressed)
            standin::press_key(VK_END);
        script_second_frame(pass);
    };
    const Screen screen = run_saver(run).screens.at(0);

    const double half = 0.4 * 1080.0 / 2.0 / 0.9 * (2.0 / 71.0), corner = 0.89 * half;
    const auto corner_of = [&](int column, int row) {
        const PixelPoint p = grid_point_pixel(screen, 0, column, row, corner, -corner);
        return screen.at(p.x, p.y);
    };
    // A background dot above the face with a gray other than black.
    int column = -30;
    while (grid_gray(sequence, 62, column, 25) == 0)
        ++column;
    const uint8_t g = static_cast<uint8_t>(grid_gray(sequence, 62, column, 25));
    EXPECT_EQ(corner_of(column, 25), c.circle_bg ? (standin::Rgb{0, 0, 0}) : (standin::Rgb{g, g, g})) << "grid";

    const bool octagon_noise = (c.circle_fg != 0) != c.end_pressed;
    EXPECT_EQ(grid_point_color(screen, 0, 30, 20), (standin::Rgb{7, 7, 7}));
    EXPECT_EQ(corner_of(30, 20) == (standin::Rgb{7, 7, 7}), !octagon_noise) << "noise";

    const standin::Rgb time_color = palette_color("TIME_COLOR");
    EXPECT_EQ(grid_point_color(screen, 0, -19, 8), time_color);
    EXPECT_EQ(corner_of(-19, 8) == time_color, c.circle_cl == 0) << "clock";
}

INSTANTIATE_TEST_SUITE_P(Settings, EachDotKindsShape,
    ::testing::Values(ShapeSettings{"all_squares", 0, 0, 0, false}, ShapeSettings{"clock_octagons", 1, 0, 0, false},
        ShapeSettings{"noise_octagons", 0, 1, 0, false}, ShapeSettings{"grid_octagons", 0, 0, 1, false},
        ShapeSettings{"all_octagons", 1, 1, 1, false}, ShapeSettings{"end_turns_noise_to_octagons", 0, 0, 0, true},
        ShapeSettings{"end_turns_noise_to_squares", 1, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });
