// End-to-end checks of the control panel in the started application: where it is drawn, its
// buttons clicked with the pointer, and typing and dragging that must not reach the world.
#include "app/ControlPanel.h"
#include "check/e2e/HarnessFixture.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using namespace e2e;

using PanelWindow = HarnessTest;

// Overlay lines: Helvetica 18 reaches this far above and below the baseline.
// Below the title, the pause notice and the two help lines the world shows nothing but itself.
constexpr int k_worldTop = 110;

// ImGui draws buttons, the spinners' step buttons included, in a blue that stands out much more
// from the panel's background than the darker frames of the fields and check boxes do.
bool IsButtonColour(const Rgb& c)
{
    return c.b - c.r > 63;
}

// Rows of one column where a control of button colour lies, top to bottom.
struct Rows
{
    int top, bottom;
    int Center() const { return (top + bottom) / 2; }
};

// A control is a run of rows that differ from the panel's background; it is a button when
// most of the run shows the button colour, the rest being its label's letters.
std::vector<Rows> ButtonRuns(const Image& image, int x, const Rgb& background)
{
    std::vector<Rows> runs;
    int start = -1, blue = 0;
    for (int y = 0; y <= image.height; ++y)
    {
        const bool inside = y < image.height && !Near(image.At(x, y), background, 2);
        if (inside && start < 0)
        {
            start = y;
            blue = 0;
        }
        if (inside && IsButtonColour(image.At(x, y)))
            ++blue;
        if (!inside && start >= 0)
        {
            // A frame of text height; stray pixels and thin lines are none.
            const int height = y - start;
            if (height >= 12 && 10 * blue >= 6 * height)
                runs.push_back({start, y - 1});
            start = -1;
        }
    }
    return runs;
}

// The panel's step buttons and buttons, from what the window shows. A column through the
// spinners' "-" buttons meets, top to bottom, those three and then the four buttons; what
// lies below those controls comes after them.
struct PanelLayout
{
    bool found = false;
    int left = 0;
    Rows velIters, posIters, hertz, pause, singleStep, restart, quit;
    std::string problem;

    // A point inside a spinner's text field, left of its step buttons.
    Point Field(const Rows& row) const { return {left + 40, row.Center()}; }
    Point Button(const Rows& row) const { return {left + k_panelWidth / 2, row.Center()}; }
};

constexpr int k_stepButtonColumn = 84;

PanelLayout FindPanel(const Image& image)
{
    PanelLayout layout;
    const PanelStrip strip = MeasurePanel(image);
    if (!strip.found)
    {
        layout.problem = "no panel strip at the right edge";
        return layout;
    }
    layout.left = strip.left;
    const std::vector<Rows> runs = ButtonRuns(image, strip.left + k_stepButtonColumn, strip.backgroundColour);
    if (runs.size() < 7)
    {
        layout.problem = std::to_string(runs.size()) + " button-coloured runs in column " +
                         std::to_string(strip.left + k_stepButtonColumn) + ", expected 7 or more";
        return layout;
    }
    layout.velIters = runs[0];
    layout.posIters = runs[1];
    layout.hertz = runs[2];
    layout.pause = runs[3];
    layout.singleStep = runs[4];
    layout.restart = runs[5];
    layout.quit = runs[6];
    layout.found = true;
    return layout;
}

