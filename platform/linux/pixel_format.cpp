// The one pixel format of the Linux layers: which descriptors it serves
// (linux/pixel_format.h). The layers' wgl.cpp make its visual or configuration.
#include "pixel_format.h"

int only_pixel_format(const PIXELFORMATDESCRIPTOR* descriptor, int* depth_bits)
{
    if (descriptor == nullptr)
        return 0;
    const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if ((descriptor->dwFlags & needed) != needed || (descriptor->dwFlags & PFD_DOUBLEBUFFER) != 0
        || descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    if (*depth_bits < 0)
        *depth_bits = descriptor->cDepthBits;
    return descriptor->cDepthBits == *depth_bits ? 1 : 0;
}
