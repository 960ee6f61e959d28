// Sessions end to end: a run driven through the X server and recorded with --record, then
// played with --replay in a new process: it comes to rest on the recorded run's last picture,
// and the Replay section's buttons move the frame counter by one.
#include "app/ControlPanel.h"
#include "app/Shell.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/e2e/HarnessFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace e2e;

constexpr int k_lineHeight = 25;
constexpr int k_firstLine = 50;

bool IsButtonColour(const Rgb& c)
{
    return c.b - c.r > 63;
}

// Runs of rows (or columns) along a line of pixels that show the button colour for most of
// their length, as [first, last].
std::vector<std::pair<int, int>> ButtonRuns(const Image& image, bool alongY, int at, int from, int to,
                                            const Rgb& background)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1, blue = 0;
    for (int i = from; i <= to; ++i)
    {
        const Rgb c = i < to ? (alongY ? image.At(at, i) : image.At(i, at)) : background;
        const bool inside = !Near(c, background, 2);
        if (inside && start < 0)
        {
            start = i;
            blue = 0;
        }
        if (inside && IsButtonColour(c))
            ++blue;
        if (!inside && start >= 0)
        {
            const int length = i - start;
            if (length >= 12 && 10 * blue >= 6 * length)
                runs.push_back({start, i - 1});
            start = -1;
        }
    }
    return runs;
}

// The baseline of the last overlay line: the lowest line position that holds text.
int LastLineBaseline(const Image& image)
{
    int last = -1;
    for (int baseline = k_firstLine; baseline < image.height / 2; baseline += k_lineHeight)
    {
        if (MeasureLine(image, baseline).found)
            last = baseline;
    }
    return last;
}

class SessionEndToEnd : public HarnessTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"--record", SessionPath()}; }

    static std::string SessionPath()
    {
        static const std::string path =
            std::string(testing::TempDir()) + "e2e_session_" + std::to_string(getpid()) + ".session";
        return path;
    }

    Image CaptureUntil(WindowId window, const std::function<bool(const Image&)>& done, Ms timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Image image = m_x.Capture(window);
        while (!done(image) && std::chrono::steady_clock::now() < deadline)
        {
            m_x.Wait(Ms(100));
            image = m_x.Capture(window);
        }
        return image;
    }

    // A picture equal to the one before it, taken 100 ms apart.
    Image SteadyPicture(WindowId window)
    {
        Image before = m_x.Capture(window);
        return CaptureUntil(
            window,
            [&](const Image& now)
            {
                const bool same = now.rgb == before.rgb;
                before = now;
                return same;
            },
            Ms(10000));
    }

    // Frames in the recorded file: one hash line each.
    static long RecordedFrames()
    {
        FILE* file = std::fopen(SessionPath().c_str(), "r");
        long frames = 0;
        char line[4200];
        while (file && std::fgets(line, sizeof(line), file))
            frames += std::strstr(line, " hash ") != nullptr;
        if (file)
            std::fclose(file);
        return frames;
    }

    void TearDown() override
    {
        HarnessTest::TearDown();
        std::remove(SessionPath().c_str());
    }
};

// Pixels of the world area (left of the panel) that differ, the rows of `skip` left out.
int WorldDifferences(const Image& a, const Image& b, int panelLeft, int skipTop, int skipBottom)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int differ = 0;
    for (int y = 0; y < a.height; ++y)
    {
        if (y >= skipTop && y < skipBottom)
            continue;
        for (int x = 0; x < panelLeft; ++x)
        {
            const Rgb p = a.At(x, y), q = b.At(x, y);
            differ += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    }
    return differ;
}

