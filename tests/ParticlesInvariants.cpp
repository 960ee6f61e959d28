// What the demo must hold after every frame besides the base's: the particle pool and its kind
// sets, and the four contact sets. The contact classes are worked out here afresh from the
// world, not through the demo's own tests, so a fault there shows as a difference.
#include "tests/PhysicsDrivenParticles.h"

#include <algorithm>

namespace
{
using Demo = zandrel_PhysicsDrivenParticles;
using ContactSet = std::set<b2Contact*>;

bool Static(const b2Fixture* f)
{
    return f->GetBody()->GetType() == b2_staticBody;
}
// The limits here and in the wheel test below are separate literals, so a change to those in the
// contact tracking must be repeated here.
bool Concrete(const b2Fixture* f)
{
    return Static(f) && f->GetFriction() > 0.5f;
}
bool Dirt(const b2Fixture* f)
{
    return Static(f) && f->GetFriction() < 0.5f;
}

struct ExpectedSets
{
    ContactSet carConcrete, wheelConcrete, carDirt, wheelDirt;
};

ExpectedSets TouchingContactsByClass(const Demo& demo)
{
    auto car = [&](const b2Fixture* f) { return f == demo.m_carFixture; };
    auto wheel = [&](const b2Fixture* f)
    {
        // Compared as a double, as in the tracking: a mass of 0.4f widens to slightly more than
        // 0.4 and passes, while against 0.4f it would not.
        return f != demo.m_carFixture && f->GetBody()->GetType() == b2_dynamicBody &&
               double(f->GetBody()->GetMass()) > 0.4;
    };
    ExpectedSets sets;
    for (b2Contact* c = demo.m_world->GetContactList(); c; c = c->GetNext())
    {
        // The world also lists contacts whose bounding boxes merely overlap.
        if (!c->IsTouching())
            continue;
        const b2Fixture* a = c->GetFixtureA();
        const b2Fixture* b = c->GetFixtureB();
        auto either = [&](auto mover, auto ground)
        { return (mover(a) && ground(b)) || (mover(b) && ground(a)); };
        if (either(car, Concrete))
            sets.carConcrete.insert(c);
        if (either(wheel, Concrete))
            sets.wheelConcrete.insert(c);
        if (either(car, Dirt))
            sets.carDirt.insert(c);
        if (either(wheel, Dirt))
            sets.wheelDirt.insert(c);
    }
    return sets;
}

// Returns the first broken rule found, or an empty string when all hold.
std::string CheckParticles(const Demo& demo)
{
    if (demo.m_particlePool.size() > Demo::k_maxParticles)
        return "particle pool holds more than " + std::to_string(Demo::k_maxParticles) + " records";
    for (simpleParticle* p : demo.m_particlePool)
    {
        // Each count is 0 or 1, so the sum is 0 for a record in no set and 2 or 3 for one left
        // behind in an old set when it was reused.
        const int sets = int(demo.m_smokeParticles.count(p) + demo.m_sparkParticles.count(p) +
                             demo.m_dirtParticles.count(p));
        if (sets != 1)
            return "a particle record is in " + std::to_string(sets) + " kind sets";
    }
    // Each pool record was found in exactly one set above, so a sum larger than the pool means
    // extra entries: 100 records and 101 entries leave one from outside.
    const size_t inSets =
        demo.m_smokeParticles.size() + demo.m_sparkParticles.size() + demo.m_dirtParticles.size();
    if (inSets != demo.m_particlePool.size())
        return "a kind set holds a record that is not in the pool";
    return {};
}

// The demo's sets live in the test memory, the expected ones on the ordinary heap.
bool Same(const Demo::ContactSet& kept, const ContactSet& expected)
{
    // Both sets iterate in address order, so equal sets match element by element. The size test
    // must come first: std::equal takes its length from kept alone and would run past the end of a
    // shorter expected.
    return kept.size() == expected.size() && std::equal(kept.begin(), kept.end(), expected.begin());
}

std::string CheckContactSets(const Demo& demo)
{
    const ExpectedSets expected = TouchingContactsByClass(demo);
    if (!Same(demo.m_carConcreteContacts, expected.carConcrete))
        return "car-concrete contacts differ from the world's touching contacts";
    if (!Same(demo.m_wheelConcreteContacts, expected.wheelConcrete))
        return "wheel-concrete contacts differ from the world's touching contacts";
    if (!Same(demo.m_carDirtContacts, expected.carDirt))
        return "car-dirt contacts differ from the world's touching contacts";
    if (!Same(demo.m_wheelDirtContacts, expected.wheelDirt))
        return "wheel-dirt contacts differ from the world's touching contacts";
    return {};
}
} // namespace

std::string zandrel_PhysicsDrivenParticles::CheckInvariants() const
{
    // The base's rules come first and the first failure ends the check, so one message can hide
    // later ones.
    if (std::string broken = Test::CheckInvariants(); !broken.empty())
        return broken;
    if (std::string broken = CheckParticles(*this); !broken.empty())
        return broken;
    return CheckContactSets(*this);
}
