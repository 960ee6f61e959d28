// Sessions run without a window, on the journal player alone: the determinism check that
// `--check` and the random-input driver ask for, and the state of a frame as text
// (`--dump-state`).
#pragma once

#include "app/session/JournalPlayer.h"

#include <cstdio>
#include <string>

// The first frame of a replay whose state hash is not the recorded one; frame 0 while none is.
struct Divergence
{
    int64_t frame = 0;
    uint64_t recorded = 0;
    uint64_t replayed = 0;
};

// What a headless replay found: how far it went, and the first frame whose hash differs or
// whose state breaks an invariant, where it stopped.
struct HeadlessVerdict
{
    int64_t frames = 0;
    Divergence parted;
    std::string broken; // "frame N breaks an invariant: what broke", or empty
    bool Identical() const { return parted.frame == 0 && broken.empty(); }
};
// "N frames identical", or the broken invariant and the differing hashes, on standard output.
void PrintVerdict(const HeadlessVerdict& verdict);

// Runs the session from its start until its end or the first frame that parts from it (its
// hash or an invariant), without keyframes. The player's journal and the shell's test are the
// session's after: a session over the player starts anew before it is used again.
HeadlessVerdict CheckSessionHeadless(JournalPlayer& player, Journal session);
// Runs the session, comparing every frame's hash with the recorded one when `check`, and prints
// the state after frame `dumpFrame` when it is 0 or more (then, without `check`, it stops
// there). Neither asked, it runs every frame and compares nothing. Returns the exit status.
int RunSessionHeadless(JournalPlayer& player, Journal session, bool check, int64_t dumpFrame);

// The state after `frame` in a stable text form: its hash and whether the replay has parted
// from the recording by then, the world's counts and the generator, the test's own state and
// every body by its name.
void DumpState(const JournalPlayer& player, FILE* out, int64_t frame, const Divergence& parted);
