// The view: the visible world rectangle, the projection Resize loads, ScreenToWorld, and what
// happens to them when the window changes size, down to nothing.
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "app/View.h"
#include "app/WindowLimits.h"
#include "check/support/GlWindow.h"
#include "check/support/ShellFixture.h"

#include <GL/gl.h>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace
{
TEST(ViewBounds, FollowCentreZoomAndAspect)
{
    struct Case
    {
        b2Vec2 center;
        float zoom;
        int tw, th;
        b2Vec2 lower, upper;
    };
    const Case cases[] = {
        // Start-up: 1280 x 720 window less the panel strip, zoom 0.25, centre (0, 20).
        {{0.0f, 20.0f}, 0.25f, 1080, 720, {-9.375f, 13.75f}, {9.375f, 26.25f}},
        {{0.0f, 20.0f}, 1.0f, 720, 720, {-25.0f, -5.0f}, {25.0f, 45.0f}},
        {{-52.0f, 1.0f}, 0.02f, 1440, 720, {-53.0f, 0.5f}, {-51.0f, 1.5f}},
        {{3.0f, -4.0f}, 20.0f, 360, 720, {-247.0f, -504.0f}, {253.0f, 496.0f}},
    };
    for (const Case& c : cases)
    {
        const ViewBounds b = ComputeViewBounds(c.center, c.zoom, c.tw, c.th);
        EXPECT_NEAR(b.lower.x, c.lower.x, 1e-4f);
        EXPECT_NEAR(b.lower.y, c.lower.y, 1e-4f);
        EXPECT_NEAR(b.upper.x, c.upper.x, 1e-4f);
        EXPECT_NEAR(b.upper.y, c.upper.y, 1e-4f);
        // Always 50 * zoom units high, whatever the width.
        EXPECT_NEAR(b.upper.y - b.lower.y, 50.0f * c.zoom, 1e-4f * c.zoom * 50.0f);
    }
}

// Screen y grows downwards and world y upwards, so y = 0 lands on the upper bound. Points outside
// the viewport are extrapolated, not clamped: x = 1280 gives -9.375 + 18.75 * 1280 / 1080 =
// 12.8472.
TEST(ViewBounds, ScreenToWorldMapsCornersAndCentre)
{
    const b2Vec2 center(0.0f, 20.0f);
    struct Case
    {
        int x, y;
        b2Vec2 world;
    };
    const Case cases[] = {
        {0, 0, {-9.375f, 26.25f}},     // top left
        {1080, 720, {9.375f, 13.75f}}, // bottom right of the viewport
        {540, 360, {0.0f, 20.0f}},     // centre
        {0, 720, {-9.375f, 13.75f}},   // bottom left
        {1280, 0, {12.8472f, 26.25f}}, // over the panel: beyond the viewport's right edge
    };
    for (const Case& c : cases)
    {
        const b2Vec2 p = ScreenToWorld(c.x, c.y, center, 0.25f, 1080, 720);
        EXPECT_NEAR(p.x, c.world.x, 1e-4f) << c.x << "," << c.y;
        EXPECT_NEAR(p.y, c.world.y, 1e-4f) << c.x << "," << c.y;
    }
}

TEST(ViewBounds, EmptyViewportStillGivesFiniteViewAndPoints)
{
    // An aspect ratio taken straight from these sizes would divide by zero or come out zero, while
    // two negatives would give one that looks usable.
    for (auto [tw, th] : {std::pair{0, 0}, std::pair{1080, 0}, std::pair{0, 720}, std::pair{-5, -5}})
    {
        const ViewBounds b = ComputeViewBounds(b2Vec2(0.0f, 20.0f), 0.25f, tw, th);
        EXPECT_TRUE(b.lower.IsValid() && b.upper.IsValid()) << tw << "x" << th;
        // Strictly less, because a view shrunk to a line is finite too but cannot be scaled to
        // fill a viewport.
        EXPECT_LT(b.lower.x, b.upper.x);
        EXPECT_LT(b.lower.y, b.upper.y);
        EXPECT_TRUE(ScreenToWorld(10, 10, b2Vec2(0.0f, 20.0f), 0.25f, tw, th).IsValid());
    }
}

TEST(PanelStrip, ViewportIsLeftOfItAndNeverNegative)
{
    struct Case
    {
        int width, height, tw, th;
    };
    const Case cases[] = {
        {1280, 720, 1280 - k_panelWidth, 720},
        {k_panelWidth, 300, 0, 300},
        {k_panelWidth / 2, 0, 0, 0},
        {0, -4, 0, 0},
    };
    for (const Case& c : cases)
    {
        // No case expects -1, so an output the function fails to write cannot pass as a zero.
        int tx = -1, ty = -1, tw = -1, th = -1;
        PanelViewportArea(c.width, c.height, k_panelWidth, &tx, &ty, &tw, &th);
        EXPECT_EQ(tx, 0);
        EXPECT_EQ(ty, 0);
        EXPECT_EQ(tw, c.tw) << c.width;
        EXPECT_EQ(th, c.th) << c.height;
    }
}

class ResizeTest : public check::ShellFixture
{
protected:
    void SetUp() override
    {
        // The base makes m_shell, which State() dereferences, so it has to run first.
        ShellFixture::SetUp();
        ShellState& s = State();
        s.viewZoom = 0.25f;
        s.settings.viewCenter.Set(0.0f, 20.0f);
    }

    // Maps a world point through the loaded projection to normalised device coordinates.
    static b2Vec2 Project(const b2Vec2& p)
    {
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        // GL returns matrices column by column, so the x row is m[0], m[4], m[12]. An orthographic
        // projection keeps w at 1, so nothing is divided. At 1280 x 720 m[5] is 2 / 12.5 = 0.16
        // and m[13] is -3.2, which takes y = 13.75 to -1.
        return {m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
    }
};

TEST_F(ResizeTest, LoadsViewportAndOrthographicProjectionOfTheView)
{
    m_shell->Resize(1280, 720);
    const ShellState& s = State();
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);
    EXPECT_EQ(s.viewportWidth, 1280 - k_panelWidth);
    EXPECT_EQ(s.viewportHeight, 720);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1280 - k_panelWidth);
    EXPECT_EQ(viewport[3], 720);

    const ViewBounds b =
        ComputeViewBounds(s.settings.viewCenter, s.viewZoom, s.viewportWidth, s.viewportHeight);
    const b2Vec2 lo = Project(b.lower);
    const b2Vec2 hi = Project(b.upper);
    EXPECT_NEAR(lo.x, -1.0f, 1e-5f);
    EXPECT_NEAR(lo.y, -1.0f, 1e-5f);
    EXPECT_NEAR(hi.x, 1.0f, 1e-5f);
    EXPECT_NEAR(hi.y, 1.0f, 1e-5f);

    // Resize is expected to return with the projection matrix selected; code after it that wants
    // the modelview must select that itself.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
}

