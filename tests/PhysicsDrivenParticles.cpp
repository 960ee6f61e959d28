// The demo's frame and its car: construction order, the order of work in a step, discovery of
// the car and the ground, keys and drive, the follow camera, drawing in material colours and
// the help lines.
#include "tests/PhysicsDrivenParticles.h"

#include "framework/Keyframe.h"
#include "tests/ParticlesScene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Keyboard flips this, and AddStateTo hashes it, so a change here alters the state hash although
// it only steers the view.
bool g_followCar = true;
// Outside the test, so that a restart keeps it; AimCamera reads it in every step. A session
// file's "follow" line holds it.
static const KeptGlobal keptFollowCar("follow", &g_followCar);
int g_replayFollowCar = -1;
// Running this callback takes the person's choice back to none made, so CameraFollowsCar answers
// with g_followCar again.
static const WatcherChoice cameraOfTheWatcher([] { g_replayFollowCar = -1; });
const b2Color carColor(1.0f, 0.0f, 0.0f);
const b2Color wheelColor(0.5f, 0.5f, 0.5f);
const b2Color concreteColor(0.9f, 0.9f, 0.9f);
const b2Color dirtColor(1.0f, 0.6f, 0.4f);
const b2Color sparkColor(0.9f, 1.0f, 0.1f);

namespace
{
// A dynamic body must weigh more than this to be taken for the car. Wheels have to stay at or
// below it, or DiscoverScene could pick one of them.
constexpr float k_carMinimumMass = 3.0f;
// Ground with friction above this counts as concrete, and ground at exactly 0.5 or below as dirt.
// Both the drawn colour and the name in DescribeBody depend on it.
constexpr float k_concreteDrawFriction = 0.5f;
constexpr float k_chainVertexRadius = 0.05f;

// One bit for each held key, so that m_controlState can hold any mix of them: left and brake
// together give 5.
enum ControlBits : int32
{
    k_left = 1,
    k_right = 2,
    k_brake = 4,
};
} // namespace

// The scene has to be built before DiscoverScene walks the world's lists. Contacts begin only in a
// later step, so the fixture lists are already filled by then.
zandrel_PhysicsDrivenParticles::zandrel_PhysicsDrivenParticles()
{
    BuildParticlesScene(m_world);
    DiscoverScene();
    m_controlState = 0;
    m_fourWheelDrive = 0;
    m_nextParticle = 0;
}

// The pool owns the records, so they are freed from it alone. Their bodies belong to the world and
// are not destroyed here.
zandrel_PhysicsDrivenParticles::~zandrel_PhysicsDrivenParticles()
{
    for (simpleParticle* particle : m_particlePool)
        delete particle;
}

Test* zandrel_PhysicsDrivenParticles::Create()
{
    return new zandrel_PhysicsDrivenParticles;
}

