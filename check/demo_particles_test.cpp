// The demo's particles: the strength threshold, the three kinds, the pool of 100 in a ring,
// placement by the ground ray cast, ageing and pausing, drawing as points, the collision
// filter, and smoke thrown (or not) by the wheels of the car itself.
#include "check/demo_fixture.h"
#include "framework/Random.h"
#include "tests/ParticlesScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace demo_check;

using ParticleSet = zandrel_PhysicsDrivenParticles::ParticleSet zandrel_PhysicsDrivenParticles::*;

// A ground box and something sliding on it, far from the scene.
struct Rig
{
    // A static box 10 m wide and 1 m high, centred on the point given to AddRig.
    b2Body* ground;
    b2Body* mover;
    // The fixture by which the rig's contact is looked up; for the car it is the chassis, not a
    // wheel.
    b2Fixture* moverFixture;
    float groundTop;
};

// Tests here follow one order: AddRig places a resting pair, a Frame lets the world find their
// contact, Slide gives the mover its speed, and the next Frame spawns. Setting the speed does not
// move the mover, because the world stands still, so the contact and its points stay the same for
// as many frames as a test needs.
class DemoParticles : public DemoTest
{
  protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        // The world stands still: no body moves between the frames, so a sliding contact
        // spawns one particle every frame and a new particle keeps the velocity it was given.
        settings.hz = 0.0f;
    }

    // The mover is the car itself or a 1 kg box; its bottom rests on the ground's top. A box
    // made before the ground comes first in their contact.
    Rig AddRig(const b2Vec2& at, float groundFriction, bool car = false, float moverFriction = 0.9f,
               bool moverFirst = false)
    {
        Rig rig;
        // Both boxes are 0.5 m in half height, so centres 1 m apart make them touch: with the
        // ground at y 500, its top and the mover's bottom are both at 500.5.
        const b2Vec2 moverAt = at + b2Vec2(0.0f, 1.0f);
        if (car)
        {
            rig.mover = demo->m_carBody;
            // Moves the chassis body alone. The wheels stay behind at the scene, so the chassis is
            // what touches the rig's ground.
            rig.mover->SetTransform(moverAt, 0.0f);
            rig.moverFixture = demo->m_carFixture;
        }
        else if (moverFirst)
        {
            rig.mover = AddBox(b2_dynamicBody, moverAt, b2Vec2(0.5f, 0.5f), moverFriction);
            rig.moverFixture = rig.mover->GetFixtureList();
        }
        rig.ground = AddBox(b2_staticBody, at, b2Vec2(5.0f, 0.5f), groundFriction);
        rig.groundTop = at.y + 0.5f;
        if (!car && !moverFirst)
        {
            rig.mover = AddBox(b2_dynamicBody, moverAt, b2Vec2(0.5f, 0.5f), moverFriction);
            rig.moverFixture = rig.mover->GetFixtureList();
        }
        // At rest the strength is 0, so the frame that finds the contact spawns nothing and a test
        // can count from an empty pool.
        Slide(rig, 0.0f);
        return rig;
    }

    // Clearing the spin makes the speed at the contact point equal to the speed given. A test that
    // wants spin must set it after this call.
    static void Slide(const Rig& rig, float speed)
    {
        rig.mover->SetLinearVelocity(b2Vec2(speed, 0.0f));
        rig.mover->SetAngularVelocity(0.0f);
    }

    // Null until a Frame has run after AddRig, as the world creates contacts while stepping. The
    // ground has a single fixture, so the head of its list is the right one.
    b2Contact* RigContact(const Rig& rig) const
    {
        return ContactBetween(rig.moverFixture, rig.ground->GetFixtureList());
    }

    // The first point of the contact's world manifold, where a particle starts.
    b2Vec2 SpawnPoint(const Rig& rig) const
    {
        // The contact is used without a null check, so a Frame must have found it before this is
        // called.
        b2Contact* c = RigContact(rig);
        b2WorldManifold wm;
        c->GetWorldManifold(&wm);
        return wm.points[0];
    }

    size_t PoolSize() const { return demo->m_particlePool.size(); }

    // The record the latest spawn used.
    simpleParticle* Latest() const
    {
        // m_nextParticle is one past the latest record, and adding the size before the modulo
        // keeps the step back from going negative: with 100 records, a next of 0 gives (0 + 100 -
        // 1) % 100 = 99. The pool must not be empty, or this divides by zero.
        const auto& pool = demo->m_particlePool;
        return pool.at(size_t((demo->m_nextParticle + int32(pool.size()) - 1) % int32(pool.size())));
    }

    // True when the particle is in the given set and in neither of the other two, which catches a
    // reused record left behind in the set of its former kind.
    bool OnlyIn(simpleParticle* p, ParticleSet set) const
    {
        const ParticleSet all[] = {&zandrel_PhysicsDrivenParticles::m_smokeParticles,
                                   &zandrel_PhysicsDrivenParticles::m_sparkParticles,
                                   &zandrel_PhysicsDrivenParticles::m_dirtParticles};
        for (ParticleSet s : all)
            if (((*demo).*s).count(p) != (s == set ? 1u : 0u))
                return false;
        return true;
    }
};

// Pointers to members, not to the sets of one demo, so tables can name a kind and stay valid while
// a test replaces the demo.
constexpr ParticleSet k_smoke = &zandrel_PhysicsDrivenParticles::m_smokeParticles;
constexpr ParticleSet k_spark = &zandrel_PhysicsDrivenParticles::m_sparkParticles;
constexpr ParticleSet k_dirt = &zandrel_PhysicsDrivenParticles::m_dirtParticles;

