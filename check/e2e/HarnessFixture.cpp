// Start-up of the application for end-to-end checks and the measures of its picture.
#include "check/e2e/HarnessFixture.h"

#include <GL/freeglut.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace e2e
{
// Pixel measures of the window's picture, and the fixture that starts the application and takes
// those pictures. SetUp gives the process its own configuration folder, finds its window and
// stores a settled picture in m_frame; the text, message, panel and tools helpers then work on
// such pictures by counting or bounding pixels near a known colour. The place of the tools window
// is derived from the panel strip, so MeasurePanel underlies ToolsPixels and HideTools. TearDown
// puts the environment back.
int BitmapTextWidth(const char* text)
{
    // Only the font tables are wanted, but freeglut hands them out once initialised.
    if (glutGet(GLUT_INIT_STATE) == 0)
    {
        int argc = 1;
        char name[] = "check_e2e";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
    }
    return glutBitmapLength(GLUT_BITMAP_HELVETICA_18, reinterpret_cast<const unsigned char*>(text));
}

Extent MeasureLine(const Image& frame, int baseline)
{
    // The band starts two rows above the ascent: a baseline of 100 searches rows from 82 to 106.
    return Measure(frame, Span(0, baseline - k_textAscent - 2, frame.width, baseline + k_textDescent),
                   NearTo(k_textColour, k_textTolerance));
}

Rect MessageArea(const Image& image, int worldWidth, int lines)
{
    // With a height of 1080 and two lines, bottom is 1072 and the area starts at 1072 - 2 * 19 =
    // 1034.
    const int bottom = image.height - k_messageMargin;
    return Span(0, bottom - lines * k_messageLineHeight, worldWidth, bottom);
}

int MessageInk(const Image& image, int worldWidth, int lines)
{
    return CountPixels(image, MessageArea(image, worldWidth, lines), NearTo(k_messageColour, 8));
}

// Takes the picture by value, so the caller's own copy keeps its messages.
Image WithoutMessages(Image image, int worldWidth, int lines)
{
    const Rect area = MessageArea(image, worldWidth, lines);
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
            image.Set(x, y, Rgb{0, 0, 0});
    return image;
}

PanelStrip MeasurePanel(const Image& image)
{
    PanelStrip strip;
    if (image.Empty())
        return strip;
    // A stray black pixel (a glyph's hole, a rounding) does not end the strip; a world
    // column shows the black sky over much more of its height.
    const int allowedBlack = image.height / 100;
    // Walks left from the right edge, one column at a time; left ends as the first column that
    // still belongs to the strip.
    int left = image.width;
    while (left > 0)
    {
        const int black =
            CountPixels(image, {left - 1, 0, 1, image.height}, [](const Rgb& c) { return IsBlack(c); });
        if (black > allowedBlack)
            break;
        --left;
    }
    // The rightmost column was already too black, so there is no strip and found stays false.
    if (left == image.width)
        return strip;

    const Rect area = Span(left, 0, image.width, image.height);
    strip.found = true;
    strip.left = left;
    strip.width = image.width - left;
    for (int y = 0; y < image.height; ++y)
        if (CountPixels(image, {left, y, strip.width, 1}, [](const Rgb& c) { return IsBlack(c); }) > 0)
            ++strip.blackRows;

    std::unordered_map<int, int> counts;
    int commonest = 0;
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
        {
            const Rgb c = image.At(x, y);
            // Packs the colour into one integer as a map key: {230, 153, 153} becomes 0xE69999,
            // and the shifts after the loop take it apart again.
            const int key = (c.r << 16) | (c.g << 8) | c.b;
            // The winner is kept up to date while counting, so no second pass over the map is
            // needed; on a tie the colour that led first stays.
            if (++counts[key] > counts[commonest])
                commonest = key;
        }
    strip.backgroundColour = {commonest >> 16, (commonest >> 8) & 0xff, commonest & 0xff};
    strip.background = Measure(image, area, NearTo(strip.backgroundColour, 0));
    return strip;
}

void HarnessTest::SetUp()
{
    ASSERT_TRUE(m_x.Connected()) << m_x.Error();
    ASSERT_TRUE(m_x.CanSendInput()) << m_x.Error();
    ASSERT_TRUE(m_config.Made()) << "no configuration folder of its own";
    if (const char* before = getenv("XDG_CONFIG_HOME"))
    {
        m_hadConfigBefore = true;
        m_configBefore = before;
    }
    // Must come before Start, since a process gets its environment when it is started.
    setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    ASSERT_TRUE(m_app.Start(Arguments())) << m_app.Error();

    const std::string title = HarnessWindowTitle();
    m_window = m_x.FindWindow(title, k_startTimeout);
    if (m_window == 0)
    {
        const bool running = m_app.Running();
        FAIL() << m_x.Error() << " within " << k_startTimeout.count() << " ms; the application "
               << (running ? "is still running" : "ended with " + m_app.Status()->Describe());
    }
    // With two windows of the same title, m_window could belong to another process and every later
    // key and picture would go astray.
    const size_t sameTitle = m_x.WindowsTitled(title).size();
    ASSERT_EQ(sameTitle, 1u) << "more than one window is titled \"" << title
                             << "\": another instance is running on this display";

    m_x.Activate(m_window);
    m_geometry = m_x.GetGeometry(m_window);
    // Away from the panel, so no control shows a hover colour.
    m_x.MoveTo(m_window, {10, m_geometry.height - 10});

    m_frame = m_x.WaitForDrawnFrame(m_window, k_startTimeout);
    ASSERT_FALSE(m_frame.Empty()) << m_x.Error();
    // The first drawn frame only proves that drawing has begun; the picture kept in m_frame is
    // taken again after the settling time.
    m_x.Wait(k_settleTime);
    m_frame = Capture();
    ASSERT_FALSE(m_frame.Empty()) << "the window went away while starting: "
                                  << (m_app.Running() ? "still running" : m_app.Status()->Describe());
}

Image HarnessTest::Capture()
{
    Image image = m_x.Capture(m_window);
    if (image.Empty())
        ADD_FAILURE() << "no picture of the window: "
                      << (m_app.Running() ? "it is not viewable" : "the application ended, " + m_app.Status()->Describe());
    return image;
}

Image HarnessTest::CaptureUntil(const std::function<bool(const Image&)>& done, Ms timeout, Ms period)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Image image = Capture();
    // The picture is judged before the clock, so one that satisfies done is returned even when it
    // came late. After a timeout the last picture comes back all the same, so callers must test it
    // again.
    while (!image.Empty() && !done(image) && std::chrono::steady_clock::now() < deadline)
    {
        m_x.Wait(period);
        image = Capture();
    }
    return image;
}

