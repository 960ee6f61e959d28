// The markers Test::Step draws over the world, seen on the pixels: contact points by their
// state, the normal, impulse and friction lines and when each shows, the mouse joint's and
// the aimed bomb's markers. The view shows 100 pixels a metre; points sit on pixel centres.
#include "check/support/Frame.h"
#include "check/support/GlWindow.h"
#include "framework/Test.h"

#include <GL/glu.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr float k_pixelsPerMetre = 100.0f;

// The world point at the centre of window pixel (x, y).
b2Vec2 AtPixel(int x, int y)
{
    return b2Vec2((x + 0.5f) / k_pixelsPerMetre, (y + 0.5f) / k_pixelsPerMetre);
}

const check::Rgb k_black{0, 0, 0};
const check::Rgb k_newPoint = check::Stored(0.3f, 0.95f, 0.3f);
const check::Rgb k_oldPoint = check::Stored(0.3f, 0.3f, 0.95f);
const check::Rgb k_normalLine = check::Stored(0.9f, 0.9f, 0.9f);
const check::Rgb k_impulseLine = check::Stored(0.9f, 0.9f, 0.3f);
const check::Rgb k_green = check::Stored(0.0f, 1.0f, 0.0f);
const check::Rgb k_blue = check::Stored(0.0f, 0.0f, 1.0f);
const check::Rgb k_grey = check::Stored(0.8f, 0.8f, 0.8f);

// A box resting on a floor, far out of the picture, so that the world calls PreSolve every
// step; the points it reports are replaced by the ones a check chose.
class ChosenContacts : public Test
{
public:
    ChosenContacts()
    {
        b2BodyDef floorDef;
        floorDef.position.Set(100.0f, 100.0f);
        b2PolygonShape floor;
        floor.SetAsBox(5.0f, 0.5f);
        m_world->CreateBody(&floorDef)->CreateFixture(&floor, 0.0f);

        b2BodyDef boxDef;
        boxDef.type = b2_dynamicBody;
        boxDef.position.Set(100.0f, 101.0f);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        m_world->CreateBody(&boxDef)->CreateFixture(&box, 1.0f);
    }

    void PreSolve(b2Contact*, const b2Manifold*) override
    {
        ++m_preSolves;
        m_pointCount = 0;
        for (const ContactPoint& p : m_chosen)
            m_points[m_pointCount++] = p;
    }

    std::vector<ContactPoint> m_chosen;
    int m_preSolves = 0;
};

ContactPoint Point(b2PointState state, int x, int y, b2Vec2 normal, float normalImpulse, float tangentImpulse)
{
    ContactPoint p{};
    p.state = state;
    p.position = AtPixel(x, y);
    p.normal = normal;
    p.normalImpulse = normalImpulse;
    p.tangentImpulse = tangentImpulse;
    return p;
}

class MarkersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        check::GlWindow(k_width, k_height);
        // Nothing but the markers: the world's shapes and joints stay undrawn.
        settings.drawShapes = 0;
        settings.drawJoints = 0;
    }

    check::Frame Frame(::Test& t)
    {
        check::ResetGl(k_width, k_height);
        glMatrixMode(GL_PROJECTION);
        gluOrtho2D(0, k_width / k_pixelsPerMetre, 0, k_height / k_pixelsPerMetre);
        glMatrixMode(GL_MODELVIEW);
        t.Step(&settings);
        return check::Frame::Read(k_width, k_height);
    }

    // The colour every pixel from `from` to `to` pixels out of (x, y) along (dx, dy) shows,
    // or a description of the first that shows another.
    static std::string Run(const check::Frame& f, int x, int y, int dx, int dy, int from, int to,
                           const check::Rgb& want)
    {
        for (int d = from; d <= to; ++d)
        {
            const check::Rgb got = f.At(x + d * dx, y + d * dy);
            if (!check::Near(got, want, 2))
                return check::ToString(got) + " at " + std::to_string(d) + " px, not " + check::ToString(want);
        }
        return "";
    }

    Settings settings;
};

