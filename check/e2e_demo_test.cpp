// The demo driven as a person at the screen drives it: smoke from a spinning wheel, dirt thrown
// on the dirt, the follow camera and its key, the drive-mode line, and the material colours.
#include "check/e2e/HarnessFixture.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace e2e;

// The view at start: zoom 0.25 shows 12.5 m in the 720 rows, and the world is drawn left of
// the 200-pixel panel, 1080 columns wide.
constexpr int k_worldWidth = 1080;
constexpr int k_worldHeight = 720;
constexpr double k_pixelsPerMetre = 720.0 / 12.5;
constexpr int k_centreX = k_worldWidth / 2;
constexpr int k_centreY = k_worldHeight / 2;
// Below the overlay's three lines.
constexpr int k_belowText = 85;

// Colours as the frame buffer stores them: outlines in full colour, fills at a quarter.
constexpr Rgb k_concreteEdge{230, 230, 230};
constexpr Rgb k_concreteFill{57, 57, 57};
constexpr Rgb k_dirtEdge{255, 153, 102};
constexpr Rgb k_dirtFill{64, 38, 26};
constexpr Rgb k_wheelEdge{128, 128, 128};
constexpr Rgb k_wheelFill{32, 32, 32};
constexpr Rgb k_carEdge{255, 0, 0};
constexpr Rgb k_carFill{64, 0, 0};

const Rect k_world = Span(0, k_belowText, k_worldWidth, k_worldHeight);

// A pixel inside a flat patch of one colour at least 3 x 3, as an 8-pixel point makes.
bool InFlatPatch(const Image& image, int x, int y)
{
    const Rgb c = image.At(x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!Near(image.At(x + dx, y + dy), c, 1))
                return false;
    return true;
}

// Smoke: grey, (0.5, 0.5, 0.5) at its life as alpha; dirt: (1, 0.6, 0.4) likewise. Shape
// outlines are one pixel wide and never make a flat patch; fills do, so their colours are
// left out.
bool IsSmoke(const Rgb& c)
{
    return std::abs(c.r - c.g) <= 1 && std::abs(c.g - c.b) <= 1 && c.r >= 12 && c.r <= 130 &&
           !Near(c, k_wheelFill, 2) && !Near(c, k_concreteFill, 2);
}

bool IsDirtPoint(const Rgb& c)
{
    return c.r >= 20 && std::abs(c.g - 0.6 * c.r) <= 3.0 && std::abs(c.b - 0.4 * c.r) <= 3.0 &&
           !Near(c, k_dirtFill, 2);
}

// Pixels of particle points: in the world area, of the particle colour, in a flat patch.
Extent MeasurePoints(const Image& image, const std::function<bool(const Rgb&)>& colour)
{
    Extent e;
    const Rect area = Span(1, k_belowText, k_worldWidth - 1, k_worldHeight - 1);
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
        {
            if (!colour(image.At(x, y)) || !InFlatPatch(image, x, y))
                continue;
            if (!e.found)
            {
                e.found = true;
                e.left = e.right = x;
                e.top = e.bottom = y;
            }
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
            ++e.count;
        }
    return e;
}

// Mean column of the pixels that pass, or -1.
double MeanColumn(const Image& image, const Rect& area, const PixelTest& test)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
            if (test(image.At(x, y)))
            {
                sum += x;
                ++count;
            }
    return count ? sum / count : -1.0;
}

bool IsCarRed(const Rgb& c)
{
    return c.r >= 50 && c.g <= 24 && c.b <= 24;
}

class DemoDriving : public HarnessTest
{
  protected:
    // Keeps a picture that shows the demo at work, under the artifacts and, when
    // HARNESS_KEEP_SCREENSHOTS names a folder, there as well.
    void Keep(const Image& image, const std::string& name)
    {
        SavePng(image, ArtifactPath(name));
        if (const char* dir = std::getenv("HARNESS_KEEP_SCREENSHOTS"))
            SavePng(image, std::string(dir) + "/" + name + ".png");
    }
};

