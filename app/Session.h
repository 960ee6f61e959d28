// The one door for everything that reaches the running test or its world, and what hangs off
// it: the journal of the run, recording to a file, replay, stepping backwards by re-running
// the journal from its start without drawing, and the headless determinism check.
#pragma once

#include "app/Journal.h"

#include <cstdio>
#include <string>

enum class SessionMode
{
    Live,     // input reaches the test and is journalled
    Browsing, // live and paused, looking at an earlier frame of the journal
    Replay,   // playing a session file; input for the world is ignored
};

// Every input for the test, its world, a restart or a test switch goes through here: it is
// journalled against the frame it takes effect on, then carried out. While replaying or
// browsing it is dropped.
void SubmitInput(const InputRecord& record);
// The keyboard's bomb: picks it from the generator and submits it with what it picked; while
// replaying it draws nothing, so the generator stays where the recording had it.
void SubmitRandomBomb();

// The frame's step: journals the settings and view changes made since the last frame, steps
// and draws the test (or, in a replay, the next recorded frame), then hashes the state.
void RunFrame();

// Starts a fresh journal from the shell's state now. Call it just after a test is created:
// a session starts where a test starts.
void BeginJournal();
// Streams the journal to a file as the run goes. A file that cannot be made, or anything but
// a regular file (or a link to one) standing under its name, is refused: false, after printing
// why. A write that fails later is reported and the run goes on unrecorded.
bool RecordTo(const std::string& path);
void StopRecording();
// Memory the journal holds (its records and hashes), in bytes.
size_t JournalBytes();

// Reads a session file; on a bad file prints the one message and returns false.
bool LoadSession(const std::string& path, Session* session);
// Sets the shell up to play the session in the window; needs the test registry counted.
void StartReplay(const Session& session);
// Without a window: runs the session, comparing every frame's hash with the recorded one
// when `check`, and prints the bodies after frame `dumpFrame` when it is 0 or more (then,
// without `check`, it stops there). Neither asked, it runs every frame and compares nothing.
// Returns the exit status.
int RunSessionHeadless(const Session& session, bool check, int64_t dumpFrame);

SessionMode CurrentSessionMode();
// Frames done: the state shown is the one after this many frames.
int64_t CurrentFrame();
int64_t SessionFrameCount();
const Session& CurrentSession();

// Moves to the state after `frame` frames (clamped): forward by stepping, backward by
// re-running from the start. Live, only while paused; it then browses the journal.
void SeekToFrame(int64_t frame);
bool CanSeek();
bool ReplayPlaying();
void SetReplayPlaying(bool playing);

// Writes the journal to sessions/<test name>-<UTC date and time>.session and prints where;
// returns the path, or an empty string after printing why it could not.
std::string SaveSession();

// The state hash after the frame just run: the test's state and the generator's position.
uint64_t CurrentStateHash();
// The first frame of a replay whose state hash is not the recorded one; frame 0 while none is.
struct Divergence
{
    int64_t frame = 0;
    uint64_t recorded = 0;
    uint64_t replayed = 0;
};
// The state after `frame` in a stable text form: its hash and whether the replay has parted from
// the recording by then, the world's counts and the generator, the test's own state and every
// body by its name.
void DumpState(FILE* out, int64_t frame, const Divergence& parted);

// Forgets the journal and leaves replay, for tests that start over in one process.
void ResetSession();
