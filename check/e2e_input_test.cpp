// End-to-end checks of the keyboard and mouse in the running application: dragging the car,
// the slingshot and keyboard bombs, zoom, panning, origin shift, the panel strip and Escape.
#include "app/ControlPanel.h"
#include "check/e2e/HarnessFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

namespace
{
using namespace e2e;

// At start-up: zoom 0.25 shows 12.5 m over the 720 rows of the viewport.
constexpr double k_pixelsPerMetre = 720.0 / 12.5;
constexpr int k_viewportWidth = 1080; // the window less the panel strip
constexpr int k_overlayBottom = 85;   // the title and help lines are above this row
constexpr int k_wheelRadius = 23;     // 0.4 m

// The car's body: red outline, fill at a quarter of it over the black sky.
bool IsCarRed(const Rgb& c)
{
    return c.r >= 40 && c.g <= 30 && c.b <= 30;
}
// The wheels' outlines, (0.5, 0.5, 0.5).
bool IsWheelGrey(const Rgb& c)
{
    return Near(c, {128, 128, 128}, 20);
}
// The aiming marker at the bomb's start point.
bool IsMarkerBlue(const Rgb& c)
{
    return c.b >= 200 && c.r <= 40 && c.g <= 40;
}

const Rect k_world = Span(0, k_overlayBottom, k_viewportWidth, 720);

class InputTest : public HarnessTest
{
  protected:
    Blob Car(const Image& image) { return FindBlob(image, k_world, IsCarRed); }

    // Captures until the car stands still on the screen over four pictures 150 ms apart, so
    // that what a check sees next is the effect of its own input, not a creep.
    Image StillFrame()
    {
        Image previous = Capture();
        int stillFor = 0;
        const auto deadline = std::chrono::steady_clock::now() + k_conditionTimeout;
        while (!previous.Empty() && std::chrono::steady_clock::now() < deadline)
        {
            m_x.Wait(Ms(150));
            Image next = Capture();
            const Blob a = Car(previous), b = Car(next);
            const bool still = a.Found() && b.Found() && std::abs(a.x - b.x) < 0.3 && std::abs(a.y - b.y) < 0.3;
            stillFor = still ? stillFor + 1 : 0;
            if (stillFor == 3)
                return next;
            if (!still)
                previous = next;
        }
        ADD_FAILURE() << "the car did not come to rest in the picture";
        return previous;
    }

    // Captures until the car shows in a picture and `done` holds for it; the last picture.
    // A picture without the car ends the wait: whatever the check expected of the car, it
    // fails then.
    Image CarUntil(const std::function<bool(const Blob&)>& done, Ms timeout = k_conditionTimeout)
    {
        return CaptureUntil([&](const Image& i) { return !Car(i).Found() || done(Car(i)); }, timeout, Ms(50));
    }

    // Switches the follow camera off, so that the view stays where the checks put it, and
    // stops the car: it starts rolling and its free wheels keep it rolling on the flat
    // concrete. Braking until it stands on the screen stops it for good.
    void StopFollowing()
    {
        ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
        ASSERT_TRUE(m_x.KeyDown(XK_s)) << m_x.Error();
        StillFrame();
        ASSERT_TRUE(m_x.KeyUp(XK_s)) << m_x.Error();
    }