// Pixels that differ between two pictures in the world below the overlay text, outside `skip`.
int WorldChanges(const Image& a, const Image& b, int panelLeft, const Rect& skip = {})
{
    int changed = 0;
    for (int y = k_worldTop; y < a.height && y < b.height; ++y)
        for (int x = 0; x < panelLeft; ++x)
        {
            if (x >= skip.x && x < skip.Right() && y >= skip.y && y < skip.Bottom())
                continue;
            const Rgb p = a.At(x, y), q = b.At(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                ++changed;
        }
    return changed;
}

// The car: the only red in the world, outline and fill.
Extent FindCar(const Image& image, int panelLeft)
{
    return Measure(image, Span(0, k_worldTop, panelLeft, image.height),
                   [](const Rgb& c) { return c.r > 50 && c.g < 30 && c.b < 30; });
}

int CarCenter(const Extent& car)
{
    return (car.left + car.right) / 2;
}

// Where the car was in either picture, with room for its wheels, the wheel joints' axis lines
// (a metre above and below each anchor) and what it throws up.
Rect AroundCar(const Extent& a, const Extent& b)
{
    constexpr int k_margin = 90;
    return Span(std::min(a.left, b.left) - k_margin, std::min(a.top, b.top) - k_margin,
                std::max(a.right, b.right) + k_margin, std::max(a.bottom, b.bottom) + k_margin);
}

class PanelTest : public HarnessTest
{
  protected:
    void SetUp() override
    {
        HarnessTest::SetUp();
        if (HasFatalFailure())
            return;
        // The strip's own layout and the world beside it, without the tools window over it.
        HideTools();
        if (HasFatalFailure())
            return;
        m_layout = FindPanel(m_frame);
        if (!m_layout.found)
        {
            SaveScreenshot(m_frame, "layout");
            FAIL() << m_layout.problem;
        }
    }

    // A click as a person makes it, the button held for several frames: ImGui looks at the
    // buttons once a frame, and a press and release between two frames would pass unseen.
    void Click(Point p)
    {
        m_x.MoveTo(m_window, p);
        m_x.Wait(Ms(50));
        m_x.ButtonDown(k_left);
        m_x.Wait(Ms(120));
        m_x.ButtonUp(k_left);
        m_x.Wait(Ms(50));
    }

    // Where the pointer rests between actions: the world's bottom left, over no control.
    void ParkPointer() { m_x.MoveTo(m_window, {10, m_geometry.height - 10}); }

    // Holds a key down for `hold`, long enough for many frames to see it.
    void HoldKey(KeySym key, Ms hold)
    {
        ASSERT_TRUE(m_x.KeyDown(key)) << m_x.Error();
        m_x.Wait(hold);
        ASSERT_TRUE(m_x.KeyUp(key)) << m_x.Error();
    }

    PanelLayout m_layout;
};

TEST_F(PanelTest, IsDrawnAsAStripOfItsWidthAtTheRightEdgeWithItsControls)
{
    ScreenshotOnFailure shot(m_frame);
    const PanelStrip strip = MeasurePanel(m_frame);
    EXPECT_EQ(strip.left, m_frame.width - k_panelWidth);
    EXPECT_EQ(strip.blackRows, 0);

    // The four buttons run nearly across the strip, one below the other.
    for (const Rows* button : {&m_layout.pause, &m_layout.singleStep, &m_layout.restart, &m_layout.quit})
    {
        const Extent e = Measure(m_frame, {strip.left, button->Center(), strip.width, 1},
                                 [](const Rgb& c) { return IsButtonColour(c); });
        EXPECT_LE(e.left, strip.left + 10) << ToString(e);
        EXPECT_GE(e.right, m_frame.width - 10) << ToString(e);
    }
    EXPECT_LT(m_layout.hertz.bottom, m_layout.pause.top);

    // Labels: light text over the strip, and none of the panel's drawing left of it.
    const int label = CountPixels(m_frame, Span(strip.left, 0, m_frame.width, m_frame.height),
                                  [](const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; });
    EXPECT_GT(label, 1000);
    // ImGui's blue is greener than the blue points the wheel joints show at the wheels' centres.
    const int buttonsInWorld = CountPixels(m_frame, Span(0, k_worldTop, strip.left, m_frame.height),
                                           [](const Rgb& c) { return IsButtonColour(c) && c.g > c.r + 20; });
    EXPECT_EQ(buttonsInWorld, 0);
}

TEST_F(PanelTest, PauseButtonShowsTheNoticeAndFreezesTheScene)
{
    // The car driven right, so that the scene moves until it is paused, and far enough that
    // the left wall, whose translucent fill is drawn over the text, has left the overlay's
    // rows.
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    const Image moving = Capture();
    auto onlyText = [&](const Image& i)
    {
        return CountPixels(i, Span(0, 0, m_layout.left, k_worldTop), [](const Rgb& c)
                           { return !IsBlack(c) && !Near(c, k_textColour, k_textTolerance); }) == 0;
    };
    Image movedOn = CaptureUntil([&](const Image& i)
                                 { return WorldChanges(moving, i, m_layout.left) > 1000 && onlyText(i); });
    ScreenshotOnFailure shotMoving(movedOn, "driving");
    ASSERT_GT(WorldChanges(moving, movedOn, m_layout.left), 1000) << "the driven car did not move the scene";
    ASSERT_TRUE(onlyText(movedOn)) << "the scene still shows behind the overlay's lines";

    // Paused from the frame that shows the notice under the title.
    auto noticeShown = [](const Image& i)
    {
        const Extent notice = MeasureLine(i, 50);
        return notice.found && std::abs(notice.Width() - (BitmapTextWidth("****PAUSED****") - 2)) <= 4;
    };
    Click(m_layout.Button(m_layout.pause));
    ParkPointer();
    Image paused = CaptureUntil(noticeShown);
    ScreenshotOnFailure shotPaused(paused, "paused");
    ASSERT_TRUE(noticeShown(paused)) << "no pause notice";
    m_x.Wait(Ms(1000));
    Image later = Capture();
    ScreenshotOnFailure shotLater(later, "paused-later");
    EXPECT_EQ(WorldChanges(paused, later, m_layout.left), 0) << "the scene moved while paused";
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();

    // The notice is a line of its own under the title; the help lines move down by one.
    struct Line
    {
        const char* text;
        int baseline;
    };
    const Line lines[] = {{"****PAUSED****", 50},
                          {"Keys: a/s/d = left/brake/right, 4 = toggle 4wd, f = toggle follow car", 75},
                          {"4wd is off", 100}};
    for (const Line& line : lines)
    {
        SCOPED_TRACE(line.text);
        const Extent ink = MeasureLine(paused, line.baseline);
        ASSERT_TRUE(ink.found) << "no light red text near y = " << line.baseline;
        EXPECT_LE(ink.left, 9) << ToString(ink);
        EXPECT_NEAR(ink.Width(), BitmapTextWidth(line.text) - 2, 4) << ToString(ink);
    }

    // Pressed again, it lets the scene run on.
    Click(m_layout.Button(m_layout.pause));
    ParkPointer();
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    const Image resumed =
        CaptureUntil([&](const Image& i) { return WorldChanges(later, i, m_layout.left) > 1000; });
    ScreenshotOnFailure shotResumed(resumed, "resumed");
    EXPECT_GT(WorldChanges(later, resumed, m_layout.left), 1000) << "the scene did not run on";
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    const Extent title = MeasureLine(resumed, 50);
    EXPECT_NEAR(title.Width(), BitmapTextWidth(lines[1].text) - 2, 4) << "the notice is still shown";
}

TEST_F(PanelTest, QuitButtonEndsTheProcessWithStatusZero)
{
    ScreenshotOnFailure shot(m_frame, "before-quit");
    Click(m_layout.Button(m_layout.quit));
    const auto status = m_app.WaitForExit(Ms(5000));
    if (!status)
    {
        SaveScreenshot(Capture(), "after-quit");
        FAIL() << "still running 5 s after \"Quit\" was clicked";
    }
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
}

TEST_F(PanelTest, TypingInASpinnerDoesNotDriveTheCar)
{
    // With the camera left alone, the car's place in the picture is its place in the world.
    // Undriven it only creeps where the ground slopes; driven it covers metres in a second.
    ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
    Click(m_layout.Field(m_layout.velIters));
    m_x.Wait(Ms(100));
    // One key at a time: left then right for as long would bring the car back where it was.
    for (KeySym key : {XK_a, XK_d})
    {
        SCOPED_TRACE(key == XK_a ? "a" : "d");
        const Image before = Capture();
        HoldKey(key, Ms(800));
        m_x.Wait(Ms(100));
        Image after = Capture();
        ScreenshotOnFailure shot(after, key == XK_a ? "typed-a" : "typed-d");
        const Extent carBefore = FindCar(before, m_layout.left), carAfter = FindCar(after, m_layout.left);
        ASSERT_TRUE(carBefore.found && carAfter.found);
        EXPECT_LE(std::abs(CarCenter(carAfter) - CarCenter(carBefore)), 30)
            << "the key typed into the field drove the car: " << ToString(carBefore) << " -> "
            << ToString(carAfter);
    }

    // A click into the sky hands the keys back: the same key now drives the car.
    Click({m_layout.left / 2, k_worldTop + 10});
    ParkPointer();
    m_x.Wait(Ms(100));
    const Image start = Capture();
    const Extent carStart = FindCar(start, m_layout.left);
    ASSERT_TRUE(carStart.found);
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    Image driven = CaptureUntil(
        [&](const Image& i)
        {
            const Extent car = FindCar(i, m_layout.left);
            return !car.found || CarCenter(car) - CarCenter(carStart) > 100;
        });
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    ScreenshotOnFailure shotDriven(driven, "driven");
    const Extent carDriven = FindCar(driven, m_layout.left);
    ASSERT_TRUE(carDriven.found) << "the car is not in the picture";
    EXPECT_GT(CarCenter(carDriven) - CarCenter(carStart), 100) << "d did not drive the car after the click";
}

TEST_F(PanelTest, RightDragThatStartsInThePanelPansNothing)
{
    // The follow camera would move the view every step. Around the car, which creeps, the
    // scene stands still unless the view moves.
    ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
    // Once f has let go of the view, the scene around the car stands still from look to look.
    Image previous = Capture();
    m_x.Wait(Ms(100));
    bool still = false;
    const Image before = CaptureUntil(
        [&](const Image& i)
        {
            const Rect car = AroundCar(FindCar(previous, m_layout.left), FindCar(i, m_layout.left));
            still = WorldChanges(previous, i, m_layout.left, car) == 0;
            previous = i;
            return still;
        },
        k_conditionTimeout, Ms(100));
    ASSERT_TRUE(still) << "the view kept moving after f";

    const int y = m_geometry.height - 60;
    m_x.Drag(m_window, {m_layout.left + k_panelWidth / 2, y}, {m_layout.left / 4, y}, k_right, 20);
    ParkPointer();
    m_x.Wait(Ms(300));
    Image after = Capture();
    ScreenshotOnFailure shot(after, "after-panel-drag");
    const Rect car = AroundCar(FindCar(before, m_layout.left), FindCar(after, m_layout.left));
    EXPECT_EQ(WorldChanges(before, after, m_layout.left, car), 0)
        << "the drag from the panel panned the view; car area " << ToString(car) << " left out";

    // The same drag started in the world pans it.
    m_x.Drag(m_window, {m_layout.left - 100, y}, {m_layout.left / 4, y}, k_right, 20);
    ParkPointer();
    Image panned = CaptureUntil(
        [&](const Image& i)
        {
            const Rect around = AroundCar(FindCar(after, m_layout.left), FindCar(i, m_layout.left));
            return WorldChanges(after, i, m_layout.left, around) > 1000;
        });
    ScreenshotOnFailure shotPanned(panned, "after-world-drag");
    const Rect carPanned = AroundCar(FindCar(after, m_layout.left), FindCar(panned, m_layout.left));
    EXPECT_GT(WorldChanges(after, panned, m_layout.left, carPanned), 1000)
        << "a drag in the world did not pan";
}
// The check boxes of the panel, top to bottom: four world switches, then the ten of "Draw".
const char* const k_checkBoxes[] = {"Sleep",
                                    "Warm Starting",
                                    "Time of Impact",
                                    "Sub-Stepping",
                                    "Shapes",
                                    "Joints",
                                    "AABBs",
                                    "Contact Points",
                                    "Contact Normals",
                                    "Contact Impulses",
                                    "Friction Impulses",
                                    "Center of Masses",
                                    "Statistics",
                                    "Profile"};
// A column through the squares of both the panel's own check boxes and those of the group.
constexpr int k_checkBoxColumn = 21;

// Rows of the check boxes' squares between the spinners and the buttons.
std::vector<Rows> CheckBoxRuns(const Image& image, const PanelLayout& layout, const Rgb& background)
{
    std::vector<Rows> runs;
    const int x = layout.left + k_checkBoxColumn;
    int start = -1;
    for (int y = layout.hertz.bottom + 2; y < layout.pause.top; ++y)
    {
        const bool inside = !Near(image.At(x, y), background, 2);
        if (inside && start < 0)
            start = y;
        if (!inside && start >= 0)
        {
            if (y - start >= 12)
                runs.push_back({start, y - 1});
            start = -1;
        }
    }
    return runs;
}

// Pixels of the world left of the panel that pass a test, below the overlay text.
int WorldPixels(const Image& image, int panelLeft, const PixelTest& test)
{
    return CountPixels(image, Span(0, k_worldTop, panelLeft, image.height), test);
}

class PanelUseTest : public PanelTest
{
  protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        if (HasFatalFailure())
            return;
        m_background = MeasurePanel(m_frame).backgroundColour;
        m_checkBoxes = CheckBoxRuns(m_frame, m_layout, m_background);
        if (m_checkBoxes.size() != sizeof(k_checkBoxes) / sizeof(k_checkBoxes[0]))
        {
            SaveScreenshot(m_frame, "check-boxes");
            FAIL() << m_checkBoxes.size() << " check boxes found";
        }
    }

    Point CheckBox(const std::string& label) const
    {
        for (size_t i = 0; i < m_checkBoxes.size(); ++i)
            if (label == k_checkBoxes[i])
                return {m_layout.left + k_checkBoxColumn, m_checkBoxes[i].Center()};
        ADD_FAILURE() << "no check box " << label;
        return {};
    }

    void Toggle(const std::string& label)
    {
        Click(CheckBox(label));
        ParkPointer();
    }

    // Captures until a picture passes `condition`; false if none did within the time.
    bool WaitFor(const std::function<bool(const Image&)>& condition, Image* last, Ms timeout = Ms(8000))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do
        {
            *last = Capture();
            if (!last->Empty() && condition(*last))
                return true;
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    bool ShowsPaused(const Image& image) const
    {
        const Extent ink = MeasureLine(image, 50);
        return ink.found && std::abs(ink.Width() - (BitmapTextWidth("****PAUSED****") - 2)) <= 4;
    }

    // The picture stands still: this many captures in a row are the same.
    bool StandsStill(Image* last, int captures = 10)
    {
        Image previous = Capture();
        int same = 0;
        const auto end = std::chrono::steady_clock::now() + Ms(8000);
        while (same < captures && std::chrono::steady_clock::now() < end)
        {
            *last = Capture();
            same = WorldChanges(previous, *last, m_layout.left) == 0 ? same + 1 : 0;
            previous = *last;
        }
        return same >= captures;
    }

    Rgb m_background;
    std::vector<Rows> m_checkBoxes;
};

// (0.9, 0.3, 0.9), the colour the world gives bounding boxes.
bool IsAabbMagenta(const Rgb& c)
{
    return Near(c, {230, 77, 230}, 3);
}
// The y axis of a centre-of-mass cross.
bool IsAxisGreen(const Rgb& c)
{
    return Near(c, {0, 255, 0}, 3);
}

TEST_F(PanelUseTest, AabbsAndCenterOfMassesChangeThePicture)
{
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image frame;
    ASSERT_TRUE(WaitFor([this](const Image& i) { return ShowsPaused(i); }, &frame));
    EXPECT_EQ(WorldPixels(frame, m_layout.left, IsAabbMagenta), 0);
    EXPECT_EQ(WorldPixels(frame, m_layout.left, IsAxisGreen), 0);

    struct Case
    {
        const char* label;
        PixelTest colour;
    };
    const Case cases[] = {{"AABBs", IsAabbMagenta}, {"Center of Masses", IsAxisGreen}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Toggle(c.label);
        Image on;
        const bool shown =
            WaitFor([&](const Image& i) { return WorldPixels(i, m_layout.left, c.colour) > 40; }, &on);
        ScreenshotOnFailure shotOn(on, std::string(c.label) + "-on");
        EXPECT_TRUE(shown) << WorldPixels(on, m_layout.left, c.colour) << " pixels of its colour";
        Toggle(c.label);
        Image off;
        EXPECT_TRUE(
            WaitFor([&](const Image& i) { return WorldPixels(i, m_layout.left, c.colour) == 0; }, &off))
            << "still drawn when switched off";
    }
}

// (0.3, 0.3, 0.95), the colour of a contact point that persists from the step before.
bool IsPersistingContactBlue(const Rgb& c)
{
    return Near(c, {77, 77, 242}, 3);
}

// The rows of the overlay's replay line, "replay: frame N of M", below the title and the demo's
// two help lines, across the world.
std::vector<unsigned char> ReplayLineBand(const Image& image, int panelLeft)
{
    std::vector<unsigned char> band;
    for (int y = 100 - k_textAscent - 2; y < 100 + k_textDescent; ++y)
        for (int x = 0; x < panelLeft; ++x)
        {
            const Rgb c = image.At(x, y);
            band.insert(band.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                     static_cast<unsigned char>(c.b)});
        }
    return band;
}