TEST_F(DemoDriving, HoldingASpinsTheRearWheelAndThrowsGreySmokeThatFades)
{
    // The smoke is looked for over the whole world, where the tools window stands too.
    HideTools();
    ScreenshotOnFailure startShot(m_frame, "start");
    ASSERT_EQ(MeasurePoints(m_frame, IsSmoke).count, 0) << ToString(MeasurePoints(m_frame, IsSmoke));

    // Across to the left wall, where the car stops and the rear wheel goes on spinning. The
    // trail thrown on the way there fades within 100 frames; what is left is thrown at the wall.
    const Rect besideCar = Span(0, k_belowText, k_centreX, k_centreY - 60);
    const double rearX = k_centreX - k_pixelsPerMetre;
    ASSERT_TRUE(m_x.KeyDown(XK_a)) << m_x.Error();
    m_x.Wait(Ms(2000));
    Image atWall = CaptureUntil(
        [&](const Image& i)
        {
            const Extent wall = Measure(i, besideCar, NearTo(k_concreteFill, 3));
            const Extent smoke = MeasurePoints(i, IsSmoke);
            return wall.found && wall.right > k_centreX - 150 && smoke.found && smoke.right < rearX + 60;
        },
        k_conditionTimeout, Ms(250));
    ScreenshotOnFailure wallShot(atWall, "at-wall");
    const Extent wall = Measure(atWall, besideCar, NearTo(k_concreteFill, 3));
    ASSERT_TRUE(wall.found && wall.right > k_centreX - 150)
        << "the wall is not beside the car: " << ToString(wall);
    const Extent smoke = MeasurePoints(atWall, IsSmoke);
    std::printf("smoke at the wall: %s\n", ToString(smoke).c_str());
    EXPECT_GE(smoke.count, 200) << ToString(smoke);

    // From under the rear wheel, 1 m left of the car's origin that the camera keeps in the
    // middle, and a little ahead of it where the wheel's rim throws it; none from the front.
    const double smokeX = MeanColumn(atWall, k_world, [](const Rgb& c) { return IsSmoke(c); });
    std::printf("smoke around column %.0f, rear wheel at %.0f\n", smokeX, rearX);
    EXPECT_NEAR(smokeX, rearX, 0.6 * k_pixelsPerMetre);
    EXPECT_LT(smoke.right, k_centreX + 0.3 * k_pixelsPerMetre) << ToString(smoke);
    Keep(atWall, "smoke");

    // Two seconds on, longer than a point lasts: the car has not moved and the wheel still
    // throws smoke.
    m_x.Wait(Ms(2000));
    Image later = Capture();
    ScreenshotOnFailure laterShot(later, "later");
    EXPECT_GE(MeasurePoints(later, IsSmoke).count, 200) << ToString(MeasurePoints(later, IsSmoke));
    const Extent wallLater = Measure(later, besideCar, NearTo(k_concreteFill, 3));
    EXPECT_NEAR(wallLater.right, wall.right, 2) << "the car moved";

    // Let go: each point loses 0.01 of its alpha a frame, so the smoke dims step by step
    // until it is gone.
    ASSERT_TRUE(m_x.KeyUp(XK_a)) << m_x.Error();
    auto ink = [](const Image& image)
    {
        long sum = 0;
        for (int y = k_belowText; y < k_worldHeight - 1; ++y)
            for (int x = 1; x < k_worldWidth - 1; ++x)
                if (IsSmoke(image.At(x, y)) && InFlatPatch(image, x, y))
                    sum += image.At(x, y).r;
        return sum;
    };
    std::vector<long> inks{ink(Capture())};
    Image fading;
    const auto until = std::chrono::steady_clock::now() + k_conditionTimeout;
    while (inks.back() > 0 && std::chrono::steady_clock::now() < until)
    {
        m_x.Wait(Ms(100));
        Image image = Capture();
        inks.push_back(ink(image));
        if (inks.back() > 0 && inks.back() < inks.front() / 2 && fading.Empty())
            fading = image;
    }
    std::string series;
    for (long i : inks)
        series += std::to_string(i) + " ";
    std::printf("smoke ink after letting go: %s\n", series.c_str());
    EXPECT_EQ(inks.back(), 0) << "not gone: " << series;
    EXPECT_FALSE(fading.Empty()) << "never half faded on the way: " << series;
    // Overlapping points blend into patches of their own, so the sum wavers a little, but once
    // half gone it does not come back.
    const auto half = std::find_if(inks.begin(), inks.end(), [&](long i) { return i < inks.front() / 2; });
    if (half != inks.end())
    {
        EXPECT_LE(*std::max_element(half, inks.end()), inks.front() * 3 / 4) << series;
    }
    // Dimmed, not just fewer: most of what is left shows well under the full grey.
    if (!fading.Empty())
    {
        const int left = MeasurePoints(fading, IsSmoke).count;
        const int dim = MeasurePoints(fading, [](const Rgb& c) { return IsSmoke(c) && c.r < 96; }).count;
        std::printf("half faded: %d of %d smoke pixels dim\n", dim, left);
        EXPECT_GT(dim, left / 2) << "of " << left << " smoke pixels only " << dim << " dim";
        Keep(fading, "smoke-fading");
    }
}

