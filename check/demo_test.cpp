// The demo's car and contact sets: discovery, keys and the drive table, the follow camera, the
// four contact classes, the sets kept over a long scripted drive, and the picture it draws.
#include "check/demo_fixture.h"
#include "framework/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace
{
using namespace demo_check;

using DemoDiscovery = DemoTest;

TEST_F(DemoDiscovery, FindsTheChassisByMassAndItsFirstFixture)
{
    b2Body* car = demo->m_carBody;
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetType(), b2_dynamicBody);
    EXPECT_NEAR(car->GetMass(), 3.4025f, 1e-4f);
    EXPECT_EQ(demo->m_carFixture, car->GetFixtureList());
    ASSERT_EQ(demo->m_carFixture->GetType(), b2Shape::e_polygon);
    EXPECT_EQ(static_cast<b2PolygonShape*>(demo->m_carFixture->GetShape())->m_count, 6);
}

TEST_F(DemoDiscovery, FrontJointIsTheOneCreatedFirstAndMetSecond)
{
    b2Joint* metFirst = World()->GetJointList();
    ASSERT_NE(metFirst, nullptr);
    b2Joint* metSecond = metFirst->GetNext();
    ASSERT_NE(metSecond, nullptr);
    EXPECT_EQ(metSecond->GetNext(), nullptr);

    EXPECT_EQ(demo->m_frontWheelJoint, metSecond);
    EXPECT_EQ(demo->m_rearWheelJoint, metFirst);
    // The wheel created first is the heavier one, further toward +x.
    b2Body* front = demo->m_frontWheelJoint->GetBodyB();
    b2Body* rear = demo->m_rearWheelJoint->GetBodyB();
    EXPECT_EQ(front->GetFixtureList()->GetDensity(), 1.5f);
    EXPECT_EQ(rear->GetFixtureList()->GetDensity(), 1.0f);
    EXPECT_GT(front->GetPosition().x, rear->GetPosition().x);
    EXPECT_EQ(demo->m_frontWheelJoint->GetBodyA(), demo->m_carBody);
    EXPECT_EQ(demo->m_rearWheelJoint->GetBodyA(), demo->m_carBody);
}

TEST_F(DemoDiscovery, WheelFixturesListFrontThenRear)
{
    ASSERT_EQ(demo->m_wheelFixtures.size(), 2u);
    EXPECT_EQ(demo->m_wheelFixtures[0], demo->m_frontWheelJoint->GetBodyB()->GetFixtureList());
    EXPECT_EQ(demo->m_wheelFixtures[1], demo->m_rearWheelJoint->GetBodyB()->GetFixtureList());
}

TEST_F(DemoDiscovery, GroundIsEveryFixtureOfEveryStaticBodyInWorldOrder)
{
    RegionVector<b2Fixture*> walked;
    for (b2Body* b = World()->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_staticBody)
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
                walked.push_back(f);
    ASSERT_EQ(walked.size(), 51u);
    EXPECT_EQ(demo->m_groundFixtures, walked);

    // The concrete body is the newer of the two, so its 24 fixtures come first.
    const auto& ground = demo->m_groundFixtures;
    ASSERT_EQ(ground.size(), 51u);
    for (size_t i = 0; i < ground.size(); ++i)
        EXPECT_EQ(ground[i]->GetFriction(), i < 24 ? 0.8f : 0.25f) << "fixture " << i;
    EXPECT_EQ(std::set<b2Fixture*>(ground.begin(), ground.end()).size(), 51u);
}

TEST_F(DemoDiscovery, NewDemoHoldsNoKeyNoParticleAndNoContact)
{
    EXPECT_EQ(demo->m_controlState, 0);
    EXPECT_EQ(demo->m_fourWheelDrive, 0);
    EXPECT_EQ(demo->m_nextParticle, 0);
    EXPECT_TRUE(demo->m_particlePool.empty());
    EXPECT_TRUE(demo->m_carConcreteContacts.empty());
    EXPECT_TRUE(demo->m_wheelConcreteContacts.empty());
    EXPECT_TRUE(demo->m_carDirtContacts.empty());
    EXPECT_TRUE(demo->m_wheelDirtContacts.empty());

    // The follow switch belongs to the process and outlives a restart.
    g_followCar = false;
    zandrel_PhysicsDrivenParticles restarted;
    EXPECT_FALSE(g_followCar);
}

// ---------------------------------------------------------------------------------------------
// Keys

using DemoKeys = DemoTest;

struct KeyCase
{
    unsigned char key;
    int32 controlState; // after pressing it with nothing held
    bool togglesFourWheelDrive;
    bool togglesFollowCar;
    int32 afterRelease; // after releasing it with a, d and s held
};

const KeyCase k_keyCases[] = {
    {'a', 1, false, false, 6}, {'d', 2, false, false, 5}, {'s', 4, false, false, 3},
    {'4', 0, true, false, 7},  {'f', 0, false, true, 7},  {'A', 0, false, false, 7},
    {'D', 0, false, false, 7}, {'S', 0, false, false, 7}, {'F', 0, false, false, 7},
    {'w', 0, false, false, 7}, {' ', 0, false, false, 7}, {'$', 0, false, false, 7},
};

