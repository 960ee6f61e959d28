// The debug drawer on a real GL context: the state each operation leaves behind, the pixels
// of filled shapes, and the text buffer's limit.
#include "check/support/Frame.h"
#include "check/support/GlWindow.h"
#include "framework/DebugDraw.h"
#include "framework/Test.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;

class DebugDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        check::GlWindow(k_width, k_height);
        check::ResetGl(k_width, k_height);
        // One world unit per pixel, origin at the bottom left.
        glMatrixMode(GL_PROJECTION);
        gluOrtho2D(0, k_width, 0, k_height);
        glMatrixMode(GL_MODELVIEW);
    }

    static std::array<float, 16> Matrix(GLenum which)
    {
        std::array<float, 16> m{};
        glGetFloatv(which, m.data());
        return m;
    }

    // Window x of the raster position: where the next character would be drawn.
    static float RasterX()
    {
        float pos[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        return pos[0];
    }

    DebugDraw draw;
};

TEST_F(DebugDrawTest, CircleHasSixteenCounterClockwiseVerticesFromAngleZero)
{
    b2Vec2 v[k_circleSegments];
    CircleVertices(b2Vec2(2.0f, 3.0f), 1.5f, v);
    EXPECT_FLOAT_EQ(v[0].x, 3.5f);
    EXPECT_FLOAT_EQ(v[0].y, 3.0f);
    EXPECT_NEAR(v[4].x, 2.0f, 1e-5f);
    EXPECT_NEAR(v[4].y, 4.5f, 1e-5f);
    for (int k = 0; k < k_circleSegments; ++k)
    {
        const b2Vec2 a = v[k] - b2Vec2(2.0f, 3.0f);
        const b2Vec2 b = v[(k + 1) % k_circleSegments] - b2Vec2(2.0f, 3.0f);
        EXPECT_NEAR(a.Length(), 1.5f, 1e-5f);
        EXPECT_GT(b2Cross(a, b), 0.0f) << "vertex " << k;
    }

    b2Vec2 dot[k_circleSegments];
    CircleVertices(b2Vec2(1.0f, 1.0f), 0.0f, dot);
    for (const b2Vec2& p : dot)
        EXPECT_EQ(p, b2Vec2(1.0f, 1.0f));
}

// The fast drawing leaves the size set, as every point drawn sets its own; the identity of its
// pictures with the reference drawing's is checked where both are drawn.
TEST_F(DebugDrawTest, PointSizeIsRestoredToOneWhateverSizeWasDrawnInTheReferenceDrawing)
{
    DebugDraw::SetDrawingMode(DrawingMode::reference);
    for (float size : {1.0f, 4.0f, 8.0f, 10.0f})
    {
        glPointSize(3.0f);
        draw.DrawPoint(b2Vec2(100, 100), size, b2Color(1, 1, 1));
        float now = 0.0f;
        glGetFloatv(GL_POINT_SIZE, &now);
        EXPECT_EQ(now, 1.0f) << "after size " << size;
    }
    DebugDraw::SetDrawingMode(DrawingMode::fast);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The reference drawing switches blending off after each fill; the fast one leaves it on, which
// draws every later opaque colour the same.
TEST_F(DebugDrawTest, FilledShapesLeaveAlphaBlendFunctionAndOutlineColour)
{
    for (const DrawingMode mode : {DrawingMode::reference, DrawingMode::fast})
    {
        DebugDraw::SetDrawingMode(mode);
        SCOPED_TRACE(mode == DrawingMode::fast ? "fast" : "reference");
        const b2Color color(1.0f, 0.6f, 0.4f);
        const b2Vec2 square[] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};

        struct Case
        {
            const char* name;
            std::function<void()> drawShape;
        };
        const Case cases[] = {
            {"polygon", [&] { draw.DrawSolidPolygon(square, 4, color); }},
            {"circle", [&] { draw.DrawSolidCircle(b2Vec2(500, 300), 80, b2Vec2(1, 0), color); }},
        };
        for (const Case& c : cases)
        {
            glBlendFunc(GL_ONE, GL_ZERO);
            glEnable(GL_BLEND);
            c.drawShape();

            EXPECT_EQ(glIsEnabled(GL_BLEND), mode == DrawingMode::fast) << c.name;
            GLint src = 0, dst = 0;
            glGetIntegerv(GL_BLEND_SRC, &src);
            glGetIntegerv(GL_BLEND_DST, &dst);
            EXPECT_EQ(src, GL_SRC_ALPHA) << c.name;
            EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA) << c.name;

            float current[4];
            glGetFloatv(GL_CURRENT_COLOR, current);
            EXPECT_FLOAT_EQ(current[0], color.r) << c.name;
            EXPECT_FLOAT_EQ(current[1], color.g) << c.name;
            EXPECT_FLOAT_EQ(current[2], color.b) << c.name;
            EXPECT_FLOAT_EQ(current[3], 1.0f) << c.name;
        }
    }
    DebugDraw::SetDrawingMode(DrawingMode::fast);
}

