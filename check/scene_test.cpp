// The demo scene as built into a world: bodies, fixtures and joints against the literal data,
// the seams between the two ground bodies, and the car settling onto the left concrete stretch.
#include "tests/ParticlesScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>
#include <vector>

// Readable failure messages for points.
static void PrintTo(const b2Vec2& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}

namespace
{
// Scene body indices, in creation order.
constexpr int k_dirt = 0;
// Each of these is both a row of the expected tables below and an index into the scene's own
// table; Body() shifts it by one to skip the base body.
constexpr int k_concrete = 1;
constexpr int k_frontWheel = 2;
constexpr int k_chassis = 3;
constexpr int k_rearWheel = 4;

// A world as the test base leaves it (gravity (0, -10), a static body at the origin without
// fixtures), with the scene built into it. Lists are kept in creation order.
class SceneTest : public ::testing::Test
{
  protected:
    // The world starts with the same gravity the scene sets, so gravity checks in this fixture
    // can't tell who set it; SceneGravity below starts from another value for that reason.
    SceneTest() : m_world(b2Vec2(0.0f, -10.0f))
    {
        // A default definition gives a static body at the origin, and it must be created before
        // the scene so that it takes slot 0 of m_bodies.
        b2BodyDef bd;
        m_groundBody = m_world.CreateBody(&bd);
        BuildParticlesScene(&m_world);
        // The world lists newest first.
        for (b2Body* b = m_world.GetBodyList(); b; b = b->GetNext())
            m_bodies.insert(m_bodies.begin(), b);
        // Joints are also listed newest first, so inserting each at the front turns the list back
        // into creation order.
        for (b2Joint* j = m_world.GetJointList(); j; j = j->GetNext())
            m_joints.insert(m_joints.begin(), j);
    }

    // Slot 0 holds the base body, so k_dirt (0) reads slot 1 and k_rearWheel (4) reads slot 5. An
    // index past the scene throws from at() instead of reading beyond the vector.
    b2Body* Body(int index) const { return m_bodies.at(index + 1); }

    // Box2D puts a new fixture at the head of the body's list, so inserting at the front restores
    // creation order, which lets fixture p be matched with row p of a table. The pointers still
    // belong to the body.
    static std::vector<b2Fixture*> FixturesOf(b2Body* body)
    {
        std::vector<b2Fixture*> fixtures;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            fixtures.insert(fixtures.begin(), f);
        return fixtures;
    }

    // The reference points into the shape held by the fixture, not into the temporary vector, so
    // it stays good as long as the fixture does.
    const b2PolygonShape& Polygon(int body, int fixture) const
    {
        const b2Shape* shape = FixturesOf(Body(body)).at(fixture)->GetShape();
        EXPECT_EQ(shape->GetType(), b2Shape::e_polygon);
        return *static_cast<const b2PolygonShape*>(shape);
    }

    // World points of all polygon vertices of a body.
    std::vector<b2Vec2> WorldVertices(int body) const
    {
        std::vector<b2Vec2> points;
        for (b2Fixture* f : FixturesOf(Body(body)))
        {
            // The cast is not checked, so callers may pass only bodies made wholly of polygons:
            // here the two ground bodies, not the wheels.
            const auto* polygon = static_cast<const b2PolygonShape*>(f->GetShape());
            for (int i = 0; i < polygon->m_count; ++i)
                points.push_back(Body(body)->GetWorldPoint(polygon->m_vertices[i]));
        }
        return points;
    }

    // A contact edge only means that the bounding boxes of two fixtures overlap, so IsTouching()
    // decides. There is one contact per fixture pair, so a wheel can have several edges to the
    // same ground body and the search goes on until one touches. The answer is as of the last
    // Step().
    bool TouchesBody(const b2Body* body, const b2Body* other) const
    {
        for (const b2ContactEdge* e = body->GetContactList(); e; e = e->next)
            if (e->other == other && e->contact->IsTouching())
                return true;
        return false;
    }