    // A pixel inside the front wheel, found by its grey outline below the car's right half.
    Point FrontWheel(const Image& image)
    {
        const Blob car = Car(image);
        const int middle = (car.extent.left + car.extent.right) / 2;
        const Extent wheel = Measure(image,
                                     Span(middle, car.extent.bottom - 10, car.extent.right + 10,
                                          car.extent.bottom + 2 * k_wheelRadius + 4),
                                     IsWheelGrey);
        EXPECT_TRUE(wheel.found) << "no wheel outline below " << ToString(car.extent);
        return {(wheel.left + wheel.right) / 2, wheel.bottom - k_wheelRadius / 2};
    }
};

TEST_F(InputTest, LeftDragOnAWheelLiftsTheCar)
{
    StopFollowing();
    Image before = StillFrame();
    ScreenshotOnFailure shotBefore(before, "before");
    const Blob car = Car(before);
    ASSERT_TRUE(car.Found());
    const Point wheel = FrontWheel(before);

    m_x.MoveTo(m_window, wheel);
    m_x.ButtonDown(k_left);
    for (int i = 1; i <= 12; ++i)
        m_x.MoveTo(m_window, {wheel.x + 3 * i, wheel.y - 10 * i});
    // The car swings on the joint's spring for a while; a slow (sanitizer) build takes longer
    // to get there, so look until the wheel has come to the pointer.
    const Point target{wheel.x + 36, wheel.y - 120};
    const Rect nearPointer = Span(target.x - 2 * k_wheelRadius, target.y - 2 * k_wheelRadius,
                                  target.x + 2 * k_wheelRadius, target.y + 2 * k_wheelRadius);
    // The grabbed point is on the rim, so the hanging wheel's centre may sit up to about a
    // radius to the side of the pointer while the car below it swings.
    const double sideways = k_wheelRadius;
    auto atPointer = [&](const Extent& e) {
        return e.found && std::abs((e.left + e.right) / 2.0 - target.x) <= sideways &&
               std::abs((e.top + e.bottom) / 2.0 - target.y) <= 12.0;
    };
    Image held = CaptureUntil([&](const Image& i) { return atPointer(Measure(i, nearPointer, IsWheelGrey)); });
    const Extent hanging = Measure(held, nearPointer, IsWheelGrey);
    m_x.ButtonUp(k_left);
    ScreenshotOnFailure shotHeld(held, "held");

    // The car hangs by its front wheel, which is where the pointer is, 120 pixels up.
    const Blob lifted = Car(held);
    ASSERT_TRUE(lifted.Found());
    EXPECT_LT(lifted.extent.top, car.extent.top - 50) << car.Describe() << " -> " << lifted.Describe();
    EXPECT_GT(lifted.x, car.x + 10.0) << car.Describe() << " -> " << lifted.Describe();
    ASSERT_TRUE(hanging.found) << "no wheel near the pointer";
    EXPECT_NEAR((hanging.left + hanging.right) / 2.0, target.x, sideways) << ToString(hanging);
    EXPECT_NEAR((hanging.top + hanging.bottom) / 2.0, target.y, 12.0) << ToString(hanging);
}

// +1: aimed from the car's left, pulled back further left, so the bomb flies right.
class SlingshotTest : public InputTest, public testing::WithParamInterface<int>
{
};

TEST_P(SlingshotTest, ShiftDragLaunchesABombTheWayOfTheSlingshot)
{
    const int direction = GetParam();
    StopFollowing();
    Image before = StillFrame();
    ScreenshotOnFailure shotBefore(before, "before");
    const Blob car = Car(before);
    ASSERT_TRUE(car.Found());

    // 1 m beside the car at the height of its middle, pulled back 0.35 m: about 10 m/s.
    const int y = int(car.y);
    const Point start{direction > 0 ? car.extent.left - 58 : car.extent.right + 58, y};
    const Point release{start.x - direction * 20, y};
    m_x.MoveTo(m_window, start);
    m_x.ButtonDown(k_left, k_shift);
    for (int i = 1; i <= 4; ++i)
        m_x.MoveTo(m_window, {start.x + (release.x - start.x) * i / 4, y});
    Image aiming = CaptureUntil([](const Image& i) { return FindBlob(i, k_world, IsMarkerBlue).Found(); });
    ScreenshotOnFailure shotAiming(aiming, "aiming");
    m_x.ButtonUp(k_left, k_shift);

    // While aiming, the start point shows and nothing has flown yet.
    const Blob marker = FindBlob(aiming, k_world, IsMarkerBlue);
    ASSERT_TRUE(marker.Found()) << "no aiming marker";
    EXPECT_NEAR(marker.x, start.x, 4.0) << marker.Describe();
    EXPECT_NEAR(marker.y, start.y, 4.0) << marker.Describe();
    const Blob aimed = Car(aiming);
    EXPECT_NEAR(aimed.x, car.x, 1.0) << aimed.Describe();

    Image after = CarUntil([&](const Blob& b) { return direction * (b.x - car.x) > 20.0; });
    ScreenshotOnFailure shotAfter(after, "after");
    const Blob hit = Car(after);
    ASSERT_TRUE(hit.Found()) << "the car is not in the picture";
    EXPECT_GT(direction * (hit.x - car.x), 20.0) << car.Describe() << " -> " << hit.Describe();
    EXPECT_FALSE(FindBlob(after, k_world, IsMarkerBlue).Found()) << "still aiming after the release";
}

INSTANTIATE_TEST_SUITE_P(BothWays, SlingshotTest, testing::Values(+1, -1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param > 0 ? std::string("FromTheLeft") : std::string("FromTheRight");
                         });

TEST_F(InputTest, SpaceDropsABombFromAboveOntoTheMiddle)
{
    // A keyboard bomb comes down within a metre of x = 0; shifting the origin 26 times by
    // (-2, 0) brings the car there from x = -52.6 while the camera follows it.
    for (int i = 0; i < 26; ++i)
        ASSERT_TRUE(m_x.TapKey(XK_Right, k_control, Ms(20))) << m_x.Error();
    StopFollowing();
    Image before = StillFrame();
    ScreenshotOnFailure shotBefore(before, "before");
    const Blob car = Car(before);
    ASSERT_TRUE(car.Found());

    ASSERT_TRUE(m_x.TapKey(XK_space, k_noModifiers, Ms(10))) << m_x.Error();
    // It strikes within a fifth of a second and knocks the car about; watch until it has.
    // The car must stay in every picture: one that has gone from it proves no movement.
    double furthest = 0.0;
    Image after = CarUntil(
        [&](const Blob& now)
        {
            furthest = std::max(furthest, std::hypot(now.x - car.x, now.y - car.y));
            return furthest > 8.0;
        },
        k_conditionTimeout);
    ScreenshotOnFailure shotAfter(after, "after");
    ASSERT_TRUE(Car(after).Found()) << "the car is not in the picture";
    EXPECT_GT(furthest, 8.0) << car.Describe() << " -> " << Car(after).Describe();
}

TEST_F(InputTest, ZoomKeysAndTheWheelChangeThePicturesScale)
{
    // The follow camera keeps the car in the middle; its width on the screen goes as 1 / zoom.
    Image frame = StillFrame();
    ScreenshotOnFailure shot(frame, "zoom");
    const Blob start = Car(frame);
    ASSERT_TRUE(start.Found());
    std::printf("car at zoom 0.25: %s\n", start.Describe().c_str());

    struct Step
    {
        const char* name;
        KeySym key;    // or 0 for the wheel
        Button button; // wheel button when key is 0
        int times;
        double factor; // zoom factor of one press
    };
    const Step steps[] = {
        {"z", XK_z, k_left, 3, 1.1},
        {"x", XK_x, k_left, 6, 0.9},
        {"wheel up", 0, k_wheelUp, 2, 1.0 / 1.1},
        {"wheel down", 0, k_wheelDown, 4, 1.1},
    };
    double zoom = 0.25;
    for (const Step& step : steps)
    {
        for (int i = 0; i < step.times; ++i)
        {
            if (step.key)
                ASSERT_TRUE(m_x.TapKey(step.key, k_noModifiers, Ms(20))) << m_x.Error();
            else
                m_x.Click(m_window, {300, 650}, step.button);
            zoom *= step.factor;
        }
        const double expected = start.extent.Width() * 0.25 / zoom;
        frame = CarUntil([&](const Blob& b)
                         { return std::abs(b.extent.Width() - expected) <= 0.03 * expected + 2.0; });
        const Blob car = Car(frame);
        ASSERT_TRUE(car.Found()) << step.name;
        EXPECT_NEAR(car.extent.Width(), expected, 0.03 * expected + 2.0)
            << step.name << " to zoom " << zoom << ": " << car.Describe();
    }
}

TEST_F(InputTest, RightDragPansThePictureWithThePointer)
{
    // The car's blob is looked for over the whole world, where the tools window stands too.
    HideTools();
    StopFollowing();
    Image before = StillFrame();
    ScreenshotOnFailure shotBefore(before, "before");
    const Blob car = Car(before);
    ASSERT_TRUE(car.Found());

    m_x.Drag(m_window, {300, 300}, {420, 240}, k_right, 12);
    Image after = CarUntil([&](const Blob& b)
                           { return std::abs(b.x - car.x - 120.0) <= 2.0 && std::abs(b.y - car.y + 60.0) <= 2.0; });
    ScreenshotOnFailure shotAfter(after, "after");
    const Blob panned = Car(after);
    ASSERT_TRUE(panned.Found());
    EXPECT_NEAR(panned.x - car.x, 120.0, 2.0) << car.Describe() << " -> " << panned.Describe();
    EXPECT_NEAR(panned.y - car.y, -60.0, 2.0) << car.Describe() << " -> " << panned.Describe();
}

TEST_F(InputTest, ArrowsPanAndControlArrowsShiftTheWorld)
{
    StopFollowing();
    struct Case
    {
        const char* name;
        KeySym key;
        Modifiers modifiers;
        double metres; // how far the world moves to the right on the screen
    };
    const Case cases[] = {
        {"left pans the view left", XK_Left, k_noModifiers, 0.5},
        {"control+left moves the world left", XK_Left, k_control, -2.0},
        {"control+right moves it back", XK_Right, k_control, 2.0},
        {"control+shift+left pans", XK_Left, k_control | k_shift, 0.5},
        {"right pans the view right", XK_Right, k_noModifiers, -0.5},
    };
    Image frame = StillFrame();
    ScreenshotOnFailure shot(frame, "arrows");
    for (const Case& c : cases)
    {
        const Blob before = Car(frame);
        ASSERT_TRUE(before.Found()) << c.name;
        ASSERT_TRUE(m_x.TapKey(c.key, c.modifiers)) << m_x.Error();
        const double shift = c.metres * k_pixelsPerMetre;
        frame = CarUntil([&](const Blob& b)
                         { return std::abs(b.x - before.x - shift) <= 2.5 && std::abs(b.y - before.y) <= 1.5; });
        const Blob after = Car(frame);
        ASSERT_TRUE(after.Found()) << c.name;
        EXPECT_NEAR(after.x - before.x, c.metres * k_pixelsPerMetre, 2.5)
            << c.name << ": " << before.Describe() << " -> " << after.Describe();
        EXPECT_NEAR(after.y, before.y, 1.5) << c.name;
    }
}

TEST_F(InputTest, PressesInThePanelStripLeaveTheWorldAlone)
{
    StopFollowing();
    Image before = StillFrame();
    ScreenshotOnFailure shotBefore(before, "before");
    const Blob car = Car(before);
    ASSERT_TRUE(car.Found());
    // Below the panel's controls.
    const Point inPanel{m_geometry.width - k_panelWidth / 2, m_geometry.height - 60};
    const Point overCar{int(car.x), int(car.y)};

    // A right drag from the panel across the world pans nothing.
    m_x.Drag(m_window, inPanel, {inPanel.x - 500, inPanel.y - 250}, k_right, 12);
    // A left drag from the panel onto the car and upwards grabs nothing.
    m_x.MoveTo(m_window, inPanel);
    m_x.ButtonDown(k_left);
    m_x.MoveTo(m_window, overCar);
    m_x.MoveTo(m_window, {overCar.x, overCar.y - 120});
    m_x.Wait(Ms(300));
    m_x.ButtonUp(k_left);
    // A shift-drag from the panel aims nothing.
    m_x.MoveTo(m_window, inPanel);
    m_x.ButtonDown(k_left, k_shift);
    m_x.MoveTo(m_window, {500, 200});
    m_x.Wait(Ms(150));
    Image aiming = Capture();
    m_x.ButtonUp(k_left, k_shift);
    ScreenshotOnFailure shotAiming(aiming, "shift-drag");
    EXPECT_FALSE(FindBlob(aiming, k_world, IsMarkerBlue).Found());

    Image after = StillFrame();
    ScreenshotOnFailure shotAfter(after, "after");
    const Blob still = Car(after);
    ASSERT_TRUE(still.Found());
    EXPECT_NEAR(still.x, car.x, 1.5) << car.Describe() << " -> " << still.Describe();
    EXPECT_NEAR(still.y, car.y, 1.5) << car.Describe() << " -> " << still.Describe();

    // The same right drag begun just left of the strip pans.
    const Point beside{m_geometry.width - k_panelWidth - 10, inPanel.y};
    m_x.Drag(m_window, beside, {beside.x - 70, beside.y - 50}, k_right, 7);
    Image panned = CarUntil([&](const Blob& b)
                            { return std::abs(b.x - still.x + 70.0) <= 2.0 && std::abs(b.y - still.y + 50.0) <= 2.0; });
    ScreenshotOnFailure shotPanned(panned, "panned");
    const Blob moved = Car(panned);
    ASSERT_TRUE(moved.Found());
    EXPECT_NEAR(moved.x - still.x, -70.0, 2.0) << moved.Describe();
    EXPECT_NEAR(moved.y - still.y, -50.0, 2.0) << moved.Describe();
}

TEST_F(InputTest, EscapeInTheMiddleOfADragExitsWithStatusZero)
{
    const Point wheel = FrontWheel(m_frame);
    m_x.MoveTo(m_window, wheel);
    m_x.ButtonDown(k_left);
    m_x.MoveTo(m_window, {wheel.x + 40, wheel.y - 60});
    m_x.Wait(Ms(200));
    const bool tapped = m_x.TapKey(XK_Escape);
    const auto status = m_app.WaitForExit(Ms(5000));
    // The button goes up in any case, or the next check would start with it held.
    m_x.ButtonUp(k_left);
    ASSERT_TRUE(tapped) << m_x.Error();
    ASSERT_TRUE(status.has_value()) << "still running 5 s after Escape";
    EXPECT_TRUE(status->Succeeded()) << status->Describe();
}
} // namespace