TEST_F(DemoKeys, PressSetsBitsOrTogglesAndReleaseClearsOnlyItsOwnBit)
{
    for (const KeyCase& c : k_keyCases)
    {
        SCOPED_TRACE(std::string("key '") + char(c.key) + "'");
        zandrel_PhysicsDrivenParticles fresh;
        g_followCar = true;
        fresh.Keyboard(c.key);
        EXPECT_EQ(fresh.m_controlState, c.controlState);
        EXPECT_EQ(fresh.m_fourWheelDrive, c.togglesFourWheelDrive ? 1 : 0);
        EXPECT_EQ(g_followCar, !c.togglesFollowCar);
        // A second press toggles back and sets no other bit.
        fresh.Keyboard(c.key);
        EXPECT_EQ(fresh.m_controlState, c.controlState);
        EXPECT_EQ(fresh.m_fourWheelDrive, 0);
        EXPECT_TRUE(g_followCar);

        zandrel_PhysicsDrivenParticles held;
        held.Keyboard('a');
        held.Keyboard('d');
        held.Keyboard('s');
        ASSERT_EQ(held.m_controlState, 7);
        held.KeyboardUp(c.key);
        EXPECT_EQ(held.m_controlState, c.afterRelease);
        EXPECT_EQ(held.m_fourWheelDrive, 0);
        EXPECT_TRUE(g_followCar);
    }
}

TEST_F(DemoKeys, ReleasingAKeyNeverPressedLeavesItsBitClear)
{
    demo->Keyboard('d');
    demo->KeyboardUp('a');
    demo->KeyboardUp('s');
    EXPECT_EQ(demo->m_controlState, 2);
    demo->KeyboardUp('d');
    demo->KeyboardUp('d');
    EXPECT_EQ(demo->m_controlState, 0);
}

// ---------------------------------------------------------------------------------------------
// Drive logic

using DemoDrive = DemoTest;

struct DriveCase
{
    int32 controlState;
    int32 fourWheelDrive;
    bool rearEnabled;
    bool frontEnabled;
    bool keepSpeeds; // the speeds set before the step stay
    float rearSpeed;
    float frontSpeed;
};

constexpr float K = k_driveSpeed;
// clang-format off
const DriveCase k_driveCases[] = {
    {0, 0, false, false, true, 0, 0},   {0, 1, false, false, true, 0, 0},
    {1, 0, true, false, false, +K, 0},  {1, 1, true, true, false, +K, +K},
    {2, 0, true, false, false, -K, 0},  {2, 1, true, true, false, -K, -K},
    {3, 0, true, false, true, 0, 0},    {3, 1, true, true, true, 0, 0},
    {4, 0, true, true, false, 0, 0},    {4, 1, true, true, false, 0, 0},
    {5, 0, true, true, false, 0, 0},    {5, 1, true, true, false, 0, 0},
    {6, 0, true, true, false, 0, 0},    {6, 1, true, true, false, 0, 0},
    {7, 0, true, true, false, 0, 0},    {7, 1, true, true, false, 0, 0},
};
// clang-format on

TEST_F(DemoDrive, EveryControlStateSetsBothMotorsEveryStep)
{
    settings.pause = 1; // the drive logic runs while paused too
    constexpr float rearBefore = 3.5f;
    constexpr float frontBefore = -7.25f;
    for (const DriveCase& c : k_driveCases)
    {
        SCOPED_TRACE("m_controlState " + std::to_string(c.controlState) + ", four-wheel drive " +
                     std::to_string(c.fourWheelDrive));
        b2WheelJoint* rear = demo->m_rearWheelJoint;
        b2WheelJoint* front = demo->m_frontWheelJoint;
        // The opposite of what the step must leave, so a skipped call shows.
        rear->EnableMotor(!c.rearEnabled);
        front->EnableMotor(!c.frontEnabled);
        rear->SetMotorSpeed(rearBefore);
        front->SetMotorSpeed(frontBefore);
        demo->m_controlState = c.controlState;
        demo->m_fourWheelDrive = c.fourWheelDrive;

        Frame();

        EXPECT_EQ(rear->IsMotorEnabled(), c.rearEnabled);
        EXPECT_EQ(front->IsMotorEnabled(), c.frontEnabled);
        EXPECT_EQ(rear->GetMotorSpeed(), c.keepSpeeds ? rearBefore : c.rearSpeed);
        EXPECT_EQ(front->GetMotorSpeed(), c.keepSpeeds ? frontBefore : c.frontSpeed);
        EXPECT_EQ(rear->GetMaxMotorTorque(), 20.0f);
        EXPECT_EQ(front->GetMaxMotorTorque(), 20.0f);
    }
}

TEST_F(DemoDrive, BothDirectionKeysKeepTheLastCommandAndBrakeWins)
{
    b2WheelJoint* rear = demo->m_rearWheelJoint;
    b2WheelJoint* front = demo->m_frontWheelJoint;
    struct Move
    {
        const char* what;
        bool press;
        unsigned char key;
        bool rearEnabled;
        bool frontEnabled;
        float rearSpeed;
        float frontSpeed;
    };
    const Move moves[] = {
        {"a held", true, 'a', true, false, +K, 0},
        {"d added: a's speed stays", true, 'd', true, false, +K, 0},
        {"a let go: d drives", false, 'a', true, false, -K, -0.0f},
        {"a again: d's speed stays", true, 'a', true, false, -K, -0.0f},
        {"s added: brake", true, 's', true, true, 0, 0},
        {"s let go: still braking", false, 's', true, false, 0, 0},
        {"a let go: d drives", false, 'a', true, false, -K, -0.0f},
        {"4 pressed: front drives from the next step", true, '4', true, true, -K, -K},
        {"d let go: both roll freely", false, 'd', false, false, -K, -K},
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.what);
        if (m.press)
            demo->Keyboard(m.key);
        else
            demo->KeyboardUp(m.key);
        Frame();
        EXPECT_EQ(rear->IsMotorEnabled(), m.rearEnabled);
        EXPECT_EQ(front->IsMotorEnabled(), m.frontEnabled);
        EXPECT_EQ(rear->GetMotorSpeed(), m.rearSpeed);
        EXPECT_EQ(front->GetMotorSpeed(), m.frontSpeed);
    }
}

