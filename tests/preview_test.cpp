// The preview tool as a user runs it: the pictures and animated GIFs it writes, the
// settings it stores and prints, and the one-line refusal of a bad argument with nothing written.
#include "gif_recording.h"
#include "support/face_oracle.h"
#include "support/saver_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

struct Output {
    int status;
    std::string text;
};

// A path as one word of run_preview's arguments: the build tree and the temporary folder
// may lie in folders whose names hold a space.
std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// launcher, when given, is a command line that runs the tool, such as timeout's.
Output run_preview(const std::string& arguments, const std::string& launcher = "")
{
    const std::string command = launcher + quoted(PREVIEW_TOOL) + " " + arguments + " 2>&1";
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

// An animated GIF as a viewer plays it: every frame drawn over what the ones before it
// left, with the delay and the picture shown after each.
struct Animation {
    int width = 0, height = 0;
    bool loops_forever = false;
    std::vector<int> delays_cs;
    std::vector<Screen> pictures;
};

bool is_loop_forever(const ExtensionBlock* blocks, int count)
{
    for (int i = 0; i + 1 < count; ++i)
        if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11
            && std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[i + 1].ByteCount == 3
            && blocks[i + 1].Bytes[0] == 1 && blocks[i + 1].Bytes[1] == 0 && blocks[i + 1].Bytes[2] == 0)
            return true;
    return false;
}

Animation read_gif(const std::string& path)
{
    Animation animation;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
        return animation;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return animation;
    }
    animation.width = gif->SWidth;
    animation.height = gif->SHeight;
    Screen shown{gif->SWidth, gif->SHeight, std::vector<uint8_t>(static_cast<size_t>(gif->SWidth) * gif->SHeight * 3)};
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        animation.loops_forever
            = animation.loops_forever || is_loop_forever(image.ExtensionBlocks, image.ExtensionBlockCount);
        GraphicsControlBlock control = {};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        if (DGifSavedExtensionToGCB(gif, i, &control) != GIF_OK)
            ADD_FAILURE() << "frame " << i << " has no delay";
        EXPECT_NE(control.DisposalMode, DISPOSE_BACKGROUND) << "frame " << i;
        EXPECT_NE(control.DisposalMode, DISPOSE_PREVIOUS) << "frame " << i;
        animation.delays_cs.push_back(control.DelayTime);
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* table = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (table == nullptr || d.Left + d.Width > shown.width || d.Top + d.Height > shown.height) {
            ADD_FAILURE() << "frame " << i << " has no colours or lies outside the screen";
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor)
                    continue;
                const GifColorType c = table->Colors[index];
                uint8_t* pixel = &shown.rgb[(static_cast<size_t>(d.Top + y) * shown.width + d.Left + x) * 3];
                pixel[0] = c.Red;
                pixel[1] = c.Green;
                pixel[2] = c.Blue;
            }
        animation.pictures.push_back(shown);
    }
    DGifCloseFile(gif, &error);
    return animation;
}

// Empty when the two pictures are the same; else where they first differ.
std::string difference(const Screen& seen, const Screen& expected)
{
    if (seen.width != expected.width || seen.height != expected.height)
        return "size " + std::to_string(seen.width) + "x" + std::to_string(seen.height) + ", expected "
            + std::to_string(expected.width) + "x" + std::to_string(expected.height);
    for (size_t i = 0; i < seen.rgb.size(); ++i)
        if (seen.rgb[i] != expected.rgb[i]) {
            const size_t pixel = i / 3;
            const standin::Rgb s = seen.at(static_cast<int>(pixel % seen.width), static_cast<int>(pixel / seen.width));
            const standin::Rgb e
                = expected.at(static_cast<int>(pixel % seen.width), static_cast<int>(pixel / seen.width));
            return "pixel " + std::to_string(pixel % seen.width) + "," + std::to_string(pixel / seen.width) + " is "
                + std::to_string(s.r) + "," + std::to_string(s.g) + "," + std::to_string(s.b) + ", expected "
                + std::to_string(e.r) + "," + std::to_string(e.g) + "," + std::to_string(e.b);
        }
    return "";
}