// The strength is the product of both frictions and the sliding speed at the contact point, and a
// particle appears only when it is greater than 1, not equal to it.
TEST_F(DemoParticles, StrengthMustExceedOne)
{
    struct Case
    {
        float moverFriction;
        float groundFriction;
        float speed;
        float spin; // rad/s; the sliding speed is the one at the contact point
        bool spawns;
        bool moverFirst = false;
    };
    // A box spinning at 4 rad/s moves its corner, 0.707 m from the centre, at 2.83 m/s. With
    // frictions 0.5 and 2 the strength is 2.83 too, although the centre stands still.
    const Case cases[] = {
        {0.5f, 2.0f, 1.0f, 0.0f, false},                      // exactly 1
        {0.5f, 2.0f, -1.0f, 0.0f, false},                     // exactly 1, sliding the other way
        {0.5f, 2.0f, std::nextafter(1.0f, 2.0f), 0.0f, true}, // just above
        {0.9f, 0.8f, 1.3f, 0.0f, false},                      // a wheel on concrete, 0.936
        {0.9f, 0.8f, 1.4f, 0.0f, true},                       // 1.008
        {0.9f, 0.25f, 4.4f, 0.0f, false},                     // a wheel on dirt, 0.99
        {0.9f, 0.25f, 4.5f, 0.0f, true},                      // 1.0125
        {0.5f, 2.0f, 0.0f, 4.0f, true},                       // turning in place: 2.83 at a corner
        {0.5f, 2.0f, 0.0f, 4.0f, true, true},                 // the same, the box as fixture A
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("frictions " + std::to_string(c.moverFriction) + " x " +
                     std::to_string(c.groundFriction) + ", speed " + std::to_string(c.speed) + ", spin " +
                     std::to_string(c.spin));
        // A new demo per row starts with an empty pool, so the count after the frame is this row's
        // alone.
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        const Rig rig =
            AddRig(b2Vec2(500.0f, 500.0f), c.groundFriction, false, c.moverFriction, c.moverFirst);
        Frame(); // the world finds the contact
        ASSERT_EQ(demo->m_wheelConcreteContacts.size() + demo->m_wheelDirtContacts.size(), 1u);
        // Checks that the creation order really gave the fixture order the row asks for; otherwise
        // the last row would repeat the one before it.
        ASSERT_EQ(RigContact(rig)->GetFixtureA() == rig.moverFixture, c.moverFirst);
        Slide(rig, c.speed);
        rig.mover->SetAngularVelocity(c.spin);
        const b2Vec2 p = SpawnPoint(rig);
        // Measured at the contact point and not at the centre, so that rows with spin get the
        // speed that counts.
        const float slidingSpeed = rig.mover->GetLinearVelocityFromWorldPoint(p).Length();
        Frame();
        EXPECT_EQ(PoolSize(), c.spawns ? 1u : 0u);
        if (c.spawns && PoolSize() == 1u)
        {
            const double strength = double(c.moverFriction * c.groundFriction * slidingSpeed);
            // No upper limit is applied here, as the strongest row reaches 2.83 and so a life of
            // 0.85, still under 1.
            EXPECT_NEAR(demo->m_particlePool[0]->life, 0.3 * strength, 1e-6);
        }
    }
}

TEST_F(DemoParticles, ATouchingContactWithoutManifoldPointsSpawnsNothing)
{
    // A sensor touches without any manifold point.
    const Rig rig = AddRig(b2Vec2(500.0f, 500.0f), 0.8f);
    // Set before the first Frame, so the contact is evaluated as a sensor's from the start.
    rig.moverFixture->SetSensor(true);
    Frame();
    ASSERT_EQ(demo->m_wheelConcreteContacts.size(), 1u);
    b2Contact* contact = *demo->m_wheelConcreteContacts.begin();
    ASSERT_TRUE(contact->IsTouching());
    // The premise of the test: the contact touches and is listed, yet has no point at which a
    // particle could start.
    ASSERT_EQ(contact->GetManifold()->pointCount, 0);
    // The strength would be 0.9 * 0.8 * 12 = 8.64, far over the threshold, so nothing but the
    // missing points can hold the particles back.
    Slide(rig, 12.0f);
    Frames(3);
    EXPECT_EQ(PoolSize(), 0u);
}

// What one source of particles is expected to give: the set it lands in, how it starts to move,
// and the material and damping of its body.
struct KindCase
{
    const char* name;
    bool car;
    float groundFriction;
    ParticleSet set;
    float share; // of the mover's velocity
    // Largest random speed in m/s, added on each axis in either direction.
    float jitter;
    float gravityScale;
    float damping;
    float restitution;
};

// The mover decides the kind on concrete only: the car's body gives sparks, the box gives smoke.
// On dirt both give dirt, with the same numbers.
const KindCase k_kindCases[] = {
    {"car on concrete: spark", true, 0.8f, k_spark, 0.0f, 3.0f, 0.5f, 1.0f, 0.8f},
    {"wheel-class on concrete: smoke", false, 0.8f, k_smoke, 0.1f, 2.0f, 0.0f, 4.0f, 0.1f},
    {"car on dirt: dirt", true, 0.25f, k_dirt, 0.3f, 2.0f, 1.0f, 0.1f, 0.2f},
    {"wheel-class on dirt: dirt", false, 0.25f, k_dirt, 0.3f, 2.0f, 1.0f, 0.1f, 0.2f},
};

