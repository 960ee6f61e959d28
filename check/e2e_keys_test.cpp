// End-to-end checks of held keys with the repeats a desktop server sends, of releases under
// other modifiers or taken by another program, of bombs that can be seen in flight, and of the
// window destroyed by another program.
#include "check/e2e/HarnessFixture.h"
#include "check/e2e/KeyRecords.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace e2e;

constexpr int k_viewportWidth = 1080; // the window less the panel strip
constexpr int k_overlayBottom = 110;  // title, pause notice and help lines are above this row
const Rect k_world = Span(0, k_overlayBottom, k_viewportWidth, 720);

// A desktop server repeats a held key some 25 times a second.
constexpr Ms k_repeatInterval{40};
constexpr Ms k_conditionTimeout{8000};

// The car's body: red outline, fill at a quarter of it over the black sky.
bool IsCarRed(const Rgb& c)
{
    return c.r >= 40 && c.g <= 30 && c.b <= 30;
}

// The outline of an awake dynamic body that is none of the demo's own, (0.9, 0.7, 0.7).
bool IsAwakeBodyOutline(const Rgb& c)
{
    return Near(c, {230, 179, 179}, 3);
}

const char* const k_pausedNotice = "****PAUSED****";
const char* const k_keysLine = "Keys: a/s/d = left/brake/right, 4 = toggle 4wd, f = toggle follow car";

// The first line under the title is the pause notice exactly while the world is paused.
bool ShowsPaused(const Image& image)
{
    const Extent ink = MeasureLine(image, 50);
    return ink.found && std::abs(ink.Width() - (BitmapTextWidth(k_pausedNotice) - 2)) <= 4;
}

bool ShowsRunning(const Image& image)
{
    const Extent ink = MeasureLine(image, 50);
    return ink.found && std::abs(ink.Width() - (BitmapTextWidth(k_keysLine) - 2)) <= 4;
}

class KeysTest : public HarnessTest
{
  protected:
    Blob Car(const Image& image) { return FindBlob(image, k_world, IsCarRed); }
    Blob Bomb(const Image& image) { return FindBlob(image, k_world, IsAwakeBodyOutline); }

