// The running application as end-to-end checks meet it: a fixture that starts it and finds
// its window, and what its picture is known to contain (text colour, panel strip).
#pragma once

#include "check/e2e/Screenshot.h"
#include "check/support/ScratchFolder.h"
#include "check/xcapture/HarnessProcess.h"
#include "check/xcapture/Image.h"
#include "check/xcapture/WindowTitle.h"
#include "check/xcapture/XDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e
{
// The checks drive windows and processes with the tools the benchmark and the screenshot tool share.
using namespace xcapture;

// Overlay text, (0.9, 0.6, 0.6) as the frame buffer stores it; bitmap text is not smoothed.
constexpr Rgb k_textColour{230, 153, 153};
constexpr int k_textTolerance = 8;
// Helvetica 18: capitals and ascenders reach this far above the baseline, descenders below it.
constexpr int k_textAscent = 16;
constexpr int k_textDescent = 6;

// Advance width of a text in Helvetica 18, from freeglut's own font tables.
int BitmapTextWidth(const char* text);

// Ink of one overlay line: the light red pixels between the lines above and below it.
Extent MeasureLine(const Image& frame, int baseline);

// The control panel as found in a picture: the run of columns at the right edge that hold
// no black (the world's clear colour) anywhere. Its background is the colour most of the
// strip shows, whatever shade the theme gives it.
struct PanelStrip
{
    bool found = false;
    int left = 0;         // first column of the panel
    int width = 0;        // columns from `left` to the right edge
    int blackRows = 0;    // rows of the strip with a black pixel in them
    Rgb backgroundColour; // the commonest colour of the strip
    Extent background;    // where that colour shows inside the strip
};
PanelStrip MeasurePanel(const Image& image);

// The window's messages at scale 1: lines of 19 pixels stacked up from 8 pixels above the bottom
// edge, at the left of the world, in this colour on a dark band.
constexpr Rgb k_messageColour{255, 230, 140};
constexpr int k_messageMargin = 8;
constexpr int k_messageLineHeight = 19;
// The rows and world columns where the lowest `lines` messages stand.
Rect MessageArea(const Image& image, int worldWidth, int lines = 1);
// Pixels of the message colour there: a message is showing.
int MessageInk(const Image& image, int worldWidth, int lines = 1);
// The picture with that area blacked out, for comparing pictures whatever message one shows.
Image WithoutMessages(Image image, int worldWidth, int lines = 1);

// The tools window at scale 1 in a window wide enough for it: this wide, its top right corner
// this far from the strip's top left.
constexpr int k_toolsWidthAtStart = 340;
constexpr int k_toolsMarginAtStart = 8;

// Starts the application, finds its window, puts it in front with the keyboard focus and
// waits until it has drawn. Each test gets a fresh process; it is killed when the test ends.
class HarnessTest : public testing::Test
{
  protected:
    // Command-line arguments of the application; override to pass some.
    virtual std::vector<std::string> Arguments() const { return {}; }

    void SetUp() override;
    void TearDown() override;

    // A fresh picture of the window. A window that has gone, or an application that has
    // ended, fails the check that wanted the picture; the picture is then empty.
    Image Capture();
    // Closes the tools window, which opens over the world's top right at start, with F2, and
    // waits until the world shows where it stood; m_frame is then the picture without it. For
    // checks of the world's picture and the strip alone.
    void HideTools();
    // Pixels of the panel's background colour where the tools window stands at start.
    int ToolsPixels(const Image& image);

    // Captures until `done` holds for a picture or `timeout` has passed, and returns the last
    // picture; stops at once when there is no picture to take.
    Image CaptureUntil(const std::function<bool(const Image&)>& done, Ms timeout = k_conditionTimeout,
                       Ms period = Ms(100));

    static constexpr Ms k_startTimeout{15000};
    // How long a check waits for what the application does to show: far longer than it takes
    // on a loaded two-core machine, and only spent in full when the check fails.
    static constexpr Ms k_conditionTimeout{20000};
    // Frames the application draws before the checks look, so the overlay has settled.
    static constexpr Ms k_settleTime{500};

    XDriver m_x;
    // The configuration folder (XDG_CONFIG_HOME) of the application a check starts: one of the
    // check's own, so that none reads or writes the person's, nor what another check left.
    // Before the process, which is ended before it goes.
    check::ScratchFolder m_config{"harness-config"};
    std::string m_configBefore;
    bool m_hadConfigBefore = false;
    HarnessProcess m_app;
    WindowId m_window = 0;
    Geometry m_geometry;
    Image m_frame; // the picture taken when the application had settled
};

// A HarnessTest whose application runs in a fresh folder of the test's own, where it writes what
// it is asked to: entered before the application starts, left and removed after it has ended.
class HarnessInFolderTest : public HarnessTest
{
  protected:
    explicit HarnessInFolderTest(const char* prefix) : m_folder(prefix) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Enter()) << "no folder of its own";
        HarnessTest::SetUp();
    }

    void TearDown() override
    {
        HarnessTest::TearDown();
        m_app.Kill();
        if (!m_folder.Leave())
            ADD_FAILURE() << "cannot go back to the folder before " << m_folder.Path();
    }

    check::ScratchFolder m_folder;
};
} // namespace e2e