TEST_F(DemoParticles, EachSourceSpawnsItsKindWithItsMotionAndMaterial)
{
    constexpr float speed = 12.0f;
    for (const KindCase& k : k_kindCases)
    {
        SCOPED_TRACE(k.name);
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        const Rig rig = AddRig(b2Vec2(500.0f, 500.0f), k.groundFriction, k.car);
        Frame();
        Slide(rig, speed);
        const b2Vec2 p = SpawnPoint(rig);
        // Seeded right before the frame that spawns, so the spawn draws the first numbers of the
        // sequence, which srand(1234) below starts again to predict them. Another use of rand() in
        // between would break the match.
        SeedRandom(1234);
        Frame();
        ASSERT_EQ(PoolSize(), 1u);
        simpleParticle* particle = demo->m_particlePool[0];
        EXPECT_TRUE(OnlyIn(particle, k.set));

        // The random part: U(-j, j) from one rand() for x, then one for y.
        srand(1234);
        // Fifteen bits of rand() are scaled to 0..1 and stretched over the range: with a jitter of
        // 3, 0 gives -3 and 32767 gives 3.
        auto uniform = [&]()
        {
            const float r = float(rand() & 0x7fff) / 32767.0f;
            return -k.jitter + (k.jitter - -k.jitter) * r;
        };
        // Two separate statements fix the order of the draws, x before y.
        const float jx = uniform();
        const float jy = uniform();
        const b2Vec2 v0 = particle->body->GetLinearVelocity();
        EXPECT_NEAR(v0.x, k.share * speed + jx, 1e-5f);
        EXPECT_NEAR(v0.y, jy, 1e-5f);

        // Life from the strength, not yet aged.
        const float strength = rig.moverFixture->GetFriction() * k.groundFriction * speed;
        // The comparison is exact, so the rounding has to match: the strength is a float product,
        // 0.3 is applied in double, and the result is narrowed at the end. The box on concrete has
        // strength 8.64 and is held at 1; on dirt it has 2.7 and gets 0.81.
        EXPECT_EQ(particle->life, float(std::min(1.0, 0.3 * double(strength))));

        b2Body* body = particle->body;
        EXPECT_EQ(body->GetType(), b2_dynamicBody);
        EXPECT_TRUE(body->IsFixedRotation());
        EXPECT_TRUE(body->IsAwake());
        EXPECT_FALSE(body->IsBullet());
        EXPECT_TRUE(body->IsSleepingAllowed());
        EXPECT_EQ(body->GetAngularDamping(), 0.0f);
        EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
        // x is taken unchanged from the contact point, while y comes from the surface below it
        // plus 0.05.
        EXPECT_EQ(body->GetPosition().x, p.x);
        EXPECT_NEAR(body->GetPosition().y, rig.groundTop + 0.05f, 1e-4f);
        EXPECT_EQ(body->GetAngle(), 0.0f);
        EXPECT_EQ(body->GetGravityScale(), k.gravityScale);
        EXPECT_EQ(body->GetLinearDamping(), k.damping);

        b2Fixture* fixture = body->GetFixtureList();
        ASSERT_NE(fixture, nullptr);
        EXPECT_EQ(fixture->GetNext(), nullptr);
        // Stops the test if the shape is no circle, as the cast below depends on it.
        ASSERT_EQ(fixture->GetType(), b2Shape::e_circle);
        EXPECT_EQ(fixture->GetShape()->m_radius, 0.01f);
        EXPECT_EQ(static_cast<b2CircleShape*>(fixture->GetShape())->m_p, b2Vec2(0.0f, 0.0f));
        EXPECT_EQ(fixture->GetDensity(), 1.0f);
        EXPECT_EQ(fixture->GetFriction(), 2.0f);
        EXPECT_EQ(fixture->GetRestitution(), k.restitution);
        EXPECT_FALSE(fixture->IsSensor());
        // With category 2 and mask 1 a particle meets fixtures of category 1 and no other
        // particle. AddBox gives its dynamic boxes the mask 0xFFFD, which lacks bit 2, so they let
        // particles through as well.
        EXPECT_EQ(fixture->GetFilterData().categoryBits, 0x0002);
        EXPECT_EQ(fixture->GetFilterData().maskBits, 0x0001);
        EXPECT_EQ(fixture->GetFilterData().groupIndex, 0);

        // Velocity: the kind's share of the mover's, plus a random part within the jitter,
        // which over many spawns reaches out to nearly both ends of its range.
        float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
        // More spawns than the pool has records, so the ring wraps on the way; Latest still finds
        // the newest one.
        for (int i = 0; i < 150; ++i)
        {
            // Taking off the mover's share leaves the random part alone, to be held against the
            // jitter.
            const b2Vec2 v = Latest()->body->GetLinearVelocity() - k.share * b2Vec2(speed, 0.0f);
            const float part[2] = {v.x, v.y};
            for (int axis = 0; axis < 2; ++axis)
            {
                EXPECT_LE(std::fabs(part[axis]), k.jitter * (1.0f + 1e-5f)) << "axis " << axis;
                low[axis] = std::min(low[axis], part[axis]);
                high[axis] = std::max(high[axis], part[axis]);
            }
            Frame();
        }
        for (int axis = 0; axis < 2; ++axis)
        {
            // The outer 0.15 of the jitter is 7.5 % of the whole range. The chance that 150 even
            // draws all miss it is 0.925 to the power of 150, less than one in 100,000.
            EXPECT_LT(low[axis], -0.85f * k.jitter) << "axis " << axis;
            EXPECT_GT(high[axis], 0.85f * k.jitter) << "axis " << axis;
        }
    }
}

