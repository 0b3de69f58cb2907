// The one pixel format of the Linux layers: a single-buffered RGBA window format for
// OpenGL, with the depth of the first descriptor served; what it cannot serve gets 0, as
// no format would match on Windows.
#include "linux/pixel_format.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

const DWORD WINDOW_GL = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
// PFD_TYPE_COLORINDEX in the Windows SDK; the saver never asks for it.
const BYTE COLOUR_INDEX = 1;

PIXELFORMATDESCRIPTOR descriptor(DWORD flags, BYTE pixel_type, BYTE depth_bits)
{
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(d);
    d.nVersion = 1;
    d.dwFlags = flags;
    d.iPixelType = pixel_type;
    d.cColorBits = 24;
    d.cDepthBits = depth_bits;
    return d;
}

struct DescriptorRow {
    const char* name;
    PIXELFORMATDESCRIPTOR descriptor;
    int format;
};

void PrintTo(const DescriptorRow& row, std::ostream* out)
{
    *out << row.name;
}

class FirstDescriptor : public ::testing::TestWithParam<DescriptorRow> { };

// A refused descriptor fixes no depth: the next one served sets it.
TEST_P(FirstDescriptor, IsServedOrRefused)
{
    const DescriptorRow& row = GetParam();
    int depth_bits = -1;
    EXPECT_EQ(only_pixel_format(&row.descriptor, &depth_bits), row.format);
    EXPECT_EQ(depth_bits, row.format == 1 ? row.descriptor.cDepthBits : -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstDescriptor,
    ::testing::Values(DescriptorRow{"window_gl_rgba", descriptor(WINDOW_GL, PFD_TYPE_RGBA, 16), 1},
        DescriptorRow{"no_depth", descriptor(WINDOW_GL, PFD_TYPE_RGBA, 0), 1},
        DescriptorRow{"double_buffered", descriptor(WINDOW_GL | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 16), 0},
        DescriptorRow{"colour_index", descriptor(WINDOW_GL, COLOUR_INDEX, 16), 0},
        DescriptorRow{"no_opengl", descriptor(PFD_DRAW_TO_WINDOW, PFD_TYPE_RGBA, 16), 0},
        DescriptorRow{"not_to_window", descriptor(PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 16), 0}));

TEST(PixelFormat, KeepsTheFirstServedDepth)
{
    int depth_bits = -1;
    const PIXELFORMATDESCRIPTOR first = descriptor(WINDOW_GL, PFD_TYPE_RGBA, 16);
    const PIXELFORMATDESCRIPTOR deeper = descriptor(WINDOW_GL, PFD_TYPE_RGBA, 24);
    EXPECT_EQ(only_pixel_format(&first, &depth_bits), 1);
    EXPECT_EQ(only_pixel_format(&deeper, &depth_bits), 0);
    EXPECT_EQ(only_pixel_format(&first, &depth_bits), 1);
    EXPECT_EQ(depth_bits, 16);
    EXPECT_EQ(only_pixel_format(nullptr, &depth_bits), 0);
}

} // namespace
