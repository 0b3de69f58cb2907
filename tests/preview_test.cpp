// The preview tool as a user runs it: the pictures it writes, the settings it stores and
// prints, and the one-line refusal of a bad argument with nothing written.
#include "support/face_oracle.h"
#include "support/saver_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Output {
    int status;
    std::string text;
};

Output run_preview(const std::string& arguments)
{
    const std::string command = std::string(PREVIEW_TOOL) + " " + arguments + " 2>&1";
    Output output{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.text.append(buffer.data(), n);
    const int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

Screen read_png(const std::string& path)
{
    Screen screen;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return screen;
    image.format = PNG_FORMAT_RGB;
    screen.width = static_cast<int>(image.width);
    screen.height = static_cast<int>(image.height);
    screen.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, screen.rgb.data(), 0, nullptr))
        screen = Screen{};
    return screen;
}

// The tool makes the pictures directory itself, inside the case's own one.
class PreviewTool : public ::testing::Test {
protected:
    std::string picture(int monitor) const { return (out / ("monitor-" + std::to_string(monitor) + ".png")).string(); }
    TempDir temp;
    const std::filesystem::path out = temp.path() / "pictures";
};

} // namespace

TEST_F(PreviewTool, BackgroundAloneShowsTheGraysOfTheRandomSequence)
{
    const Output o = run_preview("--frames 0 --out " + out.string());
    ASSERT_EQ(o.status, 0) << o.text;
    const Screen screen = read_png(picture(0));
    ASSERT_EQ(screen.width, 1920);
    ASSERT_EQ(screen.height, 1080);
    EXPECT_FALSE(std::filesystem::exists(picture(1)));
    const std::vector<int> sequence = crt_rand_sequence(8875);
    for (int row = -31; row <= 31; ++row)
        for (int column = -56; column <= 56; ++column) {
            const uint8_t g = static_cast<uint8_t>(sequence[(row + 35) * 125 + column + 62] % 25);
            ASSERT_EQ(grid_point_color(screen, 0, column, row), (standin::Rgb{g, g, g}))
                << "dot " << column << "," << row;
        }
}

TEST_F(PreviewTool, WritesOnePicturePerMonitorAtItsSize)
{
    const Output o = run_preview("--monitor 800x600 --monitor 600x800+800+0 --monitor 1024x768-1024-100 --frames 2 "
                                 "--time '2027-01-03 23:59:59' --out "
        + out.string());
    ASSERT_EQ(o.status, 0) << o.text;
    const std::vector<std::pair<int, int>> sizes = {{800, 600}, {600, 800}, {1024, 768}};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const Screen screen = read_png(picture(static_cast<int>(i)));
        EXPECT_EQ(screen.width, sizes[i].first);
        EXPECT_EQ(screen.height, sizes[i].second);
        // The hour tens digit 2 lights its top-left cell in the time colour.
        EXPECT_EQ(glyph_cell_color(screen, 0, -19, -8), palette_color("TIME_COLOR")) << "monitor " << i;
    }
}

TEST_F(PreviewTool, SettingsAndKeysAreStoredAndPrinted)
{
    const Output set = run_preview("--set circle_bg=1 --set scl_fg=2 --frames 1 --out " + out.string());
    ASSERT_EQ(set.status, 0) << set.text;
    EXPECT_EQ(set.text, "circle_cl absent\ncircle_fg absent\ncircle_bg 1\nscl_fg 2\nscl_bg absent\n");

    const Output keys = run_preview("--key Delete --key Delete --frames 1 --out " + out.string());
    ASSERT_EQ(keys.status, 0) << keys.text;
    EXPECT_EQ(keys.text, "circle_cl 0\ncircle_fg 0\ncircle_bg 0\nscl_fg 0\nscl_bg 0\n");

    const Output quit = run_preview("--set circle_fg=-5 --key Insert --key Escape --out " + out.string());
    ASSERT_EQ(quit.status, 0) << quit.text;
    EXPECT_EQ(quit.text, "circle_cl 0\ncircle_fg -5\ncircle_bg 0\nscl_fg 1\nscl_bg 0\n");
    EXPECT_TRUE(std::filesystem::exists(picture(0)));
}