// A drive recorded with --record, then replayed in a new process: the replay is looked into
// with the live window's controls, which keep their places there. p pauses and resumes it, and
// the drawing switches change its picture and stay while it plays on.
class ReplayUseTest : public PanelUseTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"--record", SessionPath()}; }

    static std::string SessionPath()
    {
        static const std::string path =
            std::string(testing::TempDir()) + "e2e_replay_" + std::to_string(getpid()) + ".session";
        return path;
    }

    void TearDown() override
    {
        PanelUseTest::TearDown();
        std::remove(SessionPath().c_str());
    }
};

TEST_F(ReplayUseTest, PPausesItAndAabbsAndContactPointsChangeItsPicture)
{
    // Driving right when the recording ends, so the wheels' contacts are awake and drawn.
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    m_x.Wait(Ms(1500));
    ASSERT_TRUE(m_x.TapKey(XK_Escape)) << m_x.Error();
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    const auto recorded = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(recorded && recorded->Succeeded()) << (recorded ? recorded->Describe() : "still running");

    HarnessProcess replay;
    ASSERT_TRUE(replay.Start({"--replay", SessionPath()})) << replay.Error();
    m_window = m_x.FindWindow(HarnessWindowTitle(), k_startTimeout);
    ASSERT_NE(m_window, 0u) << m_x.Error();
    m_x.Activate(m_window);
    ParkPointer();
    ASSERT_FALSE(m_x.WaitForDrawnFrame(m_window, k_startTimeout).Empty()) << m_x.Error();
    const int left = m_layout.left;
    auto line = [&](const Image& i) { return ReplayLineBand(i, left); };
    // The line stands still for a second: the replay rests, whether at its end or paused.
    auto rests = [&](Image* last)
    {
        int same = 0;
        Image previous = Capture();
        const auto end = std::chrono::steady_clock::now() + k_conditionTimeout;
        while (same < 10 && std::chrono::steady_clock::now() < end)
        {
            m_x.Wait(Ms(100));
            *last = Capture();
            same = line(*last) == line(previous) ? same + 1 : 0;
            previous = *last;
        }
        return same >= 10;
    };
    auto plays = [&](const Image& from, const PixelTest& alsoShowing, Image* last)
    {
        return WaitFor([&](const Image& i)
                       { return line(i) != line(from) && WorldPixels(i, left, alsoShowing) > 40; },
                       last, k_conditionTimeout);
    };
    // At its end the replay rests.
    Image rested;
    ASSERT_TRUE(rests(&rested)) << "the replay never came to rest at its end";
    ScreenshotOnFailure restedShot(rested, "replay-rested");
    struct Case
    {
        const char* label;
        PixelTest colour;
    };
    const Case cases[] = {{"AABBs", IsAabbMagenta}, {"Contact Points", IsPersistingContactBlue}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(WorldPixels(rested, left, c.colour), 0);
        Toggle(c.label);
        Image on;
        const bool shown = WaitFor([&](const Image& i) { return WorldPixels(i, left, c.colour) > 10; }, &on);
        ScreenshotOnFailure shotOn(on, std::string("replay-") + c.label + "-on");
        EXPECT_TRUE(shown) << WorldPixels(on, left, c.colour) << " pixels of its colour";
        // Still drawn a second later.
        Image still;
        EXPECT_TRUE(rests(&still));
        EXPECT_GT(WorldPixels(still, left, c.colour), 10) << "the replay took the switch back";
    }

    // p plays it again from the start, the boxes drawn; p pauses it, and p resumes it.
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image playing;
    ASSERT_TRUE(plays(rested, IsAabbMagenta, &playing)) << "p at the end did not play the replay again";
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image paused;
    EXPECT_TRUE(rests(&paused)) << "p did not pause the replay";
    ScreenshotOnFailure pausedShot(paused, "replay-paused");
    EXPECT_GT(WorldPixels(paused, left, IsAabbMagenta), 40);
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image resumed;
    EXPECT_TRUE(plays(paused, IsAabbMagenta, &resumed)) << "p did not resume the replay";
    replay.Kill();
}

