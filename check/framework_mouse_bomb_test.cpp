// Mouse picking and the bomb of the test base: which bodies the mouse grabs and how, the
// drag, aiming and launching, the one bomb, and the mouse joint going with its body.
#include "check/support/GlWindow.h"
#include "framework/Random.h"
#include "framework/Test.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The size is a half extent, so the mass of a dynamic box is (2 * halfSize)^2 * density: 0.5 at
// density 2 gives 2. The world owns the returned body.
b2Body* AddBox(b2World* world, b2BodyType type, const b2Vec2& position, float halfSize, float density = 1.0f)
{
    b2BodyDef bd;
    bd.type = type;
    bd.position = position;
    b2Body* body = world->CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(halfSize, halfSize);
    body->CreateFixture(&box, density);
    return body;
}

// A static floor, a kinematic box, a dynamic box and two overlapping dynamic boxes, apart
// from each other; (0, 10) is left empty for aiming.
class PickingWorld : public Test
{
  public:
    // The creation order is part of the fixture: the state dump numbers bodies by it, so a box
    // added in between would shift the names that the dump test expects.
    PickingWorld()
    {
        m_floor = AddBox(m_world, b2_staticBody, b2Vec2(0.0f, -5.0f), 2.0f);
        m_kinematic = AddBox(m_world, b2_kinematicBody, b2Vec2(10.0f, 5.0f), 0.5f);
        // Covers x -10.5 to -9.5 and y 4.5 to 5.5; the corner and just-outside presses are
        // measured from these faces.
        m_box = AddBox(m_world, b2_dynamicBody, b2Vec2(-10.0f, 5.0f), 0.5f, 2.0f);
        m_overlapA = AddBox(m_world, b2_dynamicBody, b2Vec2(20.0f, 5.0f), 0.5f);
        // The pair shares the strip from x 19.9 to 20.5, so a press at x 20.2 lies in both.
        m_overlapB = AddBox(m_world, b2_dynamicBody, b2Vec2(20.4f, 5.0f), 0.5f);
        // A dynamic box sunk into a static one: the static fixture is skipped, not taken.
        AddBox(m_world, b2_staticBody, b2Vec2(-20.0f, 5.0f), 1.0f);
        // The dynamic box reaches only 0.25 from the shared centre and the static one 1.0, so a
        // press 0.8 to the left meets the static part alone.
        m_sunk = AddBox(m_world, b2_dynamicBody, b2Vec2(-20.0f, 5.0f), 0.25f);
    }

    // The pointers are kept only to be counted and compared. A reported joint is about to be
    // freed, so they must not be dereferenced later.
    void JointDestroyed(b2Joint* joint) override { m_destroyedJoints.push_back(joint); }

    b2Body* m_floor;
    b2Body* m_kinematic;
    b2Body* m_box;
    b2Body* m_overlapA;
    b2Body* m_overlapB;
    b2Body* m_sunk;
    std::vector<b2Joint*> m_destroyedJoints;
};

// Recognises a bomb by its traits instead of by m_bomb, so one that was replaced but left in the
// world would still be counted. Only the first fixture is looked at, and a body without fixtures
// is passed over.
int BombCount(b2World* world)
{
    int count = 0;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    {
        const b2Fixture* f = b->GetFixtureList();
        if (b->IsBullet() && f && f->GetType() == b2Shape::e_circle && f->GetShape()->m_radius == 0.3f)
            ++count;
    }
    return count;
}

class MouseBombTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Test::Step draws the joint and aiming markers.
        check::GlWindow();
        check::ResetGl(1080, 720);
    }

    // The leading :: is needed: inside a class derived from testing::Test, a plain Test would name
    // the GoogleTest base and not the framework's class.
    void StepFor(::Test& t, int steps)
    {
        for (int i = 0; i < steps; ++i)
            t.Step(&settings);
    }

    // No test here changes these, so steps run at the default rate. The expected values count on
    // 60 steps a second.
    Settings settings;
};

