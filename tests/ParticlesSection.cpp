// The demo's panel section: the two drive-mode switches, live figures of its particles,
// contacts and motion, and the particles' tuning values with the ranges that keep the
// simulation sound.
#include "tests/PhysicsDrivenParticles.h"

#include <algorithm>

namespace
{
using Self = zandrel_PhysicsDrivenParticles;

double AliveIn(const zandrel_PhysicsDrivenParticles::ParticleSet& set)
{
    return double(
        std::count_if(set.begin(), set.end(), [](const simpleParticle* p) { return p->life > 0.0f; }));
}

// A tuned value of every kind: its label, its field and the range it may take.
struct KindRow
{
    const char* label;
    double ParticleKindTuning::*field;
    double low;
    double high;
};

const KindRow k_kindRows[] = {
    {"Threshold", &ParticleKindTuning::threshold, 0.0, 100.0},
    {"Velocity share", &ParticleKindTuning::velocityFromContact, 0.0, 2.0},
    {"Launch range", &ParticleKindTuning::launchRange, 0.0, 20.0},
    {"Gravity scale", &ParticleKindTuning::gravityScale, -2.0, 5.0},
    {"Damping", &ParticleKindTuning::linearDamping, 0.0, 20.0},
    {"Friction", &ParticleKindTuning::friction, 0.0, 5.0},
    // Above 1 a bounce would gain energy.
    {"Restitution", &ParticleKindTuning::restitution, 0.0, 1.0},
    {"Life lost/step", &ParticleKindTuning::lifeLostPerStep, 0.0, 1.0},
};

// Kind names in the order of ParticleTuning's kinds.
const char* const k_kindNames[k_particleKinds] = {"Sparks", "Smoke", "Dirt"};
} // namespace

float Self::WheelSlidingSpeed(const b2Fixture* wheel) const
{
    float largest = -1.0f;
    for (const ContactSet* set : {&m_wheelConcreteContacts, &m_wheelDirtContacts})
        for (b2Contact* contact : *set)
        {
            if (contact->GetFixtureA() != wheel && contact->GetFixtureB() != wheel)
                continue;
            if (contact->GetManifold()->pointCount > 0)
                largest = std::max(largest, SlidingSpeed(contact));
        }
    return largest;
}

void Self::DescribeSection(TestSection* section)
{
    section->switches.push_back({"Follow car", CameraFollowsCar(), k_followCarKey, true});
    section->switches.push_back({"Four-wheel drive", m_fourWheelDrive != 0, '4', false});

    std::vector<SectionFigure>& figures = section->figures;
    figures.push_back({"Particles alive", "Sparks", AliveIn(m_sparkParticles), "%.0f"});
    figures.push_back({"Particles alive", "Smoke", AliveIn(m_smokeParticles), "%.0f"});
    figures.push_back({"Particles alive", "Dirt", AliveIn(m_dirtParticles), "%.0f"});
    // The pool's bodies are made as particles are first needed and reused once it is full.
    figures.push_back(
        {"Particle pool (reused once full)", "Bodies made", double(m_particlePool.size()), "%.0f of 100"});
    figures.push_back({"Contacts", "Car on concrete", double(m_carConcreteContacts.size()), "%.0f"});
    figures.push_back({"Contacts", "Wheels on concrete", double(m_wheelConcreteContacts.size()), "%.0f"});
    figures.push_back({"Contacts", "Car on dirt", double(m_carDirtContacts.size()), "%.0f"});
    figures.push_back({"Contacts", "Wheels on dirt", double(m_wheelDirtContacts.size()), "%.0f"});
    figures.push_back({"Motion", "Car speed", double(m_carBody->GetLinearVelocity().Length()), "%.2f m/s"});
    const char* const wheelNames[] = {"Front sliding", "Rear sliding"};
    for (size_t w = 0; w < m_wheelFixtures.size() && w < 2; ++w)
    {
        const float sliding = WheelSlidingSpeed(m_wheelFixtures[w]);
        if (sliding < 0.0f)
            figures.push_back({"Motion", wheelNames[w], 0.0, "no contact"});
        else
            figures.push_back({"Motion", wheelNames[w], double(sliding), "%.2f m/s"});
    }

    static const ParticleTuning standard;
    for (int k = 0; k < k_particleKinds; ++k)
        for (const KindRow& row : k_kindRows)
            section->tuning.push_back({k_kindNames[k], row.label, &(m_tuning.kinds[k].*row.field), row.low,
                                       row.high, standard.kinds[k].*row.field});
    section->tuning.push_back(
        {"All particles", "Life/strength", &m_tuning.lifePerStrength, 0.0, 10.0, standard.lifePerStrength});
    section->tuning.push_back(
        {"All particles", "Point size", &m_tuning.pointSize, 1.0, 32.0, standard.pointSize});
}