TEST_F(DebugDrawTest, FillIsHalfIntensityAtHalfAlphaUnderFullColourOutline)
{
    const b2Color color(1.0f, 0.6f, 0.4f);
    const b2Vec2 square[] = {{100.5f, 100.5f}, {300.5f, 100.5f}, {300.5f, 300.5f}, {100.5f, 300.5f}};
    draw.DrawSolidPolygon(square, 4, color);

    // Half the colour at alpha one half over black: a quarter of the colour.
    const auto inside = check::ReadPixel(200, 200);
    EXPECT_NEAR(inside[0], 64, 2);
    EXPECT_NEAR(inside[1], 38, 2);
    EXPECT_NEAR(inside[2], 26, 2);

    const auto edge = check::ReadPixel(200, 100);
    EXPECT_NEAR(edge[0], 255, 2);
    EXPECT_NEAR(edge[1], 153, 2);
    EXPECT_NEAR(edge[2], 102, 2);

    const auto outside = check::ReadPixel(50, 50);
    EXPECT_EQ(outside, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(DebugDrawTest, SolidCircleDrawsAxisLineInOutlineColour)
{
    const b2Color color(0.5f, 0.5f, 0.5f);
    draw.DrawSolidCircle(b2Vec2(600.5f, 400.5f), 100.0f, b2Vec2(0.0f, 1.0f), color);
    // On the axis, half-way out: the line colour, not the fill.
    const auto onAxis = check::ReadPixel(600, 450);
    EXPECT_NEAR(onAxis[0], 128, 2);
    const auto offAxis = check::ReadPixel(650, 400);
    EXPECT_NEAR(offAxis[0], 32, 2);
}

// Distance from p to the segment from a to b.
float DistanceToSegment(const b2Vec2& p, const b2Vec2& a, const b2Vec2& b)
{
    const b2Vec2 ab = b - a;
    const float along = b2Clamp(b2Dot(p - a, ab) / b2Dot(ab, ab), 0.0f, 1.0f);
    return b2Distance(p, a + along * ab);
}

// The picture of a solid circle against the true circle of its radius. It is drawn as the
// sixteen-sided polygon inscribed in it, whose edge falls short of the circle by up to
// r (1 - cos(pi / 16)) between vertices: under a pixel for the radii here. So a pixel whose
// centre lies a pixel and that shortfall inside the circle shows the fill (but on the axis
// line), one a pixel outside it shows nothing, and the outline shows all the way round.
// The fast and the reference drawing share this code, so both are held to the circle.
TEST_F(DebugDrawTest, SolidCircleCoversTheTrueCircleToWithinAPixelAtItsEdge)
{
    struct Case
    {
        const char* name;
        float pixelsPerMetre;
        b2Vec2 center;
        float radius;
        float axisAngle;
    };
    const Case cases[] = {
        {"a wheel at zoom 1", 14.4f, {31.3f, 20.9f}, 0.4f, 0.3f},
        {"a wheel closer", 40.0f, {12.21f, 9.07f}, 0.4f, 2.0f},
        {"half a metre at 100 px/m", 100.0f, {6.4137f, 3.5521f}, 0.5f, -1.2f},
        {"five metres far out", 7.0f, {90.05f, 51.3f}, 5.0f, 3.9f},
        {"a small one close up", 250.0f, {2.5011f, 1.4403f}, 0.19f, 0.0f},
    };
    const b2Color color(1.0f, 0.6f, 0.4f);
    const check::Rgb fill = check::Stored(0.25f, 0.15f, 0.1f);
    const check::Rgb outline = check::Stored(1.0f, 0.6f, 0.4f);
    for (const DrawingMode mode : {DrawingMode::reference, DrawingMode::fast})
    {
        DebugDraw::SetDrawingMode(mode);
        SCOPED_TRACE(mode == DrawingMode::fast ? "fast" : "reference");
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            check::ResetGl(k_width, k_height);
            glMatrixMode(GL_PROJECTION);
            gluOrtho2D(0, k_width / c.pixelsPerMetre, 0, k_height / c.pixelsPerMetre);
            glMatrixMode(GL_MODELVIEW);
            const b2Vec2 axis(cosf(c.axisAngle), sinf(c.axisAngle));
            draw.DrawSolidCircle(c.center, c.radius, axis, color);
            const check::Frame f = check::Frame::Read(k_width, k_height);

            // In window pixels.
            const b2Vec2 centre = c.pixelsPerMetre * c.center;
            const float r = c.pixelsPerMetre * c.radius;
            ASSERT_LE(r, 52.0f) << "the polygon's shortfall would pass a pixel";
            const float inner = r - r * (1.0f - cosf(b2_pi / k_circleSegments)) - 1.0f;
            const float outer = r + 1.0f;
            const b2Vec2 tip = centre + r * axis;
            int inside = 0, notFilled = 0, outsideLit = 0;
            for (int y = 0; y < k_height; ++y)
                for (int x = 0; x < k_width; ++x)
                {
                    const b2Vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                    const float d = b2Distance(p, centre);
                    if (d <= inner && DistanceToSegment(p, centre, tip) > 1.5f)
                    {
                        ++inside;
                        notFilled += !check::Near(f.At(x, y), fill, 2);
                    }
                    else if (d >= outer)
                        outsideLit += !check::IsBlack(f.At(x, y));
                }
            EXPECT_GT(inside, int(2.0f * inner * inner)) << "too little of the inside was looked at";
            EXPECT_EQ(notFilled, 0) << "of " << inside << " pixels inside the circle";
            EXPECT_EQ(outsideLit, 0) << "pixels lit outside the circle";

            // The outline: in every direction, a pixel of its colour near the ray through the
            // band between inner and outer.
            auto outlineNear = [&](const b2Vec2& p)
            {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (check::Near(f.At(int(std::floor(p.x)) + dx, int(std::floor(p.y)) + dy), outline,
                                        2))
                            return true;
                return false;
            };
            std::vector<int> gaps;
            for (int k = 0; k < 64; ++k)
            {
                const float angle = 2.0f * b2_pi * (float(k) + 0.5f) / 64.0f;
                const b2Vec2 ray(cosf(angle), sinf(angle));
                bool found = false;
                for (float s = inner; s <= outer && !found; s += 0.25f)
                    found = outlineNear(centre + s * ray);
                if (!found)
                    gaps.push_back(k);
            }
            EXPECT_TRUE(gaps.empty()) << gaps.size() << " of 64 directions without the outline, the first "
                                      << (gaps.empty() ? 0 : gaps[0]);
        }
    }
    DebugDraw::SetDrawingMode(DrawingMode::fast);
}

TEST_F(DebugDrawTest, BothTextFormsLeaveMatricesAndModeAsTheyWere)
{
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(3.0f, 4.0f, 0.0f);
    const auto projection = Matrix(GL_PROJECTION_MATRIX);
    const auto modelview = Matrix(GL_MODELVIEW_MATRIX);

    draw.DrawString(5, 25, "screen %d", 1);
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX), modelview);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    draw.DrawString(b2Vec2(10, 10), "world %d", 2);
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX), modelview);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DebugDrawTest, ScreenTextIsLightRedAtItsPixelPosition)
{
    draw.DrawString(5, 100, "MMMM");
    float color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.9f);
    EXPECT_FLOAT_EQ(color[1], 0.6f);
    EXPECT_FLOAT_EQ(color[2], 0.6f);

    // Baseline at y = 100 from the top: glyphs occupy the rows just above it.
    int lit = 0;
    for (int x = 5; x < 60; ++x)
    {
        const auto p = check::ReadPixel(x, k_height - 95);
        if (p[0] > 200 && p[1] > 130 && p[1] < 170)
            ++lit;
    }
    EXPECT_GT(lit, 5);
}

