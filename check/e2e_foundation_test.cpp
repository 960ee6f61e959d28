// End-to-end checks of the started application: its window, the overlay text, the control
// panel strip, the scene and quitting with Escape, all seen through the X server.
#include "check/e2e/HarnessFixture.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <string>

namespace
{
using namespace e2e;

constexpr int k_windowWidth = 1280;
constexpr int k_windowHeight = 720;
constexpr int k_textLeft = 5;

using HarnessWindow = HarnessTest;

// Every window check finds the application by this title, filled from b2_version; Debian's
// Box2D reports 2.4.0, so another library version would show here first.
TEST(HarnessTitle, ComesFromTheLinkedBox2dVersion)
{
    EXPECT_EQ(HarnessWindowTitle(), "Box2D Version 2.4.0");
}

TEST_F(HarnessWindow, OpensAtItsStartSize)
{
    ScreenshotOnFailure shot(m_frame);
    EXPECT_EQ(m_geometry.width, k_windowWidth);
    EXPECT_EQ(m_geometry.height, k_windowHeight);
    EXPECT_EQ(m_frame.width, k_windowWidth);
    EXPECT_EQ(m_frame.height, k_windowHeight);
}

// freeglut's own -geometry wins over the start size.
class HarnessWindowGivenGeometry : public HarnessTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"-geometry", "640x480"}; }
};

TEST_F(HarnessWindowGivenGeometry, OpensAtThatSizeWithThePanelAtItsRightEdge)
{
    ScreenshotOnFailure shot(m_frame);
    EXPECT_EQ(m_geometry.width, 640);
    EXPECT_EQ(m_geometry.height, 480);
    ASSERT_EQ(m_frame.width, 640);
    ASSERT_EQ(m_frame.height, 480);
    const PanelStrip panel = MeasurePanel(m_frame);
    ASSERT_TRUE(panel.found);
    EXPECT_NEAR(panel.left, 640 - 200, 8);
}

struct OverlayLine
{
    const char* text;
    int baseline;
    bool descends; // has letters that reach below the baseline
};

// The title line first, then the demo's two help lines below it, 25 pixels apart.
const OverlayLine k_overlay[] = {
    {"Physics driven particles", 25, true},
    {"Keys: a/s/d = left/brake/right, 4 = toggle 4wd, f = toggle follow car", 50, true},
    {"4wd is off", 75, false},
};

TEST_F(HarnessWindow, DrawsTitleAndHelpLinesOnTheirBaselines)
{
    ScreenshotOnFailure shot(m_frame);
    for (const OverlayLine& line : k_overlay)
    {
        SCOPED_TRACE(std::string("\"") + line.text + "\" at y = " + std::to_string(line.baseline));
        const Extent ink = MeasureLine(m_frame, line.baseline);
        ASSERT_TRUE(ink.found) << "no light red pixels near y = " << line.baseline;

        // Starts at the left edge, as wide as the text in Helvetica 18. The last glyph's
        // advance runs past its ink by a few pixels.
        EXPECT_GE(ink.left, 1) << ToString(ink);
        EXPECT_LE(ink.left, k_textLeft + 4) << ToString(ink);
        const int advance = BitmapTextWidth(line.text);
        EXPECT_NEAR(ink.Width(), advance - 2, 4) << ToString(ink) << ", advance " << advance;

        // Letters stand on the row just above the baseline.
        EXPECT_GE(ink.top, line.baseline - k_textAscent) << ToString(ink);
        EXPECT_LE(ink.top, line.baseline - 10) << ToString(ink);
        const Extent baselineRow =
            Measure(m_frame, {0, line.baseline - 1, m_frame.width, 1}, NearTo(k_textColour, k_textTolerance));
        EXPECT_GE(baselineRow.count, 4) << "row " << line.baseline - 1 << " holds " << ToString(baselineRow);
        if (line.descends)
            EXPECT_GT(ink.bottom, line.baseline) << ToString(ink);
        else
            EXPECT_EQ(ink.bottom, line.baseline - 1) << ToString(ink);
    }

    const Extent keys = MeasureLine(m_frame, k_overlay[1].baseline);
    const Extent fourWheel = MeasureLine(m_frame, k_overlay[2].baseline);
    EXPECT_LT(3 * fourWheel.Width(), keys.Width())
        << "keys line " << ToString(keys) << ", 4wd line " << ToString(fourWheel);
}

TEST_F(HarnessWindow, DocksThePanelAsAFullHeightStripAtTheRightEdge)
{
    ScreenshotOnFailure shot(m_frame);
    const PanelStrip panel = MeasurePanel(m_frame);
    ASSERT_TRUE(panel.found) << "the rightmost column shows black";
    std::printf("panel: left %d, width %d, background %s\n", panel.left, panel.width,
                ToString(panel.backgroundColour).c_str());

    EXPECT_GE(panel.width, 150);
    EXPECT_LE(panel.width, 400);
    EXPECT_EQ(panel.blackRows, 0) << "rows of the strip x >= " << panel.left << " with black in them";
    // One background, not a patchwork of scene shapes, fills the strip from top to bottom.
    const Extent& bg = panel.background;
    EXPECT_GT(bg.count, panel.width * m_frame.height / 2)
        << ToString(panel.backgroundColour) << ": " << ToString(bg);
    EXPECT_LE(bg.top, 10) << ToString(bg);
    EXPECT_GE(bg.bottom, m_frame.height - 10) << ToString(bg);
    EXPECT_LE(bg.left, panel.left + 10) << ToString(bg);
    EXPECT_GE(bg.right, m_frame.width - 10) << ToString(bg);
}

TEST_F(HarnessWindow, DrawsTheSceneLeftOfThePanel)
{
    ScreenshotOnFailure shot(m_frame);
    const PanelStrip panel = MeasurePanel(m_frame);
    ASSERT_TRUE(panel.found);

    // Below the overlay lines and left of the panel only the world is drawn.
    const Rect world = Span(0, k_overlay[2].baseline + k_textDescent + 4, panel.left, m_frame.height);
    const int shapes =
        CountPixels(m_frame, world,
                    [](const Rgb& c) { return !IsBlack(c, 8) && !Near(c, k_textColour, k_textTolerance); });
    EXPECT_GE(shapes, 500) << "shape pixels in " << ToString(world);
}

TEST_F(HarnessWindow, EscapeEndsTheProcessWithStatusZero)
{
    ScreenshotOnFailure shot(m_frame, "before-escape");
    ASSERT_TRUE(m_x.TapKey(XK_Escape)) << m_x.Error();
    const auto status = m_app.WaitForExit(Ms(5000));
    if (!status)
    {
        SaveScreenshot(Capture(), "after-escape");
        FAIL() << "still running 5 s after Escape";
    }
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
}
} // namespace