TEST_F(DemoParticles, NewLifeIsPointThreeOfTheStrengthUpToOne)
{
    struct Case
    {
        float speed; // box friction 0.5 on ground friction 2: strength = speed
        float life;
    };
    // The cap begins at a strength of 10/3, where 0.3 times the strength reaches 1. A strength of
    // 7 would give 2.1 and must give 1.
    const Case cases[] = {{1.5f, 0.45f}, {2.0f, 0.6f}, {3.3f, 0.99f}, {10.0f / 3.0f, 1.0f}, {7.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("strength " + std::to_string(c.speed));
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        const Rig rig = AddRig(b2Vec2(500.0f, 500.0f), 2.0f, false, 0.5f);
        Frame();
        Slide(rig, c.speed);
        Frame();
        ASSERT_EQ(PoolSize(), 1u);
        EXPECT_NEAR(demo->m_particlePool[0]->life, c.life, 1e-6f);
        // The tolerance above would let a life pass slightly over 1; this holds the limit
        // strictly.
        EXPECT_LE(demo->m_particlePool[0]->life, 1.0f);
    }
}

TEST_F(DemoParticles, The101stSpawnReusesTheFirstRecordForItsNewKind)
{
    // The two rigs are 100 m apart, so the x of a particle tells which one threw it.
    const Rig smoke = AddRig(b2Vec2(500.0f, 500.0f), 0.8f);
    const Rig dirt = AddRig(b2Vec2(600.0f, 500.0f), 0.25f);
    Frame();
    const int bodiesBefore = World()->GetBodyCount();
    Slide(smoke, 12.0f);
    for (int i = 1; i <= 100; ++i)
    {
        Frame();
        ASSERT_EQ(PoolSize(), size_t(i));
        // After the hundredth spawn this reads 100 and not 0. The wrap is made by later spawns,
        // and the modulo in Latest copes with both values.
        EXPECT_EQ(demo->m_nextParticle, i);
    }
    EXPECT_EQ(World()->GetBodyCount(), bodiesBefore + 100);
    EXPECT_EQ(demo->m_smokeParticles.size(), 100u);

    simpleParticle* first = demo->m_particlePool[0];
    simpleParticle* second = demo->m_particlePool[1];
    b2Body* firstBody = first->body;
    // Smoke starts at life 1 and loses 0.01 a frame, so after 99 more frames the first record has
    // about 0.01 left. It is reused because its turn has come, not because it has faded.
    EXPECT_GT(first->life, 0.0f) << "the oldest record is still visible";

    // One rig stops as the other starts, which keeps it at one spawn per frame and makes the next
    // spawn a dirt one.
    Slide(smoke, 0.0f);
    Slide(dirt, 12.0f);
    Frame();
    EXPECT_EQ(PoolSize(), 100u);
    EXPECT_EQ(World()->GetBodyCount(), bodiesBefore + 100);
    EXPECT_EQ(demo->m_nextParticle, 1);
    // The record keeps its body: reuse moves and changes it and creates no new one, as the
    // unchanged body count also shows.
    EXPECT_EQ(first->body, firstBody);
    EXPECT_TRUE(OnlyIn(first, k_dirt));
    EXPECT_EQ(demo->m_smokeParticles.size(), 99u);
    EXPECT_GT(first->body->GetPosition().x, 590.0f) << "not moved to the dirt";
    EXPECT_NEAR(first->life, 0.3f * 0.9f * 0.25f * 12.0f, 1e-6f);

    Frame();
    EXPECT_EQ(demo->m_nextParticle, 2);
    EXPECT_TRUE(OnlyIn(second, k_dirt));

    // Round the ring: the 200th spawn takes the last record, the 201st the first again.
    Slide(dirt, 0.0f);
    Slide(smoke, 12.0f);
    // 102 spawns have been made, so 98 more bring the count to 200.
    for (int i = 0; i < 98; ++i)
        Frame();
    EXPECT_EQ(demo->m_nextParticle, 0);
    EXPECT_TRUE(OnlyIn(demo->m_particlePool[99], k_smoke));
    // The first record is still dirt just before its turn; the next frame makes it smoke again.
    EXPECT_TRUE(OnlyIn(first, k_dirt));
    Frame();
    EXPECT_EQ(demo->m_nextParticle, 1);
    EXPECT_TRUE(OnlyIn(first, k_smoke));
    EXPECT_EQ(PoolSize(), 100u);
}

// What the state dump calls a body: its name, and apart from it what the body is now.
struct BodyName
{
    std::string name;
    std::string now; // inside the parentheses, if any
};

// Splits a description at " (": "particle 3 (smoke, life 0.5)" becomes the name "particle 3" and
// the state "smoke, life 0.5". Without a parenthesis the whole text is the name and the state is
// empty.
BodyName NameOf(const zandrel_PhysicsDrivenParticles& demo, const b2Body* body)
{
    char text[64];
    demo.DescribeBody(body, text, sizeof(text));
    const std::string described = text;
    const size_t open = described.find(" (");
    if (open == std::string::npos)
        return {described, ""};
    EXPECT_EQ(described.back(), ')') << described;
    return {described.substr(0, open), described.substr(open + 2, described.size() - open - 3)};
}

// Maps each body in the world to its name and fails the calling test when two bodies share one.
std::map<const b2Body*, std::string> NamesOfBodies(const zandrel_PhysicsDrivenParticles& demo)
{
    std::map<const b2Body*, std::string> names;
    std::set<std::string> seen;
    for (const b2Body* b = demo.m_world->GetBodyList(); b; b = b->GetNext())
    {
        names[b] = NameOf(demo, b).name;
        EXPECT_TRUE(seen.insert(names[b]).second) << "two bodies are named " << names[b];
    }
    return names;
}

// Every body keeps its name while particles come, their records are handed out again to another
// kind and bombs replace each other: the scene's by their parts, particles by their pool records,
// the check's own boxes by creation order, and the bomb as the bomb.
TEST_F(DemoParticles, BodiesKeepTheirNamesWhileParticlesAndBombsComeAndGo)
{
    const Rig smoke = AddRig(b2Vec2(500.0f, 500.0f), 0.8f);
    const Rig dirt = AddRig(b2Vec2(600.0f, 500.0f), 0.25f);
    Frame();
    Slide(smoke, 12.0f);
    for (int i = 0; i < 5; ++i)
        Frame();
    demo->LaunchBomb(b2Vec2(-20.0f, 30.0f), b2Vec2(1.0f, 0.0f));
    const std::map<const b2Body*, std::string> before = NamesOfBodies(*demo);

    // With the five before, this makes 105 smoke spawns: the pool is full and records 0 to 4 have
    // been used twice. The three dirt spawns that follow take records 5 to 7, which leaves the
    // next at 8.
    for (int i = 0; i < 100; ++i)
        Frame();
    Slide(smoke, 0.0f);
    Slide(dirt, 12.0f);
    for (int i = 0; i < 3; ++i)
        Frame();
    demo->LaunchBomb(b2Vec2(20.0f, 30.0f), b2Vec2(-1.0f, 0.0f));
    ASSERT_EQ(PoolSize(), 100u);
    ASSERT_EQ(demo->m_nextParticle, 8) << "the records handed out again are not the ones checked";
    const std::map<const b2Body*, std::string> after = NamesOfBodies(*demo);

    for (const auto& [body, name] : before)
    {
        // The first bomb's body no longer exists, so its pointer serves as a key and must not be
        // followed. Should the second bomb get the same address, the name must still be the
        // bomb's.
        if (after.count(body) != 0)
        {
            EXPECT_EQ(after.at(body), name);
        }
    }
    // Ten bodies are there from the start: ground, dirt, concrete, car and two wheels, then two
    // boxes for each of the two rigs.
    EXPECT_EQ(before.size(), 10u + 5u + 1u);
    EXPECT_EQ(after.size(), 10u + 100u + 1u);

    const b2Body* front = demo->m_frontWheelJoint->GetBodyB();
    const b2Body* rear = demo->m_rearWheelJoint->GetBodyB();
    // The scene's first body is the dirt, its second the concrete.
    const b2Body* grounds[2] = {};
    // The world's body list does not run in creation order, so the dirt and the concrete are found
    // by their positions in the scene table.
    for (const b2Body* b = World()->GetBodyList(); b; b = b->GetNext())
        for (int i = 0; i < 2; ++i)
        {
            const ScenePoint at = ParticlesSceneTable().bodies[i].position;
            if (b->GetType() == b2_staticBody && b->GetPosition() == b2Vec2(at.x, at.y))
                grounds[i] = b;
        }
    const std::pair<const b2Body*, const char*> parts[] = {
        {demo->m_groundBody, "ground"}, {grounds[0], "dirt"},     {grounds[1], "concrete"},
        {demo->m_carBody, "car"},       {front, "front wheel"},   {rear, "rear wheel"},
        {demo->m_bomb, "bomb"},         {smoke.ground, "body 6"}, {smoke.mover, "body 7"},
        {dirt.ground, "body 8"},        {dirt.mover, "body 9"},
    };
    for (const auto& [body, name] : parts)
        EXPECT_EQ(after.at(body), name);

    for (size_t i = 0; i < PoolSize(); ++i)
    {
        const simpleParticle* p = demo->m_particlePool[i];
        const BodyName named = NameOf(*demo, p->body);
        EXPECT_EQ(named.name, "particle " + std::to_string(i));
        const std::string kind = i >= 5 && i < 8 ? "dirt" : "smoke";
        char life[32];
        // Skips the kind's word and reads what follows "life " as text, at most 31 characters plus
        // the closing zero.
        ASSERT_EQ(std::sscanf(named.now.c_str(), ("%*[a-z], life %31s"), life), 1) << named.now;
        EXPECT_EQ(named.now.substr(0, kind.size() + 1), kind + ",") << named.now;
        // The printed life must read back as the very same float, so it needs enough digits for
        // that.
        EXPECT_EQ(std::strtof(life, nullptr), p->life) << named.now;
    }
}

TEST_F(DemoParticles, PlacedJustAboveTheHighestStaticSurfaceOnTheVertical)
{
    struct Extra
    {
        b2BodyType type;
        b2Vec2 centre;
        b2Vec2 halfSize;
    };
    struct Case
    {
        const char* name;
        // Centre of the ground box; its surface is 0.5 m higher.
        float groundY;
        std::vector<Extra> extras;
        float expectedY;
    };
    // The expected height is the top of the surface plus 0.05: 500 + 0.5 + 0.05 for the ground,
    // 506 + 0.25 + 0.05 for the overhang. A ground at -1500 lies beyond the end of the ray, and
    // the end of the ray itself, -1000, then takes the surface's place.
    const Case cases[] = {
        {"on the ground under the contact", 500.0f, {}, 500.55f},
        {"a static box lower down is not the surface",
         500.0f,
         {{b2_staticBody, {500.0f, 480.0f}, {6.0f, 0.5f}}},
         500.55f},
        {"on top of a static overhang above the contact",
         500.0f,
         {{b2_staticBody, {500.0f, 506.0f}, {6.0f, 0.25f}}},
         506.3f},
        {"a dynamic body above is passed over",
         500.0f,
         {{b2_dynamicBody, {500.0f, 506.0f}, {6.0f, 0.25f}}},
         500.55f},
        {"no static fixture between y 1000 and -1000", -1500.0f, {}, -1000.0f + 0.05f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        const Rig rig = AddRig(b2Vec2(500.0f, c.groundY), 0.8f);
        // The extra boxes stay clear of the mover, whose top is at 501.5 while the overhang's
        // underside is at 505.75, so they change the ray cast but add no contact to the rig.
        for (const Extra& e : c.extras)
            AddBox(e.type, e.centre, e.halfSize, 0.5f);
        Frame();
        Slide(rig, 12.0f);
        const b2Vec2 p = SpawnPoint(rig);
        Frame();
        ASSERT_EQ(PoolSize(), 1u);
        const b2Vec2 at = demo->m_particlePool[0]->body->GetPosition();
        EXPECT_EQ(at.x, p.x);
        EXPECT_NEAR(at.y, c.expectedY, 1e-3f);
    }
}

TEST_F(DemoParticles, EachKindLosesItsLifeRateEveryRunningFrameAndStaysInItsSet)
{
    const Rig spark = AddRig(b2Vec2(500.0f, 500.0f), 0.8f, true);
    const Rig smoke = AddRig(b2Vec2(600.0f, 500.0f), 0.8f);
    const Rig dirt = AddRig(b2Vec2(700.0f, 500.0f), 0.25f);
    Frame();
    for (const Rig* r : {&spark, &smoke, &dirt})
        Slide(*r, 12.0f);
    Frame();
    ASSERT_EQ(PoolSize(), 3u);
    // Stopped after a single spawn each, so that no new particle joins the three while they age.
    for (const Rig* r : {&spark, &smoke, &dirt})
        Slide(*r, 0.0f);

    struct Tracked
    {
        simpleParticle* particle;
        ParticleSet set;
        float rate;
        float expected;
    };
    std::vector<Tracked> tracked;
    // The kind is read from the sets, so the test does not depend on the order in which the three
    // contacts spawned.
    for (simpleParticle* p : demo->m_particlePool)
    {
        const ParticleSet set = demo->m_sparkParticles.count(p)   ? k_spark
                                : demo->m_smokeParticles.count(p) ? k_smoke
                                                                  : k_dirt;
        const float rate = set == k_spark ? 0.015f : set == k_smoke ? 0.01f : 0.005f;
        tracked.push_back({p, set, rate, p->life});
    }
    ASSERT_TRUE(OnlyIn(tracked[0].particle, tracked[0].set));

    // Long enough for the slowest kind: dirt starts at 0.81 and loses 0.005 a frame, which takes
    // about 162 frames to reach zero.
    for (int frame = 1; frame <= 220; ++frame)
    {
        Frame();
        for (Tracked& t : tracked)
        {
            // Subtracted frame by frame rather than multiplied out, because the exact comparison
            // needs the same float rounding at each step.
            t.expected -= t.rate;
            EXPECT_EQ(t.particle->life, t.expected) << "frame " << frame;
        }
    }
    EXPECT_EQ(PoolSize(), 3u);
    for (const Tracked& t : tracked)
    {
        EXPECT_LT(t.particle->life, 0.0f);
        // A particle past its life is not taken out of its set; it stays there until its record is
        // used again.
        EXPECT_TRUE(OnlyIn(t.particle, t.set));
    }
    EXPECT_EQ(demo->m_sparkParticles.size(), 1u);
    EXPECT_EQ(demo->m_smokeParticles.size(), 1u);
    EXPECT_EQ(demo->m_dirtParticles.size(), 1u);
}

TEST_F(DemoParticles, PausedFramesNeitherAgeNorSpawnButDraw)
{
    const Rig rig = AddRig(b2Vec2(500.0f, 500.0f), 0.8f);
    Frame();
    // The rig goes on sliding during the pause, so a spawn would show at once if paused frames
    // allowed one.
    Slide(rig, 12.0f);
    Frame();
    ASSERT_EQ(PoolSize(), 1u);
    simpleParticle* particle = demo->m_particlePool[0];
    particle->life = 0.5f;

    settings.pause = 1;
    // Only the particle, not the rig's shapes under it.
    settings.drawShapes = 0;
    for (int i = 0; i < 6; ++i)
    {
        settings.singleStep = i == 3 ? 1 : 0; // a single step is still paused
        // Clears the window for each round, so a pixel left from the round before cannot pass for
        // a drawn particle.
        LookAt(particle->body->GetPosition(), 100.0f);
        Frame();
        EXPECT_EQ(PoolSize(), 1u) << "paused frame " << i;
        EXPECT_EQ(particle->life, 0.5f) << "paused frame " << i;
        const Pixel got = ColourAt(particle->body->GetPosition());
        EXPECT_TRUE(Near(got, OverBlack(wheelColor, 0.5f), 2)) << ToString(got) << ", paused frame " << i;
    }

    settings.pause = 0;
    Frame();
    EXPECT_EQ(PoolSize(), 2u);
    // Exactly one step of ageing: the paused frames are not made up for afterwards. The same frame
    // also spawns the second particle.
    EXPECT_EQ(particle->life, 0.5f - 0.01f);
}

TEST_F(DemoParticles, DrawnAsEightPixelPointsOfTheKindColourWithTheLifeAsAlpha)
{
    const Rig spark = AddRig(b2Vec2(500.0f, 500.0f), 0.8f, true);
    const Rig smoke = AddRig(b2Vec2(600.0f, 500.0f), 0.8f);
    const Rig dirt = AddRig(b2Vec2(700.0f, 500.0f), 0.25f);
    Frame();
    for (const Rig* r : {&spark, &smoke, &dirt})
        Slide(*r, 12.0f);
    // Three rigs over three frames give nine particles, three of each kind.
    Frames(3);
    ASSERT_EQ(PoolSize(), 9u);
    for (const Rig* r : {&spark, &smoke, &dirt})
        Slide(*r, 0.0f);
    // Paused, so the positions and lives set by hand below are still the same when the frame draws
    // them.
    settings.pause = 1;

    struct Kind
    {
        const char* name;
        const zandrel_PhysicsDrivenParticles::ParticleSet* set;
        const b2Color* colour;
    };
    const Kind kinds[] = {
        {"smoke", &demo->m_smokeParticles, &wheelColor},
        {"spark", &demo->m_sparkParticles, &sparkColor},
        {"dirt", &demo->m_dirtParticles, &dirtColor},
    };
    // Each kind: a particle at 0.6 life, one at 0 and one below 0, side by side in the sky.
    const b2Vec2 sky(1000.0f, 1000.0f);
    const float lives[] = {0.6f, 0.0f, -0.3f};
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_EQ(kinds[k].set->size(), 3u) << kinds[k].name;
        int i = 0;
        for (simpleParticle* p : *kinds[k].set)
        {
            // Kinds go in rows and lives in columns, 1 m apart. At 100 pixels a metre that is far
            // more than the width of a point, so none covers its neighbour.
            p->body->SetTransform(sky + b2Vec2(1.0f * i, 1.0f * k), 0.0f);
            p->life = lives[i];
            ++i;
        }
    }
    // Centred on the middle of the three by three grid, which leaves the row below it in view for
    // the overlap checks.
    LookAt(sky + b2Vec2(1.0f, 1.0f), 100.0f);
    Frame();

    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(kinds[k].name);
        const b2Vec2 lit = sky + b2Vec2(0.0f, 1.0f * k);
        const Pixel want = OverBlack(*kinds[k].colour, 0.6f);
        EXPECT_TRUE(Near(ColourAt(lit), want, 2)) << ToString(ColourAt(lit)) << ", want " << ToString(want);
        // A life of 0 and one below it must leave the black background exactly as it was, hence no
        // tolerance.
        for (int i = 1; i < 3; ++i)
        {
            const Pixel dark = ColourAt(sky + b2Vec2(1.0f * i, 1.0f * k));
            EXPECT_TRUE(Near(dark, {0, 0, 0}, 0)) << "life " << lives[i] << ": " << ToString(dark);
        }
        // An 8 x 8 square of pixels, whatever the zoom.
        const std::array<int, 2> c = PixelOf(lit);
        // Starts with the bounds the wrong way round, so the first lit pixel sets all four.
        int left = 1 << 20, right = -1, bottom = 1 << 20, top = -1;
        // The search covers 21 by 21 pixels, wider than the point should be, so one drawn too
        // large is measured and not cut off at 8.
        for (int y = c[1] - 10; y <= c[1] + 10; ++y)
            for (int x = c[0] - 10; x <= c[0] + 10; ++x)
                if (!Near(check::ReadPixel(x, y), {0, 0, 0}, 0))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
        EXPECT_EQ(right - left + 1, 8);
        EXPECT_EQ(top - bottom + 1, 8);
    }

    // Where kinds overlap, spark is drawn over smoke and dirt over spark.
    simpleParticle* smokeP = *demo->m_smokeParticles.begin();
    simpleParticle* sparkP = *demo->m_sparkParticles.begin();
    simpleParticle* dirtP = *demo->m_dirtParticles.begin();
    const b2Vec2 a = sky + b2Vec2(0.0f, -1.0f);
    const b2Vec2 b = sky + b2Vec2(1.0f, -1.0f);
    smokeP->body->SetTransform(a, 0.0f);
    sparkP->body->SetTransform(a, 0.0f);
    // At full life the upper point hides the lower one completely, so the pixel shows which was
    // drawn last.
    smokeP->life = sparkP->life = 1.0f;
    LookAt(sky + b2Vec2(1.0f, 1.0f), 100.0f);
    Frame();
    EXPECT_TRUE(Near(ColourAt(a), OverBlack(sparkColor, 1.0f), 2)) << ToString(ColourAt(a));
    sparkP->body->SetTransform(b, 0.0f);
    dirtP->body->SetTransform(b, 0.0f);
    dirtP->life = 1.0f;
    LookAt(sky + b2Vec2(1.0f, 1.0f), 100.0f);
    Frame();
    EXPECT_TRUE(Near(ColourAt(b), OverBlack(dirtColor, 1.0f), 2)) << ToString(ColourAt(b));

    // Points come after the shapes: an opaque spark inside the concrete shows its own colour.
    const b2Vec2 inConcrete(-30.0f, -2.0f);
    sparkP->body->SetTransform(inConcrete, 0.0f);
    LookAt(inConcrete, 100.0f);
    Frame();
    EXPECT_TRUE(Near(ColourAt(inConcrete), OverBlack(sparkColor, 1.0f), 2)) << ToString(ColourAt(inConcrete));
}

