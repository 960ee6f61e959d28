// Sparks, smoke and dirt: a pool of at most 100 particle bodies, spawned where the car or a
// wheel slides hard on the ground, aged each running step and drawn as fading points.
// Invariant: after its first spawn a record is in exactly one kind set, that of its latest
// spawn.
#include "tests/PhysicsDrivenParticles.h"

#include "framework/Random.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdlib>

namespace
{
using Self = zandrel_PhysicsDrivenParticles;

// What is fixed about a kind; the values that shape its particles live in the demo's
// ParticleTuning, in the same kind order.
struct ParticleKind
{
    const b2Color* color;
    Self::ParticleSet Self::*set;
};

enum Kind
{
    k_spark,
    k_smoke,
    k_dirt,
    k_kindCount
};
static_assert(k_kindCount == k_particleKinds, "one tuning record per kind");

const ParticleKind k_kinds[k_kindCount] = {
    {&sparkColor, &Self::m_sparkParticles},
    {&wheelColor, &Self::m_smokeParticles},
    {&dirtColor, &Self::m_dirtParticles},
};

// Drawing order of the kinds.
constexpr Kind k_drawOrder[] = {k_smoke, k_spark, k_dirt};

constexpr float k_particleRadius = 0.01f;
constexpr float k_rayTop = 1000.0f;
constexpr float k_rayBottom = -1000.0f;
constexpr double k_heightAboveGround = 0.05;

// Where a contact touches and how its two bodies move there.
struct ContactMotion
{
    b2Vec2 point;
    b2Vec2 velocityA;
    b2Vec2 velocityB;
};

bool MotionAt(b2Contact* contact, ContactMotion* motion)
{
    if (contact->GetManifold()->pointCount == 0)
        return false;
    b2WorldManifold worldManifold;
    contact->GetWorldManifold(&worldManifold);
    motion->point = worldManifold.points[0];
    motion->velocityA = contact->GetFixtureA()->GetBody()->GetLinearVelocityFromWorldPoint(motion->point);
    motion->velocityB = contact->GetFixtureB()->GetBody()->GetLinearVelocityFromWorldPoint(motion->point);
    return true;
}

// U(-h, h) from one draw of the generator; 0 and 1 are both reachable.
float Jitter(float halfRange)
{
    const float r = float(DrawRandom() & 0x7fff) / 32767.0f;
    return -halfRange + 2.0f * halfRange * r;
}

// Nearest static fixture along the ray; everything that moves is passed over.
class FirstHitGroundRayCastCallback : public b2RayCastCallback
{
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2&, float fraction) override
    {
        if (fixture->GetBody()->GetType() != b2_staticBody)
            return -1.0f;
        m_point = point;
        m_fixture = fixture;
        return fraction;
    }

    b2Vec2 m_point{0.0f, 0.0f};
    b2Fixture* m_fixture = nullptr;
};

// Height of the ground surface on the vertical through x, or the bottom of the ray.
float GroundHeightAt(b2World* world, float x)
{
    FirstHitGroundRayCastCallback callback;
    world->RayCast(&callback, b2Vec2(x, k_rayTop), b2Vec2(x, k_rayBottom));
    return callback.m_fixture ? callback.m_point.y : k_rayBottom;
}
} // namespace

void Self::AgeParticles()
{
    for (int k = 0; k < k_kindCount; ++k)
    {
        const float lifeLost = float(m_tuning.kinds[k].lifeLostPerStep);
        for (simpleParticle* particle : this->*k_kinds[k].set)
            particle->life -= lifeLost;
    }
}

void Self::SpawnParticles()
{
    struct Source
    {
        Self::ContactSet Self::*contacts;
        Kind kind;
    };
    static const Source sources[] = {
        {&Self::m_carConcreteContacts, k_spark},
        {&Self::m_wheelConcreteContacts, k_smoke},
        {&Self::m_carDirtContacts, k_dirt},
        {&Self::m_wheelDirtContacts, k_dirt},
    };
    // Each set is walked in the world's contact-list order, not in the set's own order of
    // addresses, so spawns and the draws they take come in the same order in every process.
    // Nothing below runs inside a world step, so no listener call changes the sets walked.
    for (const Source& source : sources)
    {
        const ContactSet& contacts = this->*source.contacts;
        for (b2Contact* contact = m_world->GetContactList(); contact; contact = contact->GetNext())
        {
            if (contacts.count(contact))
                SpawnFromContact(contact, source.kind);
        }
    }
}