struct LineSwitches
{
    const char* what;
    int32 points, normals, impulse, friction;
};

// Only the value 1 turns a line on; normals, when on, take the place of the normal impulse.
const LineSwitches k_lineCases[] = {
    {"markers only", 1, 0, 0, 0},
    {"normals", 1, 1, 0, 0},
    {"normal impulses", 1, 0, 1, 0},
    {"normals win over normal impulses", 1, 1, 1, 0},
    {"friction impulses alone", 1, 0, 0, 1},
    {"everything", 1, 1, 1, 1},
    {"impulses and friction", 1, 0, 1, 1},
    {"switches at 2 draw no line", 1, 2, 2, 2},
    {"no contact points, no lines", 0, 1, 1, 1},
};

TEST_F(MarkersTest, ContactPointsShowTheirStateAndTheLinesTheSwitchesAskFor)
{
    // New at (300, 300) with the normal up, old at (700, 300) with the normal to the left,
    // and one that has gone, at (1000, 300). The normal line is 0.3 m (30 px) long; impulses
    // are drawn at 0.1 m per unit: 8 -> 80 px, 6 -> 60 px, 5 -> 50 px, -4 -> 40 px backwards.
    // The tangent is the normal turned clockwise.
    struct Expect
    {
        ContactPoint point;
        check::Rgb marker;
        int markerSize;
        int nx, ny;       // pixel step along the normal
        int impulse;      // pixels of the normal impulse line
        int tx, ty;       // pixel step along the friction impulse
        int friction;     // pixels of the friction impulse line
    };
    const Expect expects[] = {
        {Point(b2_addState, 300, 300, b2Vec2(0, 1), 8.0f, 5.0f), k_newPoint, 10, 0, 1, 80, 1, 0, 50},
        {Point(b2_persistState, 700, 300, b2Vec2(-1, 0), 6.0f, -4.0f), k_oldPoint, 5, -1, 0, 60, 0, -1, 40},
        {Point(b2_removeState, 1000, 300, b2Vec2(0, 1), 8.0f, 5.0f), k_black, 0, 0, 1, 80, 1, 0, 50},
    };

    for (const LineSwitches& c : k_lineCases)
    {
        SCOPED_TRACE(c.what);
        ChosenContacts t;
        for (const Expect& e : expects)
            t.m_chosen.push_back(e.point);
        settings.drawContactPoints = c.points;
        settings.drawContactNormals = c.normals;
        settings.drawContactImpulse = c.impulse;
        settings.drawFrictionImpulse = c.friction;
        const check::Frame f = Frame(t);
        ASSERT_GT(t.m_preSolves, 0) << "the world never reported the contact";

        if (!c.points)
        {
            EXPECT_FALSE(check::Measure(f, 0, 0, k_width, k_height, [](const check::Rgb& p) { return !check::IsBlack(p); })
                             .found);
            continue;
        }
        const bool normals = c.normals == 1;
        const bool impulses = !normals && c.impulse == 1;
        const bool friction = c.friction == 1;
        for (const Expect& e : expects)
        {
            const int x = int(e.point.position.x * k_pixelsPerMetre);
            const int y = int(e.point.position.y * k_pixelsPerMetre);
            SCOPED_TRACE(testing::Message() << "point at (" << x << ", " << y << ")");

            // The marker: a square of its size in its colour, or none of either colour.
            const check::Box newInk = check::Measure(f, x - 15, y - 15, x + 16, y + 16, check::NearTo(k_newPoint));
            const check::Box oldInk = check::Measure(f, x - 15, y - 15, x + 16, y + 16, check::NearTo(k_oldPoint));
            const check::Box& ink = e.marker == k_newPoint ? newInk : oldInk;
            const check::Box& otherInk = e.marker == k_newPoint ? oldInk : newInk;
            if (e.markerSize > 0)
            {
                EXPECT_EQ(ink.Width(), e.markerSize) << check::ToString(ink);
                EXPECT_EQ(ink.Height(), e.markerSize) << check::ToString(ink);
                EXPECT_FALSE(otherInk.found) << check::ToString(otherInk);
            }
            else
            {
                EXPECT_FALSE(newInk.found) << check::ToString(newInk);
                EXPECT_FALSE(oldInk.found) << check::ToString(oldInk);
            }

            // Along the normal: the normal line to 30 px, or the impulse line to its length.
            const int past = e.markerSize / 2 + 2;
            const check::Rgb nearColour = normals ? k_normalLine : impulses ? k_impulseLine : k_black;
            EXPECT_EQ(Run(f, x, y, e.nx, e.ny, past, 28, nearColour), "") << "along the normal";
            EXPECT_EQ(Run(f, x, y, e.nx, e.ny, 32, e.impulse - 2, impulses ? k_impulseLine : k_black), "")
                << "along the normal, beyond 0.3 m";
            EXPECT_EQ(Run(f, x, y, e.nx, e.ny, e.impulse + 2, e.impulse + 30, k_black), "")
                << "beyond the impulse line's end";
            EXPECT_EQ(Run(f, x, y, -e.nx, -e.ny, past, 40, k_black), "") << "against the normal";

            // Along the tangent, as far as the friction impulse reaches.
            EXPECT_EQ(Run(f, x, y, e.tx, e.ty, past, e.friction - 2, friction ? k_impulseLine : k_black), "")
                << "along the friction impulse";
            EXPECT_EQ(Run(f, x, y, e.tx, e.ty, e.friction + 2, e.friction + 30, k_black), "")
                << "beyond the friction impulse's end";
            EXPECT_EQ(Run(f, x, y, -e.tx, -e.ty, past, 40, k_black), "") << "against the friction impulse";
        }
    }
}