// One world serves all the cases. No step is taken, so the bodies stay exactly where they were
// built, and every successful grab is released before the next press.
TEST_F(MouseBombTest, PressGrabsOnlyADynamicBodyUnderThePoint)
{
    PickingWorld t;
    struct Case
    {
        const char* name;
        b2Vec2 point;
        b2Body* PickingWorld::*grabbed; // null member: nothing is grabbed
    };
    // The box's right face is at x -9.5 and its top at y 5.5. The corner case is 0.01 inside both;
    // the outside case, at -9.4995, is 0.0005 beyond the face, near enough for the query to find
    // the fixture but not for the point test to accept it.
    const Case cases[] = {
        {"empty space", {0.0f, 10.0f}, nullptr},
        {"static body", {0.0f, -5.0f}, nullptr},
        {"kinematic body", {10.0f, 5.0f}, nullptr},
        {"dynamic body", {-10.0f, 5.0f}, &PickingWorld::m_box},
        {"dynamic body near its corner", {-9.51f, 5.49f}, &PickingWorld::m_box},
        // Within the 0.001 query box and the fixture's bounds, but not inside the shape.
        {"just outside a dynamic body", {-9.4995f, 5.0f}, nullptr},
        {"dynamic body inside a static one", {-20.0f, 5.0f}, &PickingWorld::m_sunk},
        {"static part around it", {-20.8f, 5.0f}, nullptr},
    };
    for (const Case& c : cases)
    {
        t.MouseDown(c.point);
        EXPECT_EQ(t.m_mouseWorld, c.point) << c.name;
        if (!c.grabbed)
        {
            // A press that grabs nothing leaves nothing to undo, so these cases go on without a
            // MouseUp.
            EXPECT_EQ(t.m_mouseJoint, nullptr) << c.name;
            EXPECT_EQ(t.m_world->GetJointCount(), 0) << c.name;
            continue;
        }
        ASSERT_NE(t.m_mouseJoint, nullptr) << c.name;
        EXPECT_EQ(t.m_mouseJoint->GetBodyB(), t.*c.grabbed) << c.name;
        t.MouseUp(c.point);
        EXPECT_EQ(t.m_mouseJoint, nullptr) << c.name;
        EXPECT_EQ(t.m_world->GetJointCount(), 0) << c.name;
    }
    // Box2D calls the destruction listener only for joints that go with a body, not for those
    // destroyed directly, so the releases above must leave no record.
    EXPECT_TRUE(t.m_destroyedJoints.empty());
    EXPECT_EQ(t.m_bomb, nullptr);
}

TEST_F(MouseBombTest, GrabbedBodyHangsOnAStiffMouseJoint)
{
    PickingWorld t;
    // Put to sleep first, so that the IsAwake check below can only pass if the press woke the
    // body.
    t.m_box->SetAwake(false);
    // Off the body's centre by (-0.2, 0.3), so that a joint anchored at the centre would fail the
    // anchor checks.
    const b2Vec2 p(-10.2f, 5.3f);
    t.MouseDown(p);
    ASSERT_NE(t.m_mouseJoint, nullptr);
    b2MouseJoint* joint = t.m_mouseJoint;
    EXPECT_EQ(joint->GetType(), e_mouseJoint);
    EXPECT_EQ(joint->GetBodyA(), t.m_groundBody);
    EXPECT_EQ(joint->GetBodyB(), t.m_box);
    EXPECT_EQ(joint->GetTarget(), p);
    // The anchor is stored in the body's local frame and turned back into world space, which can
    // cost a rounding error; the target is kept as given and compared exactly.
    EXPECT_NEAR(joint->GetAnchorB().x, p.x, 1e-5f);
    EXPECT_NEAR(joint->GetAnchorB().y, p.y, 1e-5f);
    // 1 m square at density 2.
    EXPECT_FLOAT_EQ(t.m_box->GetMass(), 2.0f);
    EXPECT_EQ(joint->GetMaxForce(), 1000.0f * t.m_box->GetMass());
    float stiffness = 0.0f, damping = 0.0f;
    // 5 Hz at damping ratio 0.7. The ground has no mass, so the box's 2 kg alone counts: stiffness
    // is 2 * (2 * pi * 5)^2, about 1974, and damping 2 * 2 * 0.7 * 31.4, about 88.
    b2LinearStiffness(stiffness, damping, 5.0f, 0.7f, t.m_groundBody, t.m_box);
    EXPECT_EQ(joint->GetStiffness(), stiffness);
    EXPECT_EQ(joint->GetDamping(), damping);
    // Keeps the comparison above from passing with zero on both sides.
    EXPECT_GT(stiffness, 0.0f);
    EXPECT_FALSE(joint->GetCollideConnected());
    EXPECT_EQ(joint->GetUserData().pointer, 0u);
    EXPECT_TRUE(t.m_box->IsAwake());
    EXPECT_EQ(t.m_world->GetJointCount(), 1);
}