TEST_F(DemoDriving, FollowCameraKeepsTheCarInTheMiddleUntilFReleasesIt)
{
    ScreenshotOnFailure startShot(m_frame, "start");
    const Extent carAtStart = Measure(m_frame, k_world, IsCarRed);
    ASSERT_TRUE(carAtStart.found);
    const double startX = MeanColumn(m_frame, k_world, IsCarRed);
    EXPECT_NEAR(startX, k_centreX, 25.0) << ToString(carAtStart);
    EXPECT_NEAR((carAtStart.top + carAtStart.bottom) / 2.0, k_centreY, 40.0) << ToString(carAtStart);
    // The left wall's inner face, about 5.2 m left of the car.
    const Rect wallArea = Span(0, k_belowText, k_centreX, 300);
    const Extent wallAtStart = Measure(m_frame, wallArea, NearTo(k_concreteFill, 3));
    ASSERT_TRUE(wallAtStart.found);

    // Driving right, the scene moves past while the car stays in the middle.
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    Image driving = CaptureUntil(
        [&](const Image& i)
        {
            const Extent wall = Measure(i, wallArea, NearTo(k_concreteFill, 3));
            EXPECT_NEAR(MeanColumn(i, k_world, IsCarRed), k_centreX, 30.0) << "while following";
            return !wall.found || wall.right < wallAtStart.right - 150;
        },
        k_conditionTimeout);
    ScreenshotOnFailure drivingShot(driving, "driving");
    const Extent wall = Measure(driving, wallArea, NearTo(k_concreteFill, 3));
    EXPECT_TRUE(!wall.found || wall.right < wallAtStart.right - 150)
        << "wall at start " << ToString(wallAtStart) << ", now " << ToString(wall);

    // f: the view stays where it is and the car drives off to the right, seen on its way: a
    // picture without the car (-1) ends the wait and fails.
    ASSERT_TRUE(m_x.TapKey(XK_f)) << m_x.Error();
    Image released = CaptureUntil(
        [](const Image& i)
        {
            const double x = MeanColumn(i, k_world, IsCarRed);
            return x < 0.0 || x > k_centreX + 150.0;
        },
        k_conditionTimeout, Ms(50));
    ScreenshotOnFailure releasedShot(released, "released");
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    const double releasedX = MeanColumn(released, k_world, IsCarRed);
    std::printf("car column: %.0f at start, %.0f after f\n", startX, releasedX);
    EXPECT_GT(releasedX, k_centreX + 150.0) << "car around column " << releasedX << " (-1: not in the picture)";
}

TEST_F(DemoDriving, FourSwitchesTheDriveModeLine)
{
    constexpr int baseline = 75;
    const char* off = "4wd is off";
    const char* on = "4wd is on";
    // The line's ink, and the top of the ink right of "4wd is o": the ascenders of "ff" reach
    // higher than the "n".
    auto measure = [&](const Image& frame, Extent* line, int* tailTop)
    {
        *line =
            Measure(frame, Span(0, baseline - 18, 400, baseline + 6), NearTo(k_textColour, k_textTolerance));
        const int tailLeft = 5 + BitmapTextWidth("4wd is o");
        const Extent tail = Measure(frame, Span(tailLeft, baseline - 18, 400, baseline + 6),
                                    NearTo(k_textColour, k_textTolerance));
        *tailTop = tail.found ? tail.top : -1;
    };

    Extent lineOff;
    int tailOff = 0;
    measure(m_frame, &lineOff, &tailOff);
    ScreenshotOnFailure startShot(m_frame, "off");
    ASSERT_TRUE(lineOff.found);
    EXPECT_NEAR(lineOff.Width(), BitmapTextWidth(off) - 2, 4) << ToString(lineOff);

    ASSERT_TRUE(m_x.TapKey(XK_4)) << m_x.Error();
    auto tailTopOf = [&](const Image& i)
    {
        Extent line;
        int top = 0;
        measure(i, &line, &top);
        return top;
    };
    Image switched = CaptureUntil([&](const Image& i) { return tailTopOf(i) != tailOff; });
    ScreenshotOnFailure switchedShot(switched, "on");
    Extent lineOn;
    int tailOn = 0;
    measure(switched, &lineOn, &tailOn);
    ASSERT_TRUE(lineOn.found);
    std::printf("off: %s, tail top %d; on: %s, tail top %d\n", ToString(lineOff).c_str(), tailOff,
                ToString(lineOn).c_str(), tailOn);
    EXPECT_NEAR(lineOn.Width(), BitmapTextWidth(on) - 2, 4) << ToString(lineOn);
    EXPECT_GE(tailOn - tailOff, 2) << "the end of the line still rises like \"ff\"";
    EXPECT_EQ(lineOn.left, lineOff.left);

    ASSERT_TRUE(m_x.TapKey(XK_4)) << m_x.Error();
    Image back = CaptureUntil([&](const Image& i) { return tailTopOf(i) == tailOff; });
    ScreenshotOnFailure backShot(back, "off-again");
    Extent lineBack;
    int tailBack = 0;
    measure(back, &lineBack, &tailBack);
    EXPECT_EQ(tailBack, tailOff);
    EXPECT_EQ(lineBack.Width(), lineOff.Width());
}