std::set<std::string> file_names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The delay of each GIF frame from the saver's pacing: the background is replaced at
// once (0 ms, shown for the shortest delay browsers keep, 2 cs); the first frame of the
// process and every frame that follows a sample in second 0 sleep 16 ms (2 cs), the
// others 160 ms on one monitor.
std::vector<int> expected_delays_cs(int start_second, int frame_passes)
{
    std::vector<int> delays = {2};
    int ms_in_minute = start_second * 1000;
    bool burst = true;
    for (int pass = 0; pass < frame_passes; ++pass) {
        const int sleep = burst ? 16 : 160;
        delays.push_back(burst ? 2 : 16);
        ms_in_minute = (ms_in_minute + sleep) % 60000;
        burst = ms_in_minute < 1000;
    }
    return delays;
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
    const Output o = run_preview("--frames 0 --out " + quoted(out));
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
        + quoted(out));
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
    const Output set = run_preview("--set circle_bg=1 --set scl_fg=2 --frames 1 --out " + quoted(out));
    ASSERT_EQ(set.status, 0) << set.text;
    EXPECT_EQ(set.text, "circle_cl absent\ncircle_fg absent\ncircle_bg 1\nscl_fg 2\nscl_bg absent\n");

    const Output keys = run_preview("--key Delete --key Delete --frames 1 --out " + quoted(out));
    ASSERT_EQ(keys.status, 0) << keys.text;
    EXPECT_EQ(keys.text, "circle_cl 0\ncircle_fg 0\ncircle_bg 0\nscl_fg 0\nscl_bg 0\n");

    const Output quit = run_preview("--set circle_fg=-5 --key Insert --key Escape --out " + quoted(out));
    ASSERT_EQ(quit.status, 0) << quit.text;
    EXPECT_EQ(quit.text, "circle_cl 0\ncircle_fg -5\ncircle_bg 0\nscl_fg 1\nscl_bg 0\n");
    EXPECT_TRUE(std::filesystem::exists(picture(0)));
}

TEST_F(PreviewTool, OctagonBackgroundAndClockAtZoomTwo)
{
    // The noise dots are octagons too, so no frame paints a square corner over the grid.
    const Output o = run_preview("--set circle_bg=1 --set circle_fg=1 --set scl_fg=2 --time '2027-01-03 23:59:59' "
                                 "--frames 3 --out "
        + quoted(out));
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

TEST_F(PreviewTool, GifShowsTheBackgroundThenEveryFramePassExactly)
{
    const std::string desktop = "--monitor 320x180 --time '2027-01-03 23:59:59' ";
    const Output background = run_preview(desktop + "--frames 0 --out " + quoted(out / "background"));
    ASSERT_EQ(background.status, 0) << background.text;
    const Output o = run_preview(desktop + "--frames 4 --gif " + quoted(out / "run.gif") + " --out " + quoted(out));
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(file_names(out), (std::set<std::string>{"background", "monitor-0.png", "run.gif"}));

    const Animation gif = read_gif((out / "run.gif").string());
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 180);
    EXPECT_TRUE(gif.loops_forever);
    ASSERT_EQ(gif.pictures.size(), 5u);
    EXPECT_EQ(gif.delays_cs, expected_delays_cs(59, 4));
    EXPECT_EQ(difference(gif.pictures.front(), read_png((out / "background" / "monitor-0.png").string())), "");
    EXPECT_EQ(difference(gif.pictures.back(), read_png(picture(0))), "");
    // The clock's colours come through the palette unchanged.
    EXPECT_EQ(glyph_cell_color(gif.pictures.back(), 0, -19, -8), (standin::Rgb{76, 38, 0}));
    std::set<std::array<uint8_t, 3>> colors;
    for (size_t i = 0; i < gif.pictures.back().rgb.size(); i += 3)
        colors.insert({gif.pictures.back().rgb[i], gif.pictures.back().rgb[i + 1], gif.pictures.back().rgb[i + 2]});
    for (const std::array<uint8_t, 3>& face : {std::array<uint8_t, 3>{76, 38, 0}, {63, 50, 38}, {12, 12, 12}})
        EXPECT_EQ(colors.count(face), 1u) << int(face[0]) << "," << int(face[1]) << "," << int(face[2]);
}

TEST_F(PreviewTool, GifKeepsTheSaversPaceAcrossTheBurstSecond)
{
    const Output o = run_preview("--monitor 160x90 --time '2027-01-03 23:59:59' --frames 64 --gif "
        + quoted(out / "burst.gif") + " --out " + quoted(out));
    ASSERT_EQ(o.status, 0) << o.text;
    const Animation gif = read_gif((out / "burst.gif").string());
    EXPECT_EQ(gif.delays_cs, expected_delays_cs(59, 64));
    ASSERT_EQ(gif.pictures.size(), 65u);
    EXPECT_EQ(difference(gif.pictures.back(), read_png(picture(0))), "");
}

