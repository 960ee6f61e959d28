// Pixel access, colour tests and measures over window pictures, and PNG output.
#include "check/xcapture/Image.h"

// The implementation comes from libstb, which exports the writers.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace xcapture
{
namespace
{
// Cuts the area down to the picture and never returns a negative size. For a picture 100 wide and
// an area with x=120 and width 10, left is 120 and right is min(130, 100) = 100; the final max
// lifts right to 120, so the width is 0 and loops over it do nothing.
Rect Clip(const Image& image, const Rect& area)
{
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.Right(), image.width);
    const int bottom = std::min(area.Bottom(), image.height);
    return Span(left, top, std::max(left, right), std::max(top, bottom));
}
} // namespace

Rect Span(int left, int top, int right, int bottom)
{
    return {left, top, right - left, bottom - top};
}

Rgb Image::At(int x, int y) const
{
    // Outside the picture, an empty one included, is black: a measure over an area that the
    // picture does not cover finds nothing there instead of reading past it.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {};
    // Rows are packed without padding: in a picture 100 wide, pixel (5, 2) starts at byte 3 * (2 *
    // 100 + 5) = 615. The cast makes the product size_t, so a large picture does not overflow int.
    const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return {p[0], p[1], p[2]};
}

void Image::Set(int x, int y, Rgb colour)
{
    // Unlike At(), this does not check the position: x and y must lie inside the picture and rgb
    // must already have its full size. Channels are cut to one byte, so they should be 0..255.
    unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    p[0] = static_cast<unsigned char>(colour.r);
    p[1] = static_cast<unsigned char>(colour.g);
    p[2] = static_cast<unsigned char>(colour.b);
}

bool Near(const Rgb& colour, const Rgb& want, int tolerance)
{
    return std::abs(colour.r - want.r) <= tolerance && std::abs(colour.g - want.g) <= tolerance &&
           std::abs(colour.b - want.b) <= tolerance;
}

bool IsBlack(const Rgb& colour, int threshold)
{
    return colour.r <= threshold && colour.g <= threshold && colour.b <= threshold;
}

PixelTest NearTo(const Rgb& want, int tolerance)
{
    // Captured by value, so the test stays valid after the caller's colour is gone.
    return [want, tolerance](const Rgb& c) { return Near(c, want, tolerance); };
}

int CountPixels(const Image& image, const Rect& area, const PixelTest& test)
{
    return Measure(image, area, test).count;
}

int DifferingPixels(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height)
        return INT_MAX;
    // The sizes are equal from here on, so one index serves both buffers, provided each holds 3
    // bytes for every pixel.
    int differing = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
            ++differing;
    return differing;
}

Extent Measure(const Image& image, const Rect& area, const PixelTest& test)
{
    Extent e;
    const Rect r = Clip(image, area);
    for (int y = r.y; y < r.Bottom(); ++y)
        for (int x = r.x; x < r.Right(); ++x)
        {
            if (!test(image.At(x, y)))
                continue;
            if (!e.found)
            {
                // The first hit seeds the box; its count starts at 0 because the shared code below
                // adds it. Rows are scanned downwards, so top is final here and bottom is just the
                // current row, while left and right need min and max. Hits at (5, 1) and (3, 2)
                // give x 3..5, y 1..2 and count 2.
                e = {true, x, y, x, y, 0};
            }
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.bottom = y;
            ++e.count;
        }
    return e;
}

Blob FindBlob(const Image& image, const Rect& area, const PixelTest& test)
{
    Blob blob;
    blob.extent = Measure(image, area, test);
    if (!blob.Found())
        return blob;
    // The second pass covers only the box, which is already clipped. The sums are divided by the
    // count from the first pass, so the test must answer the same for a pixel both times. Hits in
    // columns 2 and 3 of one row give x = 2.5.
    double sx = 0.0, sy = 0.0;
    for (int y = blob.extent.top; y <= blob.extent.bottom; ++y)
        for (int x = blob.extent.left; x <= blob.extent.right; ++x)
            if (test(image.At(x, y)))
            {
                sx += x;
                sy += y;
            }
    blob.x = sx / blob.extent.count;
    blob.y = sy / blob.extent.count;
    return blob;
}

std::string Blob::Describe() const
{
    return ToString(extent) + " centre (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string ToString(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

std::string ToString(const Rect& r)
{
    return "x=" + std::to_string(r.x) + " y=" + std::to_string(r.y) + " w=" + std::to_string(r.width) +
           " h=" + std::to_string(r.height);
}

std::string ToString(const Extent& e)
{
    if (!e.found)
        return "nothing";
    return std::to_string(e.count) + " px in x " + std::to_string(e.left) + ".." + std::to_string(e.right) +
           ", y " + std::to_string(e.top) + ".." + std::to_string(e.bottom);
}

bool SavePng(const Image& image, const std::string& path)
{
    if (image.Empty())
        return false;
    // The last number is the row stride in bytes, which matches the unpadded rows of rgb.
    return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), 3 * image.width) != 0;
}
} // namespace xcapture