TEST_F(PanelUseTest, ShapesOffLeavesOnlyTheParticlesAndTheText)
{
    // The driven car throws up smoke on the concrete; Joints off too, as joints are no shapes.
    Toggle("Joints");
    ASSERT_TRUE(m_x.KeyDown(XK_a)) << m_x.Error();
    Toggle("Shapes");
    auto lit = [this](const Image& i)
    { return WorldPixels(i, m_layout.left, [](const Rgb& c) { return !IsBlack(c); }); };
    // At most the hundred particles, eight pixels square each, and none of the car's red.
    auto onlyParticles = [&](const Image& i)
    {
        const int n = lit(i);
        const int red =
            WorldPixels(i, m_layout.left, [](const Rgb& c) { return c.r > 40 && c.g < 30 && c.b < 30; });
        return n > 0 && n <= 100 * 64 && red == 0;
    };
    Image off;
    const bool particlesOnly = WaitFor(onlyParticles, &off);
    ScreenshotOnFailure shotOff(off, "shapes-off");
    EXPECT_TRUE(particlesOnly) << lit(off) << " lit pixels in the world";
    EXPECT_TRUE(ShowsPaused(off) || MeasureLine(off, 50).found) << "the overlay text is gone";

    Toggle("Shapes");
    Image on;
    EXPECT_TRUE(WaitFor([&](const Image& i) { return lit(i) > 100000; }, &on))
        << lit(on) << " lit pixels with shapes on";
    ASSERT_TRUE(m_x.KeyUp(XK_a)) << m_x.Error();
}