void zandrel_PhysicsDrivenParticles::DiscoverScene()
{
    m_carBody = nullptr;
    m_frontWheelJoint = nullptr;
    m_rearWheelJoint = nullptr;

    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext())
    {
        if (body->GetType() == b2_dynamicBody && body->GetMass() > k_carMinimumMass)
        {
            // The loop does not stop at the first match. Box2D lists bodies newest first, so of
            // several heavy bodies the one created earliest would be kept.
            m_carBody = body;
            m_carFixture = body->GetFixtureList();
        }
        else if (body->GetType() == b2_staticBody)
        {
            for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
                m_groundFixtures.push_back(f);
        }
    }

    for (b2Joint* joint = m_world->GetJointList(); joint; joint = joint->GetNext())
    {
        if (joint->GetType() != e_wheelJoint)
            continue;
        b2WheelJoint* wheel = static_cast<b2WheelJoint*>(joint);
        // Front and rear are only provisional here, being assigned in list order. The comparison
        // of wheel positions below settles which is which.
        if (!m_frontWheelJoint)
            m_frontWheelJoint = wheel;
        else
            m_rearWheelJoint = wheel;
    }

    // Body B of each joint has to be the wheel, since both the comparison and the fixtures are
    // taken from it. With fewer than two wheel joints m_wheelFixtures stays empty.
    if (m_frontWheelJoint && m_rearWheelJoint)
    {
        // The world lists joints newest first; the front wheel is the one further toward +x.
        if (m_rearWheelJoint->GetBodyB()->GetPosition().x > m_frontWheelJoint->GetBodyB()->GetPosition().x)
            std::swap(m_frontWheelJoint, m_rearWheelJoint);
        // Front goes in at index 0 and rear at index 1, the order in which DescribeSection names
        // them.
        m_wheelFixtures.push_back(m_frontWheelJoint->GetBodyB()->GetFixtureList());
        m_wheelFixtures.push_back(m_rearWheelJoint->GetBodyB()->GetFixtureList());
    }

    // A body is added once for each of its listed fixtures, so ground made of three polygons
    // enters three times.
    for (const RegionVector<b2Fixture*>* list : {&m_groundFixtures, &m_wheelFixtures})
        for (const b2Fixture* f : *list)
            m_materialBodies.push_back(f->GetBody());
    if (m_carBody)
        m_materialBodies.push_back(m_carBody);
    // std::unique drops only neighbouring duplicates, so the sort must come first. DescribeBody
    // and DrawOtherBodies also need the sorted order for their binary searches, so a body added
    // later would have to be inserted in its place.
    std::sort(m_materialBodies.begin(), m_materialBodies.end());
    m_materialBodies.erase(std::unique(m_materialBodies.begin(), m_materialBodies.end()),
                           m_materialBodies.end());
}

// The drive keys only set bits, so a repeated key-down changes nothing, while the two switches
// flip on every call. The motors follow when Advance next calls DriveCar.
void zandrel_PhysicsDrivenParticles::Keyboard(unsigned char key)
{
    switch (key)
    {
    case 'a':
        m_controlState |= k_left;
        break;
    case 'd':
        m_controlState |= k_right;
        break;
    case 's':
        m_controlState |= k_brake;
        break;
    case '4':
        m_fourWheelDrive = m_fourWheelDrive == 0 ? 1 : 0;
        break;
    case k_followCarKey:
        g_followCar = !g_followCar;
        break;
    default:
        break;
    }
}

// Each release clears its own bit and leaves the others. With left and right held the state is 3,
// and releasing left leaves 2, so the car then drives right.
void zandrel_PhysicsDrivenParticles::KeyboardUp(unsigned char key)
{
    switch (key)
    {
    case 'a':
        m_controlState &= ~k_left;
        break;
    case 'd':
        m_controlState &= ~k_right;
        break;
    case 's':
        m_controlState &= ~k_brake;
        break;
    default:
        break;
    }
}

// Turns the held keys into motor settings for the coming step. Both wheel joints must have been
// found, as they are used without a check.
void zandrel_PhysicsDrivenParticles::DriveCar()
{
    b2WheelJoint* rear = m_rearWheelJoint;
    b2WheelJoint* front = m_frontWheelJoint;
    const bool frontDrives = m_fourWheelDrive == 1;

    if (m_controlState == 0)
    {
        // Nothing held: both wheels roll freely.
        rear->EnableMotor(false);
        front->EnableMotor(false);
    }
    else if (m_controlState & k_brake)
    {
        // Braking wins over driving, in either drive mode.
        rear->EnableMotor(true);
        front->EnableMotor(true);
        // An enabled motor with a target speed of 0 works against any turning of the wheel, up to
        // the joint's torque limit. Switching the motor off would let the wheel roll instead.
        rear->SetMotorSpeed(0.0f);
        front->SetMotorSpeed(0.0f);
    }
    else
    {
        rear->EnableMotor(true);
        // With rear-wheel drive the front motor is off, so the front wheel rolls freely. This also
        // releases it after braking, which had switched its motor on.
        front->EnableMotor(frontDrives);
        // Left and right together keep whatever speeds were last set.
        if (m_controlState != (k_left | k_right))
        {
            // A wheel turning counter-clockwise rolls toward -x, so left takes the positive speed.
            // Brake is excluded by now, which leaves exactly k_left or k_right here.
            const float speed = m_controlState == k_left ? k_driveSpeed : -k_driveSpeed;
            rear->SetMotorSpeed(speed);
            // The mode is 0 or 1 and serves as a factor: the front target is the full speed with
            // four-wheel drive and 0 without it.
            front->SetMotorSpeed(float(m_fourWheelDrive) * speed);
        }
    }
}

