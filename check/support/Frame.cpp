/*
 * Copies the GL back buffer into memory and answers questions about its pixels from that copy.
 * Frame::Read takes the copy, so drawing must come before it, and later drawing leaves the Frame
 * as it was. Measure walks a rectangle through Frame::At with a caller's PixelTest, such as
 * IsBlack or one from NearTo. DrawReferenceText goes the other way, drawing into the current
 * window with GL's raster position.
 */
#define GL_GLEXT_PROTOTYPES
#include "check/support/Frame.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace check
{
// Rounds to the nearest step, halves away from zero: 0.5 gives 127.5 and is stored as 128. Nothing
// is clamped, so 1.2 comes out as 306.
Rgb Stored(float r, float g, float b)
{
    auto channel = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    return {channel(r), channel(g), channel(b)};
}

bool Near(const Rgb& colour, const Rgb& want, int tolerance)
{
    return std::abs(colour.r - want.r) <= tolerance && std::abs(colour.g - want.g) <= tolerance &&
           std::abs(colour.b - want.b) <= tolerance;
}

std::string ToString(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

Frame Frame::Read(int width, int height)
{
    glFinish();
    Frame frame;
    frame.m_width = width;
    frame.m_height = height;
    frame.m_rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    glReadBuffer(GL_BACK);
    // With GL's default alignment of 4, a row of 5 pixels would take 16 bytes instead of 15 and
    // run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.m_rgb.data());
    return frame;
}

Rgb Frame::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    const size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
    return {m_rgb[i], m_rgb[i + 1], m_rgb[i + 2]};
}

PixelTest NearTo(const Rgb& want, int tolerance)
{
    return [want, tolerance](const Rgb& c) { return Near(c, want, tolerance); };
}

bool IsBlack(const Rgb& c)
{
    return c.r == 0 && c.g == 0 && c.b == 0;
}

// Pixels outside the frame read as black, so a rectangle reaching past the edge counts them under
// IsBlack.
Box Measure(const Frame& frame, int left, int bottom, int right, int top, const PixelTest& test)
{
    Box box;
    for (int y = bottom; y < top; ++y)
        for (int x = left; x < right; ++x)
        {
            if (!test(frame.At(x, y)))
                continue;
            // The first hit seeds all four edges; starting from 0, left and bottom could never
            // rise to the real minimum.
            if (!box.found)
            {
                box.found = true;
                box.left = box.right = x;
                box.bottom = box.top = y;
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.bottom = std::min(box.bottom, y);
            box.top = std::max(box.top, y);
            ++box.count;
        }
    return box;
}

std::string ToString(const Box& b)
{
    if (!b.found)
        return "nothing";
    return std::to_string(b.count) + " pixels in x " + std::to_string(b.left) + ".." + std::to_string(b.right) +
           ", y " + std::to_string(b.bottom) + ".." + std::to_string(b.top);
}

void* Helvetica18()
{
    return GLUT_BITMAP_HELVETICA_18;
}

void* Fixed8By13()
{
    return GLUT_BITMAP_8_BY_13;
}

void DrawReferenceText(void* font, int x, int y, float r, float g, float b, const std::string& text)
{
    // The colour must come first: GL latches it into the raster state when the position is set.
    glColor3f(r, g, b);
    glWindowPos2i(x, y);
    glutBitmapString(font, reinterpret_cast<const unsigned char*>(text.c_str()));
}
} // namespace check
