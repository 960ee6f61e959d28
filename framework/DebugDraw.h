// OpenGL immediate-mode back end of b2Draw, plus the overlay operations (points, boxes, text)
// the framework and the demo draw with. Only the screen-space DrawString touches the
// matrices, and it restores them.
//
// Two drawings give the same pixels: the reference one issues each operation's plain
// immediate-mode sequence (glyph by glyph, blending switched around every fill, the window
// size asked of freeglut); the fast one, the default, draws captured glyphs, leaves blending
// on after a fill (every later opaque draw comes out the same with it), leaves the point size
// a point was drawn at (every point drawn sets its own), shades the ground flat and takes the
// window size the shell was last given.
#pragma once

#include <box2d/box2d.h>

enum class DrawingMode
{
    fast,
    reference,
};

class DebugDraw : public b2Draw
{
public:
    static void SetDrawingMode(DrawingMode mode);
    static DrawingMode Mode();
    static bool Fast() { return Mode() == DrawingMode::fast; }

    // In the fast drawing, what is drawn between these two is shaded flat, which gives the same
    // pixels as smooth shading for primitives of one colour at every vertex and leaves the
    // rasteriser no colour to interpolate. Points of differing alpha came out otherwise, so
    // only the solid shapes of this drawer go between them.
    static void BeginFlatShading();
    static void EndFlatShading();

    // The window's size as the reshape callback reported it; screen-space text uses it in the
    // fast drawing. Until it is set, freeglut is asked.
    static void SetWindowSize(int width, int height);

    // Screen-space text for a display of `uiScale` (the panel's --ui-scale): drawn at the whole
    // scale nearest to it, at least 1, as the text at scale 1 magnified about the window's top
    // left corner, so that each glyph pixel is a scale x scale block, positions and line steps
    // grow alike and lines never overlap. A fractional scale is rounded (1.5 draws at 2, 1.4 at
    // 1), since a bitmap glyph stretched by a fraction has strokes of uneven width. Scale 1 is
    // the text as it has always been drawn; world text keeps its size.
    static void SetTextScale(float uiScale);
    static int TextScale();

    // Formatted overlay text is cut to this many bytes, the terminating zero included.
    static constexpr int k_textBufferSize = 128;

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                         const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

    // Text at window pixel (x, y), y down from the top edge and at the baseline, at scale 1 (see
    // SetTextScale).
    void DrawString(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // Text at a world position, under the current projection.
    void DrawString(const b2Vec2& p, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void DrawAABB(b2AABB* aabb, const b2Color& color);
};

// The 16 vertices DrawCircle and DrawSolidCircle emit, counter-clockwise from angle 0.
constexpr int k_circleSegments = 16;
void CircleVertices(const b2Vec2& center, float radius, b2Vec2 (&out)[k_circleSegments]);

// The colour the world's own shape drawing (b2World::DebugDraw) gives the shapes of a body in
// its present state: a dynamic body without mass, disabled, static, kinematic, asleep, awake.
b2Color WorldShapeColor(const b2Body& body);