TEST_F(MouseBombTest, DraggedBodyFollowsTheTarget)
{
    PickingWorld t;
    // The exact centre of the box, which makes the body's local origin the held point that is
    // measured below, whatever the body's rotation.
    const b2Vec2 grab(-10.0f, 5.0f);
    t.MouseDown(grab);
    ASSERT_NE(t.m_mouseJoint, nullptr);

    // Over the floor and back up: the grabbed point ends up at each target against gravity.
    const b2Vec2 targets[] = {{-7.0f, 9.0f}, {-12.0f, 2.0f}, {-10.0f, 14.0f}};
    for (const b2Vec2& target : targets)
    {
        // Asleep again before each move, so that waking has to come from MouseMove.
        t.m_box->SetAwake(false);
        t.MouseMove(target);
        EXPECT_EQ(t.m_mouseWorld, target);
        EXPECT_EQ(t.m_mouseJoint->GetTarget(), target);
        EXPECT_TRUE(t.m_box->IsAwake());
        // Two seconds for the spring to settle. At rest the box's weight of 20 N stretches a
        // spring of about 1974 N/m by 0.01 m, well within the 0.05 tolerance.
        StepFor(t, 120);
        const b2Vec2 held = t.m_box->GetWorldPoint(b2Vec2(0.0f, 0.0f));
        EXPECT_NEAR(held.x, target.x, 0.05f) << target.x << "," << target.y;
        EXPECT_NEAR(held.y, target.y, 0.05f) << target.x << "," << target.y;
    }

    // Released, it falls.
    t.MouseUp(t.m_mouseWorld);
    const float height = t.m_box->GetPosition().y;
    // Half a second of free fall from near rest is about 1.25 m, which clears the 1 m margin; the
    // floor reaches only to x -2 and is not below the box.
    StepFor(t, 30);
    EXPECT_LT(t.m_box->GetPosition().y, height - 1.0f);
    EXPECT_EQ(t.m_bomb, nullptr);
}

TEST_F(MouseBombTest, PressesWhileDraggingOnlyRecordThePoint)
{
    PickingWorld t;
    t.MouseDown(b2Vec2(-10.0f, 5.0f));
    b2MouseJoint* joint = t.m_mouseJoint;
    ASSERT_NE(joint, nullptr);

    // On another dynamic body: still the first one, same target.
    t.MouseDown(b2Vec2(20.0f, 5.0f));
    EXPECT_EQ(t.m_mouseWorld, b2Vec2(20.0f, 5.0f));
    EXPECT_EQ(t.m_mouseJoint, joint);
    EXPECT_EQ(joint->GetBodyB(), t.m_box);
    EXPECT_EQ(joint->GetTarget(), b2Vec2(-10.0f, 5.0f));
    EXPECT_EQ(t.m_world->GetJointCount(), 1);

    // With shift: no aiming, and the release launches nothing.
    t.ShiftMouseDown(b2Vec2(0.0f, 10.0f));
    EXPECT_EQ(t.m_mouseWorld, b2Vec2(0.0f, 10.0f));
    EXPECT_FALSE(t.m_bombSpawning);
    EXPECT_EQ(t.m_mouseJoint, joint);
    StepFor(t, 1);
    // Had the shift press started an aim at (0, 10), this release would have launched a bomb at
    // (-30, 30).
    t.MouseUp(b2Vec2(1.0f, 9.0f));
    EXPECT_EQ(t.m_mouseJoint, nullptr);
    EXPECT_EQ(t.m_bomb, nullptr);
    EXPECT_EQ(t.m_world->GetJointCount(), 0);
    EXPECT_TRUE(t.m_destroyedJoints.empty());
}

