// The stand-in's pixel formats and rendering contexts over OSMesa: the formats it
// chooses, one pixel format per window, pixels visible without a flush and row 0 at the
// top, each window's own buffer, releasing and deleting contexts, the PNG of a window, and
// the injected failure to make a context.
#include "standin_fixture.h"
#include "../support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST_F(StandinTest, OnlyWindowRgbaOpenGlFormatsAreChosen)
{
    HWND w = make_window(L"Formats");
    HDC dc = GetDC(w);
    struct Row {
        DWORD flags;
        BYTE pixel_type;
        int format;
    };
    const Row rows[] = {
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_LAYER_BUFFERS, PFD_TYPE_RGBA, 1},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 1},
        {PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 0},
        {PFD_DRAW_TO_WINDOW, PFD_TYPE_RGBA, 0},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 1 /* colour index */, 0},
    };
    for (const Row& r : rows) {
        PIXELFORMATDESCRIPTOR d = saver_descriptor();
        d.dwFlags = r.flags;
        d.iPixelType = r.pixel_type;
        EXPECT_EQ(ChoosePixelFormat(dc, &d), r.format) << "flags 0x" << std::hex << r.flags;
    }
}

TEST_F(StandinTest, APixelFormatIsSetOnceAndNeededForAContext)
{
    HWND w = make_window(L"Once");
    HDC dc = GetDC(w);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    const PIXELFORMATDESCRIPTOR d = saver_descriptor();
    EXPECT_TRUE(SetPixelFormat(dc, 1, &d));
    EXPECT_FALSE(SetPixelFormat(dc, 1, &d));
    const standin::WindowRecord& r = standin::windows()[0];
    EXPECT_EQ(r.pixel_format, 1);
    EXPECT_EQ(r.pixel_format_descriptor.dwFlags, d.dwFlags);
    EXPECT_EQ(r.pixel_format_descriptor.cDepthBits, 16);
    EXPECT_NE(wglCreateContext(dc), nullptr);
}

TEST_F(StandinTest, AClearShowsInTheWindowWithoutAFlush)
{
    const GlWindow w = make_gl_window(L"Red", 64, 32);
    EXPECT_EQ(standin::current_context(), w.context);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    clear_to(1, 0, 0);
    const int corners[][2] = {{0, 0}, {63, 0}, {0, 31}, {63, 31}};
    for (const auto& c : corners)
        EXPECT_EQ(standin::pixel(0, c[0], c[1]), RED) << c[0] << "," << c[1];
    EXPECT_EQ(standin::current_context(), w.context) << "reading pixels leaves the current context alone";
}

TEST_F(StandinTest, RowZeroIsTheTopOfTheWindow)
{
    make_gl_window(L"Top", 64, 32);
    clear_to(1, 0, 0);
    glLoadIdentity();
    glOrtho(0, 64, 0, 32, -1, 1); // y upward, as OpenGL counts
    glColor3ub(0, 255, 0);
    fill_rect(0, 31, 1, 32);
    EXPECT_EQ(standin::pixel(0, 0, 0), GREEN);
    EXPECT_EQ(standin::pixel(0, 0, 31), RED);
    const std::vector<uint8_t> image = standin::rgb_image(0);
    ASSERT_EQ(image.size(), 64u * 32u * 3u);
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[1], 255);
    EXPECT_EQ(image[3], 255) << "the second pixel of the top row is red";
}

TEST_F(StandinTest, TwoWindowsOfTheSameSizeKeepTheirOwnPixels)
{
    const GlWindow a = make_gl_window(L"A", 64, 32);
    clear_to(1, 0, 0);
    const GlWindow b = make_gl_window(L"B", 64, 32);
    clear_to(0, 0, 1);
    // Back on the first window, draw into one corner only: the rest must stay red.
    wglMakeCurrent(a.dc, a.context);
    glLoadIdentity();
    glOrtho(0, 64, 0, 32, -1, 1);
    glColor3ub(0, 255, 0);
    fill_rect(0, 31, 1, 32);
    EXPECT_EQ(standin::pixel(0, 0, 0), GREEN);
    EXPECT_EQ(standin::pixel(0, 40, 20), RED);
    EXPECT_EQ(standin::pixel(1, 0, 0), BLUE);
    EXPECT_EQ(standin::pixel(1, 40, 20), BLUE);
    // Drawing goes on into the context that was current before the read-back.
    clear_to(1, 1, 1);
    EXPECT_EQ(standin::pixel(0, 40, 20), (standin::Rgb{255, 255, 255}));
    EXPECT_EQ(standin::pixel(1, 40, 20), BLUE);
    (void)b;
}

TEST_F(StandinTest, ReleasingAndDeletingContexts)
{
    const GlWindow w = make_gl_window(L"Delete", 16, 16);
    clear_to(0, 1, 0);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(w.dc, w.context));
    EXPECT_TRUE(wglMakeCurrent(w.dc, nullptr)) << "a DC without a context releases too";
    EXPECT_EQ(standin::current_context(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(w.dc, w.context));
    EXPECT_TRUE(wglDeleteContext(w.context));
    EXPECT_EQ(standin::current_context(), nullptr) << "deleting the current context releases it";
    EXPECT_TRUE(standin::contexts()[0].deleted);
    EXPECT_EQ(standin::contexts()[0].device_context, w.dc);
    EXPECT_FALSE(wglDeleteContext(w.context));
    EXPECT_FALSE(wglMakeCurrent(w.dc, w.context));
    EXPECT_EQ(standin::pixel(0, 8, 8), GREEN) << "the window keeps showing what was drawn";
}

TEST_F(StandinTest, AWindowOfZeroSizeStillTakesAContext)
{
    const GlWindow w = make_gl_window(L"Empty", 0, 0);
    EXPECT_EQ(standin::current_context(), w.context);
    clear_to(1, 0, 0);
    EXPECT_TRUE(standin::rgb_image(0).empty());
    const TempDir temp;
    EXPECT_FALSE(standin::write_png(0, (temp.path() / "empty.png").string()));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "empty.png"));
}

TEST_F(StandinTest, WritePngProducesAPngOfTheWindowSize)
{
    make_gl_window(L"Png", 64, 32);
    clear_to(1, 0, 0);
    const TempDir temp;
    const std::string path = (temp.path() / "window.png").string();
    ASSERT_TRUE(standin::write_png(0, path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 24u);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
    auto be32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8)
            | bytes[at + 3];
    };
    EXPECT_EQ(be32(16), 64u);
    EXPECT_EQ(be32(20), 32u);
}


TEST_F(StandinTest, InjectedContextFailureReturnsNullFromThatCallOn)
{
    standin::fail_context_creation_from(1);
    const PIXELFORMATDESCRIPTOR d = saver_descriptor();
    HGLRC made[3];
    for (int i = 0; i < 3; ++i) {
        const std::wstring name = L"Context" + std::to_wstring(i);
        HDC dc = GetDC(make_window(name.c_str()));
        SetPixelFormat(dc, 1, &d);
        made[i] = wglCreateContext(dc);
    }
    EXPECT_NE(made[0], nullptr);
    EXPECT_EQ(made[1], nullptr);
    EXPECT_EQ(made[2], nullptr);
    EXPECT_EQ(standin::contexts().size(), 1u);
    EXPECT_TRUE(standin::rejected_calls().empty()) << "a failure of the driver, not a refused call";
}

} // namespace
