// The view reload with its guard against projections single precision cannot make, test
// replacement and the keys held.
#include "app/ShellState.h"

#include "app/View.h"
#include "framework/DebugDraw.h"

#include <GL/glu.h>
#include <algorithm>
#include <cmath>

namespace
{
// One axis of an orthographic projection as the GL builds it, in single precision: the scale
// 2 / (high - low) and the offset -(high + low) / (high - low). Bounds that are finite and
// ordered can still overflow there (near the float limit the sum and the difference do).
bool UsableAxis(float low, float high)
{
    const float extent = high - low;
    const float scale = 2.0f / extent;
    const float offset = -(high + low) / extent;
    return std::isfinite(low) && std::isfinite(high) && low < high && std::isfinite(extent) &&
           std::isnormal(scale) && std::isfinite(offset);
}

bool UsableView(const ViewBounds& b)
{
    return UsableAxis(b.lower.x, b.upper.x) && UsableAxis(b.lower.y, b.upper.y);
}
} // namespace

void PanelViewportArea(int width, int height, int strip, int* x, int* y, int* viewportWidth,
                       int* viewportHeight)
{
    *x = 0;
    *y = 0;
    *viewportWidth = std::max(0, width - strip);
    *viewportHeight = std::max(0, height);
}

void ShellState::ReplaceTest(TestEntry* newEntry)
{
    delete test;
    test = nullptr;
    entry = newEntry;
    test = MakeTest(*newEntry);
    keysHeld.reset();
}

unsigned char KeyOfCharacter(unsigned char c)
{
    if (c >= 1 && c <= 26)
        return static_cast<unsigned char>('a' + c - 1);
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    return c;
}

bool ShellState::KeyHeldInWindow(unsigned char character) const
{
    const unsigned char key = KeyOfCharacter(character);
    for (int c = 0; c < 256; ++c)
    {
        if (keysDownInWindow[size_t(c)] && KeyOfCharacter(static_cast<unsigned char>(c)) == key)
            return true;
    }
    return false;
}

unsigned char ShellState::PressEndedBy(unsigned char key) const
{
    if (keysHeld[key])
        return key;
    for (int c = 0; c < 256; ++c)
    {
        if (keysHeld[size_t(c)] && KeyOfCharacter(static_cast<unsigned char>(c)) == KeyOfCharacter(key))
            return static_cast<unsigned char>(c);
    }
    return key;
}

int LargestWindowExtent()
{
    // Asked of the driver once a GL context answers; until then the application's own bound.
    // The driver's limits stay what they are while the process runs.
    static int largest = 0;
    if (largest > 0)
        return largest;
    GLint viewport[2] = {0, 0};
    GLint texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // The kept panel picture is a texture as high as the window.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    if (viewport[0] <= 0 || viewport[1] <= 0 || texture <= 0)
        return k_maxWindowExtent;
    largest = std::min({k_maxWindowExtent, int(viewport[0]), int(viewport[1]), int(texture)});
    return largest;
}

void ShellState::Resize(int w, int h)
{
    width = std::min(w, LargestWindowExtent());
    height = std::min(h, LargestWindowExtent());
    w = width;
    h = height;
    DebugDraw::SetWindowSize(w, h);
    PanelViewportArea(w, h, stripWidth, &viewportX, &viewportY, &viewportWidth, &viewportHeight);
    glViewport(viewportX, viewportY, viewportWidth, viewportHeight);

    glMatrixMode(GL_PROJECTION);
    const ViewBounds b = ComputeViewBounds(settings.viewCenter, viewZoom, viewportWidth, viewportHeight);
    // A view centre or zoom that is no longer a usable number, or a view too far out or too
    // large for single precision to project, keeps the last projection until the view is set
    // right again (Home), instead of a NaN or singular one.
    if (!UsableView(b))
        return;
    glLoadIdentity();
    gluOrtho2D(b.lower.x, b.upper.x, b.lower.y, b.upper.y);
}

b2Vec2 ShellState::ScreenToWorld(int x, int y) const
{
    return ::ScreenToWorld(x, y, settings.viewCenter, viewZoom, viewportWidth, viewportHeight);
}