// Three boxes just above a floor.
class Dropped : public Test
{
public:
    Dropped()
    {
        b2BodyDef floorDef;
        floorDef.position.Set(6.4f, 1.0f);
        b2PolygonShape floor;
        floor.SetAsBox(6.0f, 0.5f);
        m_world->CreateBody(&floorDef)->CreateFixture(&floor, 0.0f);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        for (float x : {3.0f, 6.0f, 9.0f})
        {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position.Set(x, 2.03f);
            m_world->CreateBody(&bd)->CreateFixture(&box, 1.0f);
        }
    }
};

// Boxes dropped together onto a floor: on the step they first touch every captured point is
// new, on the next one it is old, and each shows as such where the world put it.
TEST_F(MarkersTest, CapturedPointsAreMarkedNewThenOld)
{
    Dropped t;
    settings.drawContactPoints = 1;

    check::Frame f;
    int frames = 0;
    while (t.m_pointCount == 0 && frames++ < 60)
        f = Frame(t);
    ASSERT_EQ(t.m_pointCount, 6) << "after " << frames << " frames";
    for (const check::Rgb& marker : {k_newPoint, k_oldPoint})
    {
        SCOPED_TRACE(marker == k_newPoint ? "first touch" : "next step");
        if (marker == k_oldPoint)
            f = Frame(t);
        ASSERT_EQ(t.m_pointCount, 6);
        const int size = marker == k_newPoint ? 10 : 5;
        for (int32 i = 0; i < t.m_pointCount; ++i)
        {
            const int x = int(t.m_points[i].position.x * k_pixelsPerMetre);
            const int y = int(t.m_points[i].position.y * k_pixelsPerMetre);
            const check::Box ink = check::Measure(f, x - 12, y - 12, x + 13, y + 13, check::NearTo(marker));
            EXPECT_NEAR(ink.Width(), size, 1) << "point " << i << ": " << check::ToString(ink);
            EXPECT_NEAR(ink.Height(), size, 1) << "point " << i << ": " << check::ToString(ink);
        }
        const check::Box anywhere = check::Measure(f, 0, 0, k_width, k_height,
                                                   check::NearTo(marker == k_newPoint ? k_oldPoint : k_newPoint));
        EXPECT_FALSE(anywhere.found) << check::ToString(anywhere);
    }
}

