// libFuzzer target: every session the reader accepts is replayed without a window on the real
// demo, as `harness --replay FILE --check` replays it (every record carried out, no GL call),
// but on through every frame whatever its hashes say, twice: the second run must end in the
// same state. Each run carries out at most k_mostFrames frames.
#include "app/Shell.h"
#include "app/session/HeadlessCheck.h"
#include "app/session/Journal.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "framework/Random.h"
#include "tests/PhysicsDrivenParticles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// A file may claim far more frames than a fuzz run can afford for one input; every real
// session of the corpus fits within this.
constexpr int64_t k_mostFrames = 300;

// Keeps the session's first `frames` frames and their records.
void KeepFirstFrames(Journal* session, int64_t frames)
{
    if (session->FrameCount() <= frames)
        return;
    session->hashes.resize(size_t(frames));
    std::vector<InputRecord>& records = session->records;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [frames](const InputRecord& r) { return r.frame > frames; }),
                  records.end());
}

// What a process starts with, beyond a shell of the run's own (no journal, the shell's defaults
// and no test): the generator as the C library seeds it, the camera following the car. The
// replay builds the session's recorded start on top, so nothing of the input before carries
// over.
void FreshProcessState()
{
    g_followCar = true;
    RestoreRandomPosition(RandomPosition{});
}

// The state hash after replaying the session headlessly in a fresh shell.
uint64_t ReplayedHash(const Journal& session)
{
    FreshProcessState();
    Shell shell;
    RunSessionHeadless(shell.Session().Player(), session, false, -1);
    return shell.Session().CurrentStateHash();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Journal session;
    if (!ReadSessionText("fuzz.session", text, RegisteredTestNames(), LinkedBox2dVersion(), &session).ok)
        return 0;
    KeepFirstFrames(&session, k_mostFrames);
    const uint64_t first = ReplayedHash(session);
    // A second run from a fresh state ends the same: nothing of one run leaks into the next.
    if (ReplayedHash(session) != first)
        std::abort();
    return 0;
}