bool zandrel_PhysicsDrivenParticles::WatcherKeyboard(unsigned char key)
{
    // The camera is the watching person's to point; the recording's follow, which the state
    // hash covers, goes on as recorded.
    if (key != k_followCarKey)
        return false;
    // The press reverses what the camera does now, not the stored choice. From -1 with g_followCar
    // on, the first press gives 0 and the next gives 1.
    g_replayFollowCar = CameraFollowsCar() ? 0 : 1;
    return true;
}

bool CameraFollowsCar()
{
    return g_replayFollowCar < 0 ? g_followCar : g_replayFollowCar != 0;
}

void zandrel_PhysicsDrivenParticles::AimCamera(Settings* settings) const
{
    // A car that has left the numbers behind is not followed there.
    if (CameraFollowsCar() && m_carBody->GetPosition().IsValid())
        settings->viewCenter = m_carBody->GetPosition();
}

void zandrel_PhysicsDrivenParticles::DrawWithoutWorldShapes(const Settings& settings)
{
    // The demo draws its own shapes; the base still draws its text and markers.
    m_world->SetDebugDraw(nullptr);
    Test::Draw(settings);
    // The drawer must be back before DrawWorldOverlays, because the world's DebugDraw draws
    // nothing without one.
    m_world->SetDebugDraw(&m_debugDraw);
}

// The motors are set before Test::Advance so that they act in this step. Ageing comes before
// spawning, so new particles miss this call's ageing pass. While paused, the keys still reach the
// motors and the camera is still aimed.
void zandrel_PhysicsDrivenParticles::Advance(Settings* settings)
{
    DriveCar();
    if (settings->pause == 0)
    {
        AgeParticles();
        SpawnParticles();
    }
    AimCamera(settings);
    Test::Advance(settings);
}

// Turning off drawShapes hides only the demo's shapes. Text, overlays, particles and help are
// drawn either way.
void zandrel_PhysicsDrivenParticles::Draw(const Settings& settings)
{
    DrawWithoutWorldShapes(settings);
    if (settings.drawShapes)
        DrawShapes();
    DrawWorldOverlays();
    DrawParticles();
    DrawHelp();
}

void zandrel_PhysicsDrivenParticles::AddStateTo(StateHash& hash) const
{
    Test::AddStateTo(hash);
    for (const simpleParticle* particle : m_particlePool)
    {
        hash.Add(particle->life);
        // A record that has never been spawned adds -1 as its kind.
        hash.Add(KindOf(particle));
    }
    hash.Add(m_nextParticle);
    // The sets hold pointers, whose values can differ between runs of the same simulation, so only
    // their sizes go into the hash.
    for (const ContactSet* set :
         {&m_carConcreteContacts, &m_wheelConcreteContacts, &m_carDirtContacts, &m_wheelDirtContacts})
        hash.Add(uint64_t(set->size()));
    hash.Add(m_controlState);
    hash.Add(m_fourWheelDrive);
    hash.Add(g_followCar);
}

namespace
{
// The shortest text that reads back to the same float.
void ShortestFloat(float value, char (&text)[32])
{
    // Nine significant digits are enough to tell any two floats apart, so every finite value
    // returns within the loop. For 0.1f one digit already reads back equal and gives "0.1". NaN
    // never equals itself and leaves with its last text in place.
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf(text, sizeof(text), "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value)
            return;
    }
}

// Indexed by the result of KindOf, so the order must match that of the kinds.
const char* const k_kindWords[k_particleKinds] = {"spark", "smoke", "dirt"};
} // namespace

