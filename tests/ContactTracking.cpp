// Keeps four sets of the touching contacts that throw particles: car or wheel on concrete or
// dirt. Invariant: each set holds exactly the touching contacts of its class.
#include "tests/PhysicsDrivenParticles.h"

namespace
{
// The scene's dirt has friction 0.25 and its concrete 0.8, one on each side; a static fixture at
// exactly 0.5 is neither.
constexpr float k_materialFriction = 0.5f;
// The lighter wheel, radius 0.4 at density 1, has a mass of about 0.50 and passes; a particle,
// radius 0.01, has about 0.0003 and does not.
constexpr double k_wheelMinimumMass = 0.4;

bool IsStatic(const b2Fixture* f) { return f->GetBody()->GetType() == b2_staticBody; }
bool IsConcrete(const b2Fixture* f) { return IsStatic(f) && f->GetFriction() > k_materialFriction; }
bool IsDirt(const b2Fixture* f) { return IsStatic(f) && f->GetFriction() < k_materialFriction; }
} // namespace

bool zandrel_PhysicsDrivenParticles::IsCarFixture(const b2Fixture* fixture) const
{
    return fixture == m_carFixture;
}

// Goes by mass alone, so a heavy dynamic body that is no wheel is classed as one too.
bool zandrel_PhysicsDrivenParticles::IsWheelClassFixture(const b2Fixture* fixture) const
{
    const b2Body* body = fixture->GetBody();
    return fixture != m_carFixture && body->GetType() == b2_dynamicBody &&
           double(body->GetMass()) > k_wheelMinimumMass;
}

template <typename Visit>
void zandrel_PhysicsDrivenParticles::ForEachContactClass(b2Contact* contact, Visit visit)
{
    using Self = zandrel_PhysicsDrivenParticles;
    struct ContactClass
    {
        bool (Self::*mover)(const b2Fixture*) const;
        bool (*ground)(const b2Fixture*);
        ContactSet Self::*set;
    };
    static const ContactClass classes[] = {
        {&Self::IsCarFixture, IsConcrete, &Self::m_carConcreteContacts},
        {&Self::IsWheelClassFixture, IsConcrete, &Self::m_wheelConcreteContacts},
        {&Self::IsCarFixture, IsDirt, &Self::m_carDirtContacts},
        {&Self::IsWheelClassFixture, IsDirt, &Self::m_wheelDirtContacts},
    };

    const b2Fixture* a = contact->GetFixtureA();
    const b2Fixture* b = contact->GetFixtureB();
    for (const ContactClass& c : classes)
    {
        // Box2D decides which fixture is A, so both orders are tried.
        const bool matches = ((this->*c.mover)(a) && c.ground(b)) || ((this->*c.mover)(b) && c.ground(a));
        if (matches)
            visit(this->*c.set);
    }
}

void zandrel_PhysicsDrivenParticles::BeginContact(b2Contact* contact)
{
    ForEachContactClass(contact, [contact](ContactSet& set) { set.insert(contact); });
}

// Classifies the contact afresh, so friction, body type, mass and m_carFixture must still give the
// answer they gave in BeginContact; otherwise the pointer would stay in its set after the contact
// ends.
void zandrel_PhysicsDrivenParticles::EndContact(b2Contact* contact)
{
    ForEachContactClass(contact, [contact](ContactSet& set) { set.erase(contact); });
}