TEST_F(DebugDrawTest, TextLongerThanTheBufferIsCutAt127Characters)
{
    const std::string fits(127, 'W');
    const std::string tooLong(400, 'W');
    const float fullWidth =
        float(glutBitmapLength(GLUT_BITMAP_8_BY_13, reinterpret_cast<const unsigned char*>(fits.c_str())));

    struct Case
    {
        const std::string* text;
        float expectedAdvance;
    };
    for (const Case& c : {Case{&fits, fullWidth}, Case{&tooLong, fullWidth}})
    {
        draw.DrawString(b2Vec2(0.0f, 10.0f), "%s", c.text->c_str());
        EXPECT_FLOAT_EQ(RasterX(), c.expectedAdvance) << c.text->size() << " characters";
    }
}

TEST_F(DebugDrawTest, AabbOutlinesItsFourCorners)
{
    b2AABB box;
    box.lowerBound.Set(100.5f, 100.5f);
    box.upperBound.Set(200.5f, 150.5f);
    draw.DrawAABB(&box, b2Color(0, 1, 0));
    EXPECT_EQ(check::ReadPixel(150, 100)[1], 255);
    EXPECT_EQ(check::ReadPixel(200, 125)[1], 255);
    EXPECT_EQ(check::ReadPixel(150, 125)[1], 0);
}