TEST_F(MouseBombTest, OverlappingDynamicFixturesGiveOneJoint)
{
    PickingWorld t;
    // Both boxes contain (20.2, 5).
    ASSERT_TRUE(t.m_overlapA->GetFixtureList()->TestPoint(b2Vec2(20.2f, 5.0f)));
    ASSERT_TRUE(t.m_overlapB->GetFixtureList()->TestPoint(b2Vec2(20.2f, 5.0f)));
    t.MouseDown(b2Vec2(20.2f, 5.0f));
    ASSERT_NE(t.m_mouseJoint, nullptr);
    EXPECT_EQ(t.m_world->GetJointCount(), 1);
    b2Body* grabbed = t.m_mouseJoint->GetBodyB();
    EXPECT_TRUE(grabbed == t.m_overlapA || grabbed == t.m_overlapB);
    // A body has one joint edge for each joint attached to it, so a null next means that no second
    // joint was made for the other fixture.
    EXPECT_EQ(grabbed->GetJointList()->next, nullptr);

    // It is the first the world's query reports.
    struct Everything : b2QueryCallback
    {
        bool ReportFixture(b2Fixture* fixture) override
        {
            if (fixture->TestPoint(b2Vec2(20.2f, 5.0f)))
                bodies.push_back(fixture->GetBody());
            // True lets the query go on, so that both boxes are collected in the order it visits
            // them.
            return true;
        }
        std::vector<b2Body*> bodies;
    } everything;
    // The same 0.001 margin around the point as the press uses. No step has been taken since, so
    // the broad-phase tree is unchanged and the order is comparable.
    b2AABB box;
    box.lowerBound.Set(20.199f, 4.999f);
    box.upperBound.Set(20.201f, 5.001f);
    t.m_world->QueryAABB(&everything, box);
    ASSERT_EQ(everything.bodies.size(), 2u);
    EXPECT_EQ(grabbed, everything.bodies[0]);
}