TEST_F(DemoDrive, HoldingDDrivesTheCarTowardPlusX)
{
    Frames(60);
    const float start = demo->m_carBody->GetPosition().x;
    demo->Keyboard('d');
    Frames(120);
    // Two seconds of drive on flat concrete: well under way, at most the wheels' rim speed.
    const float speed = demo->m_carBody->GetLinearVelocity().x;
    EXPECT_GT(speed, 5.0f);
    EXPECT_LT(speed, k_driveSpeed * 0.4f + 0.5f);
    EXPECT_GT(demo->m_carBody->GetPosition().x, start + 5.0f);
}

// ---------------------------------------------------------------------------------------------
// Follow camera

using DemoCamera = DemoTest;

TEST_F(DemoCamera, FollowingWritesTheCarPositionEveryStepPausedOrNot)
{
    struct Case
    {
        bool follow;
        int32 pause;
    };
    const Case cases[] = {{true, 0}, {true, 1}, {false, 0}, {false, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.follow ? "following" : "not following") +
                     (c.pause ? ", paused" : ", running"));
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        g_followCar = c.follow;
        settings.pause = c.pause;
        demo->Keyboard('d');
        const b2Vec2 panned(123.0f, -45.0f);
        for (int i = 0; i < 40; ++i)
        {
            // The user pans between frames; a following camera takes the view back.
            settings.viewCenter = panned;
            const b2Vec2 car = demo->m_carBody->GetPosition();
            Frame();
            // Set before the world step, so the position the car had when the frame began.
            EXPECT_EQ(settings.viewCenter, c.follow ? car : panned) << "frame " << i;
        }
        if (!c.pause)
        {
            EXPECT_GT(demo->m_carBody->GetPosition().x, -52.0f) << "the car has not moved";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Contact classes

// Takes the world's listener calls while a check makes its contacts, so that the demo sees only
// the calls the check makes itself.
class SilentListener : public b2ContactListener
{
};

enum class Mover
{
    car,             // m_carFixture
    carOtherFixture, // a second fixture on the car body
    box,             // a dynamic box of its own
};

enum class Set
{
    none,
    carConcrete,
    wheelConcrete,
    carDirt,
    wheelDirt,
};

struct MoverCase
{
    const char* name;
    Mover mover;
    float mass; // of the box; 0 keeps the mass its density gives
    bool car;   // false: wheel-class when heavy enough
    bool heavy;
};

const float k_nearestTo04 = 0.4f;
const float k_justBelow04 = std::nextafter(0.4f, 0.0f);

const MoverCase k_movers[] = {
    {"the car fixture", Mover::car, 0.0f, true, true},
    {"another fixture of the car body", Mover::carOtherFixture, 0.0f, false, true},
    {"a 1 kg box", Mover::box, 0.0f, false, true},
    {"a box of the float nearest 0.4 kg", Mover::box, k_nearestTo04, false, true},
    {"a box of the float just below that", Mover::box, k_justBelow04, false, false},
};

enum class Material
{
    concrete,
    dirt,
    neither,
};

struct GroundCase
{
    const char* name;
    b2BodyType type;
    float friction;
    Material material;
};

const GroundCase k_grounds[] = {
    {"static, friction just above 0.5", b2_staticBody, std::nextafter(0.5f, 1.0f), Material::concrete},
    {"static, friction just below 0.5", b2_staticBody, std::nextafter(0.5f, 0.0f), Material::dirt},
    {"static, friction exactly 0.5", b2_staticBody, 0.5f, Material::neither},
    {"dynamic, friction 0.8", b2_dynamicBody, 0.8f, Material::neither},
    {"kinematic, friction 0.8", b2_kinematicBody, 0.8f, Material::neither},
};

Set Expected(const MoverCase& m, const GroundCase& g)
{
    if (g.material == Material::neither || (!m.car && !m.heavy))
        return Set::none;
    if (g.material == Material::concrete)
        return m.car ? Set::carConcrete : Set::wheelConcrete;
    return m.car ? Set::carDirt : Set::wheelDirt;
}

class DemoContactClasses : public DemoTest
{
  protected:
    const zandrel_PhysicsDrivenParticles::ContactSet& Of(Set s) const
    {
        switch (s)
        {
        case Set::carConcrete:
            return demo->m_carConcreteContacts;
        case Set::wheelConcrete:
            return demo->m_wheelConcreteContacts;
        case Set::carDirt:
            return demo->m_carDirtContacts;
        case Set::wheelDirt:
            return demo->m_wheelDirtContacts;
        case Set::none:
            break;
        }
        static const zandrel_PhysicsDrivenParticles::ContactSet none;
        return none;
    }

    // The fixture that plays the moving side, its body centred on `at`.
    b2Fixture* MakeMover(const MoverCase& m, const b2Vec2& at)
    {
        if (m.mover != Mover::box)
        {
            b2Body* car = demo->m_carBody;
            car->SetTransform(at, 0.0f);
            if (m.mover == Mover::car)
                return demo->m_carFixture;
            b2PolygonShape inner;
            inner.SetAsBox(0.3f, 0.3f, b2Vec2(0.0f, 0.2f), 0.0f);
            return car->CreateFixture(&inner, 1.0f);
        }
        b2Body* body = AddBox(b2_dynamicBody, at, b2Vec2(0.5f, 0.5f), 0.6f);
        if (m.mass > 0.0f)
        {
            b2MassData md;
            md.mass = m.mass;
            md.center.SetZero();
            md.I = 0.1f;
            body->SetMassData(&md);
        }
        return body->GetFixtureList();
    }

    // An edge or a circle through `at`. Box2D puts an edge first in its contacts with a
    // polygon and a circle second, which gives both orders of the fixtures.
    b2Fixture* MakeGround(const GroundCase& g, const b2Vec2& at, bool first)
    {
        b2BodyDef bd;
        bd.type = g.type;
        bd.position = at;
        b2Body* body = World()->CreateBody(&bd);
        b2EdgeShape edge;
        edge.SetTwoSided(b2Vec2(-2.0f, 0.0f), b2Vec2(2.0f, 0.0f));
        b2CircleShape circle;
        circle.m_radius = 0.3f;
        b2FixtureDef fd;
        fd.shape = first ? static_cast<b2Shape*>(&edge) : static_cast<b2Shape*>(&circle);
        fd.friction = g.friction;
        fd.density = 1.0f;
        return body->CreateFixture(&fd);
    }

    // Lets the world find and update its contacts without the demo hearing of it.
    void FindContactsSilently()
    {
        SilentListener silent;
        World()->SetContactListener(&silent);
        World()->Step(0.0f, 8, 3);
        World()->SetContactListener(demo.get());
    }

    void ExpectOnlyIn(b2Contact* contact, Set expected)
    {
        for (Set s : {Set::carConcrete, Set::wheelConcrete, Set::carDirt, Set::wheelDirt})
        {
            const zandrel_PhysicsDrivenParticles::ContactSet& set = Of(s);
            if (s == expected)
            {
                EXPECT_EQ(set.size(), 1u) << "set " << int(s);
                EXPECT_EQ(set.count(contact), 1u) << "set " << int(s);
            }
            else
                EXPECT_TRUE(set.empty()) << "set " << int(s) << " holds " << set.size();
        }
    }
};

TEST_F(DemoContactClasses, BeginAndEndSortByTheTableInBothFixtureOrders)
{
    const b2Vec2 at(300.0f, 300.0f);
    for (const MoverCase& m : k_movers)
        for (const GroundCase& g : k_grounds)
            for (bool groundFirst : {true, false})
            {
                SCOPED_TRACE(std::string(m.name) + " against " + g.name +
                             (groundFirst ? ", ground as fixture A" : ", ground as fixture B"));
                demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
                b2Fixture* mover = MakeMover(m, at);
                b2Fixture* ground = MakeGround(g, at, groundFirst);
                FindContactsSilently();

                b2Contact* contact = ContactBetween(mover, ground);
                ASSERT_NE(contact, nullptr);
                ASSERT_TRUE(contact->IsTouching());
                ASSERT_EQ(contact->GetFixtureA(), groundFirst ? ground : mover);
                if (m.mass > 0.0f)
                {
                    ASSERT_EQ(mover->GetBody()->GetMass(), m.mass);
                }

                const Set expected = Expected(m, g);
                demo->BeginContact(contact);
                ExpectOnlyIn(contact, expected);
                demo->BeginContact(contact);
                ExpectOnlyIn(contact, expected);
                demo->EndContact(contact);
                ExpectOnlyIn(contact, Set::none);
            }
}

TEST_F(DemoContactClasses, EndingAContactThatWasNeverBegunChangesNothing)
{
    const b2Vec2 at(300.0f, 300.0f);
    b2Fixture* mover = MakeMover(k_movers[2], at);
    b2Fixture* first = MakeGround(k_grounds[0], at, true);
    b2Fixture* second = MakeGround(k_grounds[0], at + b2Vec2(0.0f, 0.2f), true);
    FindContactsSilently();
    b2Contact* begun = ContactBetween(mover, first);
    b2Contact* other = ContactBetween(mover, second);
    ASSERT_NE(begun, nullptr);
    ASSERT_NE(other, nullptr);
    demo->BeginContact(begun);
    demo->EndContact(other);
    ExpectOnlyIn(begun, Set::wheelConcrete);
}

// ---------------------------------------------------------------------------------------------
// The sets over a long drive

// The class of a contact, worked out from the rules rather than from the demo's sets.
Set ClassOf(const zandrel_PhysicsDrivenParticles& d, const b2Contact* c)
{
    auto isCar = [&](const b2Fixture* f) { return f == d.m_carFixture; };
    auto isWheel = [&](const b2Fixture* f)
    {
        const b2Body* b = f->GetBody();
        return f != d.m_carFixture && b->GetType() == b2_dynamicBody && double(b->GetMass()) > 0.4;
    };
    auto isStatic = [](const b2Fixture* f) { return f->GetBody()->GetType() == b2_staticBody; };
    auto isConcrete = [&](const b2Fixture* f) { return isStatic(f) && f->GetFriction() > 0.5f; };
    auto isDirt = [&](const b2Fixture* f) { return isStatic(f) && f->GetFriction() < 0.5f; };
    const b2Fixture* a = c->GetFixtureA();
    const b2Fixture* b = c->GetFixtureB();
    auto pair = [&](auto moving, auto ground)
    { return (moving(a) && ground(b)) || (moving(b) && ground(a)); };
    if (pair(isCar, isConcrete))
        return Set::carConcrete;
    if (pair(isWheel, isConcrete))
        return Set::wheelConcrete;
    if (pair(isCar, isDirt))
        return Set::carDirt;
    if (pair(isWheel, isDirt))
        return Set::wheelDirt;
    return Set::none;
}

class DemoLongDrive : public DemoContactClasses
{
  protected:
    // After every frame: each set is exactly the touching contacts of its class, and every
    // particle record sits in exactly one kind set.
    void FrameAndCheck()
    {
        Frame();
        ++m_frames;
        zandrel_PhysicsDrivenParticles::ContactSet expected[5];
        for (b2Contact* c = World()->GetContactList(); c; c = c->GetNext())
            if (c->IsTouching())
                expected[int(ClassOf(*demo, c))].insert(c);
        for (Set s : {Set::carConcrete, Set::wheelConcrete, Set::carDirt, Set::wheelDirt})
        {
            EXPECT_EQ(Of(s), expected[int(s)]) << "set " << int(s) << " after frame " << m_frames;
            m_seen[int(s)] = m_seen[int(s)] || !Of(s).empty();
            if (m_bombSeen == false && demo->m_bomb)
                for (b2Contact* c : Of(s))
                    m_bombSeen = m_bombSeen || c->GetFixtureA()->GetBody() == demo->m_bomb ||
                                 c->GetFixtureB()->GetBody() == demo->m_bomb;
        }

        const auto& pool = demo->m_particlePool;
        EXPECT_LE(pool.size(), 100u);
        EXPECT_EQ(demo->m_smokeParticles.size() + demo->m_sparkParticles.size() +
                      demo->m_dirtParticles.size(),
                  pool.size())
            << "after frame " << m_frames;
        for (simpleParticle* p : pool)
        {
            const size_t in = demo->m_smokeParticles.count(p) + demo->m_sparkParticles.count(p) +
                              demo->m_dirtParticles.count(p);
            if (in != 1u)
            {
                ADD_FAILURE() << "a record is in " << in << " kind sets after frame " << m_frames;
                break;
            }
        }
        m_kindsSeen[0] = m_kindsSeen[0] || !demo->m_sparkParticles.empty();
        m_kindsSeen[1] = m_kindsSeen[1] || !demo->m_smokeParticles.empty();
        m_kindsSeen[2] = m_kindsSeen[2] || !demo->m_dirtParticles.empty();
        m_wrapped = m_wrapped || (pool.size() == 100u && demo->m_nextParticle < 100);
    }

    void Hold(unsigned char key, int frames)
    {
        demo->Keyboard(key);
        for (int i = 0; i < frames; ++i)
            FrameAndCheck();
        demo->KeyboardUp(key);
    }

    // Presses the chassis onto the ground with the mouse and drags it along at `speed`.
    void ScrapeCar(float speed, int frames, bool liftAfter)
    {
        const b2Vec2 grip = demo->m_carBody->GetWorldCenter();
        demo->MouseDown(grip);
        ASSERT_NE(demo->m_mouseJoint, nullptr) << "the chassis was not picked";
        b2Vec2 target = grip - b2Vec2(0.0f, 1.5f);
        demo->MouseMove(target);
        for (int i = 0; i < 30; ++i)
            FrameAndCheck();
        for (int i = 0; i < frames; ++i)
        {
            target.x += speed / 60.0f;
            demo->MouseMove(target);
            FrameAndCheck();
        }
        if (liftAfter)
        {
            demo->MouseMove(target + b2Vec2(0.0f, 4.0f));
            for (int i = 0; i < 30; ++i)
                FrameAndCheck();
        }
        demo->MouseUp(target);
    }

    float CarX() const { return demo->m_carBody->GetPosition().x; }

    int m_frames = 0;
    bool m_seen[5] = {};
    bool m_kindsSeen[3] = {};
    bool m_bombSeen = false;
    bool m_wrapped = false;
};

TEST_F(DemoLongDrive, SetsHoldExactlyTheTouchingContactsOfTheirClass)
{
    // The bombs and particles draw from the generator; the same drive whatever ran before.
    SeedRandom(7);
    // Against the left wall, spinning the rear wheel.
    Hold('a', 150);
    // Scraped along the concrete, lifted off the ground and dropped.
    ScrapeCar(6.0f, 60, true);
    for (int i = 0; i < 90; ++i)
        FrameAndCheck();

    // Right over the bumps onto the dirt, under bombs.
    demo->Keyboard('d');
    while (CarX() < 45.0f && m_frames < 2000)
    {
        FrameAndCheck();
        if (m_frames % 150 == 0)
            demo->LaunchBomb(demo->m_carBody->GetPosition() + b2Vec2(3.0f, 6.0f), b2Vec2(0.0f, -10.0f));
        if (m_frames % 400 == 0)
            demo->LaunchBomb();
    }
    demo->KeyboardUp('d');
    ASSERT_GE(CarX(), 45.0f) << "the car did not reach the dirt";

    // Reversing on the dirt in four-wheel drive, then scraped along it.
    demo->Keyboard('4');
    Hold('a', 120);
    ScrapeCar(-9.0f, 60, false);
    for (int i = 0; i < 60; ++i)
        FrameAndCheck();

    // Back onto the concrete, braking on it.
    demo->Keyboard('a');
    while (CarX() > 10.0f && m_frames < 4000)
        FrameAndCheck();
    demo->KeyboardUp('a');
    Hold('s', 60);
    while (m_frames < 2500)
        FrameAndCheck();

    std::printf("%d frames, car at x %.1f\n", m_frames, double(CarX()));
    EXPECT_LT(CarX(), 26.27f) << "the car did not come back to the concrete";
    EXPECT_TRUE(m_seen[int(Set::carConcrete)]);
    EXPECT_TRUE(m_seen[int(Set::wheelConcrete)]);
    EXPECT_TRUE(m_seen[int(Set::carDirt)]);
    EXPECT_TRUE(m_seen[int(Set::wheelDirt)]);
    EXPECT_TRUE(m_bombSeen) << "no bomb ever touched the ground";
    EXPECT_TRUE(m_kindsSeen[0]) << "no sparks";
    EXPECT_TRUE(m_kindsSeen[1]) << "no smoke";
    EXPECT_TRUE(m_kindsSeen[2]) << "no dirt";
    EXPECT_TRUE(m_wrapped) << "the pool never filled";
}

// ---------------------------------------------------------------------------------------------
// The picture

class DemoDrawing : public DemoTest
{
  protected:
    static constexpr float k_scale = 100.0f; // pixels per metre

    // The one ground fixture a point lies well inside, `margin` from every edge, or null.
    b2Fixture* GroundInside(const b2Vec2& p, float margin) const
    {
        b2Fixture* found = nullptr;
        for (b2Fixture* f : demo->m_groundFixtures)
        {
            const bool centre = f->TestPoint(p);
            bool anyNear = centre;
            bool allNear = centre;
            for (int k = 0; k < 8; ++k)
            {
                const float a = k * b2_pi / 4.0f;
                const bool in = f->TestPoint(p + margin * b2Vec2(std::cos(a), std::sin(a)));
                anyNear = anyNear || in;
                allNear = allNear && in;
            }
            if (anyNear && !allNear)
                return nullptr; // near an edge of this fixture
            if (allNear)
            {
                if (found)
                    return nullptr;
                found = f;
            }
        }
        return found;
    }

    // Fills of ground fixtures at grid points that lie well inside one of them.
    void ExpectGroundFills(const b2Vec2& centre, int* concrete, int* dirt)
    {
        for (float x = centre.x - 6.0f; x <= centre.x + 6.0f; x += 0.37f)
            for (float y = centre.y - 3.0f; y <= std::min(centre.y + 3.0f, 0.6f); y += 0.23f)
            {
                const b2Vec2 p(x, y);
                b2Fixture* f = GroundInside(p, 0.04f);
                if (!f)
                    continue;
                const bool isConcrete = f->GetFriction() > 0.5f;
                const Pixel want = FillOverBlack(isConcrete ? concreteColor : dirtColor);
                const Pixel got = ColourAt(p);
                EXPECT_TRUE(Near(got, want, 2))
                    << "at (" << x << ", " << y << ") friction " << f->GetFriction() << ": " << ToString(got)
                    << ", want " << ToString(want);
                ++(isConcrete ? *concrete : *dirt);
            }
    }

    // A point of a wheel's disc a quarter of its radius off the axis line, outside the chassis.
    b2Vec2 WheelFillPoint(const b2Fixture* wheel) const
    {
        const b2Body* body = wheel->GetBody();
        const b2Vec2 axis = b2Mul(body->GetTransform().q, b2Vec2(1.0f, 0.0f));
        b2Vec2 side(-axis.y, axis.x);
        if (side.y > 0.0f)
            side = -side;
        return body->GetPosition() + 0.25f * side;
    }
};

TEST_F(DemoDrawing, GroundWheelsAndCarComeInTheirMaterialColours)
{
    Frames(90); // settled on its springs
    const b2Vec2 car = demo->m_carBody->GetPosition();
    LookAt(car, k_scale);
    settings.pause = 1;
    settings.drawJoints = 0; // the wheel joints' lines cross the car
    Frame();

    // The chassis: a fill well inside it and its red outline along the top edge.
    const b2Vec2 chassisInside = demo->m_carBody->GetWorldPoint(b2Vec2(-0.3f, 0.45f));
    EXPECT_TRUE(Near(ColourAt(chassisInside), FillOverBlack(carColor), 2))
        << ToString(ColourAt(chassisInside));
    EXPECT_TRUE(
        ColourNear(demo->m_carBody->GetWorldPoint(b2Vec2(-0.3f, 0.9f)), OverBlack(carColor, 1.0f), 2, 2));

    // Both wheels: fill, the grey axis line, and the car's fill blended over a wheel's.
    for (const b2Fixture* wheel : demo->m_wheelFixtures)
    {
        const b2Body* body = wheel->GetBody();
        const b2Vec2 fill = WheelFillPoint(wheel);
        ASSERT_FALSE(demo->m_carFixture->TestPoint(fill));
        EXPECT_TRUE(Near(ColourAt(fill), FillOverBlack(wheelColor), 2)) << ToString(ColourAt(fill));
        const b2Vec2 axisPoint = body->GetWorldPoint(b2Vec2(0.3f, 0.0f));
        if (!demo->m_carFixture->TestPoint(axisPoint))
        {
            EXPECT_TRUE(ColourNear(axisPoint, OverBlack(wheelColor, 1.0f), 2, 1));
        }
    }
    const b2Vec2 overlap = demo->m_carBody->GetWorldPoint(b2Vec2(-1.0f, -0.42f));
    const b2Body* rear = demo->m_wheelFixtures[1]->GetBody();
    ASSERT_TRUE(demo->m_carFixture->TestPoint(overlap));
    ASSERT_TRUE(demo->m_wheelFixtures[1]->TestPoint(overlap));
    const b2Vec2 axis = b2Mul(rear->GetTransform().q, b2Vec2(1.0f, 0.0f));
    const b2Vec2 fromCentre = overlap - rear->GetPosition();
    if (std::fabs(b2Cross(axis, fromCentre)) > 0.05f || b2Dot(axis, fromCentre) < 0.0f)
    {
        // The car is drawn after the wheels, so its fill lies over theirs.
        const Pixel wheelFill = FillOverBlack(wheelColor);
        const Pixel carFill = FillOverBlack(carColor);
        Pixel blended;
        for (int i = 0; i < 3; ++i)
            blended[i] = carFill[i] + wheelFill[i] / 2;
        EXPECT_TRUE(Near(ColourAt(overlap), blended, 2)) << ToString(ColourAt(overlap));
    }

    // The concrete below the car and its light grey top edge.
    int concrete = 0, dirt = 0;
    ExpectGroundFills(car, &concrete, &dirt);
    EXPECT_GT(concrete, 50);
    EXPECT_EQ(dirt, 0);
    EXPECT_TRUE(ColourNear(b2Vec2(car.x + 3.0f, -0.0792f), OverBlack(concreteColor, 1.0f), 2, 2));
}

TEST_F(DemoDrawing, ATippedCarIsDrawnTurnedWithItsBody)
{
    settings.pause = 1;
    const b2Vec2 at = demo->m_carBody->GetPosition() + b2Vec2(0.0f, 3.0f);
    demo->m_carBody->SetTransform(at, 1.2f);
    LookAt(at, k_scale);
    Frame();
    // Near the front end, which the turn has lifted above the chassis's upright outline.
    const b2Vec2 front = demo->m_carBody->GetWorldPoint(b2Vec2(1.2f, 0.0f));
    EXPECT_TRUE(Near(ColourAt(front), FillOverBlack(carColor), 2)) << ToString(ColourAt(front));
    const b2Vec2 uprightFront = at + b2Vec2(1.2f, 0.0f);
    EXPECT_TRUE(Near(ColourAt(uprightFront), {0, 0, 0}, 0)) << ToString(ColourAt(uprightFront));
}

TEST_F(DemoDrawing, DirtIsDrawnInItsColourAndExactlyHalfFrictionCountsAsDirt)
{
    // One concrete fixture of the left stretch turned to the boundary value.
    b2Fixture* turned = nullptr;
    for (b2Fixture* f : demo->m_groundFixtures)
        if (f->TestPoint(b2Vec2(-30.0f, -3.0f)))
            turned = f;
    ASSERT_NE(turned, nullptr);
    turned->SetFriction(0.5f);

    struct View
    {
        b2Vec2 centre;
        bool concrete;
        bool dirt;
    };
    const View views[] = {
        {{40.0f, -1.0f}, false, true},
        {{26.3f, -1.0f}, true, true},
        {{-30.0f, -1.0f}, false, true},
    };
    for (const View& v : views)
    {
        SCOPED_TRACE("around x " + std::to_string(v.centre.x));
        LookAt(v.centre, k_scale);
        settings.pause = 1;
        Frame();
        int concrete = 0, dirt = 0;
        ExpectGroundFills(v.centre, &concrete, &dirt);
        EXPECT_EQ(concrete > 0, v.concrete) << concrete << " concrete points";
        EXPECT_EQ(dirt > 0, v.dirt) << dirt << " dirt points";
        // The outline in full colour somewhere in a column 2 m right of the centre.
        int edgePixels = 0;
        for (int y = 0; y < k_height; ++y)
            edgePixels += Near(check::ReadPixel(k_width / 2 + 200, y), OverBlack(dirtColor, 1.0f), 2);
        EXPECT_GT(edgePixels, 0) << "no dirt outline in the column";
    }
}

// Bodies of a test's own, one per state the world's drawing tells apart, each in that state's
// colour; the bomb is one of them.
TEST_F(DemoDrawing, BodiesTheDemoDoesNotOwnComeInTheColourOfTheirState)
{
    const b2Vec2 at(0.0f, 400.0f); // empty sky, far from the scene
    struct Case
    {
        const char* state;
        b2BodyType type;
        bool awake;
        bool enabled;
        float density;
    };
    const Case cases[] = {
        {"awake dynamic", b2_dynamicBody, true, true, 1.0f},
        {"sleeping dynamic", b2_dynamicBody, false, true, 1.0f},
        {"dynamic without mass", b2_dynamicBody, true, true, 0.0f},
        {"kinematic", b2_kinematicBody, true, true, 1.0f},
        {"static", b2_staticBody, true, true, 1.0f},
        {"disabled", b2_dynamicBody, true, false, 1.0f},
    };
    std::vector<Pixel> seen;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        b2Body* body = AddBox(c.type, at, b2Vec2(0.5f, 0.5f), 0.5f, c.density);
        body->SetAwake(c.awake);
        body->SetEnabled(c.enabled);
        settings.pause = 1;
        LookAt(at, k_scale);
        Frame();
        const Pixel want = FillOverBlack(WorldShapeColor(*body));
        EXPECT_TRUE(Near(ColourAt(at), want, 2)) << ToString(ColourAt(at)) << ", want " << ToString(want);
        EXPECT_TRUE(ColourNear(at + b2Vec2(0.0f, 0.5f), OverBlack(WorldShapeColor(*body), 1.0f), 2, 1))
            << "no outline along the top edge";
        seen.push_back(ColourAt(at));
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_FALSE(Near(seen[i], seen[j], 2)) << cases[i].state << " looks like " << cases[j].state;
}

TEST_F(DemoDrawing, TheBombIsDrawnAsAnAwakeBodyAndTheWorldDrawsNoShapesDuringTheStep)
{
    Frames(30);
    const b2Vec2 car = demo->m_carBody->GetPosition();
    const b2Vec2 bombAt = car + b2Vec2(-3.0f, 2.0f);
    demo->LaunchBomb(bombAt, b2Vec2(0.0f, 0.0f));
    settings.pause = 1;
    LookAt(car, k_scale);
    Frame();
    const b2Vec2 inBomb = bombAt + b2Vec2(0.0f, -0.15f);
    const b2Color awake = WorldShapeColor(*demo->m_bomb);
    EXPECT_TRUE(Near(ColourAt(inBomb), FillOverBlack(awake), 2)) << ToString(ColourAt(inBomb));
    EXPECT_TRUE(ColourNear(bombAt + b2Vec2(0.3f, 0.0f), OverBlack(awake, 1.0f), 2, 2)) << "no outline";

    // The world's own drawing, still on after the step, would have drawn the car in its state
    // colour; the demo drew it red, once, and nothing else drew over it.
    const b2Vec2 chassisInside = demo->m_carBody->GetWorldPoint(b2Vec2(-0.3f, 0.45f));
    EXPECT_TRUE(Near(ColourAt(chassisInside), FillOverBlack(carColor), 2))
        << ToString(ColourAt(chassisInside));
    EXPECT_EQ(demo->m_debugDraw.GetFlags() & b2Draw::e_shapeBit, uint32(b2Draw::e_shapeBit));
    LookAt(car, k_scale);
    World()->DebugDraw();
    EXPECT_TRUE(Near(ColourAt(chassisInside), FillOverBlack(WorldShapeColor(*demo->m_carBody)), 2))
        << "the world's drawer is not back after the step";
}

TEST_F(DemoDrawing, ShapesOffLeavesOnlyTheParticlesAndTheText)
{
    Frames(30);
    const b2Vec2 car = demo->m_carBody->GetPosition();
    demo->LaunchBomb(car + b2Vec2(-3.0f, 2.0f), b2Vec2(0.0f, 0.0f));
    settings.pause = 1;
    settings.drawShapes = 0;
    settings.drawJoints = 0;
    LookAt(car, k_scale);
    Frame();
    // Below the text lines the window is black: no ground, wheels, car or bomb.
    std::vector<unsigned char> rgb(size_t(k_width) * (k_height - 120) * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height - 120, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    EXPECT_EQ(std::count_if(rgb.begin(), rgb.end(), [](unsigned char v) { return v > 4; }), 0);

    settings.drawShapes = 1;
    LookAt(car, k_scale);
    Frame();
    const b2Vec2 chassisInside = demo->m_carBody->GetWorldPoint(b2Vec2(-0.3f, 0.45f));
    EXPECT_TRUE(Near(ColourAt(chassisInside), FillOverBlack(carColor), 2)) << "shapes back on";
}

// What the world's drawer adds to any test, the demo draws over its own shapes.
TEST_F(DemoDrawing, JointsAabbsAndCentresOfMassComeOverTheShapes)
{
    Frames(90);
    const b2Vec2 car = demo->m_carBody->GetPosition();
    settings.pause = 1;
    settings.drawJoints = 0;
    const b2Color aabbColour(0.9f, 0.3f, 0.9f);
    // The wheel joint's axis line, 0.8 m above the rear anchor along the car's up axis.
    const b2Vec2 onAxis = demo->m_carBody->GetWorldPoint(b2Vec2(-0.9999982f, -0.65f + 0.8f));
    const b2Color jointAxisColour(0.7f, 0.7f, 0.7f);
    const b2Vec2 centre = demo->m_carBody->GetWorldCenter();
    const b2Vec2 xTip = centre + 0.3f * demo->m_carBody->GetTransform().q.GetXAxis();
    const b2Vec2 yTip = centre + 0.3f * demo->m_carBody->GetTransform().q.GetYAxis();
    // The world draws the broad phase's enlarged box: its left side lies a little left of
    // the chassis's own box, on the row through the box's middle.
    const b2AABB box = demo->m_carFixture->GetAABB(0);
    auto aabbSideDrawn = [&]
    {
        for (float x = box.lowerBound.x - 0.6f; x <= box.lowerBound.x; x += 0.5f / k_scale)
            if (ColourNear(b2Vec2(x, box.GetCenter().y), OverBlack(aabbColour, 1.0f), 1, 0))
                return true;
        return false;
    };

    struct Case
    {
        const char* what;
        int32 joints, aabbs, coms;
    };
    // clang-format off
    const Case cases[] = {
        {"none", 0, 0, 0},
        {"joints", 1, 0, 0},
        {"bounding boxes", 0, 1, 0},
        {"centres of mass", 0, 0, 1},
        {"all", 1, 1, 1},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        settings.drawJoints = c.joints;
        settings.drawAABBs = c.aabbs;
        settings.drawCOMs = c.coms;
        LookAt(car, k_scale);
        Frame();
        EXPECT_EQ(ColourNear(onAxis, OverBlack(jointAxisColour, 1.0f), 1, 1), c.joints == 1);
        EXPECT_EQ(aabbSideDrawn(), c.aabbs == 1);
        EXPECT_EQ(ColourNear(xTip, {255, 0, 0}, 1, 1), c.coms == 1);
        EXPECT_EQ(ColourNear(yTip, {0, 255, 0}, 1, 1), c.coms == 1);
    }
}

TEST_F(DemoDrawing, HelpLinesNameTheKeysAndTheDriveMode)
{
    // Ink of the overlay text in the band of one line, as a picture of its own.
    auto lineInk = [](int baseline)
    {
        std::vector<unsigned char> rgb(size_t(k_width) * 24 * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, k_height - baseline - 6, k_width, 24, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::vector<bool> ink(rgb.size() / 3);
        for (size_t i = 0; i < ink.size(); ++i)
            ink[i] = Near({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}, {230, 153, 153}, 8);
        return ink;
    };
    auto reference = [&](const char* text)
    {
        LookAt(b2Vec2(0.0f, 500.0f), 10.0f);
        demo->m_debugDraw.DrawString(5, 300, "%s", text);
        return lineInk(300);
    };
    const char* keys = "Keys: a/s/d = left/brake/right, 4 = toggle 4wd, f = toggle follow car";
    const std::vector<bool> keysInk = reference(keys);
    const std::vector<bool> offInk = reference("4wd is off");
    const std::vector<bool> onInk = reference("4wd is on");
    ASSERT_NE(offInk, onInk);
    ASSERT_NE(std::count(keysInk.begin(), keysInk.end(), true), 0);

    struct Case
    {
        const char* what;
        int32 pause;
        int32 drawStats;
        bool fourWheelDrive;
        int keysBaseline;
    };
    const Case cases[] = {
        {"running", 0, 0, false, 50},
        {"four-wheel drive", 0, 0, true, 50},
        {"paused, below the notice", 1, 0, false, 75},
        {"with statistics, below their two lines", 0, 1, true, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        if (c.fourWheelDrive)
            demo->Keyboard('4');
        settings.pause = c.pause;
        settings.drawStats = c.drawStats;
        LookAt(b2Vec2(0.0f, 500.0f), 10.0f); // empty sky
        Frame();
        EXPECT_EQ(demo->m_textLine, c.keysBaseline + 50);
        EXPECT_TRUE(lineInk(c.keysBaseline) == keysInk) << "keys line at " << c.keysBaseline;
        EXPECT_TRUE(lineInk(c.keysBaseline + 25) == (c.fourWheelDrive ? onInk : offInk))
            << "drive mode line at " << c.keysBaseline + 25;
    }
}
} // namespace