int HarnessTest::ToolsPixels(const Image& image)
{
    const PanelStrip strip = MeasurePanel(image);
    if (!strip.found)
        return 0;
    // A strip starting at column 1000 puts the tools window between columns 652 and 992, searched
    // from row 8 to row 200.
    const int right = strip.left - k_toolsMarginAtStart;
    const Rgb background = strip.backgroundColour;
    return CountPixels(image, Span(right - k_toolsWidthAtStart, k_toolsMarginAtStart, right, 200),
                       [&background](const Rgb& c) { return Near(c, background, 0); });
}

void HarnessTest::HideTools()
{
    // Checked first, so that the zero awaited below means the window closed and not that it was
    // never there.
    ASSERT_GT(ToolsPixels(m_frame), 1000) << "no tools window at start";
    ASSERT_TRUE(m_x.TapKey(XK_F2)) << m_x.Error();
    m_frame = CaptureUntil([this](const Image& i) { return ToolsPixels(i) == 0; });
    ASSERT_EQ(ToolsPixels(m_frame), 0) << "F2 left the tools window open";
}

void HarnessTest::TearDown()
{
    // What the window showed when a check failed outside any ScreenshotOnFailure scope.
    if (HasFailure() && !ScreenshotSavedForCurrentTest() && m_window != 0 && m_app.Running())
        SaveScreenshot(Capture(), "at-end");
    if (m_hadConfigBefore)
        setenv("XDG_CONFIG_HOME", m_configBefore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
} // namespace e2e
