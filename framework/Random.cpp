// The counted draws of the C library's generator.
#include "framework/Random.h"

#include <cstdlib>

namespace
{
RandomPosition position;
}

int DrawRandom()
{
    ++position.draws;
    return rand();
}

RandomPosition CurrentRandomPosition()
{
    return position;
}

void RestoreRandomPosition(const RandomPosition& wanted)
{
    srand(wanted.seed);
    for (uint64_t i = 0; i < wanted.draws; ++i)
        (void)rand();
    position = wanted;
}