// A Return pressed and released between two frames still ends the editing and applies the
// value: the field then shows what the step buttons show for the same value.
TEST_F(PanelUseTest, AQuickReturnInHertzEndsTheEditAndAppliesTheValue)
{
    const Rect field =
        Span(m_layout.left + 2, m_layout.hertz.top, m_layout.left + 80, m_layout.hertz.bottom + 1);
    auto fieldPixels = [&](const Image& i)
    {
        std::vector<Rgb> out;
        for (int y = field.y; y < field.Bottom(); ++y)
            for (int x = field.x; x < field.Right(); ++x)
                out.push_back(i.At(x, y));
        return out;
    };
    auto same = [](const std::vector<Rgb>& a, const std::vector<Rgb>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t k = 0; k < a.size(); ++k)
            if (!Near(a[k], b[k], 0))
                return false;
        return true;
    };
    const std::vector<Rgb> at60 = fieldPixels(m_frame);

    Click(m_layout.Field(m_layout.hertz));
    for (KeySym key : {XK_6, XK_1})
        ASSERT_TRUE(m_x.TapKey(key)) << m_x.Error();
    ASSERT_TRUE(m_x.QuickTapKey(XK_Return)) << m_x.Error();
    ParkPointer();

    // The keys are the shell's again: p pauses.
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image paused;
    const bool keysBack = WaitFor([this](const Image& i) { return ShowsPaused(i); }, &paused);
    ScreenshotOnFailure shotTyped(paused, "typed-61");
    ASSERT_TRUE(keysBack) << "p went into the field: Return was lost";
    const std::vector<Rgb> typed = fieldPixels(paused);
    EXPECT_FALSE(same(typed, at60)) << "the field still shows 60.0";

    // 61.0 by the step buttons: "-" then "+" from the typed value.
    const int y = m_layout.hertz.Center();
    int plusX = m_layout.left + k_stepButtonColumn;
    while (plusX < m_frame.width && IsButtonColour(m_frame.At(plusX, y)))
        ++plusX;
    while (plusX < m_frame.width && !IsButtonColour(m_frame.At(plusX, y)))
        ++plusX;
    ASSERT_LT(plusX + 4, m_frame.width) << "no \"+\" button right of \"-\"";
    Click({m_layout.left + k_stepButtonColumn, y});
    ParkPointer();
    Image stepped;
    ASSERT_TRUE(WaitFor([&](const Image& i) { return same(fieldPixels(i), at60); }, &stepped))
        << "\"-\" did not bring the field to 60.0";
    Click({plusX + 4, y});
    ParkPointer();
    Image back;
    const bool matches = WaitFor([&](const Image& i) { return same(fieldPixels(i), typed); }, &back);
    ScreenshotOnFailure shotBack(back, "stepped-61");
    EXPECT_TRUE(matches) << "the typed value does not look like 61.0 reached by the step buttons";
}

TEST_F(PanelUseTest, EscapeWithTheListOpenClosesItAndLeavesTheProgramRunning)
{
    const Rect underList =
        Span(m_layout.left, m_layout.velIters.top, m_frame.width, m_layout.velIters.bottom + 1);
    auto changedUnderList = [&](const Image& i)
    {
        int changed = 0;
        for (int y = underList.y; y < underList.Bottom(); ++y)
            for (int x = underList.x; x < underList.Right(); ++x)
                changed += !Near(i.At(x, y), m_frame.At(x, y), 0);
        return changed;
    };
    Click({m_layout.left + 60, m_layout.velIters.top - 10});
    ParkPointer();
    Image open;
    ASSERT_TRUE(WaitFor([&](const Image& i) { return changedUnderList(i) > 100; }, &open))
        << "the list did not open";
    ScreenshotOnFailure shotOpen(open, "list-open");

    ASSERT_TRUE(m_x.TapKey(XK_Escape)) << m_x.Error();
    Image closed;
    const bool wasClosed = WaitFor([&](const Image& i) { return changedUnderList(i) == 0; }, &closed);
    ScreenshotOnFailure shotClosed(closed, "list-closed");
    EXPECT_TRUE(wasClosed) << "Escape left the list open";
    EXPECT_TRUE(m_app.Running()) << "Escape with the list open ended the program";

    // Without a list open, Escape quits as ever.
    ASSERT_TRUE(m_x.TapKey(XK_Escape)) << m_x.Error();
    const auto status = m_app.WaitForExit(Ms(5000));
    ASSERT_TRUE(status.has_value()) << "Escape without a list did not quit";
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
}

