// Single-precision view arithmetic, in the order the picture has always been computed.
#include "app/View.h"

#include <algorithm>

namespace
{
// A viewport shrunk to nothing keeps a one-pixel extent for the arithmetic only.
int AtLeastOnePixel(int extent) { return std::max(extent, 1); }
} // namespace

ViewBounds ComputeViewBounds(const b2Vec2& center, float zoom, int viewportWidth, int viewportHeight)
{
    const float ratio = float(AtLeastOnePixel(viewportWidth)) / float(AtLeastOnePixel(viewportHeight));
    const b2Vec2 extents(ratio * 25.0f * zoom, 25.0f * zoom);
    return {center - extents, center + extents};
}

b2Vec2 ScreenToWorld(int x, int y, const b2Vec2& center, float zoom, int viewportWidth, int viewportHeight)
{
    const int w = AtLeastOnePixel(viewportWidth);
    const int h = AtLeastOnePixel(viewportHeight);
    const float u = float(x) / float(w);
    const float v = float(h - y) / float(h);
    const ViewBounds b = ComputeViewBounds(center, zoom, viewportWidth, viewportHeight);
    return {(1.0f - u) * b.lower.x + u * b.upper.x, (1.0f - v) * b.lower.y + v * b.upper.y};
}