TEST_F(DemoParticles, FallThroughTheCarButStopOnTheGroundAndOnBombs)
{
    // Falling and coming to rest need a running world, unlike the other tests of this class, so
    // the step rate is switched back on.
    settings.hz = 60.0f;
    Frames(60); // the car has settled
    demo->LaunchBomb(demo->m_carBody->GetPosition() + b2Vec2(6.0f, -0.2f), b2Vec2(0.0f, 0.0f));
    Frames(30);

    // Two dirt particles from a rig of their own, which then goes.
    settings.hz = 0.0f;
    const Rig rig = AddRig(b2Vec2(500.0f, 500.0f), 0.25f);
    Frame();
    Slide(rig, 12.0f);
    Frames(2);
    ASSERT_EQ(PoolSize(), 2u);
    // Removing the rig ends its spawning; the two particles have bodies of their own and stay.
    World()->DestroyBody(rig.mover);
    World()->DestroyBody(rig.ground);
    settings.hz = 60.0f;

    simpleParticle* throughCar = demo->m_particlePool[0];
    simpleParticle* ontoBomb = demo->m_particlePool[1];
    const b2Vec2 car = demo->m_carBody->GetWorldCenter();
    throughCar->body->SetTransform(car + b2Vec2(0.0f, 1.5f), 0.0f);
    ontoBomb->body->SetTransform(demo->m_bomb->GetPosition() + b2Vec2(0.0f, 1.5f), 0.0f);
    // The velocity they were thrown with is cleared, so they drop straight down on what lies
    // below.
    for (simpleParticle* p : {throughCar, ontoBomb})
        p->body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));

    std::vector<b2Fixture*> carFixtures(demo->m_wheelFixtures.begin(), demo->m_wheelFixtures.end());
    carFixtures.push_back(demo->m_carFixture);
    b2Fixture* throughFixture = throughCar->body->GetFixtureList();
    bool insideCar = false;
    bool touchedBomb = false;
    for (int i = 0; i < 150; ++i)
    {
        Frame();
        // Remembered over the whole run, since the particle is inside the chassis for only part of
        // its fall.
        insideCar = insideCar || demo->m_carFixture->TestPoint(throughCar->body->GetPosition());
        // The collision filter is asked before a contact is created, so for the car's fixtures no
        // contact may exist at all, not even one that does not touch.
        for (b2Fixture* f : carFixtures)
            EXPECT_EQ(ContactBetween(throughFixture, f), nullptr) << "a particle meets the car";
        b2Contact* bomb = ContactBetween(ontoBomb->body->GetFixtureList(), demo->m_bomb->GetFixtureList());
        touchedBomb = touchedBomb || (bomb && bomb->IsTouching());
    }
    EXPECT_TRUE(insideCar) << "the particle never passed through the chassis";
    EXPECT_TRUE(touchedBomb) << "the particle never rested on the bomb";

    // At rest on the concrete: its surface at y -0.0792, the polygon skin and its own radius.
    const b2Vec2 rest = throughCar->body->GetPosition();
    // The skin and the radius are 0.01 each, so the centre should rest near -0.0592.
    EXPECT_NEAR(rest.y, -0.0792f + 0.02f, 0.01f);
    EXPECT_NEAR(rest.x, car.x, 0.5f);
    EXPECT_LT(throughCar->body->GetLinearVelocity().Length(), 0.05f);
    bool onGround = false;
    for (b2ContactEdge* e = throughCar->body->GetContactList(); e; e = e->next)
        onGround = onGround || (e->contact->IsTouching() && e->other->GetType() == b2_staticBody);
    EXPECT_TRUE(onGround);
}