// The exact count of steps is the in-process panel checks' business; here the click stops
// the driven car at once and for good.
TEST_F(PanelUseTest, SingleStepWhileRunningPausesTheWorld)
{
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    Image moving;
    const Image start = Capture();
    ASSERT_TRUE(
        WaitFor([&](const Image& i) { return WorldChanges(start, i, m_layout.left) > 1000; }, &moving))
        << "the driven car did not move the scene";
    Click(m_layout.Button(m_layout.singleStep));
    ParkPointer();
    Image paused;
    ASSERT_TRUE(WaitFor([this](const Image& i) { return ShowsPaused(i); }, &paused)) << "no pause notice";
    Image still;
    const bool stood = StandsStill(&still);
    ScreenshotOnFailure shot(still, "after-single-step");
    EXPECT_TRUE(stood) << "the world moves on after Single Step";
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
}
// The run's journal as --record writes it: each frame's hash, and the frames its records of
// one kind fall on.
struct RecordedRun
{
    std::vector<std::string> hashes; // of frame f at f - 1
    std::vector<std::pair<long, std::string>> records;

    static RecordedRun Read(const std::string& path)
    {
        RecordedRun run;
        FILE* file = std::fopen(path.c_str(), "r");
        char line[4200];
        while (file && std::fgets(line, sizeof(line), file))
        {
            long frame = 0;
            int kindAt = 0;
            if (std::sscanf(line, "%ld %n", &frame, &kindAt) != 1 || frame < 1)
                continue;
            std::string rest(line + kindAt);
            if (!rest.empty() && rest.back() == '\n')
                rest.pop_back();
            if (rest.compare(0, 5, "hash ") == 0)
                run.hashes.push_back(rest.substr(5));
            else
                run.records.push_back({frame, rest});
        }
        if (file)
            std::fclose(file);
        return run;
    }

    // The last frame with this record, or 0.
    long LastFrameWith(const std::string& record) const
    {
        long last = 0;
        for (const auto& [frame, text] : records)
            if (text == record)
                last = frame;
        return last;
    }

    long Frames() const { return long(hashes.size()); }
    // Whether frame f's step moved the world: its hash is not that of the frame before.
    bool Stepped(long f) const { return hashes[size_t(f - 1)] != hashes[size_t(f - 2)]; }
};

class SingleStepTest : public PanelUseTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"--record", JournalPath()}; }

    static std::string JournalPath()
    {
        static const std::string path =
            std::string(testing::TempDir()) + "e2e_single_step_" + std::to_string(getpid()) + ".session";
        return path;
    }

    void TearDown() override
    {
        PanelUseTest::TearDown();
        std::remove(JournalPath().c_str());
    }
};

// The click's frame takes the single step and no step follows it; before it come only the
// running steps of the frames since p resumed the world. p goes down in the same instant as
// the button is let go, so mostly both land between the same two frames and the world moves
// on by exactly one step; but a loaded machine may run a frame between the two events, which
// is then a running step of its own, so the journal says how many frames lay between them. A
// bomb thrown to the right at 10 pixels a step shows how far the world went.
TEST_F(SingleStepTest, SingleStepWhileRunningAdvancesExactlyOneStep)
{
    ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
    ASSERT_TRUE(m_x.TapKey(XK_Home)) << m_x.Error();
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image paused;
    ASSERT_TRUE(WaitFor([this](const Image& i) { return ShowsPaused(i) && !FindCar(i, m_layout.left).found; }, &paused))
        << "not paused at Home";

    // At Home 14.4 pixels are a metre; pulled back 20 pixels the bomb flies at 41.7 m/s, which
    // is 0.69 m or 10 pixels in a step of 1/60 s.
    const Point start{300, 300};
    m_x.MoveTo(m_window, start);
    m_x.ButtonDown(k_left, k_shift);
    m_x.MoveTo(m_window, {start.x - 10, start.y});
    m_x.MoveTo(m_window, {start.x - 20, start.y});
    m_x.ButtonUp(k_left, k_shift);
    auto bomb = [this](const Image& i)
    { return Measure(i, Span(0, k_worldTop, m_layout.left, i.height), NearTo({230, 179, 179}, 3)); };
    Image launched;
    ASSERT_TRUE(WaitFor([&](const Image& i) { return bomb(i).found; }, &launched)) << "no bomb to be seen";
    const Extent at = bomb(launched);
    ASSERT_NEAR((at.left + at.right) / 2.0, start.x, 3.0) << ToString(at);

    // The button held until a frame has shown it pressed.
    const Point button = {m_layout.left + 12, m_layout.singleStep.Center()};
    m_x.MoveTo(m_window, button);
    m_x.ButtonDown(k_left);
    Image pressed;
    ASSERT_TRUE(WaitFor([&](const Image& i) { return Near(i.At(button.x, button.y), {15, 135, 250}, 8); }, &pressed))
        << "the button never showed pressed: " << ToString(pressed.At(button.x, button.y));
    ASSERT_TRUE(m_x.SendAtOnce({{XDriver::FakeEvent::k_keyDown, XK_p}, {XDriver::FakeEvent::k_buttonUp, k_left}}))
        << m_x.Error();
    ASSERT_TRUE(m_x.KeyUp(XK_p)) << m_x.Error();
    ParkPointer();

    Image still;
    const bool stood = StandsStill(&still);
    ScreenshotOnFailure shot(still, "after-single-step");
    ASSERT_TRUE(stood) << "the world moves on after Single Step";
    EXPECT_TRUE(ShowsPaused(still));

    // The click's frame, and the frame p resumed the world on: the same one when the two
    // landed together, for then the pause it lifted was back before the frame's step.
    const RecordedRun run = RecordedRun::Read(JournalPath());
    const long click = run.LastFrameWith("setting singleStep 1");
    ASSERT_GT(click, 1) << "no Single Step in the journal";
    ASSERT_LE(click, run.Frames());
    const long resumed = run.LastFrameWith("setting pause 0");
    ASSERT_LE(resumed, click) << "p came after the click";
    const long firstStep = resumed > 0 ? resumed : click;
    ASSERT_GT(firstStep, 1);
    for (long f = firstStep; f <= click; ++f)
        EXPECT_TRUE(run.Stepped(f)) << "frame " << f << " took no step";
    for (long f = click + 1; f <= run.Frames(); ++f)
        ASSERT_FALSE(run.Stepped(f)) << "frame " << f << " stepped after the click's frame " << click;

    const Extent after = bomb(still);
    ASSERT_TRUE(after.found);
    const long steps = click - firstStep + 1;
    const double moved = (after.left + after.right) / 2.0 - (at.left + at.right) / 2.0;
    EXPECT_NEAR(moved, 10.0 * double(steps), 3.0)
        << "steps taken: about " << moved / 10.0 << ", " << steps - 1 << " running before the click's; "
        << ToString(at) << " -> " << ToString(after);
}
} // namespace