TEST_F(SessionEndToEnd, ReplayRestsOnTheRecordedLastPictureAndStepsByOneFrame)
{
    const int centreX = (m_geometry.width - k_panelWidth) / 2;
    const int centreY = m_geometry.height / 2;
    // Drive, pull the car about, throw a bomb, then pause where the picture stands still.
    ASSERT_TRUE(m_x.TapKey(XK_d, k_noModifiers, Ms(1500))) << m_x.Error();
    m_x.Drag(m_window, {centreX, centreY}, {centreX + 40, centreY - 60}, k_left, 10);
    ASSERT_TRUE(m_x.TapKey(XK_space)) << m_x.Error();
    ASSERT_TRUE(m_x.TapKey(XK_a, k_noModifiers, Ms(800))) << m_x.Error();
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    const Image recordedLast = SteadyPicture(m_window);
    ScreenshotOnFailure recordedShot(recordedLast, "recorded-last");
    ASSERT_TRUE(m_x.TapKey(XK_Escape)) << m_x.Error();
    const auto recordedEnd = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(recordedEnd && recordedEnd->Succeeded())
        << (recordedEnd ? recordedEnd->Describe() : "still running");

    HarnessProcess replay;
    ASSERT_TRUE(replay.Start({"--replay", SessionPath()})) << replay.Error();
    const WindowId window = m_x.FindWindow(HarnessWindowTitle(), k_startTimeout);
    ASSERT_NE(window, 0u) << m_x.Error();
    m_x.Activate(window);
    m_x.MoveTo(window, {10, m_geometry.height - 10});
    ASSERT_FALSE(m_x.WaitForDrawnFrame(window, k_startTimeout).Empty());

    // The Replay section's row in the tools window: the button run through the middle of the
    // window that holds five buttons, start, back, play, forward and end.
    // The window's first frames may not show it yet: ImGui lays out a window that fits its
    // content before it draws it.
    int rowY = -1;
    std::vector<std::pair<int, int>> buttons;
    auto replayRow = [&](const Image& i)
    {
        const PanelStrip strip = MeasurePanel(i);
        if (!strip.found)
            return false;
        const int toolsRight = strip.left - k_toolsMarginAtStart,
                  toolsLeft = toolsRight - k_toolsWidthAtStart;
        for (const auto& row :
             ButtonRuns(i, true, toolsLeft + k_toolsWidthAtStart / 2, 0, i.height, strip.backgroundColour))
        {
            rowY = (row.first + row.second) / 2;
            buttons = ButtonRuns(i, false, rowY, toolsLeft, toolsRight, strip.backgroundColour);
            if (buttons.size() == 5u)
                return true;
        }
        return false;
    };
    const Image playing = CaptureUntil(window, replayRow, k_startTimeout);
    ScreenshotOnFailure playingShot(playing, "playing");
    ASSERT_EQ(buttons.size(), 5u) << "no row of five buttons in the tools window";
    auto centre = [&](int i) {
        return Point{(buttons[size_t(i)].first + buttons[size_t(i)].second) / 2, rowY};
    };

    // At rest the last line reads "replay: frame M of M": bitmap text at whole pixels, so
    // the two numbers' pictures are the same pixels exactly, and M is the file's frame count.
    const int panelLeft = m_geometry.width - k_panelWidth;
    // It stands where the live run's last line, "live: frame N", stood.
    const int replayLine = LastLineBaseline(recordedLast);
    const int skipTop = replayLine - k_textAscent - 2, skipBottom = replayLine + k_textDescent + 1;
    const std::string last = std::to_string(RecordedFrames());
    const int numberWidth = BitmapTextWidth(last.c_str());
    const int firstNumber = 5 + BitmapTextWidth("replay: frame ");
    const int secondNumber = 5 + BitmapTextWidth(("replay: frame " + last + " of ").c_str());
    auto restsOnTheLastFrame = [&](const Image& i)
    {
        if (i.Empty())
            return false;
        int ink = 0;
        for (int y = skipTop; y < skipBottom; ++y)
            for (int x = 0; x < numberWidth; ++x)
            {
                const Rgb a = i.At(firstNumber + x, y), b = i.At(secondNumber + x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b)
                    return false;
                ink += Near(a, k_textColour, k_textTolerance);
            }
        return ink > 0;
    };
    const Image rested = CaptureUntil(window, restsOnTheLastFrame, Ms(60000));
    ScreenshotOnFailure restedShot(rested, "replay-rested");
    ASSERT_TRUE(restsOnTheLastFrame(rested)) << "the replay never showed frame " << last << " of " << last;
    // The replay's own last line is the one row band left out of the comparison, with the
    // recording's line among the messages, which the replay does not show, and the tools
    // window, whose session section a replay fills otherwise.
    const int toolsLeft = panelLeft - k_toolsMarginAtStart - k_toolsWidthAtStart;
    EXPECT_EQ(WorldDifferences(WithoutMessages(rested, panelLeft), WithoutMessages(recordedLast, panelLeft),
                               toolsLeft, skipTop, skipBottom),
              0);
    EXPECT_EQ(LastLineBaseline(rested), replayLine) << "no replay line in the place of the live run's";
    const std::string restLine = "replay: frame " + last + " of " + last;
    EXPECT_NEAR(MeasureLine(rested, replayLine).Width(), BitmapTextWidth(restLine.c_str()) - 2, 4)
        << restLine;
    // It stays there: playing has stopped.
    EXPECT_TRUE(restsOnTheLastFrame(SteadyPicture(window)));

    // The counter's width tells nine from ten: the digits all have one advance.
    auto lineOf = [&](const Image& i) { return MeasureLine(i, LastLineBaseline(i)); };
    auto width = [&](const Image& i) { return lineOf(i).Width(); };
    auto band = [&](const Image& i)
    {
        const int baseline = LastLineBaseline(i);
        std::vector<unsigned char> rowsOfLine;
        for (int y = baseline - k_textAscent - 2; y < baseline + k_textDescent; ++y)
            rowsOfLine.insert(rowsOfLine.end(), i.rgb.begin() + 3 * y * i.width,
                              i.rgb.begin() + 3 * (y + 1) * i.width);
        return rowsOfLine;
    };
    auto clickAndWait = [&](int button)
    {
        const std::vector<unsigned char> before = band(m_x.Capture(window));
        m_x.Click(window, centre(button));
        CaptureUntil(
            window, [&](const Image& i) { return band(i) != before; }, Ms(5000));
        return SteadyPicture(window);
    };

    const Image atStart = clickAndWait(0);
    const int startWidth = width(atStart);
    const int digit = BitmapTextWidth("frame 10") - BitmapTextWidth("frame 9");
    ASSERT_GT(digit, 0);
    for (int frame = 1; frame <= 9; ++frame)
    {
        const Image shown = clickAndWait(3);
        ASSERT_EQ(width(shown), startWidth) << "after " << frame << " presses of forward";
    }
    const Image ten = clickAndWait(3);
    EXPECT_EQ(width(ten), startWidth + digit)
        << "the tenth press of forward shows frame 10 (digit " << digit << ")";
    const Image nine = clickAndWait(1);
    EXPECT_EQ(width(nine), startWidth) << "back from 10 shows frame 9";
    replay.Kill();
}