TEST_F(ResizeTest, WiderWindowShowsProportionallyMoreWorldAtTheSameHeight)
{
    m_shell->Resize(1280, 720);
    const b2Vec2 before = m_shell->ScreenToWorld(0, 0);
    // The viewport doubles from 1080 to 2160, so the left edge goes from -9.375 to -18.75. Plain
    // doubling holds only because the view is centred on x = 0.
    m_shell->Resize(1280 + 1080, 720);
    const b2Vec2 after = m_shell->ScreenToWorld(0, 0);
    EXPECT_NEAR(after.x, 2.0f * before.x, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
    EXPECT_NEAR(m_shell->ScreenToWorld(0, 720).y, 13.75f, 1e-5f);
}

TEST_F(ResizeTest, ZeroHeightWindowLeavesAFiniteProjection)
{
    for (auto [w, h] : {std::pair{1280, 0}, std::pair{0, 0}, std::pair{100, 1}})
    {
        m_shell->Resize(w, h);
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        for (float v : m)
            ASSERT_TRUE(std::isfinite(v)) << w << "x" << h;
        EXPECT_TRUE(m_shell->ScreenToWorld(5, 5).IsValid());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << w << "x" << h;
    }
    // The process shares one GL window, so its state goes back to an ordinary size for whatever
    // test comes next.
    m_shell->Resize(1280, 720);
}

// A window made larger than the application draws is drawn at the largest size and asked back
// to it; the other side keeps its size.
TEST_F(ResizeTest, AWindowBeyondTheLargestIsDrawnAtItAndAskedBackToIt)
{
    const int largest = LargestWindowExtent();
    ASSERT_LE(largest, k_maxWindowExtent);
    ASSERT_GE(largest, 4096) << "the driver draws less than a 4K screen";
    struct Case
    {
        int width, height;
        int drawnWidth, drawnHeight;
    };
    const Case cases[] = {
        {largest + 1, 300, largest, 300},
        {5 * largest, 300, largest, 300},
        {300, largest + 1000, 300, largest},
        {largest, 300, largest, 300},
    };
    // Handling events can change freeglut's current window, which glutGet and the GL calls act on,
    // so the loops below select this one again after each pass.
    const int window = glutGetWindow();
    // freeglut's event loop insists on one.
    glutDisplayFunc([] {});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The size is passed in as freeglut would report it, so the real window never has to grow
        // that large.
        m_shell->OnReshape(c.width, c.height);
        const ShellState& s = State();
        EXPECT_EQ(s.width, c.drawnWidth);
        EXPECT_EQ(s.height, c.drawnHeight);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.drawnWidth - k_panelWidth);
        EXPECT_EQ(viewport[3], c.drawnHeight);
        // Nothing was cut down, so no request is due. The real window still has the size from the
        // row before, and waiting would run to the deadline.
        if (c.width == c.drawnWidth && c.height == c.drawnHeight)
            continue;
        // The window system answers a resize request some time later, so events are pumped until
        // the size arrives. The deadline turns a missing request into a failed check, not a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((glutGet(GLUT_WINDOW_WIDTH) != c.drawnWidth || glutGet(GLUT_WINDOW_HEIGHT) != c.drawnHeight) &&
               std::chrono::steady_clock::now() < end)
        {
            glutMainLoopEvent();
            glutSetWindow(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), c.drawnWidth) << "the window was not asked back";
        EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), c.drawnHeight);
    }
    // The requests changed the real window too, so it is brought back and waited for before the
    // shell is set to match.
    glutReshapeWindow(1280, 720);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((glutGet(GLUT_WINDOW_WIDTH) != 1280 || glutGet(GLUT_WINDOW_HEIGHT) != 720) &&
           std::chrono::steady_clock::now() < end)
    {
        glutMainLoopEvent();
        glutSetWindow(window);
    }
    m_shell->Resize(1280, 720);
}
} // namespace
