// The generator that bombs and particles share: glibc's rand() sequence, drawn from a state of
// our own. Every draw goes through DrawRandom, so the generator's position in its sequence is
// known and can be restored: a replay draws the same numbers as the run it replays, in a new
// process too; and its whole state can be kept and put back without drawing again.
#pragma once

#include <cstdint>
#include <cstdlib>

struct RandomPosition
{
    unsigned seed = 1;  // what the generator was seeded with; it starts as if seeded with 1
    uint64_t draws = 0; // draws since that seed
};

// What rand() would give after srand(seed) and as many rand() calls as draws so far, counted.
int DrawRandom();

// Starts the sequence srand(seed) starts.
void SeedRandom(unsigned seed);

RandomPosition CurrentRandomPosition();

// Reseeds and draws up to the position, so the next DrawRandom continues that sequence.
void RestoreRandomPosition(const RandomPosition& position);

// The generator's state as it lies in memory: its table, glibc's pointers into that table and
// the position. Meaningful only in the process that captured it, and only to put it back.
struct RandomState
{
    int32_t table[32];
    random_data data;
    RandomPosition position;
};

RandomState CaptureRandomState();
void RestoreRandomState(const RandomState& state);
