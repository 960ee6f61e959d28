// The test base: world ownership, the step with its overlay, contact capture, picking and bombs.
#include "framework/Test.h"

#include "framework/Random.h"
#include "framework/TestHeap.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
const b2Color k_markerGreen(0.0f, 1.0f, 0.0f);
const b2Color k_markerBlue(0.0f, 0.0f, 1.0f);
const b2Color k_lineGrey(0.8f, 0.8f, 0.8f);
const b2Color k_addedPoint(0.3f, 0.95f, 0.3f);
const b2Color k_persistedPoint(0.3f, 0.3f, 0.95f);
const b2Color k_normalColor(0.9f, 0.9f, 0.9f);
const b2Color k_impulseColor(0.9f, 0.9f, 0.3f);
constexpr float k_axisScale = 0.3f;
constexpr float k_impulseScale = 0.1f;

// Half the side of the box MouseDown queries around the cursor, so the box is 0.002 across.
constexpr float k_pickHalfSize = 0.001f;
constexpr float k_mouseForcePerMass = 1000.0f;
constexpr float k_mouseFrequencyHz = 5.0f;
constexpr float k_mouseDampingRatio = 0.7f;
// Launch speed for each metre between the spawn point and the release point: a pull of 0.5 m
// launches at 15 m/s.
constexpr float k_bombVelocityPerMetre = 30.0f;
constexpr float k_bombRadius = 0.3f;
constexpr float k_bombDensity = 20.0f;
constexpr float k_bombFriction = 0.2f;

// The profile as an array of its eight fields, so bookkeeping walks them in one loop.
constexpr int k_profileFields = 8;
// Indexing from step relies on it being the first member, with the other floats right behind it.
// The assertion below stops the build if the number of fields changes.
float* Fields(b2Profile& p) { return &p.step; }
static_assert(sizeof(b2Profile) == k_profileFields * sizeof(float), "b2Profile is eight floats");
} // namespace

// Box2D calls this for a joint that goes because one of its bodies is destroyed, not for one
// passed to DestroyJoint. Launching a new bomb while the old one is dragged comes through here,
// and without the reset m_mouseJoint would point at freed memory.
void DestructionListener::SayGoodbye(b2Joint* joint)
{
    if (m_test->m_mouseJoint == joint)
        m_test->m_mouseJoint = nullptr;
    else
        m_test->JointDestroyed(joint);
}

void DestructionListener::SayGoodbye(b2Fixture*) {}

// Returning true goes on with the query and false ends it, so the first dynamic fixture containing
// the point wins. The query matches bounding boxes only, hence the exact TestPoint.
bool QueryCallback::ReportFixture(b2Fixture* fixture)
{
    if (fixture->GetBody()->GetType() != b2_dynamicBody)
        return true;
    if (!fixture->TestPoint(m_point))
        return true;
    m_fixture = fixture;
    return false;
}

Test::Test()
{
    // The world is made in the test's memory, so a keyframe's image of that memory holds it too.
    m_world = NewInTestMemory<b2World>(b2Vec2(0.0f, -10.0f));
    m_bomb = nullptr;
    m_textLine = 30;
    m_mouseJoint = nullptr;
    m_pointCount = 0;
    m_pointsDropped = 0;

    m_destructionListener.m_test = this;
    m_world->SetDestructionListener(&m_destructionListener);
    m_world->SetContactListener(this);
    m_world->SetDebugDraw(&m_debugDraw);

    m_bombSpawning = false;
    m_stepCount = 0;

    // A default definition gives a static body at the origin, with no fixtures here. It is the
    // world's first body, and MouseDown uses it as the fixed side of the mouse joint.
    b2BodyDef groundDef;
    m_groundBody = m_world->CreateBody(&groundDef);

    m_maxProfile = b2Profile{};
    m_totalProfile = b2Profile{};
    m_bombSpawnPoint.SetZero();
    m_mouseWorld.SetZero();
}

// The world keeps pointers to this object's listeners and drawer, so it is deleted here, while
// those members still exist. Its bodies and joints go with it, so m_bomb and m_mouseJoint need no
// destroying of their own.
Test::~Test()
{
    DeleteInTestMemory(m_world);
    m_world = nullptr;
}