// A session of the demo driven right for `frames` frames, throwing particles all the way (a
// world that sleeps would be built ahead too soon to watch), made here as a live run would
// journal it, with every frame's hash.
bool WriteDrivingSession(const std::string& path, long frames, std::string* error)
{
    Shell shell;
    shell.CreateFirstTest();
    Journal session = shell.Session().CurrentSession();
    session.start.width = 1280;
    session.start.height = 720;
    Settings settings = shell.State().settings;
    InputRecord right = MakeRecord(RecordKind::Key, 'd');
    right.frame = 1;
    session.records.push_back(right);
    ApplyRecord(shell.State(), right);
    for (long f = 1; f <= frames; ++f)
    {
        shell.State().test->Advance(&settings);
        session.hashes.push_back(shell.Session().CurrentStateHash());
    }
    return WriteSessionFile(path, session, RegisteredTestNames(), error);
}

// The colour of the line along the top of the frame slider that shows how far a replay has
// built its keyframes ahead: ImGui's dark style's histogram colour, (0.90, 0.70, 0.00).
bool IsBuiltAheadColour(const Rgb& c)
{
    return Near(c, {230, 179, 0}, 8);
}

// A drive of `Frames` frames written to a file of its own and replayed in the real window.
template <long Frames> class DrivingReplayTest : public HarnessTest
{
  protected:
    static constexpr long k_frames = Frames;

    std::vector<std::string> Arguments() const override { return {"--replay", SessionPath()}; }

    static std::string SessionPath()
    {
        static const std::string path = std::string(testing::TempDir()) + "e2e_replay_" +
                                        std::to_string(Frames) + "_" + std::to_string(getpid()) + ".session";
        return path;
    }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(WriteDrivingSession(SessionPath(), k_frames, &error)) << error;
        HarnessTest::SetUp();
    }

    void TearDown() override
    {
        HarnessTest::TearDown();
        std::remove(SessionPath().c_str());
    }
};

