// Test::Step under the settings' switches: pausing, single steps, the rate, the profile,
// the text cursor, contact capture and its cap, draw flags and world switches.
#include "check/support/GlWindow.h"
#include "framework/Test.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// A test with one falling box and one box resting on a static floor.
class FallingBoxes : public Test
{
public:
    // The base constructor has already made m_world, so bodies can be added here. At y = 50 the
    // box has nothing under it, so its speed after one step comes from gravity alone.
    FallingBoxes()
    {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(0.0f, 50.0f);
        m_falling = m_world->CreateBody(&bd);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        m_falling->CreateFixture(&box, 1.0f);
    }

    // Box2D destroys the joint right after this notice, so the stored pointers may only be
    // compared by address, never dereferenced.
    void JointDestroyed(b2Joint* joint) override { m_destroyedJoints.push_back(joint); }

    b2Body* m_falling;
    std::vector<b2Joint*> m_destroyedJoints;
};

// Many small boxes lying side by side on a floor: far more than 2048 manifold points.
class CrowdedFloor : public Test
{
public:
    // Boxes are 0.8 wide at a spacing of 1.0, so neighbours stay 0.2 apart and the only contacts
    // are with the floor. With 2000 boxes the centres run from x = -1500 to 499, well within the
    // floor's 2000 on either side.
    explicit CrowdedFloor(int boxes)
    {
        b2BodyDef groundDef;
        b2Body* ground = m_world->CreateBody(&groundDef);
        b2PolygonShape floor;
        // A half height of 1 about a centre at y = -1 puts the floor's top at exactly y = 0.
        floor.SetAsBox(2000.0f, 1.0f, b2Vec2(0.0f, -1.0f), 0.0f);
        ground->CreateFixture(&floor, 0.0f);

        b2PolygonShape box;
        box.SetAsBox(0.4f, 0.4f);
        for (int i = 0; i < boxes; ++i)
        {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            // With a half height of 0.4, a centre at 0.39 sinks each box 0.01 into the floor, so
            // it touches from the first step instead of having to fall first.
            bd.position.Set(-1500.0f + 1.0f * i, 0.39f);
            m_world->CreateBody(&bd)->CreateFixture(&box, 1.0f);
        }
    }
};

class TestStepTest : public ::testing::Test
{
protected:
    // Step draws as well as simulates, so a window must exist before any test calls it.
    void SetUp() override
    {
        check::GlWindow();
        check::ResetGl(1080, 720);
    }

    // googletest builds a new fixture for each test, so changes made here don't reach other tests,
    // but they do carry over between loop passes within one test.
    Settings settings;
};

TEST_F(TestStepTest, RunningStepAdvancesByOneOverHzAndCounts)
{
    FallingBoxes t;
    settings.hz = 50.0f;
    t.Step(&settings);
    // One step of 1/50 s under gravity of -10 gives -10 * 0.02 = -0.2.
    EXPECT_NEAR(t.m_falling->GetLinearVelocity().y, -10.0f / 50.0f, 1e-5f);
    EXPECT_EQ(t.m_stepCount, 1);
}

TEST_F(TestStepTest, PauseAndRateDecideTheTimeStep)
{
    struct Case
    {
        const char* name;
        float hz;
        int32 pause;
        int32 singleStep;
        bool advances;
        int32 singleStepAfter;
    };
    // A single step request is used up only while paused, even when a rate of 0 means nothing
    // moves; while running it stays at 1. A zero or negative rate gives no time step, and such a
    // step is not counted.
    const Case cases[] = {
        {"running", 60.0f, 0, 0, true, 0},
        {"paused", 60.0f, 1, 0, false, 0},
        {"paused single step", 60.0f, 1, 1, true, 0},
        {"single step ignored while running", 60.0f, 0, 1, true, 1},
        {"zero rate", 0.0f, 0, 0, false, 0},
        {"negative rate", -30.0f, 0, 0, false, 0},
        {"zero rate single step", 0.0f, 1, 1, false, 0},
    };
    for (const Case& c : cases)
    {
        FallingBoxes t;
        Settings s;
        s.hz = c.hz;
        s.pause = c.pause;
        s.singleStep = c.singleStep;
        t.Step(&s);
        const float vy = t.m_falling->GetLinearVelocity().y;
        // The expected speed divides by hz, so it is worked out only for the cases that advance,
        // whose rate is 60.
        if (c.advances)
            EXPECT_NEAR(vy, -10.0f / c.hz, 1e-5f) << c.name;
        else
            EXPECT_EQ(vy, 0.0f) << c.name;
        EXPECT_EQ(t.m_stepCount, c.advances ? 1 : 0) << c.name;
        EXPECT_EQ(s.singleStep, c.singleStepAfter) << c.name;
        EXPECT_EQ(s.pause, c.pause) << c.name;
    }
}

