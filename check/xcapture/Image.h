// Pictures read back from a window, and the pixel counts and measures that end-to-end checks
// make on them. Coordinates are window pixels, origin at the top left, y growing downwards.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xcapture
{
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int Right() const { return x + width; }   // one past the last column
    int Bottom() const { return y + height; } // one past the last row
};

// Rect with corners (left, top) inclusive and (right, bottom) exclusive.
Rect Span(int left, int top, int right, int bottom);

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // rows from the top, 3 bytes a pixel

    bool Empty() const { return width <= 0 || height <= 0; }
    Rect Bounds() const { return {0, 0, width, height}; }
    Rgb At(int x, int y) const; // black outside the picture
    void Set(int x, int y, Rgb colour);
};

using PixelTest = std::function<bool(const Rgb&)>;

// Every channel within `tolerance` of `want`.
bool Near(const Rgb& colour, const Rgb& want, int tolerance);
// No channel above `threshold`: the clear colour and what is hardly distinguishable from it.
bool IsBlack(const Rgb& colour, int threshold = 4);
PixelTest NearTo(const Rgb& want, int tolerance);

// Bounding box and number of the pixels inside `area` that pass a test; `found` is false and
// the box meaningless when none does. Right and bottom are inclusive, like the pixels.
struct Extent
{
    bool found = false;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int count = 0;

    int Width() const { return found ? right - left + 1 : 0; }
    int Height() const { return found ? bottom - top + 1 : 0; }
};

// `area` is clipped to the image.
int CountPixels(const Image& image, const Rect& area, const PixelTest& test);
Extent Measure(const Image& image, const Rect& area, const PixelTest& test);

// Where the pixels inside `area` that pass a test lie: their box and their mean position.
struct Blob
{
    Extent extent;
    double x = 0.0;
    double y = 0.0;

    bool Found() const { return extent.found; }
    std::string Describe() const;
};
Blob FindBlob(const Image& image, const Rect& area, const PixelTest& test);

// Pixels of any other colour in one picture than in the other; INT_MAX for pictures of
// different sizes.
int DifferingPixels(const Image& a, const Image& b);

// "(r, g, b)" and "x=.. y=.. w=.. h=..", for failure messages.
std::string ToString(const Rgb& colour);
std::string ToString(const Rect& rect);
std::string ToString(const Extent& extent);

// Writes the image as an RGB PNG; false if the file could not be written.
bool SavePng(const Image& image, const std::string& path);
} // namespace xcapture