void zandrel_PhysicsDrivenParticles::DescribeBody(const b2Body* body, char* text, size_t size) const
{
    const struct
    {
        const b2Body* body;
        const char* name;
    } car[] = {
        {m_carBody, "car"},
        {m_frontWheelJoint ? m_frontWheelJoint->GetBodyB() : nullptr, "front wheel"},
        {m_rearWheelJoint ? m_rearWheelJoint->GetBodyB() : nullptr, "rear wheel"},
    };
    // A missing part is a null entry, which no real body equals, so it is passed over.
    for (const auto& part : car)
    {
        if (body == part.body)
        {
            std::snprintf(text, size, "%s", part.name);
            return;
        }
    }
    // The search limits this to ground found at construction. A static body added later falls
    // through to the base's description.
    if (body->GetType() == b2_staticBody &&
        std::binary_search(m_materialBodies.begin(), m_materialBodies.end(), body))
    {
        // The body's first listed fixture speaks for the whole body, which holds because a scene
        // body's fixtures share their material.
        const bool concrete = body->GetFixtureList()->GetFriction() > k_concreteDrawFriction;
        std::snprintf(text, size, "%s", concrete ? "concrete" : "dirt");
        return;
    }
    for (size_t i = 0; i < m_particlePool.size(); ++i)
    {
        const simpleParticle* particle = m_particlePool[i];
        if (particle->body != body)
            continue;
        const int kind = KindOf(particle);
        char life[32];
        ShortestFloat(particle->life, life);
        // The kind is tested before it is used as an index, since -1 would read outside the table.
        // A result looks like "particle 7 (smoke, life 0.5)".
        std::snprintf(text, size, "particle %zu (%s, life %s)", i,
                      kind >= 0 ? k_kindWords[kind] : "unspawned", life);
        return;
    }
    Test::DescribeBody(body, text, size);
}

void zandrel_PhysicsDrivenParticles::DumpState(FILE* out) const
{
    Test::DumpState(out);
    std::fprintf(out, "keys held:%s%s%s%s\n", m_controlState & k_left ? " a" : "",
                 m_controlState & k_right ? " d" : "", m_controlState & k_brake ? " s" : "",
                 m_controlState == 0 ? " none" : "");
    std::fprintf(out, "drive: %s\n", m_fourWheelDrive ? "four-wheel" : "rear wheel");
    std::fprintf(out, "follow car: %s\n", g_followCar ? "on" : "off");
    std::fprintf(
        out,
        "contact sets: car on concrete %zu, wheels on concrete %zu, car on dirt %zu, wheels on dirt %zu\n",
        m_carConcreteContacts.size(), m_wheelConcreteContacts.size(), m_carDirtContacts.size(),
        m_wheelDirtContacts.size());
    std::fprintf(out, "particle pool: %zu of %zu, next %d\n", m_particlePool.size(), k_maxParticles,
                 int(m_nextParticle));
}

