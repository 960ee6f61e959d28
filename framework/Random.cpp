// The counted generator. glibc's rand() is random() on a table of 32 words seeded by srand;
// random_r on a table of the same size gives the same numbers from a table of our own.
#include "framework/Random.h"

#include <cstdio>

namespace
{
RandomState generator;

void Seed(unsigned seed)
{
    // The table's first word holds the generator's type; random_r works on the 31 after it.
    if (generator.data.state == nullptr &&
        initstate_r(seed, reinterpret_cast<char*>(generator.table), sizeof(generator.table), &generator.data) != 0)
    {
        std::perror("initstate_r");
        std::abort();
    }
    srandom_r(seed, &generator.data);
    generator.position = RandomPosition{seed, 0};
}

int32_t Next()
{
    if (generator.data.state == nullptr)
        Seed(1);
    int32_t value = 0;
    random_r(&generator.data, &value);
    return value;
}
} // namespace

int DrawRandom()
{
    const int32_t value = Next();
    ++generator.position.draws;
    return value;
}

void SeedRandom(unsigned seed)
{
    Seed(seed);
}

RandomPosition CurrentRandomPosition()
{
    return generator.position;
}

void RestoreRandomPosition(const RandomPosition& wanted)
{
    Seed(wanted.seed);
    for (uint64_t i = 0; i < wanted.draws; ++i)
        (void)Next();
    generator.position = wanted;
}

RandomState CaptureRandomState()
{
    if (generator.data.state == nullptr)
        Seed(1);
    return generator;
}

void RestoreRandomState(const RandomState& state)
{
    generator = state;
}