TEST_F(TestStepTest, TextCursorStartsAt30AndFollowsTheLinesDrawn)
{
    struct Case
    {
        const char* name;
        int32 pause, drawStats, drawProfile;
        int32 linesDrawn;
    };
    // Pausing adds one line, statistics two and the profile eight, 11 together. Any nonzero value
    // turns the two drawing switches on, so -3 and 7 give 2 + 8 = 10 lines.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0},
        {"paused", 1, 0, 0, 1},
        {"statistics", 0, 1, 0, 2},
        {"profile", 0, 0, 1, 8},
        {"all", 1, 1, 1, 11},
        {"any nonzero switch", 0, -3, 7, 10},
    };
    for (const Case& c : cases)
    {
        FallingBoxes t;
        Settings s;
        s.pause = c.pause;
        s.drawStats = c.drawStats;
        s.drawProfile = c.drawProfile;
        EXPECT_EQ(t.m_textLine, 30) << c.name;
        t.Step(&s);
        // Each line moves the cursor down by 25: with everything on, 30 + 25 * 11 = 305.
        EXPECT_EQ(t.m_textLine, 30 + 25 * c.linesDrawn) << c.name;
        t.DrawTitle("title");
        // DrawTitle sets the cursor to 50 outright, wherever the lines before left it. Step
        // doesn't reset it, so the next step's lines start from there.
        EXPECT_EQ(t.m_textLine, 50) << c.name;
        t.Step(&s);
        EXPECT_EQ(t.m_textLine, 50 + 25 * c.linesDrawn) << c.name;
    }
}

TEST_F(TestStepTest, ProfileKeepsMaximaAndSumsOfWhatTheWorldReportsPausedOrNot)
{
    FallingBoxes t;
    b2Profile expectedMax{}, expectedTotal{};
    for (int i = 0; i < 40; ++i)
    {
        // Frames 0, 3, ..., 39 are paused, 14 of the 40, which leaves the 26 counted steps checked
        // at the end. Showing the profile on odd frames only proves that the bookkeeping doesn't
        // depend on its display.
        settings.pause = (i % 3 == 0) ? 1 : 0;
        settings.drawProfile = i % 2;
        t.Step(&settings);
        const b2Profile& p = t.m_world->GetProfile();
        // The profile is walked as eight consecutive floats starting at step; adding, removing or
        // reordering fields of b2Profile would break this and the loops below.
        const float* now = &p.step;
        float* max = &expectedMax.step;
        float* total = &expectedTotal.step;
        for (int f = 0; f < 8; ++f)
        {
            max[f] = b2Max(max[f], now[f]);
            total[f] += now[f];
        }
    }
    const float* max = &t.m_maxProfile.step;
    const float* total = &t.m_totalProfile.step;
    for (int f = 0; f < 8; ++f)
    {
        // Exact equality holds because both sides take the same maxima and sums of the same floats
        // in the same order.
        EXPECT_EQ(max[f], (&expectedMax.step)[f]) << "field " << f;
        EXPECT_EQ(total[f], (&expectedTotal.step)[f]) << "field " << f;
    }
    EXPECT_GT(t.m_totalProfile.step, 0.0f);
    EXPECT_EQ(t.m_stepCount, 26);
}

TEST_F(TestStepTest, ContactPointsAreCapturedAndCappedAt2048)
{
    struct Case
    {
        int boxes;
        int32 expectedPoints;
    };
    // Each resting box touches the floor with two manifold points.
    for (const Case& c : {Case{10, 20}, Case{2000, k_maxContactPoints}})
    {
        CrowdedFloor t(c.boxes);
        settings.drawContactPoints = 1;
        settings.drawContactNormals = 1;
        settings.drawFrictionImpulse = 1;
        // The count is for the latest step alone: after three steps ten boxes still show 20
        // points, not 60.
        for (int i = 0; i < 3; ++i)
            t.Step(&settings);
        EXPECT_EQ(t.m_pointCount, c.expectedPoints) << c.boxes << " boxes";
        for (int32 i = 0; i < t.m_pointCount; ++i)
        {
            const ContactPoint& p = t.m_points[i];
            ASSERT_TRUE(p.state == b2_persistState || p.state == b2_addState);
            ASSERT_NEAR(p.normal.Length(), 1.0f, 1e-4f);
            ASSERT_NE(p.fixtureA, p.fixtureB);
        }
    }
}