void zandrel_PhysicsDrivenParticles::DrawShape(b2Fixture* fixture, const b2Color& color)
{
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    b2Shape* shape = fixture->GetShape();
    switch (shape->GetType())
    {
    case b2Shape::e_circle:
    {
        const b2CircleShape* circle = static_cast<b2CircleShape*>(shape);
        const b2Vec2 center = b2Mul(xf, circle->m_p);
        // The body's x axis in world directions, so the drawn circle shows how far it has turned.
        const b2Vec2 axis = b2Mul(xf.q, b2Vec2(1.0f, 0.0f));
        m_debugDraw.DrawSolidCircle(center, circle->m_radius, axis, color);
        break;
    }
    case b2Shape::e_polygon:
    {
        const b2PolygonShape* polygon = static_cast<b2PolygonShape*>(shape);
        b2Vec2 vertices[b2_maxPolygonVertices];
        // Box2D keeps m_count within b2_maxPolygonVertices, so the vertices fit the array.
        for (int32 i = 0; i < polygon->m_count; ++i)
            vertices[i] = b2Mul(xf, polygon->m_vertices[i]);
        m_debugDraw.DrawSolidPolygon(vertices, polygon->m_count, color);
        break;
    }
    case b2Shape::e_edge:
    {
        const b2EdgeShape* edge = static_cast<b2EdgeShape*>(shape);
        m_debugDraw.DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), color);
        break;
    }
    case b2Shape::e_chain:
    {
        const b2ChainShape* chain = static_cast<b2ChainShape*>(shape);
        b2Vec2 v1 = b2Mul(xf, chain->m_vertices[0]);
        // Each pass draws one segment and a circle at its start, so four vertices give three of
        // each. A closed loop repeats its first vertex at the end, where the circle has already
        // been drawn.
        for (int32 i = 1; i < chain->m_count; ++i)
        {
            const b2Vec2 v2 = b2Mul(xf, chain->m_vertices[i]);
            m_debugDraw.DrawSegment(v1, v2, color);
            m_debugDraw.DrawCircle(v1, k_chainVertexRadius, color);
            v1 = v2;
        }
        break;
    }
    default:
        break;
    }
}

void zandrel_PhysicsDrivenParticles::DrawShapes()
{
    // The ground's translucent fill is most of the frame's rasterising; each of its polygons has
    // one colour.
    DebugDraw::BeginFlatShading();
    for (b2Fixture* fixture : m_groundFixtures)
        DrawShape(fixture, fixture->GetFriction() > k_concreteDrawFriction ? concreteColor : dirtColor);
    DebugDraw::EndFlatShading();
    for (b2Fixture* fixture : m_wheelFixtures)
        DrawShape(fixture, wheelColor);
    DrawShape(m_carFixture, carColor);
    DrawOtherBodies();
}

void zandrel_PhysicsDrivenParticles::DrawOtherBodies()
{
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext())
    {
        // Ground, wheels and car already have their material colours, and particles are drawn as
        // points. Drawing them here would paint them twice.
        if (std::binary_search(m_materialBodies.begin(), m_materialBodies.end(), body) ||
            m_particleBodies.count(body) != 0)
            continue;
        const b2Color color = WorldShapeColor(*body);
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            DrawShape(f, color);
    }
}

void zandrel_PhysicsDrivenParticles::DrawWorldOverlays()
{
    // The shapes are the demo's own; the rest the world draws as it would for any test.
    const uint32 flags = m_debugDraw.GetFlags();
    // Only the shape bit is cleared, so the person's other choices still apply: shapes and joints,
    // 3, become joints alone, 2. The saved flags go back afterwards, or shapes would stay off.
    m_debugDraw.SetFlags(flags & ~uint32(b2Draw::e_shapeBit));
    m_world->DebugDraw();
    m_debugDraw.SetFlags(flags);
}

namespace
{
const char k_followNote[] = "Follow car is on (f): the camera puts the view back on the car, so "
                            "arrows, right-drag and Home seem to do nothing.";
} // namespace

const char* zandrel_PhysicsDrivenParticles::PanelNote() const
{
    // The camera overrides every move of the view, which would otherwise look like a fault.
    return CameraFollowsCar() ? k_followNote : nullptr;
}

// Gives the text even while the camera is not following, when PanelNote returns null.
const char* zandrel_PhysicsDrivenParticles::LongestPanelNote() const
{
    return k_followNote;
}

void zandrel_PhysicsDrivenParticles::DrawHelp()
{
    DrawTextLine("Keys: a/s/d = left/brake/right, 4 = toggle 4wd, f = toggle follow car");
    DrawTextLine("4wd is %s", m_fourWheelDrive ? "on" : "off");
}
