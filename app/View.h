// The view transform: which world rectangle the drawing viewport shows, and which world point
// lies under a window pixel. Plain functions, so they can be checked without a window.
#pragma once

#include <box2d/box2d.h>

struct ViewBounds
{
    b2Vec2 lower;
    b2Vec2 upper;
};

// World rectangle a viewport of that size in pixels shows around `center`: 50 * zoom units
// high, as wide as the aspect ratio makes it. A viewport with no area still gives finite
// bounds (it is treated as one pixel wide or high), so the projection never becomes NaN.
ViewBounds ComputeViewBounds(const b2Vec2& center, float zoom, int viewportWidth, int viewportHeight);

// World point under window pixel (x, y), y growing downwards from the top edge.
b2Vec2 ScreenToWorld(int x, int y, const b2Vec2& center, float zoom, int viewportWidth, int viewportHeight);