simpleParticle* Self::MakeParticle()
{
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.fixedRotation = true;

    b2CircleShape circle;
    circle.m_radius = k_particleRadius;

    b2FixtureDef fd;
    fd.shape = &circle;
    fd.friction = 0.2f;
    fd.restitution = 0.0f;
    fd.density = 1.0f;
    // Particles meet the ground and bombs, and pass through the car and each other.
    fd.filter.categoryBits = 0x0002;
    fd.filter.maskBits = 0x0001;

    simpleParticle* particle = new simpleParticle;
    particle->body = m_world->CreateBody(&bd);
    particle->body->CreateFixture(&fd);
    m_particleBodies.insert(particle->body);
    particle->life = 1.0f;
    return particle;
}

simpleParticle* Self::TakeParticleRecord()
{
    if (m_particlePool.size() < k_maxParticles)
    {
        m_particlePool.push_back(MakeParticle());
        ++m_nextParticle;
        return m_particlePool.back();
    }
    // A full pool hands out its records oldest first, whatever their kind and life.
    const int32 slot = m_nextParticle % int32(k_maxParticles);
    m_nextParticle = (m_nextParticle + 1) % int32(k_maxParticles);
    return m_particlePool[slot];
}

float Self::SlidingSpeed(b2Contact* contact)
{
    ContactMotion m;
    return MotionAt(contact, &m) ? (m.velocityA - m.velocityB).Length() : 0.0f;
}

void Self::SpawnFromContact(b2Contact* contact, int kindIndex)
{
    ContactMotion m;
    if (!MotionAt(contact, &m))
        return;
    const b2Vec2 p = m.point;
    const b2Vec2 vA = m.velocityA;
    const b2Vec2 vB = m.velocityB;

    const float slidingSpeed = (vA - vB).Length();
    const float strength = contact->GetFixtureA()->GetFriction() * contact->GetFixtureB()->GetFriction() * slidingSpeed;
    const ParticleKindTuning& tuning = m_tuning.kinds[kindIndex];
    if (!(strength > float(tuning.threshold)))
        return;

    const ParticleKind& kind = k_kinds[kindIndex];
    simpleParticle* particle = TakeParticleRecord();
    particle->life = float(std::clamp(double(strength) * m_tuning.lifePerStrength, 0.0, 1.0));

    b2Body* body = particle->body;
    const float ground = GroundHeightAt(m_world, p.x);
    body->SetTransform(b2Vec2(p.x, float(double(ground) + k_heightAboveGround)), 0.0f);

    const float launchRange = float(tuning.launchRange);
    const float jitterX = Jitter(launchRange);
    const float jitterY = Jitter(launchRange);
    body->SetLinearVelocity(float(tuning.velocityFromContact) * (vA + vB) + b2Vec2(jitterX, jitterY));

    body->SetGravityScale(float(tuning.gravityScale));
    body->SetLinearDamping(float(tuning.linearDamping));
    b2Fixture* fixture = body->GetFixtureList();
    fixture->SetRestitution(float(tuning.restitution));
    fixture->SetFriction(float(tuning.friction));

    for (const ParticleKind& other : k_kinds)
        (this->*other.set).erase(particle);
    (this->*kind.set).insert(particle);
}

int Self::KindOf(const simpleParticle* particle) const
{
    simpleParticle* key = const_cast<simpleParticle*>(particle);
    for (int k = 0; k < k_kindCount; ++k)
    {
        if ((this->*k_kinds[k].set).count(key))
            return k;
    }
    return -1;
}

void Self::DrawParticles()
{
    // The blend function in force is the one the solid shapes just drawn have set.
    glEnable(GL_BLEND);
    for (Kind k : k_drawOrder)
    {
        const ParticleKind& kind = k_kinds[k];
        glPointSize(float(m_tuning.pointSize));
        glBegin(GL_POINTS);
        // Pool order, not address order, so overlapping points blend alike in every process.
        for (const simpleParticle* particle : m_particlePool)
        {
            if (!(particle->life > 0.0f) || !(this->*kind.set).count(const_cast<simpleParticle*>(particle)))
                continue;
            const b2Vec2& position = particle->body->GetPosition();
            glColor4f(kind.color->r, kind.color->g, kind.color->b, particle->life);
            glVertex2f(position.x, position.y);
        }
        glEnd();
    }
}