namespace
{
// The tools window as a person meets it, at the standard size and at 640 x 480. The application
// runs in a fresh folder of its own, where it writes what the tools ask for.
class ToolsTest : public HarnessInFolderTest
{
  protected:
    ToolsTest() : HarnessInFolderTest("harness-tools") {}

    // The plot lines' grey, antialiased over the graphs' frames.
    static bool IsPlotGrey(const Rgb& c)
    {
        return std::abs(c.r - c.g) <= 6 && std::abs(c.g - c.b) <= 6 && c.r >= 110 && c.r <= 175;
    }

    Rect ToolsArea(const Image& image) const
    {
        const PanelStrip strip = MeasurePanel(image);
        const int right = strip.left - k_toolsMarginAtStart;
        return Span(right - k_toolsWidthAtStart, k_toolsMarginAtStart, right,
                    image.height - k_toolsMarginAtStart);
    }

    void Click(Point p)
    {
        m_x.MoveTo(m_window, p);
        m_x.Wait(Ms(50));
        m_x.ButtonDown(k_left);
        m_x.Wait(Ms(120));
        m_x.ButtonUp(k_left);
        m_x.Wait(Ms(50));
        m_x.MoveTo(m_window, {10, m_geometry.height - 10});
    }
};

// At 1280 x 720, ticking "Profile" shows the graphs in the tools window at once, at least 300
// pixels wide, and while the car drives they move from one picture to the next.
TEST_F(ToolsTest, TickingProfileShowsTheGraphsAtOnceAndTheyMoveWhileDriving)
{
    const PanelLayout layout = FindPanel(m_frame);
    ASSERT_TRUE(layout.found) << layout.problem;
    const Rect tools = ToolsArea(m_frame);
    ASSERT_GT(ToolsPixels(m_frame), 1000) << "no tools window at start";
    EXPECT_EQ(CountPixels(m_frame, tools, IsPlotGrey), 0) << "graphs before \"Profile\" was ticked";

    // "Profile" is the Draw group's last check box, just above "Pause".
    Click({layout.left + 14, layout.pause.top - 26});
    const Image ticked =
        CaptureUntil([&](const Image& i) { return Measure(i, tools, IsPlotGrey).Width() >= 300; });
    ScreenshotOnFailure tickedShot(ticked, "ticked");
    const Extent graphs = Measure(ticked, tools, IsPlotGrey);
    ASSERT_GE(graphs.Width(), 300) << ToString(graphs);
    EXPECT_GT(graphs.count, 500) << ToString(graphs);
    EXPECT_LT(graphs.bottom, ticked.height - k_toolsMarginAtStart) << "the graphs run past the window";

    const Rect area = Span(graphs.left, graphs.top, graphs.right + 1, graphs.bottom + 1);
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    Image before = Capture();
    int changes = 0;
    for (int i = 0; i < 3; ++i)
    {
        m_x.Wait(Ms(300));
        const Image after = Capture();
        int differ = 0;
        for (int y = area.y; y < area.Bottom(); ++y)
            for (int x = area.x; x < area.Right(); ++x)
            {
                const Rgb p = before.At(x, y), q = after.At(x, y);
                differ += p.r != q.r || p.g != q.g || p.b != q.b;
            }
        changes += differ > 50;
        before = after;
    }
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    EXPECT_EQ(changes, 3) << "the graphs stood still while the car drove";
}

class SmallWindowToolsTest : public ToolsTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"-geometry", "640x480"}; }
};

// At 640 x 480 the tools window waits closed, and clicks alone reach it: the strip scrolls to its
// button by a click in its scroll bar, the button opens the window, and its "Screenshot" writes a
// picture, which the window then names at its bottom left.
TEST_F(SmallWindowToolsTest, ClicksAloneReachTheToolsAndTheirScreenshot)
{
    ASSERT_EQ(m_geometry.width, 640);
    const PanelStrip strip = MeasurePanel(m_frame);
    ASSERT_TRUE(strip.found);
    EXPECT_EQ(ToolsPixels(m_frame), 0) << "the tools window opened over the overlay's lines";
    // The strip is taller than the window: a click low in its scroll bar pages it down, until
    // the lowest button is the tools button and stays so.
    std::vector<Rows> buttons;
    for (int i = 0; i < 4; ++i)
    {
        Click({m_geometry.width - 8, m_geometry.height - 12});
        m_x.Wait(Ms(200));
    }
    const Image scrolled = Capture();
    ScreenshotOnFailure scrolledShot(scrolled, "strip-scrolled");
    buttons = ButtonRuns(scrolled, strip.left + k_panelWidth / 2, strip.backgroundColour);
    ASSERT_FALSE(buttons.empty());
    Click({strip.left + k_panelWidth / 2, buttons.back().Center()});

    const Image opened = CaptureUntil([&](const Image& i) { return ToolsPixels(i) > 1000; });
    ScreenshotOnFailure openedShot(opened, "tools-opened");
    ASSERT_GT(ToolsPixels(opened), 1000) << "the strip's lowest button did not open the tools window";
    // Its first button is "Screenshot", under the "Capture" header.
    const Rect tools = ToolsArea(opened);
    const std::vector<Rows> toolButtons =
        ButtonRuns(opened, tools.x + k_toolsWidthAtStart / 2, strip.backgroundColour);
    ASSERT_FALSE(toolButtons.empty());
    const auto shot =
        std::find_if(toolButtons.begin(), toolButtons.end(), [](const Rows& r) { return r.top > 40; });
    ASSERT_NE(shot, toolButtons.end());
    Click({tools.x + k_toolsWidthAtStart / 2, shot->Center()});
    const Image told = CaptureUntil([&](const Image& i) { return MessageInk(i, strip.left) > 20; });
    ScreenshotOnFailure toldShot(told, "told");
    EXPECT_GT(MessageInk(told, strip.left), 20) << "no message of the screenshot";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool written = false;
    while (!written && std::chrono::steady_clock::now() < deadline)
    {
        written = std::system("ls screenshots/*.png >/dev/null 2>&1") == 0;
        m_x.Wait(Ms(100));
    }
    EXPECT_TRUE(written) << "no screenshot under screenshots/";
}