// ---------------------------------------------------------------------------------------------
// Thresholds seen with the car itself

class DemoCarSmoke : public DemoParticles
{
  protected:
    void SetUp() override
    {
        DemoParticles::SetUp();
        settings.hz = 60.0f;
        // One second of simulated time at 60 steps a second.
        Frames(60); // dropped onto the concrete and settled on its springs
    }

    // Goes through the wheel fixtures of the current demo at each call, so it stays right after a
    // test has replaced the demo. Index 1 is the rear wheel.
    b2Body* Wheel(int i) const { return demo->m_wheelFixtures[size_t(i)]->GetBody(); }
};

TEST_F(DemoCarSmoke, RearWheelSpinningAgainstTheLeftWallThrowsSmokeUnderIt)
{
    demo->Keyboard('a');
    // Three seconds of driving to the left, enough to reach the wall and be stopped by it.
    Frames(180);
    const float wall = -57.79f;
    ASSERT_LT(demo->m_carBody->GetPosition().x, wall + 1.7f) << "the car is not at the wall";

    for (int i = 0; i < 60; ++i)
    {
        // Kept from before the frame: if it has not changed afterwards, nothing was spawned.
        const int32 next = demo->m_nextParticle;
        Frame();
        EXPECT_LT(std::fabs(demo->m_carBody->GetLinearVelocity().x), 0.2f)
            << "the car is not held by the wall";
        // Positive because a wheel that drives the car to the left turns counterclockwise.
        EXPECT_GT(Wheel(1)->GetAngularVelocity(), 0.8f * k_driveSpeed) << "the rear wheel is not spinning";
        // One smoke particle a frame, from under the spinning rear wheel only.
        if (demo->m_nextParticle == next)
        {
            ADD_FAILURE() << "no particle in frame " << i;
            // Without a spawn, Latest would return an older particle, or divide by zero on an
            // empty pool, so the checks below are skipped for this frame.
            continue;
        }
        simpleParticle* latest = Latest();
        EXPECT_EQ(demo->m_smokeParticles.count(latest), 1u);
        const float x = latest->body->GetPosition().x;
        // The wheel's radius is 0.4 m, so this allows points under this wheel and rules out the
        // other.
        EXPECT_NEAR(x, Wheel(1)->GetPosition().x, 0.45f);
    }
    EXPECT_TRUE(demo->m_sparkParticles.empty());
    EXPECT_TRUE(demo->m_dirtParticles.empty());
}

