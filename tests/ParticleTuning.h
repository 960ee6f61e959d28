// The values that shape the demo's particles, one record per demo so that a restart starts
// from the standard values again. Doubles, so that every value the panel edits is one type;
// each is used in the precision its computation had before it became adjustable.
#pragma once

struct ParticleKindTuning
{
    double threshold;           // strength a contact must exceed to throw one
    double velocityFromContact; // share of the bodies' summed velocity at the contact
    double launchRange;         // half range of the random velocity added, m/s
    double gravityScale;
    double linearDamping;
    double friction;
    double restitution;
    double lifeLostPerStep;
};

// Kinds in the order spark, smoke, dirt.
constexpr int k_particleKinds = 3;

struct ParticleTuning
{
    ParticleKindTuning kinds[k_particleKinds] = {
        {1.0, 0.0, 3.0, 0.5, 1.0, 2.0, 0.8, 0.015},
        {1.0, 0.1, 2.0, 0.0, 4.0, 2.0, 0.1, 0.01},
        {1.0, 0.3, 2.0, 1.0, 0.1, 2.0, 0.2, 0.005},
    };
    double lifePerStrength = 0.3; // a new particle's life per unit of strength, at most 1
    double pointSize = 8.0;       // pixels
};