// "Save session" and a video that cannot be written each say so at the window's bottom left,
// as they say so on the terminal.
TEST_F(ToolsTest, SaveSessionAndAFailingVideoShowTheirMessagesInTheWindow)
{
    const PanelStrip strip = MeasurePanel(m_frame);
    ASSERT_TRUE(strip.found);
    const Rect tools = ToolsArea(m_frame);
    // Screenshot, Record video, Save session: the first three buttons below the title bar, met
    // a quarter of the way in ("Save session" has the playback speed beside it).
    const int column = tools.x + k_toolsWidthAtStart / 4;
    std::vector<Rows> buttons;
    for (const Rows& r : ButtonRuns(m_frame, column, strip.backgroundColour))
        if (r.top > k_toolsMarginAtStart + 25)
            buttons.push_back(r);
    ASSERT_GE(buttons.size(), 3u);
    EXPECT_EQ(MessageInk(m_frame, strip.left), 0) << "a message before anything was done";

    Click({column, buttons[2].Center()});
    const Image saved = CaptureUntil([&](const Image& i) { return MessageInk(i, strip.left) > 20; });
    ScreenshotOnFailure savedShot(saved, "saved");
    EXPECT_GT(MessageInk(saved, strip.left), 20) << "no message of the saved session";
    EXPECT_EQ(std::system("ls sessions/*.session >/dev/null 2>&1"), 0) << "no session under sessions/";

    // A file where the videos' folder would be: the video cannot start.
    ASSERT_EQ(std::system("echo in the way > videos"), 0);
    Click({column, buttons[1].Center()});
    // Its message comes below the session's: two lines of them.
    const Image refused = CaptureUntil(
        [&](const Image& i) { return MessageInk(i, strip.left, 2) > MessageInk(i, strip.left, 1) + 20; });
    ScreenshotOnFailure refusedShot(refused, "video-refused");
    EXPECT_GT(MessageInk(refused, strip.left, 2), MessageInk(refused, strip.left, 1) + 20)
        << "no message of the video that could not start";
    EXPECT_TRUE(m_app.Running());
}

// The tools window dragged by its title bar stands where it was left at the next start: its
// place is kept in the configuration folder the application is given (XDG_CONFIG_HOME, one of
// the check's own), and nothing is written in the folder it works in.
TEST_F(ToolsTest, ItsPlaceIsKeptInTheConfigurationFolderForTheNextStart)
{
    const PanelStrip strip = MeasurePanel(m_frame);
    ASSERT_TRUE(strip.found);
    ASSERT_GT(ToolsPixels(m_frame), 1000) << "no tools window at start";
    const Rect tools = ToolsArea(m_frame);
    // The tools window's own colour over the world, below its title bar.
    const PixelTest panelColour = NearTo(strip.backgroundColour, 0);
    const Rect world = Span(0, 0, strip.left, m_geometry.height);
    const Extent atStart = Measure(m_frame, world, panelColour);
    ASSERT_TRUE(atStart.found);
    const Point grip{tools.x + 100, k_toolsMarginAtStart + 9};
    const Point dropped{grip.x - 300, grip.y + 200};
    m_x.MoveTo(m_window, grip);
    m_x.Wait(Ms(50));
    m_x.ButtonDown(k_left);
    m_x.Wait(Ms(120));
    for (int step = 1; step <= 10; ++step)
    {
        m_x.MoveTo(m_window,
                   {grip.x + (dropped.x - grip.x) * step / 10, grip.y + (dropped.y - grip.y) * step / 10});
        m_x.Wait(Ms(30));
    }
    m_x.ButtonUp(k_left);
    m_x.Wait(Ms(50));
    m_x.MoveTo(m_window, {10, m_geometry.height - 10});
    auto movedTo = [&](const Image& i)
    {
        const Extent e = Measure(i, world, panelColour);
        return e.found && e.left == atStart.left - 300 && e.top == atStart.top + 200;
    };
    const Image moved = CaptureUntil(movedTo);
    ScreenshotOnFailure movedShot(moved, "moved");
    ASSERT_TRUE(movedTo(moved)) << "the drag left the tools window at "
                                << ToString(Measure(moved, world, panelColour));

    ASSERT_TRUE(m_x.TapKey(XK_Escape));
    const std::optional<ExitStatus> ended = m_app.WaitForExit(k_conditionTimeout);
    ASSERT_TRUE(ended && ended->exited && ended->code == 0) << (ended ? ended->Describe() : "still running");
    std::ifstream kept(m_config.Path("harness/tools-window"));
    EXPECT_TRUE(kept.good()) << "nothing kept under " << m_config.Path();
    EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0) << "the application wrote in its working folder";

    ASSERT_TRUE(m_app.Start(Arguments())) << m_app.Error();
    m_window = m_x.FindWindow(HarnessWindowTitle(), k_startTimeout);
    ASSERT_NE(m_window, 0u) << m_x.Error();
    m_x.Activate(m_window);
    m_x.MoveTo(m_window, {10, m_geometry.height - 10});
    const Image again = CaptureUntil(movedTo);
    ScreenshotOnFailure againShot(again, "next-start");
    EXPECT_TRUE(movedTo(again)) << "the next start shows the tools window at "
                                << ToString(Measure(again, world, panelColour));
}
} // namespace