// Formats the line here and hands it on as an argument to "%s", so a percent sign in the result is
// not read as a format again. Each call moves m_textLine down, so lines appear in the order of the
// calls.
void Test::DrawTextLine(const char* format, ...)
{
    char text[DebugDraw::k_textBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_debugDraw.DrawString(5, m_textLine, "%s", text);
    m_textLine += k_textLineHeight;
}

namespace
{
// A function-local static for the same reason as the list of kept globals: WatcherChoice objects
// may register during static initialisation from any file.
std::vector<void (*)()>& WatcherChoices()
{
    static std::vector<void (*)()> forgets;
    return forgets;
}
} // namespace

WatcherChoice::WatcherChoice(void (*forget)())
{
    WatcherChoices().push_back(forget);
}

void ForgetWatcherChoices()
{
    for (void (*forget)() : WatcherChoices())
        forget();
}

Test* MakeTest(const TestEntry& entry)
{
    // The scope lasts until create() has returned, so the whole construction counts as test code,
    // as Advance does in Step.
    const TestCodeScope testCode;
    return entry.create();
}

// The drawing is not test code: the GL driver keeps what it takes.
void Test::Step(Settings* settings)
{
    {
        const TestCodeScope testCode;
        Advance(settings);
    }
    Draw(*settings);
}

void Test::Advance(Settings* settings)
{
    // A rate of 0 or less gives a time step of 0 instead of a division by zero; 60 gives 1/60 s.
    float timeStep = settings->hz > 0.0f ? 1.0f / settings->hz : 0.0f;

    // A pause still calls the world's Step, with a time step of 0: contacts are updated and
    // reported, but nothing moves. A single step keeps the normal time step for one frame and
    // clears its own request, so the next frame stands still again.
    if (settings->pause)
    {
        if (settings->singleStep)
            settings->singleStep = 0;
        else
            timeStep = 0.0f;
    }

    m_world->SetAllowSleeping(settings->enableSleep > 0);
    m_world->SetWarmStarting(settings->enableWarmStarting > 0);
    m_world->SetContinuousPhysics(settings->enableContinuous > 0);
    m_world->SetSubStepping(settings->enableSubStepping > 0);

    // PreSolve fills the contact points during the world's Step, so they are emptied just before
    // it and stay valid for the drawing that follows.
    m_pointCount = 0;
    m_pointsDropped = 0;
    m_world->Step(timeStep, settings->velocityIterations, settings->positionIterations);

    // Counts only the steps that advanced time. DrawProfile divides the totals by this count.
    if (timeStep > 0.0f)
        ++m_stepCount;

    AccumulateProfile();
}

void Test::Draw(const Settings& settings)
{
    if (settings.pause)
        DrawTextLine("****PAUSED****");

    // Each switch is multiplied by its flag bit, so it has to be exactly 0 or 1: shapes and AABBs
    // on give 1 + 4 = 5, while a switch of 2 would turn on a neighbouring bit.
    m_debugDraw.SetFlags(settings.drawShapes * b2Draw::e_shapeBit + settings.drawJoints * b2Draw::e_jointBit +
                         settings.drawAABBs * b2Draw::e_aabbBit + settings.drawCOMs * b2Draw::e_centerOfMassBit);
    m_world->DebugDraw();

    if (settings.drawStats)
        DrawStatistics();
    if (settings.drawProfile)
        DrawProfile();

    // Drawn after the world, so the markers lie over the shapes.
    DrawMouseAndBombMarkers();
    if (settings.drawContactPoints)
        DrawContactPoints(settings);
}

// Feeds the bodies in the world's list order, so the order in which they were created counts as
// well as their motion.
void Test::AddStateTo(StateHash& hash) const
{
    for (const b2Body* body = m_world->GetBodyList(); body; body = body->GetNext())
    {
        const b2Vec2& p = body->GetPosition();
        const b2Vec2& v = body->GetLinearVelocity();
        hash.Add(p.x);
        hash.Add(p.y);
        hash.Add(body->GetAngle());
        hash.Add(v.x);
        hash.Add(v.y);
        hash.Add(body->GetAngularVelocity());
    }
    hash.Add(m_world->GetBodyCount());
    hash.Add(m_world->GetContactCount());
    hash.Add(m_world->GetJointCount());
    // Only the joint's presence goes in: its address may differ between two runs that are
    // otherwise the same.
    hash.Add(m_mouseJoint != nullptr);
    hash.Add(m_bombSpawning);
    hash.Add(m_bombSpawnPoint.x);
    hash.Add(m_bombSpawnPoint.y);
}

namespace
{
const char* TypeInWords(b2BodyType type)
{
    switch (type)
    {
    case b2_staticBody:
        return "static";
    case b2_kinematicBody:
        return "kinematic";
    case b2_dynamicBody:
        return "dynamic";
    }
    return "unknown";
}

// The living bodies, oldest first: the world lists them newest first.
std::vector<const b2Body*> BodiesOldestFirst(const b2World& world)
{
    std::vector<const b2Body*> bodies;
    for (const b2Body* body = world.GetBodyList(); body; body = body->GetNext())
        bodies.push_back(body);
    std::reverse(bodies.begin(), bodies.end());
    return bodies;
}

bool Finite(const b2Body& body)
{
    return body.GetPosition().IsValid() && std::isfinite(body.GetAngle()) &&
           body.GetLinearVelocity().IsValid() && std::isfinite(body.GetAngularVelocity());
}
} // namespace

// Other bodies are named by their place in creation order, with the ground and the bomb counted
// too. While the ground holds place 0, the first body a demo creates is "body 1". Destroying a
// body moves the later ones down by one.
void Test::DescribeBody(const b2Body* body, char* text, size_t size) const
{
    if (body == m_groundBody)
    {
        std::snprintf(text, size, "ground");
        return;
    }
    if (body == m_bomb)
    {
        std::snprintf(text, size, "bomb");
        return;
    }
    const std::vector<const b2Body*> bodies = BodiesOldestFirst(*m_world);
    const size_t place = size_t(std::find(bodies.begin(), bodies.end(), body) - bodies.begin());
    std::snprintf(text, size, "body %zu", place);
}

void Test::DumpState(FILE* out) const
{
    char name[64];
    if (m_mouseJoint)
    {
        // Body B is the dragged one; MouseDown makes the ground body A.
        DescribeBody(m_mouseJoint->GetBodyB(), name, sizeof(name));
        const b2Vec2 target = m_mouseJoint->GetTarget();
        std::fprintf(out, "mouse joint: on %s, target %.9g %.9g\n", name, double(target.x), double(target.y));
    }
    else
    {
        std::fprintf(out, "mouse joint: none\n");
    }
    // Nine significant digits are enough to tell any two different floats apart, so equal text
    // means equal values.
    std::fprintf(out, "bomb aimed: %s, spawn point %.9g %.9g\n", m_bombSpawning ? "yes" : "no",
                 double(m_bombSpawnPoint.x), double(m_bombSpawnPoint.y));
}

void Test::DumpBodies(FILE* out) const
{
    char name[64];
    for (const b2Body* body : BodiesOldestFirst(*m_world))
    {
        DescribeBody(body, name, sizeof(name));
        const b2Vec2& p = body->GetPosition();
        const b2Vec2& v = body->GetLinearVelocity();
        // Every line starts with "body"; a name that starts with it already does not say it twice.
        const bool saysBody = std::strncmp(name, "body ", 5) == 0;
        std::fprintf(out, "%s%s: %s position %.9g %.9g angle %.9g velocity %.9g %.9g angular %.9g awake %d\n",
                     saysBody ? "" : "body ", name, TypeInWords(body->GetType()), double(p.x), double(p.y),
                     double(body->GetAngle()), double(v.x), double(v.y), double(body->GetAngularVelocity()),
                     body->IsAwake() ? 1 : 0);
    }
}

// Returns the first broken rule in words, or an empty string when all hold. The index counts from
// the newest body, unlike DescribeBody's: of five bodies, index 0 here has place 4 there.
std::string Test::CheckInvariants() const
{
    int index = 0;
    int bullets = 0;
    for (const b2Body* body = m_world->GetBodyList(); body; body = body->GetNext(), ++index)
    {
        if (!Finite(*body))
            return "body " + std::to_string(index) + " of the world's list is not finite";
        bullets += body->IsBullet() ? 1 : 0;
    }
    // Bombs are the world's only bullets.
    if (bullets > 1)
        return "the world holds " + std::to_string(bullets) + " bombs";
    if (bullets == 1 && (!m_bomb || !m_bomb->IsBullet()))
        return "a bomb is in the world that the test does not know";
    return {};
}

void Test::DrawStatistics()
{
    DrawTextLine("bodies/contacts/joints = %d/%d/%d", m_world->GetBodyCount(), m_world->GetContactCount(),
                 m_world->GetJointCount());
    if (m_pointsDropped > 0)
        DrawTextLine("contact points kept/dropped = %d/%d (only those kept are drawn)", m_pointCount,
                     m_pointsDropped);
    DrawTextLine("proxies/height/balance/quality = %d/%d/%d/%g", m_world->GetProxyCount(),
                 m_world->GetTreeHeight(), m_world->GetTreeBalance(),
                 static_cast<double>(m_world->GetTreeQuality()));
}

void Test::AccumulateProfile()
{
    // A copy, because GetProfile returns a const reference and Fields needs an object it may hand
    // out for writing.
    b2Profile current = m_world->GetProfile();
    float* now = Fields(current);
    float* max = Fields(m_maxProfile);
    float* total = Fields(m_totalProfile);
    for (int f = 0; f < k_profileFields; ++f)
    {
        max[f] = b2Max(max[f], now[f]);
        total[f] += now[f];
    }
}

void Test::DrawProfile()
{
    const b2Profile& p = m_world->GetProfile();
    b2Profile average{};
    // Before the first counted step the averages stay zero, which avoids dividing by zero. With a
    // total of 12 ms after 4 steps the scale is 0.25 and the average 3 ms.
    if (m_stepCount > 0)
    {
        const float scale = 1.0f / m_stepCount;
        float* ave = Fields(average);
        float* total = Fields(m_totalProfile);
        for (int f = 0; f < k_profileFields; ++f)
            ave[f] = scale * total[f];
    }

    // A member pointer lets one row read the same field from the latest, average and greatest
    // profiles. Every format must take exactly three doubles, in that order.
    struct Row
    {
        const char* format;
        float b2Profile::*field;
    };
    // The overlay has always listed solveTOI before broad-phase.
    static const Row rows[] = {
        {"step [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::step},
        {"collide [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::collide},
        {"solve [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::solve},
        {"solve init [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::solveInit},
        {"solve velocity [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::solveVelocity},
        {"solve position [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::solvePosition},
        {"solveTOI [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::solveTOI},
        {"broad-phase [ave] (max) = %5.2f [%6.2f] (%6.2f)", &b2Profile::broadphase},
    };
    for (const Row& row : rows)
        DrawTextLine(row.format, static_cast<double>(p.*row.field), static_cast<double>(average.*row.field),
                     static_cast<double>(m_maxProfile.*row.field));
}

void Test::DrawMouseAndBombMarkers()
{
    if (m_mouseJoint)
    {
        // The anchor is the grabbed point on the body and the target is where the mouse pulls it,
        // so the line shows how far the body lags behind.
        const b2Vec2 p1 = m_mouseJoint->GetAnchorB();
        const b2Vec2 p2 = m_mouseJoint->GetTarget();
        m_debugDraw.DrawPoint(p1, 4.0f, k_markerGreen);
        m_debugDraw.DrawPoint(p2, 4.0f, k_markerGreen);
        m_debugDraw.DrawSegment(p1, p2, k_lineGrey);
    }

    if (m_bombSpawning)
    {
        m_debugDraw.DrawPoint(m_bombSpawnPoint, 4.0f, k_markerBlue);
        m_debugDraw.DrawSegment(m_mouseWorld, m_bombSpawnPoint, k_lineGrey);
    }
}

void Test::DrawContactPoints(const Settings& settings)
{
    for (int32 i = 0; i < m_pointCount; ++i)
    {
        const ContactPoint& point = m_points[i];
        if (point.state == b2_addState)
            m_debugDraw.DrawPoint(point.position, 10.0f, k_addedPoint);
        else if (point.state == b2_persistState)
            m_debugDraw.DrawPoint(point.position, 5.0f, k_persistedPoint);

        // When both switches are on, the normal is drawn and the normal impulse is not, as the two
        // lines would lie on top of each other.
        if (settings.drawContactNormals == 1)
            m_debugDraw.DrawSegment(point.position, point.position + k_axisScale * point.normal, k_normalColor);
        else if (settings.drawContactImpulse == 1)
            m_debugDraw.DrawSegment(point.position,
                                    point.position + k_impulseScale * point.normalImpulse * point.normal,
                                    k_impulseColor);

        if (settings.drawFrictionImpulse == 1)
        {
            // The normal turned a quarter clockwise, the direction in which Box2D measures the
            // tangent impulse: a normal of (0, 1) gives a tangent of (1, 0).
            const b2Vec2 tangent(point.normal.y, -point.normal.x);
            m_debugDraw.DrawSegment(point.position,
                                    point.position + k_impulseScale * point.tangentImpulse * tangent,
                                    k_impulseColor);
        }
    }
}

// Box2D calls this from within the world's Step, after updating a contact and before solving it.
// The impulses read here are therefore those carried over from the previous solve, and a newly
// added point shows zero.
void Test::PreSolve(b2Contact* contact, const b2Manifold* oldManifold)
{
    const b2Manifold* manifold = contact->GetManifold();
    if (manifold->pointCount == 0)
        return;

    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();

    b2PointState state1[b2_maxManifoldPoints], state2[b2_maxManifoldPoints];
    // state2 describes the points of the present manifold, each either added or persisting. Points
    // that vanished appear only in state1, so they are not recorded.
    b2GetPointStates(state1, state2, oldManifold, manifold);

    b2WorldManifold worldManifold;
    contact->GetWorldManifold(&worldManifold);

    // With one place left and a manifold of two points, one is counted as dropped and the loop
    // stores the other.
    const int32 room = k_maxContactPoints - m_pointCount;
    if (manifold->pointCount > room)
        m_pointsDropped += manifold->pointCount - room;
    for (int32 i = 0; i < manifold->pointCount && m_pointCount < k_maxContactPoints; ++i)
    {
        ContactPoint& cp = m_points[m_pointCount];
        cp.fixtureA = fixtureA;
        cp.fixtureB = fixtureB;
        cp.normal = worldManifold.normal;
        cp.position = worldManifold.points[i];
        cp.state = state2[i];
        cp.normalImpulse = manifold->points[i].normalImpulse;
        cp.tangentImpulse = manifold->points[i].tangentImpulse;
        ++m_pointCount;
    }
}

void Test::DrawTitle(const char* title)
{
    // The title is data, never a format.
    m_debugDraw.DrawString(5, 25, "%s", title);
    // Puts the overlay's next line back below the title. DrawTextLine only moves down, so the
    // title has to be drawn before the frame's other text; without this reset each frame would
    // start where the last one ended.
    m_textLine = 50;
}

void Test::MouseDown(const b2Vec2& p)
{
    m_mouseWorld = p;
    // One drag at a time: a second press while a joint exists only updates the mouse position.
    if (m_mouseJoint)
        return;

    b2AABB box;
    const b2Vec2 d(k_pickHalfSize, k_pickHalfSize);
    box.lowerBound = p - d;
    box.upperBound = p + d;

    QueryCallback callback(p);
    m_world->QueryAABB(&callback, box);
    if (!callback.m_fixture)
        return;

    b2Body* body = callback.m_fixture->GetBody();
    b2MouseJointDef md;
    md.bodyA = m_groundBody;
    md.bodyB = body;
    md.target = p;
    // A limit in proportion to mass lets the mouse accelerate light and heavy bodies alike, up to
    // 1000 m/s².
    md.maxForce = k_mouseForcePerMass * body->GetMass();
    // The ground has no mass, so the spring is tuned to the picked body alone. For 2 kg at 5 Hz
    // the angular frequency is about 31.4, which gives a stiffness near 1974 and a damping near
    // 88.
    b2LinearStiffness(md.stiffness, md.damping, k_mouseFrequencyHz, k_mouseDampingRatio, md.bodyA, md.bodyB);
    m_mouseJoint = static_cast<b2MouseJoint*>(m_world->CreateJoint(&md));
    // Creating a joint does not wake its bodies, and a sleeping one would not follow the mouse.
    body->SetAwake(true);
}

// While a bomb is aimed, this moves only the free end of the aiming line. The launch uses the
// point given to MouseUp.
void Test::MouseMove(const b2Vec2& p)
{
    m_mouseWorld = p;
    if (m_mouseJoint)
        m_mouseJoint->SetTarget(p);
}

void Test::MouseUp(const b2Vec2& p)
{
    if (m_mouseJoint)
    {
        m_world->DestroyJoint(m_mouseJoint);
        // DestroyJoint does not call SayGoodbye, so the pointer has to be cleared by hand.
        m_mouseJoint = nullptr;
    }
    if (m_bombSpawning)
        CompleteBombSpawn(p);
}

void Test::ShiftMouseDown(const b2Vec2& p)
{
    m_mouseWorld = p;
    if (m_mouseJoint)
        return;
    SpawnBomb(p);
}

// Only notes where the aiming began; the body is created by CompleteBombSpawn on release.
void Test::SpawnBomb(const b2Vec2& p)
{
    m_bombSpawnPoint = p;
    m_bombSpawning = true;
}

void Test::CompleteBombSpawn(const b2Vec2& p)
{
    if (!m_bombSpawning)
        return;
    // Works like a slingshot, launching away from the pull: aimed at (0, 10) and released at (-1,
    // 9), the bomb flies off at (30, 30).
    const b2Vec2 velocity = k_bombVelocityPerMetre * (m_bombSpawnPoint - p);
    // A release point that is no number launches nothing rather than a NaN into the world.
    if (velocity.IsValid())
        LaunchBomb(m_bombSpawnPoint, velocity);
    // Cleared even when nothing was launched, so aiming ends with every release.
    m_bombSpawning = false;
}

void Test::PickRandomBomb(b2Vec2* position, b2Vec2* velocity)
{
    // Takes exactly one draw, which keeps replays in step. The low 15 bits give r from 0 to 1, so
    // x runs from -15 to 15 at height 30. The velocity points at the origin: from (-15, 30) it is
    // (75, -150).
    const float r = static_cast<float>(DrawRandom() & 32767) / 32767.0f;
    *position = b2Vec2(-15.0f + 30.0f * r, 30.0f);
    *velocity = -5.0f * *position;
}

void Test::LaunchBomb()
{
    b2Vec2 position, velocity;
    PickRandomBomb(&position, &velocity);
    LaunchBomb(position, velocity);
}

void Test::LaunchBomb(const b2Vec2& position, const b2Vec2& velocity)
{
    // The old bomb goes first, so the test never has two in the world, a rule CheckInvariants
    // tests. If it was being dragged, SayGoodbye clears the mouse joint during DestroyBody.
    if (m_bomb)
    {
        m_world->DestroyBody(m_bomb);
        m_bomb = nullptr;
    }

    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position = position;
    // A bullet gets continuous collision against other dynamic bodies too, so a fast bomb does not
    // pass through them between steps. CheckInvariants also recognises bombs by this flag.
    bd.bullet = true;
    m_bomb = m_world->CreateBody(&bd);
    m_bomb->SetLinearVelocity(velocity);

    // The shape may live on the stack because CreateFixture clones it. With this radius and
    // density the bomb weighs about 20 x 3.14 x 0.09 = 5.65 kg.
    b2CircleShape circle;
    circle.m_radius = k_bombRadius;

    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = k_bombDensity;
    fd.friction = k_bombFriction;
    fd.restitution = 0.0f;
    m_bomb->CreateFixture(&fd);
}

// The world subtracts newOrigin from its bodies' positions and shifts its joints likewise, a mouse
// joint's target included: with (100, 0), a body at (103, 2) ends at (3, 2). It must not be called
// during the world's Step.
void Test::ShiftOrigin(const b2Vec2& newOrigin)
{
    m_world->ShiftOrigin(newOrigin);
}