// A replay opened from a long file, in the real window with its own frame loop.
class LongReplayTest : public DrivingReplayTest<100000>
{
  protected:
    // The longest run of the built-ahead line's colour along a row of the tools window.
    static int BuiltAheadLength(const Image& image)
    {
        const PanelStrip strip = MeasurePanel(image);
        if (!strip.found)
            return -1;
        const int right = strip.left - k_toolsMarginAtStart, left = right - k_toolsWidthAtStart;
        int longest = 0;
        for (int y = 0; y < image.height; ++y)
        {
            int run = 0;
            for (int x = std::max(left, 0); x < right; ++x)
            {
                run = IsBuiltAheadColour(image.At(x, y)) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    }
};

// Paused, a replay does not run on, yet the line of its keyframes built ahead grows: the window's
// own ticks build them. A seek to the end then lands at once.
TEST_F(LongReplayTest, PausedItBuildsItsKeyframesAheadInTheWindowsTicks)
{
    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    int first = 0;
    const Image seen = CaptureUntil(
        [&](const Image& i)
        {
            first = BuiltAheadLength(i);
            return first >= 2;
        });
    ScreenshotOnFailure seenShot(seen, "long-replay-line");
    ASSERT_GE(first, 2) << "no line of keyframes built ahead along the frame slider";
    int later = first;
    const Image grown = CaptureUntil(
        [&](const Image& i)
        {
            later = BuiltAheadLength(i);
            return later == 0 || later >= first + 4;
        },
        Ms(60000));
    ScreenshotOnFailure grownShot(grown, "long-replay-grown");
    EXPECT_TRUE(later == 0 || later >= first + 4)
        << "the line stayed at " << later << " pixels from " << first << " while the replay was paused";
    EXPECT_GT(ToolsPixels(grown), 0) << "the tools window is gone";
}
// A short drive replayed in the real window, at rest on its last frame soon after it opens.
class ShortReplayTest : public DrivingReplayTest<120>
{
  protected:
    // Whether the last overlay line is as wide as `text`: the digits all have one advance, so a
    // speed's figure does not show, its length and "1/" do.
    static bool LastLineReads(const Image& image, const std::string& text)
    {
        const int baseline = LastLineBaseline(image);
        return baseline > 0 &&
               std::abs(MeasureLine(image, baseline).Width() - (BitmapTextWidth(text.c_str()) - 2)) <= 2;
    }
};

// Three presses of "=" 12 ms apart, as `xdotool key equal equal equal` types them, take the
// replay from 1x to 8x: three slow presses of "-" then bring it back to 1x exactly, where it
// would stand at 1/4x had the quick ones counted once.
TEST_F(ShortReplayTest, QuickPressesOfATimelineKeyEachCount)
{
    const std::string atRest =
        "replay: frame " + std::to_string(k_frames) + " of " + std::to_string(k_frames);
    const Image rested = CaptureUntil([&](const Image& i) { return LastLineReads(i, atRest); });
    ScreenshotOnFailure restedShot(rested, "short-replay-rested");
    ASSERT_TRUE(LastLineReads(rested, atRest)) << "the replay never came to rest on its last frame";

    m_x.SetEventGap(Ms(6));
    for (int press = 0; press < 3; ++press)
    {
        ASSERT_TRUE(m_x.KeyDown(XK_equal)) << m_x.Error();
        ASSERT_TRUE(m_x.KeyUp(XK_equal)) << m_x.Error();
    }
    m_x.SetEventGap(Ms(15));
    const Image faster = CaptureUntil([&](const Image& i) { return LastLineReads(i, atRest + ", 8x"); });
    ScreenshotOnFailure fasterShot(faster, "short-replay-faster");
    ASSERT_TRUE(LastLineReads(faster, atRest + ", 8x")) << "\"=\" did not make the replay faster";

    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(m_x.TapKey(XK_minus)) << m_x.Error();
    const Image back = CaptureUntil([&](const Image& i) { return LastLineReads(i, atRest); });
    ScreenshotOnFailure backShot(back, "short-replay-back");
    EXPECT_TRUE(LastLineReads(back, atRest)) << "three slow presses of \"-\" did not bring the replay back "
                                                "to 1x: the quick ones did not all count";
}
} // namespace