    // Captures until a picture passes `condition`; the last picture either way, and whether
    // one passed.
    bool WaitFor(const std::function<bool(const Image&)>& condition, Image* last,
                 Ms timeout = k_conditionTimeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do
        {
            *last = Capture();
            // No picture (the window has gone) has already failed the check.
            if (last->Empty())
                return false;
            if (condition(*last))
                return true;
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // A key held for `repeats` of the server's repeats, then released.
    void HoldWithRepeats(KeySym key, int repeats, const std::function<void()>& betweenRepeats = {})
    {
        ASSERT_TRUE(m_x.KeyDown(key)) << m_x.Error();
        for (int i = 0; i < repeats; ++i)
        {
            m_x.Wait(k_repeatInterval);
            ASSERT_TRUE(m_x.RepeatKey(key)) << m_x.Error();
            if (betweenRepeats)
                betweenRepeats();
        }
        ASSERT_TRUE(m_x.KeyUp(key)) << m_x.Error();
    }

    // Pauses with p and waits until the notice shows.
    void PauseAndWait()
    {
        ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
        Image paused;
        ASSERT_TRUE(WaitFor(ShowsPaused, &paused)) << "p did not pause";
    }

    // The follow camera off and the view at Home: the sky from y -5 to 45 m above x = 0.
    void LookAtTheMiddle()
    {
        ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
        ASSERT_TRUE(m_x.TapKey(XK_Home)) << m_x.Error();
        Image home;
        // At Home the car, 52 m left of the middle, is out of the picture.
        ASSERT_TRUE(WaitFor([this](const Image& i) { return !Car(i).Found(); }, &home))
            << "the view did not go home";
    }
};

// Held p, with the server's repeats: paused once, however many repeats came.
TEST_F(KeysTest, AHeldPWithRepeatsPausesOnce)
{
    ASSERT_TRUE(ShowsRunning(m_frame));
    const Blob car = Car(m_frame);
    ASSERT_TRUE(car.Found());
    ASSERT_TRUE(m_x.KeyDown(XK_p)) << m_x.Error();
    Image seen;
    ASSERT_TRUE(WaitFor(ShowsPaused, &seen)) << "the press did not pause";
    // An odd count: had each repeat toggled, the world would run again at the end.
    for (int i = 0; i < 11; ++i)
    {
        m_x.Wait(k_repeatInterval);
        ASSERT_TRUE(m_x.RepeatKey(XK_p)) << m_x.Error();
    }
    ASSERT_TRUE(m_x.KeyUp(XK_p)) << m_x.Error();

    // One z after it all: once its zoom shows, every event before it has been handled.
    ASSERT_TRUE(m_x.TapKey(XK_z)) << m_x.Error();
    Image after;
    const double oneZoom = car.extent.Width() / 1.1;
    ASSERT_TRUE(
        WaitFor([&](const Image& i) { return std::abs(Car(i).extent.Width() - oneZoom) <= 3.0; }, &after))
        << "z did not zoom out: " << Car(after).Describe();
    ScreenshotOnFailure shot(after, "after-held-p");
    EXPECT_TRUE(ShowsPaused(after)) << "the world is not paused after a held p";
}

// Held z keeps zooming out, once per repeat.
TEST_F(KeysTest, AHeldZZoomsOutFurtherThanOnePress)
{
    const Blob car = Car(m_frame);
    ASSERT_TRUE(car.Found());
    constexpr int repeats = 6;
    HoldWithRepeats(XK_z, repeats);
    const double expected = car.extent.Width() / std::pow(1.1, repeats + 1);
    Image after;
    const bool reached = WaitFor(
        [&](const Image& i) { return std::abs(Car(i).extent.Width() - expected) <= 0.03 * expected + 2.0; },
        &after);
    ScreenshotOnFailure shot(after, "after-held-z");
    EXPECT_TRUE(reached) << "car " << car.extent.Width() << " px wide at the start, " << Car(after).Describe()
                         << " after, expected " << expected;
    EXPECT_LT(Car(after).extent.Width(), car.extent.Width() / 1.1 - 3.0) << "no further than one press";
}

// Held d with repeats drives the car on: with the camera left where it is, the car keeps
// moving right on the screen from one look to the next until it leaves the picture.
TEST_F(KeysTest, AHeldDWithRepeatsKeepsDriving)
{
    ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
    const Blob first = Car(Capture());
    ASSERT_TRUE(first.Found());
    Blob last = first;
    int looks = 0, stalls = 0;
    HoldWithRepeats(XK_d, 20,
                    [&]
                    {
                        const Blob now = Car(Capture());
                        // Near the edge the car leaves the picture; the looks stop there.
                        if (!now.Found() || now.extent.right >= k_viewportWidth - 5 ||
                            last.extent.right >= k_viewportWidth - 5)
                            return;
                        ++looks;
                        // Once rolling it gains ground between any two looks.
                        if (looks > 6 && now.x <= last.x)
                            ++stalls;
                        last = now;
                    });
    EXPECT_GT(last.x - first.x, 100.0) << first.Describe() << " -> " << last.Describe();
    EXPECT_GT(looks, 8);
    EXPECT_EQ(stalls, 0) << "the car stopped gaining ground while d was held";
}

TEST_F(KeysTest, SpaceMakesABombThatCanBeSeenFalling)
{
    LookAtTheMiddle();
    PauseAndWait();
    ASSERT_TRUE(m_x.TapKey(XK_space)) << m_x.Error();
    Image launched;
    // The bomb starts 30 m up, 15 m above the view's centre: about a fifth down the picture.
    ASSERT_TRUE(WaitFor([this](const Image& i) { return Bomb(i).Found(); }, &launched))
        << "no bomb to be seen";
    ScreenshotOnFailure shotLaunched(launched, "bomb-launched");
    const Blob top = Bomb(launched);
    EXPECT_NEAR(top.y, 216.0, 12.0) << top.Describe();
    EXPECT_NEAR(top.extent.Height(), 2 * 0.3 * 720.0 / 50.0, 3.0) << "not the 0.3 m bomb";

    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image fallen;
    const bool fell = WaitFor(
        [&](const Image& i)
        {
            const Blob b = Bomb(i);
            return b.Found() && b.y > top.y + 100.0;
        },
        &fallen);
    ScreenshotOnFailure shotFallen(fallen, "bomb-fallen");
    EXPECT_TRUE(fell) << top.Describe() << " -> " << Bomb(fallen).Describe();
}

TEST_F(KeysTest, AShiftDragShowsTheBombFly)
{
    LookAtTheMiddle();
    PauseAndWait();
    // In the sky, pulled back 10 pixels (0.7 m) to the left: it flies off to the right.
    const Point start{500, 250};
    m_x.MoveTo(m_window, start);
    m_x.ButtonDown(k_left, k_shift);
    m_x.MoveTo(m_window, {start.x - 5, start.y});
    m_x.MoveTo(m_window, {start.x - 10, start.y});
    m_x.ButtonUp(k_left, k_shift);

    Image launched;
    ASSERT_TRUE(WaitFor([this](const Image& i) { return Bomb(i).Found(); }, &launched))
        << "no bomb to be seen";
    ScreenshotOnFailure shotLaunched(launched, "slingshot-launched");
    const Blob at = Bomb(launched);
    EXPECT_NEAR(at.x, start.x, 3.0) << at.Describe();
    EXPECT_NEAR(at.y, start.y, 3.0) << at.Describe();

    ASSERT_TRUE(m_x.TapKey(XK_p)) << m_x.Error();
    Image flown;
    const bool flew = WaitFor(
        [&](const Image& i)
        {
            const Blob b = Bomb(i);
            return b.Found() && b.x > at.x + 60.0;
        },
        &flown);
    ScreenshotOnFailure shotFlown(flown, "slingshot-flown");
    EXPECT_TRUE(flew) << at.Describe() << " -> " << Bomb(flown).Describe();
}

// A run recorded as it goes, so that a check reads what its keys gave the test.
class RecordedKeysTest : public KeysTest
{
  protected:
    std::vector<std::string> Arguments() const override { return {"--record", SessionPath()}; }

    static std::string SessionPath()
    {
        static const std::string path =
            std::string(testing::TempDir()) + "e2e_keys_" + std::to_string(getpid()) + ".session";
        return path;
    }

    void TearDown() override
    {
        KeysTest::TearDown();
        std::remove(SessionPath().c_str());
    }

    static size_t RecordCount() { return ReadKeyRecords(SessionPath()).size(); }
    static bool WaitForRecord(size_t first, bool up, int code)
    {
        return WaitForKeyRecord(SessionPath(), first, up, code, k_conditionTimeout);
    }
    std::string RecordsAfterAMarker(size_t first)
    {
        return KeyRecordsAfterAMarker(m_x, SessionPath(), first, k_conditionTimeout);
    }
};

// The X server applies the modifiers of the moment to a release: with Shift, Control or Caps Lock
// taken up while d is held, d's release reaches the application as D or Control+D. It still ends
// what the press started; a press of D itself reaches the test as it is.
TEST_F(RecordedKeysTest, AReleaseUnderOtherModifiersThanItsPressEndsThePress)
{
    struct Step
    {
        KeySym key;
        bool down;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        char pressed;
    };
    const Case cases[] = {
        {"Shift taken up while d is held",
         {{XK_d, true}, {XK_Shift_L, true}, {XK_d, false}, {XK_Shift_L, false}},
         'd'},
        {"Control taken up while d is held",
         {{XK_d, true}, {XK_Control_L, true}, {XK_d, false}, {XK_Control_L, false}},
         'd'},
        {"Caps Lock put on while d is held",
         {{XK_d, true},
          {XK_Caps_Lock, true},
          {XK_Caps_Lock, false},
          {XK_d, false},
          {XK_Caps_Lock, true},
          {XK_Caps_Lock, false}},
         'd'},
        {"Shift let go while D is held",
         {{XK_Shift_L, true}, {XK_d, true}, {XK_Shift_L, false}, {XK_d, false}},
         'D'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t first = RecordCount();
        for (const Step& step : c.steps)
            ASSERT_TRUE(step.down ? m_x.KeyDown(step.key) : m_x.KeyUp(step.key)) << m_x.Error();
        const std::string code = std::to_string(int(c.pressed));
        EXPECT_EQ(RecordsAfterAMarker(first), "key " + code + ", keyup " + code + ", key 113, keyup 113");
    }
}

// A release that another program takes, as a switcher or a screen lock that holds the keyboard
// does, never reaches the window; once the key is up on the server the test gets it all the same.
TEST_F(RecordedKeysTest, AKeyLetGoWhileAnotherProgramHoldsTheKeyboardIsReleased)
{
    const size_t first = RecordCount();
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    ASSERT_TRUE(WaitForRecord(first, false, 'd')) << "d's press was not journalled";
    ASSERT_TRUE(m_x.GrabKeyboard()) << m_x.Error();
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    const bool released = WaitForRecord(first, true, 'd');
    m_x.UngrabKeyboard();
    EXPECT_TRUE(released) << "d, let go under another program's grab, is still held by the test";
    EXPECT_EQ(RecordsAfterAMarker(first), "key 100, keyup 100, key 113, keyup 113");
}

// A switcher that holds the keyboard may move the focus on before it lets go: the window loses
// the focus while the grab lasts, and the key, still down on the server, will be let go in the
// other window. The test gets its release all the same, before the key is up.
TEST_F(RecordedKeysTest, AKeyHeldWhenTheFocusMovesOnUnderAnotherProgramsGrabIsReleased)
{
    const size_t first = RecordCount();
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    ASSERT_TRUE(WaitForRecord(first, false, 'd')) << "d's press was not journalled";
    ASSERT_TRUE(m_x.GrabKeyboard()) << m_x.Error();
    m_x.OpenWindow("Another program");
    const WindowId other = m_x.FindWindow("Another program");
    ASSERT_NE(other, 0u) << m_x.Error();
    m_x.Activate(other);
    const bool focusMoved = m_x.WaitForFocus(other, k_conditionTimeout);
    const bool released = focusMoved && WaitForRecord(first, true, 'd');
    m_x.UngrabKeyboard();
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error(); // to the other window
    m_x.DestroyWindow(other);
    ASSERT_TRUE(focusMoved) << m_x.Error();
    EXPECT_TRUE(released) << "d is still held by the test with the focus elsewhere: "
                          << Describe(ReadKeyRecords(SessionPath()), first);

    m_x.Activate(m_window);
    ASSERT_TRUE(m_x.WaitForFocus(m_window, k_conditionTimeout)) << m_x.Error();
    EXPECT_EQ(RecordsAfterAMarker(first), "key 100, keyup 100, key 113, keyup 113");
}

TEST_F(KeysTest, AWindowDestroyedByAnotherProgramEndsTheProcessWithStatusZero)
{
    m_x.DestroyWindow(m_window);
    const auto status = m_app.WaitForExit(Ms(10000));
    ASSERT_TRUE(status.has_value()) << "still running 10 s after its window was destroyed";
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
}
} // namespace