TEST_F(DemoCarSmoke, RollingWheelsThrowNoneAndSkiddingOnesThrowAboveTheThreshold)
{
    struct Case
    {
        const char* name;
        float speed;
        bool brake;
        bool smoke;
    };
    // A wheel's friction 0.9 times the concrete's 0.8: smoke from a sliding speed above 1.39 m/s.
    const Case cases[] = {
        {"rolling at 3 m/s", 3.0f, false, false},   {"rolling at 8 m/s", 8.0f, false, false},
        {"skidding at 1.2 m/s", 1.2f, true, false}, {"skidding at 2 m/s", 2.0f, true, true},
        {"skidding at 6 m/s", 6.0f, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
        Frames(60);
        if (c.brake)
            demo->Keyboard('s');
        // Car and wheels get the same speed together, so the joints between them have no
        // difference to pull straight.
        for (b2Body* b : {demo->m_carBody, Wheel(0), Wheel(1)})
            b->SetLinearVelocity(b2Vec2(c.speed, 0.0f));
        demo->m_carBody->SetAngularVelocity(0.0f);
        // A rolling wheel turns clockwise at speed over radius, 8 / 0.4 = 20 rad/s, so its lowest
        // point stands still on the ground. A braked one does not turn, and its lowest point
        // slides at the full speed.
        for (int w = 0; w < 2; ++w)
            Wheel(w)->SetAngularVelocity(c.brake ? 0.0f : -c.speed / 0.4f);

        for (int i = 0; i < 30; ++i)
        {
            // Both wheels must be on the concrete before each frame; a wheel in the air would give
            // no smoke for a reason that has nothing to do with the threshold.
            EXPECT_EQ(demo->m_wheelConcreteContacts.size(), 2u) << "frame " << i;
            Frame();
        }
        // Checks for some smoke or none rather than a count, as a skidding car slows down and may
        // drop below the threshold within the 30 frames.
        EXPECT_EQ(!demo->m_particlePool.empty(), c.smoke) << demo->m_particlePool.size() << " particles";
        if (c.smoke)
        {
            EXPECT_EQ(demo->m_smokeParticles.size(), demo->m_particlePool.size());
        }
    }
}
} // namespace
