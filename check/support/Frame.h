// The back buffer read back in one piece, with the measures pixel checks make on it, and
// reference text drawn straight with freeglut's bitmap fonts to compare overlay text against.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace check
{
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A colour given in 0..1 as the 8-bit frame buffer stores it.
Rgb Stored(float r, float g, float b);
bool Near(const Rgb& colour, const Rgb& want, int tolerance);
std::string ToString(const Rgb& colour);

// Window pixels, x from the left and y from the bottom as GL counts them.
class Frame
{
public:
    // Reads the back buffer's (0, 0, width, height) once drawing has finished.
    static Frame Read(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Black outside the frame.
    Rgb At(int x, int y) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_rgb; // rows from the bottom, 3 bytes a pixel
};

using PixelTest = std::function<bool(const Rgb&)>;
PixelTest NearTo(const Rgb& want, int tolerance = 2);
bool IsBlack(const Rgb& c);

// Bounding box (inclusive) and number of the pixels of [left, right) x [bottom, top) that pass.
struct Box
{
    bool found = false;
    int left = 0, bottom = 0, right = 0, top = 0;
    int count = 0;
    int Width() const { return found ? right - left + 1 : 0; }
    int Height() const { return found ? top - bottom + 1 : 0; }
};
Box Measure(const Frame& frame, int left, int bottom, int right, int top, const PixelTest& test);
std::string ToString(const Box& box);

// GLUT_BITMAP_HELVETICA_18 or GLUT_BITMAP_8_BY_13, as void* like freeglut hands them out.
void* Helvetica18();
void* Fixed8By13();

// Draws `text` with its first character's origin at window pixel (x, y), y from the bottom,
// in the colour (r, g, b), with no matrix involved.
void DrawReferenceText(void* font, int x, int y, float r, float g, float b, const std::string& text);
} // namespace check