TEST_F(PreviewTool, GifPerMonitorNumberedAsThePictures)
{
    const Output o
        = run_preview("--monitor 320x180 --monitor 160x90+320+0 --time '2027-01-03 12:00:30' --frames 2 --gif "
            + quoted(out / "desk.gif") + " --out " + quoted(out));
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(file_names(out), (std::set<std::string>{"desk-0.gif", "desk-1.gif", "monitor-0.png", "monitor-1.png"}));
    const std::vector<std::pair<int, int>> sizes = {{320, 180}, {160, 90}};
    for (int i = 0; i < 2; ++i) {
        const Animation gif = read_gif((out / ("desk-" + std::to_string(i) + ".gif")).string());
        ASSERT_EQ(gif.pictures.size(), 3u) << "monitor " << i;
        EXPECT_EQ(gif.width, sizes[i].first);
        EXPECT_EQ(gif.height, sizes[i].second);
        // A pass sleeps for both monitors: in the first, the process's first frame bursts
        // (16 ms) and its sample in second 30 makes the second monitor's ordinary (80 ms);
        // after that 80 + 80.
        EXPECT_EQ(gif.delays_cs, (std::vector<int>{2, 10, 16})) << "monitor " << i;
        EXPECT_EQ(difference(gif.pictures.back(), read_png(picture(i))), "") << "monitor " << i;
    }
}

TEST_F(PreviewTool, GifOfAnInterruptedRunIsRemoved)
{
    // timeout ends the tool by its process id long before its passes are done.
    const Output o = run_preview(
        "--monitor 320x180 --frames 100000 --gif " + quoted(out / "cut.gif") + " --out " + quoted(out),
        "timeout -s TERM 1 ");
    ASSERT_EQ(o.status, 124) << o.text;
    EXPECT_EQ(file_names(out), std::set<std::string>{});
}

// More colours than one frame's table holds (2048): every pixel comes out near its colour.
// giflib's median cut works on 5 bits a channel and cuts this ramp into uneven boxes, so
// near is within 32 of 256 levels, far from the garbage a wrong table gives.
TEST(GifRecording, ReducesAFrameOfManyColoursToNearColours)
{
    const TempDir temp;
    const std::string path = (temp.path() / "many-colours.gif").string();
    std::vector<uint8_t> gradient(64 * 32 * 3);
    for (size_t pixel = 0; pixel < 64 * 32; ++pixel) {
        gradient[pixel * 3] = static_cast<uint8_t>(pixel % 64 * 4);
        gradient[pixel * 3 + 1] = static_cast<uint8_t>(pixel / 64 * 8);
        gradient[pixel * 3 + 2] = 100;
    }
    GifRecording recording;
    std::string error;
    ASSERT_TRUE(recording.open(path, 64, 32, &error)) << error;
    recording.add_frame(gradient, 16);
    recording.add_frame(gradient, 16);
    ASSERT_TRUE(recording.finish(&error)) << error;
    const Animation gif = read_gif(path);
    ASSERT_EQ(gif.pictures.size(), 2u);
    int worst = 0;
    for (size_t i = 0; i < gradient.size(); ++i)
        worst = std::max(worst, std::abs(gif.pictures.back().rgb[i] - gradient[i]));
    EXPECT_LE(worst, 32);
}

struct BadArgument {
    const char* name;
    const char* arguments;
    const char* names_in_message;
    const char* folder_in_dir = nullptr; // made before the run, the one thing DIR may hold after it
};

// A row of the table names itself in test output rather than dumping its bytes.
void PrintTo(const BadArgument& c, std::ostream* out)
{
    *out << c.name;
}

class PreviewRefuses : public ::testing::TestWithParam<BadArgument> { };

// DIR in a row's arguments stands for a folder that must hold nothing new after the run.
TEST_P(PreviewRefuses, WithOneLineAndStatusTwoAndWritesNothing)
{
    const BadArgument b = GetParam();
    const TempDir temp;
    const std::filesystem::path out = temp.path() / "pictures";
    const std::filesystem::path folder = temp.path() / "folder";
    std::filesystem::create_directory(folder);
    std::set<std::string> in_folder;
    if (b.folder_in_dir != nullptr) {
        std::filesystem::create_directory(folder / b.folder_in_dir);
        in_folder.insert(b.folder_in_dir);
    }
    std::string arguments = b.arguments;
    for (size_t at = arguments.find("DIR"); at != std::string::npos; at = arguments.find("DIR"))
        arguments.replace(at, 3, quoted(folder));
    const Output o = run_preview(arguments + " --out " + quoted(out));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(std::count(o.text.begin(), o.text.end(), '\n'), 1) << o.text;
    EXPECT_NE(o.text.find(b.names_in_message), std::string::npos) << o.text;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(file_names(folder), in_folder);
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
        BadArgument{"flag_without_value", "--frames", "--frames"},
        BadArgument{"gif_without_frame_pass", "--frames 0 --gif DIR/run.gif", "--gif"},
        BadArgument{"gif_in_missing_folder", "--gif DIR/missing/run.gif", "--gif"},
        BadArgument{"gif_onto_a_folder", "--gif DIR", "--gif"},
        BadArgument{"gif_of_second_monitor_onto_a_folder",
            "--monitor 320x180 --monitor 320x180+320+0 --gif DIR/run.gif", "--gif", "run-1.gif"},
        BadArgument{"gif_without_name", "--gif ''", "--gif"}),
    [](const auto& info) { return std::string(info.param.name); });