// Text in both fonts, on and off whole pixels, with printable and other characters: the fast
// drawing lights the same pixels in the same colour and leaves the raster position where the
// reference drawing leaves it.
TEST_F(DebugDrawTest, TextIsTheSameInBothDrawings)
{
    // A narrower viewport puts screen text off whole pixels, as the panel's strip does.
    glViewport(0, 0, k_width - 200, k_height);
    auto drawText = [this]
    {
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<float> rasterX;
        draw.DrawString(5, 25, "Physics driven particles");
        rasterX.push_back(RasterX());
        draw.DrawString(7, 333, "step [ave] (max) = %5.2f [%6.2f] (%6.2f)", 0.25, 1.5, 12.75);
        rasterX.push_back(RasterX());
        draw.DrawString(b2Vec2(100.37f, 200.61f), "world text %d", 42);
        rasterX.push_back(RasterX());
        draw.DrawString(b2Vec2(900.5f, 400.25f), "caf\xe9 ~ {}|");
        rasterX.push_back(RasterX());
        std::vector<unsigned char> pixels(size_t(k_width) * k_height * 4);
        glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return std::make_pair(pixels, rasterX);
    };
    DebugDraw::SetDrawingMode(DrawingMode::reference);
    const auto reference = drawText();
    DebugDraw::SetDrawingMode(DrawingMode::fast);
    // The glyphs are captured after a font's first few strings.
    for (int i = 0; i < 20; ++i)
        drawText();
    const auto fast = drawText();
    EXPECT_TRUE(fast.first == reference.first);
    EXPECT_EQ(fast.second, reference.second);
    size_t lit = 0;
    for (size_t i = 0; i < reference.first.size(); i += 4)
        lit += reference.first[i] != 0 ? 1 : 0;
    EXPECT_GT(lit, 500u);
}