TEST_F(TestStepTest, DrawFlagsCarryShapesJointsAabbsAndCentresOfMassOnly)
{
    struct Case
    {
        int32 shapes, joints, aabbs, coms;
        uint32 flags;
    };
    const Case cases[] = {
        {1, 1, 0, 0, b2Draw::e_shapeBit | b2Draw::e_jointBit},
        {0, 1, 0, 0, b2Draw::e_jointBit},
        {1, 0, 0, 0, b2Draw::e_shapeBit},
        {1, 0, 1, 1, b2Draw::e_shapeBit | b2Draw::e_aabbBit | b2Draw::e_centerOfMassBit},
        {0, 0, 1, 0, b2Draw::e_aabbBit},
        {0, 0, 0, 1, b2Draw::e_centerOfMassBit},
        {0, 0, 0, 0, 0},
    };
    // The settings are shared by all passes, so each one writes all four switches.
    for (const Case& c : cases)
    {
        FallingBoxes t;
        settings.drawShapes = c.shapes;
        settings.drawJoints = c.joints;
        settings.drawAABBs = c.aabbs;
        settings.drawCOMs = c.coms;
        t.Step(&settings);
        EXPECT_EQ(t.m_debugDraw.GetFlags(), c.flags);
    }
}

TEST_F(TestStepTest, WorldSwitchesAreOnOnlyForPositiveValues)
{
    // Unlike the drawing switches, where -3 counts as on, -1 must leave these off.
    for (int32 value : {-1, 0, 1, 2})
    {
        FallingBoxes t;
        settings.enableSleep = value;
        settings.enableWarmStarting = value;
        settings.enableContinuous = value;
        settings.enableSubStepping = value;
        t.Step(&settings);
        const bool on = value > 0;
        EXPECT_EQ(t.m_world->GetAllowSleeping(), on) << value;
        EXPECT_EQ(t.m_world->GetWarmStarting(), on) << value;
        EXPECT_EQ(t.m_world->GetContinuousPhysics(), on) << value;
        EXPECT_EQ(t.m_world->GetSubStepping(), on) << value;
    }
}

TEST_F(TestStepTest, ConstructionWiresTheWorldAndMakesAnEmptyGroundBodyFirst)
{
    // The base class makes the ground body before the derived constructor adds its box, and
    // nothing has been stepped yet, so the counters are still zero.
    FallingBoxes t;
    ASSERT_NE(t.m_groundBody, nullptr);
    EXPECT_EQ(t.m_groundBody->GetType(), b2_staticBody);
    EXPECT_EQ(t.m_groundBody->GetFixtureList(), nullptr);
    EXPECT_EQ(t.m_groundBody->GetPosition(), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(t.m_world->GetGravity(), b2Vec2(0.0f, -10.0f));
    EXPECT_EQ(t.m_bomb, nullptr);
    EXPECT_EQ(t.m_mouseJoint, nullptr);
    EXPECT_FALSE(t.m_bombSpawning);
    EXPECT_EQ(t.m_stepCount, 0);
    EXPECT_EQ(t.m_pointCount, 0);
}

TEST_F(TestStepTest, DestroyingABodyClearsTheMouseJointAndReportsOtherJoints)
{
    FallingBoxes t;
    // The point pressed is the centre of the box, inside its fixture, so the mouse joint takes
    // hold of it.
    t.MouseDown(t.m_falling->GetPosition());
    ASSERT_NE(t.m_mouseJoint, nullptr);

    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    b2Body* other = t.m_world->CreateBody(&bd);
    b2DistanceJointDef dj;
    dj.bodyA = t.m_falling;
    dj.bodyB = other;
    b2Joint* distance = t.m_world->CreateJoint(&dj);

    // Destroying a body also destroys the joints attached to it. The mouse joint is only cleared
    // from its field, while the distance joint reaches JointDestroyed, hence exactly one entry.
    // From here on t.m_falling dangles.
    t.m_world->DestroyBody(t.m_falling);
    EXPECT_EQ(t.m_mouseJoint, nullptr);
    ASSERT_EQ(t.m_destroyedJoints.size(), 1u);
    EXPECT_EQ(t.m_destroyedJoints[0], distance);
}
} // namespace