TEST_F(DemoDriving, ConcreteIsLightGreyTheWheelsGreyAndTheCarRed)
{
    ScreenshotOnFailure shot(m_frame, "start");
    const Rect belowCar = Span(0, k_centreY + 70, k_worldWidth, k_worldHeight);
    const Rect aroundCar = Span(k_centreX - 150, k_centreY - 100, k_centreX + 150, k_centreY + 70);
    struct Expect
    {
        const char* what;
        Rect area;
        Rgb colour;
        int atLeast;
    };
    const Expect expects[] = {
        {"concrete fill", belowCar, k_concreteFill, 100000},
        {"concrete outline", k_world, k_concreteEdge, 500},
        {"wheel fill", aroundCar, k_wheelFill, 1500},
        {"wheel outline", aroundCar, k_wheelEdge, 80},
        {"car fill", aroundCar, k_carFill, 5000},
        {"car outline", aroundCar, k_carEdge, 200},
        {"no dirt fill", k_world, k_dirtFill, 0},
    };
    for (const Expect& e : expects)
    {
        const int count = CountPixels(m_frame, e.area, NearTo(e.colour, 3));
        if (e.atLeast > 0)
        {
            EXPECT_GE(count, e.atLeast) << e.what << " " << ToString(e.colour) << " in " << ToString(e.area);
        }
        else
        {
            EXPECT_EQ(count, 0) << e.what << " " << ToString(e.colour);
        }
    }
}

TEST_F(DemoDriving, OnTheDirtTheGroundTurnsOrangeBrownAndAWheelSpinningOnItThrowsDirt)
{
    ASSERT_LT(MeasurePoints(m_frame, IsDirtPoint).count, 30) << ToString(MeasurePoints(m_frame, IsDirtPoint));
    // About 78 m to the right at up to 11 m/s: the dirt fills the picture below the car.
    ASSERT_TRUE(m_x.KeyDown(XK_d)) << m_x.Error();
    const Rect belowCar = Span(k_centreX - 300, k_centreY + 70, k_centreX + 300, k_worldHeight);
    Image onDirt = CaptureUntil(
        [&](const Image& i) { return CountPixels(i, belowCar, NearTo(k_dirtFill, 3)) > 60000; }, Ms(40000), Ms(250));
    ScreenshotOnFailure dirtShot(onDirt, "on-dirt");
    ASSERT_GT(CountPixels(onDirt, belowCar, NearTo(k_dirtFill, 3)), 60000)
        << "the car never reached the dirt";
    // Well onto it: no concrete left below the car.
    onDirt = CaptureUntil([&](const Image& i) { return CountPixels(i, belowCar, NearTo(k_concreteFill, 3)) == 0; });
    EXPECT_GT(CountPixels(onDirt, belowCar, NearTo(k_dirtFill, 3)), 60000);
    EXPECT_GT(CountPixels(onDirt, k_world, NearTo(k_dirtEdge, 3)), 300);
    EXPECT_EQ(CountPixels(onDirt, belowCar, NearTo(k_concreteFill, 3)), 0);
    EXPECT_GT(MeanColumn(onDirt, k_world, IsCarRed), 0.0) << "the car is not in the picture";
    Keep(onDirt, "dirt-ground");

    // Rolling along with the wheels throws no dirt; reversing at speed spins the rear wheel
    // backwards against it.
    const Extent rolling = MeasurePoints(onDirt, IsDirtPoint);
    EXPECT_LT(rolling.count, 30) << "dirt thrown while rolling: " << ToString(rolling);
    ASSERT_TRUE(m_x.KeyUp(XK_d)) << m_x.Error();
    ASSERT_TRUE(m_x.KeyDown(XK_a)) << m_x.Error();
    Image throwing;
    Extent dirt;
    const auto until = std::chrono::steady_clock::now() + k_conditionTimeout;
    while (std::chrono::steady_clock::now() < until && dirt.count < 400)
    {
        m_x.Wait(Ms(100));
        Image image = Capture();
        if (image.Empty())
            break;
        const Extent e = MeasurePoints(image, IsDirtPoint);
        if (e.count > dirt.count)
        {
            dirt = e;
            throwing = image;
        }
    }
    ASSERT_TRUE(m_x.KeyUp(XK_a)) << m_x.Error();
    ScreenshotOnFailure throwingShot(throwing, "throwing");
    std::printf("dirt points: %s while rolling, at most %s reversing\n", ToString(rolling).c_str(),
                ToString(dirt).c_str());
    EXPECT_GT(dirt.count, 200) << ToString(dirt);
    // Around the car, which the camera keeps in the middle.
    EXPECT_TRUE(dirt.found && dirt.left < k_centreX + 200 && dirt.right > k_centreX - 200) << ToString(dirt);
    Keep(throwing, "driving");
}
} // namespace
