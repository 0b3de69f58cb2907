// The dot field on the simulated desktop: the background grid's grays against the
// runtime's random sequence, its size on monitors of every shape, the two dot shapes,
// the view, and the noise dots that repaint grid points in their own random order.
#include "../render/dot_field.h"
#include "../shell/monitor_pass.h"
#include "../shell/monitor_windows.h"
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

TEST(Noise, BurstDotTakesGrayThenColumnThenRow)
{
    standin::set_local_time(2027, 5, 6, 12, 0, 30);
    const std::vector<int> sequence = crt_rand_sequence(8875);
    ASSERT_NE(grid_gray(sequence, 62, 30, 20), 13);
    std::vector<int> script = {13, COLUMN_30, ROW_20};
    // The other 99 dots of the burst land on the bottom-left corner, outside the window.
    script.resize(300, 0);
    script.resize(20000, STEADY_RAND);
    // The script must start with the first frame, right after the background pass.
    SaverRun run{1};
    run.at_start = [&] { standin::script_rand(script); };
    const RunResult result = run_saver(run);
    ASSERT_EQ(result.frame_passes, 1);
    const Screen& screen = result.screens.at(0);
    EXPECT_EQ(gray_of(grid_point_color(screen, 0, 30, 20)), 13);
    // The noise dot covers the background dot exactly: its whole square took the new gray.
    const PixelPoint p = grid_point_pixel(screen, 0, 30, 20);
    for (int dx : {-5, 5})
        for (int dy : {-5, 5})
            EXPECT_EQ(gray_of(screen.at(p.x + dx, p.y + dy)), 13);
}

TEST(Noise, OrdinaryDotTakesColumnThenRowThenGray)
{
    standin::set_local_time(2027, 5, 6, 12, 0, 30);
    const std::vector<int> sequence = crt_rand_sequence(8875);
    ASSERT_NE(grid_gray(sequence, 62, 30, 20), 7);
    const Screen screen = run_saver(second_frame_with_dot_at_30_20(7)).screens.at(0);
    EXPECT_EQ(gray_of(grid_point_color(screen, 0, 30, 20)), 7);
}