    // Owns every body, fixture and joint; the pointers below are plain views into it. Googletest
    // builds a new fixture object for each test, so stepping the world in one test can't disturb
    // another.
    b2World m_world;
    b2Body* m_groundBody;
    // Base body first, then the five scene bodies; use Body() to index by the k_ constants.
    std::vector<b2Body*> m_bodies;
    // Creation order: 0 is the front wheel's joint, 1 the rear's, matching the rows of
    // k_jointCases.
    std::vector<b2Joint*> m_joints;
};

TEST_F(SceneTest, WorldHoldsTheBaseBodyThenTheSceneInCreationOrder)
{
    // Five scene bodies and the base body.
    ASSERT_EQ(m_world.GetBodyCount(), 6);
    ASSERT_EQ(m_bodies.size(), 6u);
    EXPECT_EQ(m_bodies.front(), m_groundBody);
    EXPECT_EQ(m_groundBody->GetFixtureList(), nullptr);
    EXPECT_EQ(m_world.GetJointCount(), 2);

    int fixtures = 0;
    for (b2Body* body : m_bodies)
        fixtures += static_cast<int>(FixturesOf(body).size());
    // 27 dirt, 24 concrete and one each for the chassis and the two wheels; the base body adds
    // none.
    EXPECT_EQ(fixtures, 54);
    EXPECT_EQ(m_world.GetGravity(), b2Vec2(0.0f, -10.0f));
}

TEST(SceneGravity, IsSetWhateverTheWorldStartedWith)
{
    // Starts with a gravity unlike the scene's, so the check passes only if the builder itself
    // sets it.
    b2World world(b2Vec2(3.0f, 4.0f));
    BuildParticlesScene(&world);
    EXPECT_EQ(world.GetGravity(), b2Vec2(0.0f, -10.0f));
}

// The expected state of one body, followed by the values that every one of its fixtures must
// share, which is why a single shape, friction, density and mask are enough for 27 polygons.
struct BodyCase
{
    int index;
    b2BodyType type;
    b2Vec2 position;
    // In radians and possibly more than a full turn: the front wheel's 10.187813 is about 1.62
    // turns.
    float angle;
    // Velocity of the body origin, as given in a body definition, not of the centre of mass.
    b2Vec2 linearVelocity;
    float angularVelocity;
    int fixtureCount;
    b2Shape::Type shape;
    float friction;
    float density;
    // 0xFFFD clears only bit 0x0002. Every scene fixture has category 0x0001, so wheel against
    // ground gives 0xFFFD & 0x0001 = 1 and 0xFFFF & 0x0001 = 1, and the two collide.
    uint16 maskBits;
};

// clang-format off
const BodyCase k_bodyCases[] = {
    {k_dirt, b2_staticBody, {26.78408f, -20.580944f}, 0.0f, {0.0f, 0.0f}, 0.0f,
     27, b2Shape::e_polygon, 0.25f, 1.0f, 0xFFFF},
    {k_concrete, b2_staticBody, {-0.035087585f, -20.579199f}, 0.0f, {0.0f, 0.0f}, 0.0f,
     24, b2Shape::e_polygon, 0.8f, 1.0f, 0xFFFF},
    {k_frontWheel, b2_dynamicBody, {-51.578648f, 0.3655048f}, 10.187813f, {0.0437046f, 0.0f}, -0.10997757f,
     1, b2Shape::e_circle, 0.9f, 1.5f, 0xFFFD},
    {k_chassis, b2_dynamicBody, {-52.560413f, 0.8890351f}, 6.247134f, {0.18594174f, 0.4062659f}, -0.104570836f,
     1, b2Shape::e_polygon, 0.5f, 1.0f, 0xFFFD},
    {k_rearWheel, b2_dynamicBody, {-53.579792f, 0.3696106f}, 6.526381f, {0.03949823f, 0.0f}, -0.09887694f,
     1, b2Shape::e_circle, 0.9f, 1.0f, 0xFFFD},
};
// clang-format on

TEST_F(SceneTest, BodiesStartInTheirListedStateWithDefaultSettings)
{
    for (const BodyCase& c : k_bodyCases)
    {
        // Adds the body index to any failure below, since all five rows share the same checks.
        SCOPED_TRACE(c.index);
        b2Body* body = Body(c.index);
        EXPECT_EQ(body->GetType(), c.type);
        EXPECT_EQ(body->GetPosition(), c.position);
        // Kept as given, not reduced modulo 2 pi.
        EXPECT_EQ(body->GetAngle(), c.angle);
        // Box2D reports the centre of mass's velocity; the listed one is the body origin's.
        const b2Vec2 originVelocity = body->GetLinearVelocityFromLocalPoint(b2Vec2(0.0f, 0.0f));
        // The chassis's centre of mass lies off its origin, so its velocity is shifted there when
        // the fixture gives it mass and shifted back here. Both steps round, hence a tolerance
        // where the stored values are compared exactly.
        EXPECT_NEAR(originVelocity.x, c.linearVelocity.x, 1e-6f);
        EXPECT_NEAR(originVelocity.y, c.linearVelocity.y, 1e-6f);
        EXPECT_EQ(body->GetAngularVelocity(), c.angularVelocity);
        EXPECT_EQ(body->GetLinearDamping(), 0.0f);
        EXPECT_EQ(body->GetAngularDamping(), 0.0f);
        EXPECT_TRUE(body->IsSleepingAllowed());
        // Box2D never marks a static body awake.
        EXPECT_EQ(body->IsAwake(), c.type != b2_staticBody);
        EXPECT_FALSE(body->IsFixedRotation());
        EXPECT_FALSE(body->IsBullet());
        EXPECT_TRUE(body->IsEnabled());
        EXPECT_EQ(body->GetGravityScale(), 1.0f);
        EXPECT_EQ(body->GetUserData().pointer, 0u);
    }
}

TEST_F(SceneTest, FixturesCarryTheirBodyMaterialAndFilter)
{
    for (const BodyCase& c : k_bodyCases)
    {
        SCOPED_TRACE(c.index);
        const std::vector<b2Fixture*> fixtures = FixturesOf(Body(c.index));
        EXPECT_EQ(static_cast<int>(fixtures.size()), c.fixtureCount);
        for (b2Fixture* f : fixtures)
        {
            EXPECT_EQ(f->GetType(), c.shape);
            EXPECT_EQ(f->GetFriction(), c.friction);
            EXPECT_EQ(f->GetDensity(), c.density);
            EXPECT_EQ(f->GetRestitution(), 0.0f);
            EXPECT_FALSE(f->IsSensor());
            EXPECT_EQ(f->GetUserData().pointer, 0u);
            EXPECT_EQ(f->GetFilterData().categoryBits, 0x0001);
            // With group 0 on both fixtures, the category and mask bits alone decide whether they
            // collide.
            EXPECT_EQ(f->GetFilterData().groupIndex, 0);
            EXPECT_EQ(f->GetFilterData().maskBits, c.maskBits);
        }
    }
}

TEST_F(SceneTest, CarMassesFollowFromShapesAndDensities)
{
    const float chassis = Body(k_chassis)->GetMass();
    const float front = Body(k_frontWheel)->GetMass();
    const float rear = Body(k_rearWheel)->GetMass();
    // The chassis outline encloses 3.4025 square metres and its density is 1, so changing a vertex
    // or the density changes this mass.
    EXPECT_NEAR(chassis, 3.4025f, 1e-4f);
    EXPECT_NEAR(front, b2_pi * 0.4f * 0.4f * 1.5f, 1e-6f);
    EXPECT_NEAR(rear, b2_pi * 0.4f * 0.4f * 1.0f, 1e-6f);
    // The demo finds the car as the one dynamic body above 3 kg and wheels as above 0.4 kg.
    EXPECT_LT(front, 3.0f);
    // The wheels weigh about 0.754 and 0.503 kg. The front is the heavier, so checking it against
    // the upper limit and the rear against the lower one covers both wheels.
    EXPECT_GT(rear, 0.4f);

    for (int wheel : {k_frontWheel, k_rearWheel})
    {
        const auto* circle = static_cast<const b2CircleShape*>(FixturesOf(Body(wheel)).at(0)->GetShape());
        EXPECT_EQ(circle->m_radius, 0.4f);
        // A circle centred on the body origin turns about the joint's anchor, which is (0, 0) on
        // the wheel; an offset would make the wheel wobble.
        EXPECT_EQ(circle->m_p, b2Vec2(0.0f, 0.0f));
    }
}

// One wheel joint with the chassis as body A. The anchors are in each body's own coordinates, and
// the axis is in the chassis's, so the spring direction tilts with the car.
struct JointCase
{
    int bodyA;
    int bodyB;
    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec2 localAxisA;
};

const JointCase k_jointCases[] = {
    {k_chassis, k_frontWheel, {1.0f, -0.6f}, {0.0f, 0.0f}, {0.0f, 1.0f}},
    {k_chassis, k_rearWheel, {-0.9999982f, -0.65f}, {0.0f, 0.0f}, {0.0f, 1.0f}},
};

TEST_F(SceneTest, WheelJointsHangTheWheelsOnMotorisedSprings)
{
    // Stops the test here on a wrong count, so the loop can't read past the two rows of
    // k_jointCases.
    ASSERT_EQ(m_joints.size(), 2u);
    for (size_t i = 0; i < m_joints.size(); ++i)
    {
        SCOPED_TRACE(i);
        const JointCase& c = k_jointCases[i];
        // Must be fatal, because the cast on the next line relies on the type.
        ASSERT_EQ(m_joints[i]->GetType(), e_wheelJoint);
        auto* joint = static_cast<b2WheelJoint*>(m_joints[i]);
        EXPECT_EQ(joint->GetBodyA(), Body(c.bodyA));
        EXPECT_EQ(joint->GetBodyB(), Body(c.bodyB));
        EXPECT_EQ(joint->GetLocalAnchorA(), c.localAnchorA);
        EXPECT_EQ(joint->GetLocalAnchorB(), c.localAnchorB);
        EXPECT_EQ(joint->GetLocalAxisA(), c.localAxisA);
        // The wheels overlap the chassis by design: the front one, centred at y -0.6 with radius
        // 0.4, reaches up to -0.2, above the chassis's bottom edge at -0.5. Collision between them
        // would push them apart against the spring.
        EXPECT_FALSE(joint->GetCollideConnected());
        EXPECT_TRUE(joint->IsMotorEnabled());
        EXPECT_EQ(joint->GetMaxMotorTorque(), 20.0f);
        // An enabled motor with target speed 0 works as a brake, resisting rotation with up to the
        // maximum torque.
        EXPECT_EQ(joint->GetMotorSpeed(), 0.0f);
        EXPECT_FALSE(joint->IsLimitEnabled());
        EXPECT_EQ(joint->GetUserData().pointer, 0u);

        float stiffness = 0.0f;
        float damping = 0.0f;
        // Turns 3.8 Hz and damping ratio 0.7 into spring constants using the pair's reduced mass.
        // For the front wheel that is 3.4025 * 0.754 / 4.1565, about 0.617 kg, giving a stiffness
        // near 352 and a damping near 20.6. A change of density therefore changes the expected
        // constants too.
        b2LinearStiffness(stiffness, damping, 3.8f, 0.7f, Body(c.bodyA), Body(c.bodyB));
        // Without this, two zero stiffnesses would agree below and a car with no springs would
        // pass.
        EXPECT_GT(stiffness, 0.0f);
        EXPECT_FLOAT_EQ(joint->GetStiffness(), stiffness);
        EXPECT_FLOAT_EQ(joint->GetDamping(), damping);
    }
    // The demo tells front from rear by the wheels' x, since the world lists joint 1 first.
    EXPECT_EQ(m_world.GetJointList(), m_joints[1]);
    // The wheels start at x -51.58 and -53.58, so the greater x is the front.
    EXPECT_GT(m_joints[0]->GetBodyB()->GetPosition().x, m_joints[1]->GetBodyB()->GetPosition().x);
}

// Every vertex list as the scene's tables give it, typed out here apart from the data the
// scene is built from, so that a slip in either shows. Local coordinates, in creation order.
struct ExpectedPolygon
{
    // Printed with a failure to show which polygon is wrong.
    const char* name;
    int count;
    // Room for the largest polygon listed; only the first count entries are compared.
    b2Vec2 vertices[6];
};

// clang-format off
const ExpectedPolygon k_dirtPolygons[] = {
    {"D1", 4, {{5.8115044f, 20.472961f}, {4.032586f, 20.500832f}, {-0.5177555f, 20.500872f}, {-0.5177555f, 14.367212f}}},
    {"D2", 3, {{5.8115044f, 20.472961f}, {4.832535f, 20.580408f}, {4.032586f, 20.500832f}}},
    {"D3", 4, {{6.635273f, 20.496838f}, {6.0025253f, 20.56847f}, {5.8115044f, 20.472961f}, {-0.5177555f, 14.367212f}}},
    {"D4", 4, {{9.166271f, 20.413267f}, {7.900772f, 20.65204f}, {6.635273f, 20.496838f}, {-0.5177555f, 14.367212f}}},
    {"D5", 4, {{11.565941f, 20.472961f}, {10.324322f, 20.544592f}, {9.166271f, 20.413267f}, {-0.5177555f, 14.367212f}}},
    {"D6", 4, {{12.592667f, 20.4849f}, {11.82859f, 20.520716f}, {11.565941f, 20.472961f}, {-0.5177555f, 14.367212f}}},
    {"D7", 6, {{31.690739f, 14.366979f}, {16.322857f, 20.481104f}, {15.212734f, 20.686682f}, {14.013367f, 20.616224f}, {12.592667f, 20.4849f}, {-0.5177555f, 14.367212f}}},
    {"D8", 4, {{31.690739f, 14.366979f}, {18.42215f, 20.435667f}, {17.076885f, 20.516718f}, {16.322857f, 20.481104f}}},
    {"D9", 4, {{31.690739f, 14.366979f}, {20.145744f, 20.495102f}, {19.591026f, 20.574348f}, {18.42215f, 20.435667f}}},
    {"D10", 5, {{31.690739f, 14.366979f}, {25.732582f, 20.73284f}, {24.702385f, 20.772463f}, {22.027836f, 20.772463f}, {20.145744f, 20.495102f}}},
    {"D11", 3, {{22.027836f, 20.772463f}, {21.215569f, 20.911142f}, {20.145744f, 20.495102f}}},
    {"D12", 3, {{24.702385f, 20.772463f}, {23.275959f, 20.970577f}, {22.027836f, 20.772463f}}},
    {"D13", 6, {{31.690739f, 14.366979f}, {30.249603f, 20.772463f}, {29.199593f, 20.930954f}, {28.367512f, 20.970577f}, {27.317497f, 20.89133f}, {25.732582f, 20.73284f}}},
    {"D14", 3, {{27.317497f, 20.89133f}, {26.465607f, 21.069635f}, {25.732582f, 20.73284f}}},
    {"D15", 6, {{35.024166f, 20.59416f}, {33.71661f, 20.831898f}, {32.76566f, 20.871521f}, {31.18074f, 20.930954f}, {30.249603f, 20.772463f}, {31.690739f, 14.366979f}}},
    {"D16", 3, {{32.76566f, 20.871521f}, {31.814709f, 21.049824f}, {31.18074f, 20.930954f}}},
    {"D17", 3, {{35.024166f, 20.59416f}, {34.27133f, 20.950766f}, {33.71661f, 20.831898f}}},
    {"D18", 5, {{59.319435f, 14.366777f}, {37.13806f, 20.661814f}, {35.717567f, 20.812086f}, {35.024166f, 20.59416f}, {31.690739f, 14.366979f}}},
    {"D19", 4, {{59.319435f, 14.366777f}, {40.504562f, 20.661814f}, {38.901466f, 20.886248f}, {37.13806f, 20.661814f}}},
    {"D20", 5, {{59.319435f, 14.366777f}, {48.29561f, 20.565628f}, {45.73065f, 20.758f}, {43.678688f, 20.725937f}, {40.504562f, 20.661814f}}},
    {"D21", 3, {{43.678688f, 20.725937f}, {42.10766f, 20.886248f}, {40.504562f, 20.661814f}}},
    {"D22", 3, {{48.29561f, 20.565628f}, {46.788696f, 20.918308f}, {45.73065f, 20.758f}}},
    {"D23", 6, {{59.319435f, 14.366777f}, {56.27903f, 20.469442f}, {53.297264f, 20.693876f}, {51.79036f, 20.725937f}, {50.764374f, 20.725937f}, {48.29561f, 20.565628f}}},
    {"D24", 3, {{50.764374f, 20.725937f}, {49.51396f, 20.822123f}, {48.29561f, 20.565628f}}},
    {"D25", 3, {{56.27903f, 20.469442f}, {54.227066f, 20.886248f}, {53.297264f, 20.693876f}}},
    {"D26", 4, {{59.319435f, 14.366777f}, {59.319435f, 20.500437f}, {58.330994f, 20.565628f}, {56.27903f, 20.469442f}}},
    {"D27", 3, {{58.330994f, 20.565628f}, {57.240883f, 20.725937f}, {56.27903f, 20.469442f}}},
};
// One body holds both concrete stretches: C1 to C7 end at local x 26.30 and C8 to C24 begin at
// 86.14, with the dirt filling the gap. Each list starts at its rightmost vertex, the lower one on
// a tie, and runs counterclockwise, the order in which b2PolygonShape::Set stores a hull. The same
// polygon typed from another start would fail.
const ExpectedPolygon k_concretePolygons[] = {
    {"C1", 4, {{-4.865343f, 20.5f}, {-57.751644f, 20.5f}, {-58.65258f, 14.366341f}, {-6.320858f, 14.366341f}}},
    {"C2", 4, {{-57.751644f, 20.5f}, {-57.751644f, 28.49147f}, {-58.65258f, 28.49147f}, {-58.65258f, 14.366341f}}},
    {"C3", 4, {{-4.865343f, 20.5f}, {-5.4393177f, 20.738659f}, {-7.352566f, 20.738659f}, {-7.981205f, 20.5f}}},
    {"C4", 4, {{11.340784f, 14.366341f}, {8.904533f, 20.5f}, {-4.865343f, 20.5f}, {-6.320858f, 14.366341f}}},
    {"C5", 5, {{11.349863f, 20.57275f}, {10.985622f, 20.838547f}, {9.597748f, 20.838547f}, {8.904533f, 20.5f}, {11.340784f, 14.366341f}}},
    {"C6", 5, {{13.595825f, 20.5f}, {12.918732f, 20.838547f}, {11.758402f, 20.838547f}, {11.349863f, 20.57275f}, {11.340784f, 14.366341f}}},
    {"C7", 4, {{26.301413f, 14.365469f}, {26.301413f, 20.499128f}, {13.595825f, 20.5f}, {11.340784f, 14.366341f}}},
    {"C8", 3, {{101.09146f, 20.57275f}, {100.68292f, 20.838547f}, {99.52259f, 20.838547f}}},
    {"C9", 3, {{101.09146f, 20.57275f}, {99.52259f, 20.838547f}, {98.8455f, 20.5f}}},
    {"C10", 3, {{102.843575f, 20.838547f}, {101.455696f, 20.838547f}, {101.09146f, 20.57275f}}},
    {"C11", 3, {{103.53679f, 20.5f}, {102.843575f, 20.838547f}, {101.09146f, 20.57275f}}},
    {"C12", 3, {{119.79389f, 20.738659f}, {117.88064f, 20.738659f}, {117.30666f, 20.5f}}},
    {"C13", 3, {{127.05445f, 28.49147f}, {126.15351f, 28.49147f}, {126.15351f, 20.5f}}},
    {"C14", 3, {{127.05445f, 14.366341f}, {127.05445f, 28.49147f}, {126.15351f, 20.5f}}},
    {"C15", 3, {{127.05445f, 14.366341f}, {126.15351f, 20.5f}, {120.42252f, 20.5f}}},
    {"C16", 3, {{127.05445f, 14.366341f}, {120.42252f, 20.5f}, {118.762184f, 14.366341f}}},
    {"C17", 3, {{120.42252f, 20.5f}, {119.79389f, 20.738659f}, {118.762184f, 14.366341f}}},
    {"C18", 3, {{119.79389f, 20.738659f}, {117.30666f, 20.5f}, {118.762184f, 14.366341f}}},
    {"C19", 3, {{118.762184f, 14.366341f}, {117.30666f, 20.5f}, {103.53679f, 20.5f}}},
    {"C20", 3, {{118.762184f, 14.366341f}, {103.53679f, 20.5f}, {101.10054f, 14.366341f}}},
    {"C21", 3, {{103.53679f, 20.5f}, {101.09146f, 20.57275f}, {101.10054f, 14.366341f}}},
    {"C22", 3, {{101.10054f, 14.366341f}, {101.09146f, 20.57275f}, {98.8455f, 20.5f}}},
    {"C23", 3, {{101.10054f, 14.366341f}, {98.8455f, 20.5f}, {86.1386f, 14.365032f}}},
    {"C24", 3, {{98.8455f, 20.5f}, {86.1386f, 20.498692f}, {86.1386f, 14.365032f}}},
};
// An array of one, so that the chassis goes through the same loop as the ground.
const ExpectedPolygon k_chassisPolygon[] = {
    {"chassis", 6, {{1.5f, -0.5f}, {1.5f, 0.0f}, {0.0f, 0.9f}, {-1.15f, 0.9f}, {-1.5f, 0.2f}, {-1.5f, -0.5f}}},
};
// clang-format on

TEST_F(SceneTest, EveryPolygonHasItsListedVerticesExactly)
{
    struct BodyPolygons
    {
        int body;
        const ExpectedPolygon* polygons;
        int count;
    };
    const BodyPolygons bodies[] = {
        {k_dirt, k_dirtPolygons, int(std::size(k_dirtPolygons))},
        {k_concrete, k_concretePolygons, int(std::size(k_concretePolygons))},
        {k_chassis, k_chassisPolygon, 1},
    };
    int groundVertices = 0;
    for (const BodyPolygons& b : bodies)
    {
        // A missing or extra polygon ends the test here, before the loop asks for a fixture that
        // may not exist or pairs polygons with the wrong rows.
        ASSERT_EQ(static_cast<int>(FixturesOf(Body(b.body)).size()), b.count) << "body " << b.body;
        for (int p = 0; p < b.count; ++p)
        {
            const ExpectedPolygon& expected = b.polygons[p];
            SCOPED_TRACE(expected.name);
            const b2PolygonShape& polygon = Polygon(b.body, p);
            // Fatal, so that the vertex loop never reads beyond what the polygon holds.
            ASSERT_EQ(polygon.m_count, expected.count);
            EXPECT_EQ(polygon.m_radius, b2_polygonRadius);
            for (int v = 0; v < expected.count; ++v)
                EXPECT_EQ(polygon.m_vertices[v], expected.vertices[v]) << "vertex " << v;
            // The chassis's six vertices stay out of the ground total.
            if (b.body != k_chassis)
                groundVertices += expected.count;
        }
    }
    EXPECT_EQ(groundVertices, 189);
}

// Counts by vertex number, as the ground was drawn; a mistyped count shows up here.
struct ShapeMixCase
{
    // Index into the scene table's bodies, using the same k_ constants as the world tests.
    int body;
    int triangles;
    int quadrilaterals;
    int pentagons;
    int hexagons;
};

// Reads the table directly and needs no world. Dirt gives 11*3 + 9*4 + 3*5 + 4*6 = 108 vertices
// and concrete 17*3 + 5*4 + 2*5 = 81, together 189.
TEST(SceneTableTest, GroundHasItsShapeMixAnd189VerticesInAll)
{
    const ShapeMixCase cases[] = {{k_dirt, 11, 9, 3, 4}, {k_concrete, 17, 5, 2, 0}};
    const SceneTable& table = ParticlesSceneTable();
    int vertices = 0;
    for (const ShapeMixCase& c : cases)
    {
        SCOPED_TRACE(c.body);
        // Indexed by vertex count itself, hence one element more than the maximum; entries 0 to 2
        // stay zero.
        int byCount[k_sceneMaxPolygonVertices + 1] = {};
        const SceneBody& record = table.bodies[c.body];
        for (int p = 0; p < record.polygonCount; ++p)
        {
            const int n = record.polygons[p].count;
            // These two limits must hold before n is used as an index into byCount.
            ASSERT_GE(n, 3);
            ASSERT_LE(n, k_sceneMaxPolygonVertices);
            ++byCount[n];
            vertices += n;
        }
        EXPECT_EQ(byCount[3], c.triangles);
        EXPECT_EQ(byCount[4], c.quadrilaterals);
        EXPECT_EQ(byCount[5], c.pentagons);
        EXPECT_EQ(byCount[6], c.hexagons);
    }
    EXPECT_EQ(vertices, 189);
}

// A wheel crossing from one ground body to the other must meet no step.
TEST_F(SceneTest, GroundBodiesMeetWithoutAStep)
{
    // The bodies have different origins, so only world coordinates can be compared. At the left
    // seam dirt gives -0.5177555 + 26.78408 and concrete 26.301413 - 0.035087585, both about
    // 26.2663.
    const std::vector<b2Vec2> dirt = WorldVertices(k_dirt);
    const std::vector<b2Vec2> concrete = WorldVertices(k_concrete);
    for (float seamX : {26.27f, 86.10f})
    {
        SCOPED_TRACE(seamX);
        // The top and bottom vertex of a body at the seam.
        auto ends = [seamX](const std::vector<b2Vec2>& points, b2Vec2& top, b2Vec2& bottom)
        {
            int found = 0;
            for (const b2Vec2& p : points)
            {
                // The seam positions are rounded to two decimals, while the vertices lie at about
                // 26.2663 and 86.1035, so an exact match would find none.
                if (std::fabs(p.x - seamX) > 0.01f)
                    continue;
                // The first point found sets both top and bottom, so neither needs a starting
                // value from the caller.
                if (found == 0 || p.y > top.y)
                    top = p;
                if (found == 0 || p.y < bottom.y)
                    bottom = p;
                ++found;
            }
            return found;
        };
        b2Vec2 dirtTop, dirtBottom, concreteTop, concreteBottom;
        // Two points are the least that can give separate ends; a single one would serve as both
        // top and bottom. The check also guarantees that both outputs were set before they are
        // compared.
        ASSERT_GE(ends(dirt, dirtTop, dirtBottom), 2);
        ASSERT_GE(ends(concrete, concreteTop, concreteBottom), 2);
        // Each side is a different sum of position and local vertex, so the last digits may differ
        // through rounding.
        EXPECT_NEAR(dirtTop.x, concreteTop.x, 1e-5f);
        EXPECT_NEAR(dirtTop.y, concreteTop.y, 1e-5f);
        EXPECT_NEAR(dirtBottom.x, concreteBottom.x, 1e-5f);
        EXPECT_NEAR(dirtBottom.y, concreteBottom.y, 1e-5f);
        // Agreement alone would also hold if both bodies were shifted together, so the heights
        // themselves are checked too.
        EXPECT_NEAR(dirtTop.y, -0.08f, 0.01f);
        EXPECT_NEAR(dirtBottom.y, -6.21f, 0.01f);
    }
}

// The two bodies' outer bounds: the walls' outer faces and tops, the slab's bottom, the seams.
TEST_F(SceneTest, GroundFormsOneSlabBetweenTheWalls)
{
    struct Bounds
    {
        int body;
        float minX, maxX, minY, maxY;
    };
    // For example, the dirt's highest point is 21.069635 - 20.580944, about 0.49, and the
    // concrete's is the wall top at 28.49147 - 20.579199, about 7.91.
    const Bounds cases[] = {{k_dirt, 26.27f, 86.10f, -6.21f, 0.49f},
                            {k_concrete, -58.69f, 127.02f, -6.21f, 7.91f}};
    for (const Bounds& c : cases)
    {
        SCOPED_TRACE(c.body);
        // Starts far outside the scene so that the first vertex replaces both corners. b2Min and
        // b2Max work on x and y separately, so a corner need not be a vertex.
        b2Vec2 lo(1e9f, 1e9f);
        b2Vec2 hi(-1e9f, -1e9f);
        for (const b2Vec2& p : WorldVertices(c.body))
        {
            lo = b2Min(lo, p);
            hi = b2Max(hi, p);
        }
        EXPECT_NEAR(lo.x, c.minX, 0.01f);
        EXPECT_NEAR(hi.x, c.maxX, 0.01f);
        EXPECT_NEAR(lo.y, c.minY, 0.01f);
        EXPECT_NEAR(hi.y, c.maxY, 0.01f);
    }
}

// Left to itself the car drops a few centimetres, settles on its springs and stays put: the
// motors at speed 0 hold the wheels.
TEST_F(SceneTest, CarComesToRestOnItsSpringsOnTheLeftConcrete)
{
    // Five simulated seconds, enough for the bouncing to die away before the speeds are checked.
    for (int i = 0; i < 300; ++i)
        m_world.Step(1.0f / 60.0f, 8, 3);

    b2Body* chassis = Body(k_chassis);
    const b2Vec2 at = chassis->GetPosition();
    // The inner face of the left wall (-57.751644 - 0.035) and, below, the seam where the dirt
    // begins. The tighter check that follows shows the car hardly moved from its start at -52.56.
    EXPECT_GT(at.x, -57.79f);
    EXPECT_LT(at.x, 26.27f);
    EXPECT_NEAR(at.x, -52.56f, 0.2f);
    EXPECT_LT(chassis->GetLinearVelocity().Length(), 0.05f);
    EXPECT_LT(std::fabs(chassis->GetAngularVelocity()), 0.05f);

    const b2Body* concrete = Body(k_concrete);
    const b2Body* dirt = Body(k_dirt);
    for (int wheel : {k_frontWheel, k_rearWheel})
    {
        SCOPED_TRACE(wheel);
        EXPECT_TRUE(TouchesBody(Body(wheel), concrete));
        EXPECT_FALSE(TouchesBody(Body(wheel), dirt));
        EXPECT_LT(Body(wheel)->GetLinearVelocity().Length(), 0.05f);
    }
    // The car must rest on its wheels alone; a chassis touching the ground would mean that the
    // springs had given way.
    EXPECT_FALSE(TouchesBody(chassis, concrete));
    EXPECT_FALSE(TouchesBody(chassis, dirt));

    // The springs hold the chassis's lowest corner well clear of the concrete surface at y -0.08.
    const auto* hull = static_cast<const b2PolygonShape*>(FixturesOf(chassis).at(0)->GetShape());
    // The polygon is convex, so its lowest point is one of its vertices and checking those is
    // enough, whichever way the chassis tilts.
    float lowest = 1e9f;
    for (int i = 0; i < hull->m_count; ++i)
        lowest = std::min(lowest, chassis->GetWorldPoint(hull->m_vertices[i]).y);
    EXPECT_GT(lowest, 0.25f);
}
} // namespace