// A body to grab at (8, 5) under a gravity-free sky.
class Grabbable : public Test
{
public:
    Grabbable()
    {
        m_world->SetGravity(b2Vec2(0.0f, 0.0f));
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position = AtPixel(800, 500);
        b2PolygonShape box;
        box.SetAsBox(0.3f, 0.3f);
        m_body = m_world->CreateBody(&bd);
        m_body->CreateFixture(&box, 1.0f);
    }
    b2Body* m_body;
};

TEST_F(MarkersTest, AimedBombShowsABluePointAtItsStartAndAGreyLineToThePointer)
{
    Grabbable t;
    t.ShiftMouseDown(AtPixel(300, 500));
    t.MouseMove(AtPixel(500, 500));
    const check::Frame aiming = Frame(t);

    const check::Box start = check::Measure(aiming, 290, 490, 311, 511, check::NearTo(k_blue));
    EXPECT_EQ(start.Width(), 4) << check::ToString(start);
    EXPECT_EQ(start.Height(), 4) << check::ToString(start);
    EXPECT_EQ(Run(aiming, 300, 500, 1, 0, 4, 198, k_grey), "") << "the line to the pointer";
    EXPECT_EQ(Run(aiming, 300, 500, -1, 0, 4, 40, k_black), "") << "behind the start point";
    EXPECT_EQ(Run(aiming, 500, 500, 1, 0, 2, 40, k_black), "") << "beyond the pointer";
    const check::Box green = check::Measure(aiming, 0, 0, k_width, k_height, check::NearTo(k_green));
    EXPECT_FALSE(green.found) << check::ToString(green);

    // Released, the bomb flies and nothing is aimed any more.
    t.MouseUp(AtPixel(500, 500));
    const check::Frame released = Frame(t);
    for (const check::Rgb& c : {k_blue, k_grey})
    {
        const check::Box left = check::Measure(released, 0, 0, k_width, k_height, check::NearTo(c));
        EXPECT_FALSE(left.found) << check::ToString(c) << ": " << check::ToString(left);
    }
}

TEST_F(MarkersTest, MouseJointShowsGreenPointsAtBothEndsAndAGreyLineBetween)
{
    Grabbable t;
    t.MouseDown(AtPixel(800, 500));
    ASSERT_NE(t.m_mouseJoint, nullptr);
    t.MouseMove(AtPixel(1000, 500));
    const check::Frame f = Frame(t);

    const b2Vec2 anchor = t.m_mouseJoint->GetAnchorB();
    const int ax = int(anchor.x * k_pixelsPerMetre), ay = int(anchor.y * k_pixelsPerMetre);
    // The body has begun to move towards the target, along the row it was grabbed on.
    ASSERT_LT(ax, 1000 - 40);
    ASSERT_EQ(ay, 500);
    for (int x : {ax, 1000})
    {
        const check::Box end = check::Measure(f, x - 10, 490, x + 11, 511, check::NearTo(k_green));
        EXPECT_EQ(end.Width(), 4) << "at x " << x << ": " << check::ToString(end);
        EXPECT_EQ(end.Height(), 4) << "at x " << x << ": " << check::ToString(end);
    }
    EXPECT_EQ(Run(f, 1000, 500, -1, 0, 4, 1000 - ax - 4, k_grey), "") << "the line from target to body";
    const check::Box blue = check::Measure(f, 0, 0, k_width, k_height, check::NearTo(k_blue));
    EXPECT_FALSE(blue.found) << check::ToString(blue);

    t.MouseUp(AtPixel(1000, 500));
    const check::Frame released = Frame(t);
    const check::Box green = check::Measure(released, 0, 0, k_width, k_height, check::NearTo(k_green));
    EXPECT_FALSE(green.found) << check::ToString(green);
}
} // namespace
