// The invariants of a running shell: the particle pool, the contact sets, the one bomb and a
// finite projection. The contact classes are worked out here afresh from the world, not
// through the demo's own tests, so a fault there shows as a difference.
#include "check/random/Invariants.h"

#include "app/ShellState.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/gl.h>
#include <cmath>
#include <set>
#include <sstream>

namespace
{
using Demo = zandrel_PhysicsDrivenParticles;
using ContactSet = Demo::ContactSet;

bool Static(const b2Fixture* f) { return f->GetBody()->GetType() == b2_staticBody; }
bool Concrete(const b2Fixture* f) { return Static(f) && f->GetFriction() > 0.5f; }
bool Dirt(const b2Fixture* f) { return Static(f) && f->GetFriction() < 0.5f; }

struct ExpectedSets
{
    ContactSet carConcrete, wheelConcrete, carDirt, wheelDirt;
};

ExpectedSets TouchingContactsByClass(const Demo& demo)
{
    auto car = [&](const b2Fixture* f) { return f == demo.m_carFixture; };
    auto wheel = [&](const b2Fixture* f) {
        return f != demo.m_carFixture && f->GetBody()->GetType() == b2_dynamicBody &&
               double(f->GetBody()->GetMass()) > 0.4;
    };
    ExpectedSets sets;
    for (b2Contact* c = demo.m_world->GetContactList(); c; c = c->GetNext())
    {
        if (!c->IsTouching())
            continue;
        const b2Fixture* a = c->GetFixtureA();
        const b2Fixture* b = c->GetFixtureB();
        auto either = [&](auto mover, auto ground) { return (mover(a) && ground(b)) || (mover(b) && ground(a)); };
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

std::string CheckParticles(const Demo& demo)
{
    if (demo.m_particlePool.size() > Demo::k_maxParticles)
        return "particle pool holds more than 100 records";
    for (simpleParticle* p : demo.m_particlePool)
    {
        const int sets = int(demo.m_smokeParticles.count(p) + demo.m_sparkParticles.count(p) +
                             demo.m_dirtParticles.count(p));
        if (sets != 1)
            return "a particle record is in " + std::to_string(sets) + " kind sets";
    }
    const size_t inSets = demo.m_smokeParticles.size() + demo.m_sparkParticles.size() + demo.m_dirtParticles.size();
    if (inSets != demo.m_particlePool.size())
        return "a kind set holds a record that is not in the pool";
    return {};
}

std::string CheckContactSets(const Demo& demo)
{
    const ExpectedSets expected = TouchingContactsByClass(demo);
    if (demo.m_carConcreteContacts != expected.carConcrete)
        return "car-concrete contacts differ from the world's touching contacts";
    if (demo.m_wheelConcreteContacts != expected.wheelConcrete)
        return "wheel-concrete contacts differ from the world's touching contacts";
    if (demo.m_carDirtContacts != expected.carDirt)
        return "car-dirt contacts differ from the world's touching contacts";
    if (demo.m_wheelDirtContacts != expected.wheelDirt)
        return "wheel-dirt contacts differ from the world's touching contacts";
    return {};
}

// Bombs are the world's only bullets.
std::string CheckOneBomb(const Test& test)
{
    int bullets = 0;
    for (const b2Body* b = test.m_world->GetBodyList(); b; b = b->GetNext())
        bullets += b->IsBullet() ? 1 : 0;
    if (bullets > 1)
        return "the world holds " + std::to_string(bullets) + " bombs";
    if (bullets == 1 && (!test.m_bomb || !test.m_bomb->IsBullet()))
        return "a bomb is in the world that the test does not know";
    return {};
}

std::string CheckProjection()
{
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    for (float v : m)
        if (!std::isfinite(v))
            return "the projection is not finite";
    return {};
}
} // namespace

std::string CheckShellInvariants(const ShellState& s)
{
    if (!s.test)
        return "no current test";
    if (std::string broken = CheckOneBomb(*s.test); !broken.empty())
        return broken;
    if (std::string broken = CheckProjection(); !broken.empty())
        return broken;
    const Demo* demo = dynamic_cast<const Demo*>(s.test);
    if (!demo)
        return {};
    if (std::string broken = CheckParticles(*demo); !broken.empty())
        return broken;
    return CheckContactSets(*demo);
}