TEST_F(PreviewTool, OctagonBackgroundAndClockAtZoomTwo)
{
    // The noise dots are octagons too, so no frame paints a square corner over the grid.
    const Output o = run_preview("--set circle_bg=1 --set circle_fg=1 --set scl_fg=2 --time '2027-01-03 23:59:59' "
                                 "--frames 3 --out "
        + out.string());
    ASSERT_EQ(o.status, 0) << o.text;
    const Screen screen = read_png(picture(0));
    // The hour tens digit's top-left cell at the zoom-2 scale.
    EXPECT_EQ(glyph_cell_color(screen, 2, -19, -8), palette_color("TIME_COLOR"));
    // A background dot far from the face keeps black corners: 0.9 of the half size out
    // along the diagonal lies outside the octagon.
    int black_corners = 0, dots = 0;
    for (int column = 40; column <= 50; ++column)
        for (int row = 20; row <= 28; ++row) {
            const double half = 0.4 * 1080.0 / 2.0 / 0.9 * (2.0 / 71.0);
            const PixelPoint centre = grid_point_pixel(screen, 0, column, row);
            const PixelPoint corner = grid_point_pixel(screen, 0, column, row, half * 0.89, -half * 0.89);
            if (screen.at(centre.x, centre.y) == standin::Rgb{0, 0, 0})
                continue;
            ++dots;
            black_corners += screen.at(corner.x, corner.y) == standin::Rgb{0, 0, 0};
        }
    EXPECT_GT(dots, 50);
    EXPECT_EQ(black_corners, dots);
}

struct BadArgument {
    const char* name;
    const char* arguments;
    const char* names_in_message;
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const BadArgument& c, std::ostream* out)
{
    *out << c.name;
}

class PreviewRefuses : public ::testing::TestWithParam<BadArgument> { };

TEST_P(PreviewRefuses, WithOneLineAndStatusTwoAndWritesNothing)
{
    const BadArgument b = GetParam();
    const TempDir temp;
    const std::filesystem::path out = temp.path() / "pictures";
    const Output o = run_preview(std::string(b.arguments) + " --out " + out.string());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(std::count(o.text.begin(), o.text.end(), '\n'), 1) << o.text;
    EXPECT_NE(o.text.find(b.names_in_message), std::string::npos) << o.text;
    EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Arguments, PreviewRefuses,
    ::testing::Values(BadArgument{"unknown_flag", "--colour red", "--colour"},
        BadArgument{"monitor_without_height", "--monitor 1920", "--monitor"},
        BadArgument{"monitor_of_zero_width", "--monitor 0x1080", "--monitor"},
        BadArgument{"monitor_with_junk", "--monitor 1920x1080+5", "--monitor"},
        BadArgument{"time_without_seconds", "--time '2027-01-03 12:00'", "--time"},
        BadArgument{"time_on_30_february", "--time '2027-02-30 12:00:00'", "--time"},
        BadArgument{"time_at_hour_24", "--time '2027-01-03 24:00:00'", "--time"},
        BadArgument{"frames_negative", "--frames -1", "--frames"},
        BadArgument{"frames_not_a_number", "--frames many", "--frames"},
        BadArgument{"set_unknown_name", "--set colour=1", "--set"},
        BadArgument{"set_value_too_large", "--set scl_fg=2147483648", "--set"},
        BadArgument{"set_without_value", "--set scl_fg", "--set"}, BadArgument{"key_unknown", "--key Hyper", "--key"},
        BadArgument{"flag_without_value", "--frames", "--frames"}),
    [](const auto& info) { return std::string(info.param.name); });