// Magnified screen text, off whole pixels and with characters that have no captured glyph,
// lights the same pixels in both drawings and leaves the raster position where the text at
// scale 1 leaves it; text at a world position keeps its size.
TEST_F(DebugDrawTest, MagnifiedTextIsTheSameInBothDrawingsAndWorldTextKeepsItsSize)
{
    glViewport(0, 0, k_width - 400, k_height);
    auto screenText = [this]
    {
        std::vector<float> rasterX;
        draw.DrawString(5, 25, "Physics driven particles");
        rasterX.push_back(RasterX());
        draw.DrawString(7, 120, "caf\xe9 step [ave] = %5.2f", 0.25);
        rasterX.push_back(RasterX());
        return rasterX;
    };
    auto worldText = [this]
    {
        draw.DrawString(b2Vec2(100.37f, 600.61f), "world text %d", 42);
        return std::vector<float>{RasterX()};
    };
    auto drawn = [](const std::function<std::vector<float>()>& text)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<float> rasterX = text();
        std::vector<unsigned char> pixels(size_t(k_width) * k_height * 4);
        glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return std::make_pair(pixels, rasterX);
    };
    const auto screenAtOne = drawn(screenText);
    const auto worldAtOne = drawn(worldText);
    for (const float scale : {2.0f, 3.0f})
    {
        SCOPED_TRACE("scale " + std::to_string(scale));
        DebugDraw::SetTextScale(scale);
        DebugDraw::SetDrawingMode(DrawingMode::reference);
        const auto reference = drawn(screenText);
        const auto referenceWorld = drawn(worldText);
        DebugDraw::SetDrawingMode(DrawingMode::fast);
        const auto fast = drawn(screenText);
        for (int i = 0; i < 20; ++i)
            drawn(worldText);
        const auto fastWorld = drawn(worldText);
        DebugDraw::SetTextScale(1.0f);

        EXPECT_TRUE(fast.first == reference.first);
        EXPECT_EQ(fast.second, reference.second);
        EXPECT_EQ(reference.second, screenAtOne.second);
        EXPECT_TRUE(reference.first != screenAtOne.first);
        size_t lit = 0, litAtOne = 0;
        for (size_t i = 0; i < reference.first.size(); i += 4)
        {
            lit += reference.first[i] != 0 ? 1 : 0;
            litAtOne += screenAtOne.first[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(lit, size_t(scale * scale) * litAtOne);
        EXPECT_TRUE(referenceWorld == worldAtOne);
        EXPECT_TRUE(fastWorld == worldAtOne);
    }
}

class TitleTest : public DebugDrawTest
{
};

TEST_F(TitleTest, TitleIsDrawnLiterallyNeverAsAFormat)
{
    // A title full of conversions would read past the arguments if it were a format.
    const char* title = "100% %s%n%d%s";
    struct Probe : public ::Test
    {
    } probe;
    probe.DrawTitle(title);
    EXPECT_EQ(probe.m_textLine, 50);

    // The raster position ends where the literal text ends.
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float literal =
        float(glutBitmapLength(GLUT_BITMAP_HELVETICA_18, reinterpret_cast<const unsigned char*>(title)));
    const float startX = 5.0f * float(viewport[2]) / float(width);
    EXPECT_NEAR(RasterX(), startX + literal, 1.0f);
}

// The same drawer at 100 pixels a metre, with every point on a pixel centre.
class DebugDrawPixelsTest : public ::testing::Test
{
protected:
    static constexpr float k_scale = 100.0f;

    void SetUp() override
    {
        check::GlWindow(k_width, k_height);
        check::ResetGl(k_width, k_height);
        glMatrixMode(GL_PROJECTION);
        gluOrtho2D(0, k_width / k_scale, 0, k_height / k_scale);
        glMatrixMode(GL_MODELVIEW);
    }

    static b2Vec2 AtPixel(int x, int y) { return b2Vec2((x + 0.5f) / k_scale, (y + 0.5f) / k_scale); }
    static check::Frame Read() { return check::Frame::Read(k_width, k_height); }

    DebugDraw draw;
};

TEST_F(DebugDrawPixelsTest, OutlinedShapesLeaveTheirInsideEmptyFilledOnesFillIt)
{
    const b2Color color(1.0f, 0.6f, 0.4f);
    const check::Rgb edge = check::Stored(1.0f, 0.6f, 0.4f);
    const check::Rgb fill = check::Stored(0.25f, 0.15f, 0.1f);
    const b2Vec2 square[] = {AtPixel(100, 100), AtPixel(300, 100), AtPixel(300, 300), AtPixel(100, 300)};
    struct Case
    {
        const char* name;
        std::function<void()> drawShape;
        bool filled;
    };
    const Case cases[] = {
        {"DrawPolygon", [&] { draw.DrawPolygon(square, 4, color); }, false},
        {"DrawSolidPolygon", [&] { draw.DrawSolidPolygon(square, 4, color); }, true},
        {"DrawCircle", [&] { draw.DrawCircle(AtPixel(200, 200), 1.0f, color); }, false},
        {"DrawSolidCircle", [&] { draw.DrawSolidCircle(AtPixel(200, 200), 1.0f, b2Vec2(0, 1), color); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        check::ResetGl(k_width, k_height);
        SetUp();
        c.drawShape();
        const check::Frame f = Read();
        // The right edge, in full colour, for both the square and the circle.
        EXPECT_TRUE(check::Near(f.At(300, 200), edge, 2)) << check::ToString(f.At(300, 200));
        // The inside away from the edge and the solid circle's axis line.
        const check::Box inside = check::Measure(f, 130, 130, 190, 190, [](const check::Rgb&) { return true; });
        const check::Box filledInside = check::Measure(f, 130, 130, 190, 190, check::NearTo(fill, 2));
        const check::Box emptyInside = check::Measure(f, 130, 130, 190, 190, check::IsBlack);
        EXPECT_EQ((c.filled ? filledInside : emptyInside).count, inside.count)
            << "filled " << check::ToString(filledInside) << ", empty " << check::ToString(emptyInside);
        EXPECT_TRUE(check::IsBlack(f.At(50, 50)));
    }
}

TEST_F(DebugDrawPixelsTest, TransformShowsItsXAxisRedAndItsYAxisGreenForTwoFifthsOfAMetre)
{
    struct Case
    {
        const char* name;
        float angle;
        int x, y;   // origin pixel
        int xdx, xdy; // pixel step along the x axis
    };
    const Case cases[] = {{"unturned", 0.0f, 300, 300, 1, 0}, {"a quarter turn", 0.5f * b2_pi, 800, 300, 0, 1}};
    const check::Rgb red = check::Stored(1, 0, 0);
    const check::Rgb green = check::Stored(0, 1, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        draw.DrawTransform(b2Transform(AtPixel(c.x, c.y), b2Rot(c.angle)));
        const check::Frame f = Read();
        // The y axis is the x axis turned a quarter counter-clockwise.
        const int ydx = -c.xdy, ydy = c.xdx;
        for (int d = 2; d <= 38; ++d)
        {
            ASSERT_TRUE(check::Near(f.At(c.x + d * c.xdx, c.y + d * c.xdy), red, 1))
                << "x axis at " << d << " px: " << check::ToString(f.At(c.x + d * c.xdx, c.y + d * c.xdy));
            ASSERT_TRUE(check::Near(f.At(c.x + d * ydx, c.y + d * ydy), green, 1))
                << "y axis at " << d << " px: " << check::ToString(f.At(c.x + d * ydx, c.y + d * ydy));
        }
        const check::Box redInk = check::Measure(f, c.x - 60, c.y - 60, c.x + 61, c.y + 61, check::NearTo(red, 1));
        const check::Box greenInk = check::Measure(f, c.x - 60, c.y - 60, c.x + 61, c.y + 61, check::NearTo(green, 1));
        EXPECT_NEAR(std::max(redInk.Width(), redInk.Height()), 40, 1) << check::ToString(redInk);
        EXPECT_EQ(std::min(redInk.Width(), redInk.Height()), 1) << check::ToString(redInk);
        EXPECT_NEAR(std::max(greenInk.Width(), greenInk.Height()), 40, 1) << check::ToString(greenInk);
        EXPECT_EQ(std::min(greenInk.Width(), greenInk.Height()), 1) << check::ToString(greenInk);
    }
}

TEST_F(DebugDrawPixelsTest, PointIsASquareOfItsSizeAndSegmentALineInItsColour)
{
    const b2Color color(0.3f, 0.95f, 0.3f);
    const check::Rgb stored = check::Stored(0.3f, 0.95f, 0.3f);
    int x = 100;
    for (int size : {1, 4, 5, 10})
    {
        draw.DrawPoint(AtPixel(x, 100), float(size), color);
        x += 100;
    }
    draw.DrawSegment(AtPixel(100, 400), AtPixel(600, 400), b2Color(0.9f, 0.9f, 0.3f));
    const check::Frame f = Read();
    x = 100;
    for (int size : {1, 4, 5, 10})
    {
        const check::Box ink = check::Measure(f, x - 20, 80, x + 21, 121, check::NearTo(stored, 1));
        EXPECT_EQ(ink.Width(), size) << "size " << size << ": " << check::ToString(ink);
        EXPECT_EQ(ink.Height(), size) << "size " << size << ": " << check::ToString(ink);
        EXPECT_EQ(ink.count, size * size) << "size " << size;
        x += 100;
    }
    const check::Box line = check::Measure(f, 0, 300, k_width, 500, check::NearTo(check::Stored(0.9f, 0.9f, 0.3f), 1));
    EXPECT_EQ(line.left, 100) << check::ToString(line);
    EXPECT_NEAR(line.right, 599, 1) << check::ToString(line);
    EXPECT_EQ(line.Height(), 1) << check::ToString(line);
}

TEST_F(DebugDrawPixelsTest, WorldTextIsLightGreenEightByThirteenAtItsPointAndMovesWithTheView)
{
    const std::string text = "world 42";
    struct Case
    {
        const char* name;
        b2Vec2 offset; // the world moved by this many metres on the screen
    };
    for (const Case& c : {Case{"view as set", b2Vec2(0, 0)}, Case{"view panned", b2Vec2(-1.5f, 2.0f)}})
    {
        SCOPED_TRACE(c.name);
        SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(-c.offset.x, k_width / k_scale - c.offset.x, -c.offset.y, k_height / k_scale - c.offset.y);
        glMatrixMode(GL_MODELVIEW);
        draw.DrawString(AtPixel(400, 300), "world %d", 42);
        const check::Frame drawn = Read();

        SetUp();
        check::DrawReferenceText(check::Fixed8By13(), 400 + int(c.offset.x * k_scale),
                                 300 + int(c.offset.y * k_scale), 0.5f, 0.9f, 0.5f, text);
        const check::Frame expected = Read();
        int differ = 0, ink = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < k_width; ++x)
            {
                differ += !(drawn.At(x, y) == expected.At(x, y));
                ink += !check::IsBlack(expected.At(x, y));
            }
        EXPECT_GT(ink, 20);
        EXPECT_EQ(differ, 0) << "pixels unlike \"" << text << "\" in light green 8 by 13";
    }
}

// The colour the library's own b2World::DebugDraw gives the one shape of a body, as recorded
// through a drawer that keeps only the colour of its solid polygons.
struct ColourRecorder : public b2Draw
{
    void DrawPolygon(const b2Vec2*, int32, const b2Color&) override {}
    void DrawSolidPolygon(const b2Vec2*, int32, const b2Color& color) override { colours.push_back(color); }
    void DrawCircle(const b2Vec2&, float, const b2Color&) override {}
    void DrawSolidCircle(const b2Vec2&, float, const b2Vec2&, const b2Color&) override {}
    void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color&) override {}
    void DrawTransform(const b2Transform&) override {}
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}

    std::vector<b2Color> colours;
};

