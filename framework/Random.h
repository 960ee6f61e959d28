// The C library's generator, which bombs and particles share. Every draw goes through
// DrawRandom, so the generator's position in its sequence is known and can be restored: a
// replay draws the same numbers as the run it replays, in a new process too.
#pragma once

#include <cstdint>

struct RandomPosition
{
    unsigned seed = 1;  // what srand was given; the C library starts as if seeded with 1
    uint64_t draws = 0; // rand() calls since that seed
};

// One rand() value, counted.
int DrawRandom();

RandomPosition CurrentRandomPosition();

// Reseeds and draws up to the position, so the next DrawRandom continues that sequence.
void RestoreRandomPosition(const RandomPosition& position);