TEST_F(MouseBombTest, ReleaseLaunchesTheAimedBombLikeASlingshot)
{
    struct Case
    {
        b2Vec2 start;
        b2Vec2 release;
        b2Vec2 velocity;
    };
    // The velocity is 30 * (start - release). In the third case (-3, 2) - (-5, 7) = (2, -5), which
    // gives (60, -150); a release at the start gives zero.
    const Case cases[] = {
        {{0.0f, 10.0f}, {1.0f, 9.0f}, {-30.0f, 30.0f}},
        {{0.0f, 10.0f}, {0.0f, 10.0f}, {0.0f, 0.0f}},
        {{-3.0f, 2.0f}, {-5.0f, 7.0f}, {60.0f, -150.0f}},
        {{30.0f, 12.0f}, {30.5f, 12.0f}, {-15.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        // A new world for each case, so that the bomb count below starts from none.
        PickingWorld t;
        t.ShiftMouseDown(c.start);
        EXPECT_TRUE(t.m_bombSpawning);
        EXPECT_EQ(t.m_bombSpawnPoint, c.start);
        EXPECT_EQ(t.m_mouseWorld, c.start);
        EXPECT_EQ(t.m_bomb, nullptr);
        EXPECT_EQ(t.m_mouseJoint, nullptr);

        // Pulling back moves only the mouse point; the start stays.
        t.MouseMove(c.release);
        StepFor(t, 1);
        EXPECT_EQ(t.m_bombSpawnPoint, c.start);
        EXPECT_EQ(t.m_bomb, nullptr);

        t.MouseUp(c.release);
        EXPECT_FALSE(t.m_bombSpawning);
        ASSERT_NE(t.m_bomb, nullptr);
        // Read before any step, so position and velocity are still the launch values.
        EXPECT_EQ(t.m_bomb->GetPosition(), c.start);
        EXPECT_FLOAT_EQ(t.m_bomb->GetLinearVelocity().x, c.velocity.x);
        EXPECT_FLOAT_EQ(t.m_bomb->GetLinearVelocity().y, c.velocity.y);

        // A second release has nothing left to launch.
        b2Body* bomb = t.m_bomb;
        // Both ways to finish an aim are tried, the mouse release and the direct call. The same
        // pointer and a count of one show that neither made a new bomb.
        t.MouseUp(c.release);
        t.CompleteBombSpawn(c.release);
        EXPECT_EQ(t.m_bomb, bomb);
        EXPECT_EQ(BombCount(t.m_world), 1);
    }
}

TEST_F(MouseBombTest, BombReleasedAtItsStartFallsStraightDown)
{
    PickingWorld t;
    t.ShiftMouseDown(b2Vec2(0.0f, 10.0f));
    t.MouseUp(b2Vec2(0.0f, 10.0f));
    ASSERT_NE(t.m_bomb, nullptr);
    EXPECT_EQ(t.m_bomb->GetLinearVelocity(), b2Vec2(0.0f, 0.0f));
    StepFor(t, 20);
    // 20 steps of 1/60 s at gravity -10 give about -3.33 m/s. The bomb has dropped only some 0.6 m
    // by then, far above the floor's top at y -3, so no contact changes its speed or its x.
    EXPECT_NEAR(t.m_bomb->GetLinearVelocity().y, -10.0f * 20.0f / 60.0f, 1e-3f);
    EXPECT_EQ(t.m_bomb->GetPosition().x, 0.0f);
    EXPECT_LT(t.m_bomb->GetPosition().y, 10.0f);
}

TEST_F(MouseBombTest, AimingAgainMovesTheStartPoint)
{
    PickingWorld t;
    t.ShiftMouseDown(b2Vec2(0.0f, 10.0f));
    t.ShiftMouseDown(b2Vec2(2.0f, 12.0f));
    // Measured from the second start, (2, 12) - (1, 12) = (1, 0) gives (30, 0). From the first
    // start it would have been (-30, -60).
    t.MouseUp(b2Vec2(1.0f, 12.0f));
    ASSERT_NE(t.m_bomb, nullptr);
    EXPECT_EQ(t.m_bomb->GetPosition(), b2Vec2(2.0f, 12.0f));
    EXPECT_FLOAT_EQ(t.m_bomb->GetLinearVelocity().x, 30.0f);
    EXPECT_FLOAT_EQ(t.m_bomb->GetLinearVelocity().y, 0.0f);
}

// The first seed from `from` on whose first rand() value `wanted` holds.
template <typename Wanted> unsigned SeedWhoseFirstRand(unsigned from, Wanted wanted)
{
    // Bounded so that a value which never comes up ends in a failed assertion instead of an
    // endless loop. Since 0 reports failure, the caller starts from 1.
    for (unsigned seed = from; seed < from + 20000000u; ++seed)
    {
        srand(seed);
        if (wanted(rand() & 32767))
            return seed;
    }
    return 0;
}

TEST_F(MouseBombTest, KeyboardBombFallsFromHeight30TowardsTheMiddle)
{
    struct Case
    {
        const char* name;
        int randomBits; // rand() & 32767
        b2Vec2 position;
        b2Vec2 velocity;
    };
    // r is the 15 random bits over 32767 and x is -15 + 30 * r, so the two ends give -15 and 15.
    // The velocity is -5 times the position: (-5 * -15, -5 * 30) = (75, -150).
    const Case cases[] = {
        {"r = 0", 0, {-15.0f, 30.0f}, {75.0f, -150.0f}},
        {"r = 1", 32767, {15.0f, 30.0f}, {-75.0f, -150.0f}},
    };
    for (const Case& c : cases)
    {
        const unsigned seed = SeedWhoseFirstRand(1, [&](int bits) { return bits == c.randomBits; });
        ASSERT_NE(seed, 0u) << c.name;
        PickingWorld t;
        // Seeded after the world is built, so that no draw made during construction could use up
        // the number the seed was searched for. SeedRandom has to start the same sequence as srand
        // for this to hold.
        SeedRandom(seed);
        t.LaunchBomb();
        ASSERT_NE(t.m_bomb, nullptr) << c.name;
        // Exact comparison works because r is exactly 0 or 1 here and nothing is rounded.
        EXPECT_EQ(t.m_bomb->GetPosition(), c.position) << c.name;
        EXPECT_EQ(t.m_bomb->GetLinearVelocity(), c.velocity) << c.name;
    }
}

TEST_F(MouseBombTest, KeyboardBombTakesOneRandomNumberForItsX)
{
    // The last seed does not fit in an int, so it covers the upper half of the unsigned range.
    for (unsigned seed : {1u, 2u, 7u, 42u, 1234u, 99991u, 4000000000u})
    {
        srand(seed);
        // The reference values are drawn first; SeedRandom below then restarts the sequence for
        // the launch.
        const int first = rand();
        const int second = rand();
        const float r = float(first & 32767) / 32767.0f;
        const float x = -15.0f + 30.0f * r;

        PickingWorld t;
        SeedRandom(seed);
        t.LaunchBomb();
        ASSERT_NE(t.m_bomb, nullptr) << seed;
        const b2Vec2 at = t.m_bomb->GetPosition();
        EXPECT_FLOAT_EQ(at.x, x) << seed;
        EXPECT_EQ(at.y, 30.0f) << seed;
        EXPECT_GE(at.x, -15.0f) << seed;
        EXPECT_LE(at.x, 15.0f) << seed;
        EXPECT_FLOAT_EQ(t.m_bomb->GetLinearVelocity().x, -5.0f * x) << seed;
        EXPECT_EQ(t.m_bomb->GetLinearVelocity().y, -150.0f) << seed;
        // The next draw being the second reference value shows that the launch took exactly one
        // number.
        EXPECT_EQ(DrawRandom(), second) << seed;
    }
}

TEST_F(MouseBombTest, BombIsASmallHeavyBullet)
{
    PickingWorld t;
    // This overload takes the velocity as it is; the factor 30 belongs to the slingshot and the
    // factor -5 to the keyboard launch.
    t.LaunchBomb(b2Vec2(3.0f, 4.0f), b2Vec2(-1.0f, 2.0f));
    b2Body* bomb = t.m_bomb;
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->GetType(), b2_dynamicBody);
    EXPECT_TRUE(bomb->IsBullet());
    EXPECT_EQ(bomb->GetPosition(), b2Vec2(3.0f, 4.0f));
    EXPECT_EQ(bomb->GetAngle(), 0.0f);
    EXPECT_EQ(bomb->GetLinearVelocity(), b2Vec2(-1.0f, 2.0f));
    EXPECT_EQ(bomb->GetAngularVelocity(), 0.0f);
    // From here to the user data the values are the defaults of b2BodyDef, so they guard against a
    // bomb that sets more than its type, place, speed and bullet flag.
    EXPECT_EQ(bomb->GetLinearDamping(), 0.0f);
    EXPECT_EQ(bomb->GetAngularDamping(), 0.0f);
    EXPECT_EQ(bomb->GetGravityScale(), 1.0f);
    EXPECT_TRUE(bomb->IsSleepingAllowed());
    EXPECT_TRUE(bomb->IsAwake());
    EXPECT_TRUE(bomb->IsEnabled());
    EXPECT_FALSE(bomb->IsFixedRotation());
    EXPECT_EQ(bomb->GetUserData().pointer, 0u);

    b2Fixture* f = bomb->GetFixtureList();
    ASSERT_NE(f, nullptr);
    // BombCount looks at the first fixture only, so it relies on the bomb having just this one.
    EXPECT_EQ(f->GetNext(), nullptr);
    ASSERT_EQ(f->GetType(), b2Shape::e_circle);
    const b2CircleShape* circle = static_cast<const b2CircleShape*>(f->GetShape());
    EXPECT_EQ(circle->m_radius, 0.3f);
    EXPECT_EQ(circle->m_p, b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(f->GetDensity(), 20.0f);
    EXPECT_EQ(f->GetFriction(), 0.2f);
    EXPECT_EQ(f->GetRestitution(), 0.0f);
    EXPECT_FALSE(f->IsSensor());
    EXPECT_EQ(f->GetFilterData().categoryBits, 0x0001);
    EXPECT_EQ(f->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(f->GetFilterData().groupIndex, 0);
    EXPECT_EQ(f->GetUserData().pointer, 0u);
    // Area times density: 20 * pi * 0.09 is about 5.65 kg, against 2 kg for the heaviest box in
    // the picking world.
    EXPECT_FLOAT_EQ(bomb->GetMass(), 20.0f * b2_pi * 0.3f * 0.3f);
}

TEST_F(MouseBombTest, LaunchingAgainLeavesExactlyOneBomb)
{
    PickingWorld t;
    const int bodies = t.m_world->GetBodyCount();
    t.LaunchBomb(b2Vec2(0.0f, 10.0f), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(t.m_world->GetBodyCount(), bodies + 1);
    // Ten more launches, by keyboard and by slingshot in turn. Each has to remove the bomb before
    // it, or the body count would grow beyond bodies + 1.
    for (int i = 0; i < 5; ++i)
    {
        t.LaunchBomb();
        StepFor(t, 3);
        t.ShiftMouseDown(b2Vec2(1.0f, 12.0f));
        t.MouseUp(b2Vec2(0.0f, 12.0f));
    }
    EXPECT_EQ(t.m_world->GetBodyCount(), bodies + 1);
    EXPECT_EQ(BombCount(t.m_world), 1);
    ASSERT_NE(t.m_bomb, nullptr);
    // The last launch started at (1, 12) and no step followed, so the position is exact.
    EXPECT_EQ(t.m_bomb->GetPosition(), b2Vec2(1.0f, 12.0f));
}

TEST_F(MouseBombTest, LaunchingWhileTheBombIsDraggedEndsTheDrag)
{
    PickingWorld t;
    t.LaunchBomb(b2Vec2(0.0f, 10.0f), b2Vec2(0.0f, 0.0f));
    b2Body* first = t.m_bomb;
    // About 0.14 from the bomb's centre, inside its 0.3 radius.
    t.MouseDown(b2Vec2(0.1f, 10.1f));
    ASSERT_NE(t.m_mouseJoint, nullptr);
    ASSERT_EQ(t.m_mouseJoint->GetBodyB(), first);
    StepFor(t, 2);

    t.LaunchBomb(b2Vec2(5.0f, 10.0f), b2Vec2(0.0f, 0.0f));
    // Box2D destroys a body's joints together with the body, so the pointer has to be cleared when
    // the old bomb goes or it would dangle. From here on first is dangling too and must not be
    // used.
    EXPECT_EQ(t.m_mouseJoint, nullptr);
    EXPECT_TRUE(t.m_destroyedJoints.empty());
    EXPECT_EQ(t.m_world->GetJointCount(), 0);
    EXPECT_EQ(BombCount(t.m_world), 1);

    // The drag is over: moving and releasing touch nothing that is gone.
    t.MouseMove(b2Vec2(0.5f, 11.0f));
    StepFor(t, 2);
    t.MouseUp(b2Vec2(0.5f, 11.0f));
    EXPECT_EQ(t.m_world->GetJointCount(), 0);
    EXPECT_EQ(BombCount(t.m_world), 1);
    // The new bomb started without sideways speed, so an x of exactly 5 shows that the pointer's
    // movement no longer pulls on anything.
    EXPECT_EQ(t.m_bomb->GetPosition().x, 5.0f);
}

TEST_F(MouseBombTest, OnlyTheMouseJointIsKeptFromTheTest)
{
    PickingWorld t;
    // A drag on another body survives a new bomb; a joint of the test's own on the bomb is
    // reported when the bomb goes.
    t.MouseDown(b2Vec2(-10.0f, 5.0f));
    ASSERT_NE(t.m_mouseJoint, nullptr);
    b2MouseJoint* drag = t.m_mouseJoint;
    t.LaunchBomb(b2Vec2(0.0f, 10.0f), b2Vec2(0.0f, 0.0f));
    b2DistanceJointDef dd;
    dd.Initialize(t.m_floor, t.m_bomb, t.m_floor->GetPosition(), t.m_bomb->GetPosition());
    // A joint the base knows nothing about, tied to the bomb so that replacing the bomb destroys
    // it implicitly.
    b2Joint* tether = t.m_world->CreateJoint(&dd);

    t.LaunchBomb(b2Vec2(5.0f, 10.0f), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(t.m_mouseJoint, drag);
    ASSERT_EQ(t.m_destroyedJoints.size(), 1u);
    // Only the address is compared; the joint itself no longer exists.
    EXPECT_EQ(t.m_destroyedJoints[0], tether);
    EXPECT_EQ(t.m_world->GetJointCount(), 1);

    // The dragged body itself going takes the drag with it, unreported.
    t.m_world->DestroyBody(t.m_box);
    EXPECT_EQ(t.m_mouseJoint, nullptr);
    EXPECT_EQ(t.m_destroyedJoints.size(), 1u);
    t.MouseUp(b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(t.m_world->GetJointCount(), 0);
}

// The state dump names each body once, as the base names it: the mouse joint's anchor, the bomb,
// and every other body by its place among those alive. Its lines start with "body", never with
// "body body".
TEST_F(MouseBombTest, TheDumpNamesTheBaseTestsBodiesOnce)
{
    PickingWorld t;
    t.MouseDown(b2Vec2(-10.0f, 5.0f));
    // Launched last, the bomb would be body 8 by its place; the expected list shows that its own
    // name is used instead.
    t.LaunchBomb(b2Vec2(0.0f, 10.0f), b2Vec2(0.0f, 0.0f));
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Both dumps go into one file, so a body named by each of them would turn up twice and fail
    // the comparison.
    t.DumpState(out);
    t.DumpBodies(out);
    // Besides going back to the start, C requires a repositioning like this between writing to a
    // stream and reading from it.
    std::rewind(out);
    std::vector<std::string> names;
    std::string mouseLine;
    char line[512];
    while (std::fgets(line, sizeof(line), out))
    {
        const std::string text = line;
        // rfind limited to position 0 is a test for how the line starts, without searching the
        // rest of it.
        if (text.rfind("mouse joint: ", 0) == 0)
            mouseLine = text;
        if (text.rfind("body ", 0) == 0)
            names.push_back(text.substr(0, text.find(": ")));
    }
    std::fclose(out);
    // The box under the press is the world's fourth body (the ground, the floor, the kinematic
    // box, then it).
    EXPECT_EQ(mouseLine.rfind("mouse joint: on body 3, target ", 0), 0u) << mouseLine;
    // The ground, the seven boxes of PickingWorld and the bomb, oldest first. The order matters,
    // since the lists are compared whole.
    const std::vector<std::string> expected = {"body ground", "body 1", "body 2", "body 3",   "body 4",
                                               "body 5",      "body 6", "body 7", "body bomb"};
    EXPECT_EQ(names, expected);
}
} // namespace