TEST(WorldShapeColorTest, IsTheColourTheWorldsOwnDrawingGivesEachState)
{
    struct Case
    {
        const char* state;
        b2BodyType type;
        bool awake;
        bool enabled;
        float density;
    };
    const Case cases[] = {
        {"awake dynamic", b2_dynamicBody, true, true, 1.0f},
        {"sleeping dynamic", b2_dynamicBody, false, true, 1.0f},
        {"dynamic without mass", b2_dynamicBody, true, true, 0.0f},
        {"kinematic", b2_kinematicBody, true, true, 1.0f},
        {"sleeping kinematic", b2_kinematicBody, false, true, 1.0f},
        {"static", b2_staticBody, true, true, 1.0f},
        {"disabled dynamic", b2_dynamicBody, true, false, 1.0f},
        {"disabled static", b2_staticBody, true, false, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        b2World world(b2Vec2(0.0f, -10.0f));
        b2BodyDef bd;
        bd.type = c.type;
        bd.awake = c.awake;
        bd.enabled = c.enabled;
        b2Body* body = world.CreateBody(&bd);
        b2PolygonShape box;
        box.SetAsBox(1.0f, 1.0f);
        body->CreateFixture(&box, c.density);

        ColourRecorder recorder;
        recorder.SetFlags(b2Draw::e_shapeBit);
        world.SetDebugDraw(&recorder);
        world.DebugDraw();
        ASSERT_EQ(recorder.colours.size(), 1u);
        const b2Color want = recorder.colours[0];
        const b2Color got = WorldShapeColor(*body);
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.g, want.g);
        EXPECT_EQ(got.b, want.b);
        EXPECT_EQ(got.a, want.a);
    }
}
} // namespace
