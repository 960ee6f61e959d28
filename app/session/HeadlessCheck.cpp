// Headless replays: every frame stepped, hashed and checked, on the player alone.
#include "app/session/HeadlessCheck.h"

#include <cinttypes>

namespace
{
// Nothing seeks here: no keyframe is taken, and the window's are wanted again after.
class KeyframesOff
{
  public:
    // The player must outlive this object, whose destructor asks for keyframes again whatever was
    // wanted before.
    explicit KeyframesOff(JournalPlayer& player) : m_player(player) { m_player.SetKeyframesWanted(false); }
    ~KeyframesOff() { m_player.SetKeyframesWanted(true); }
    KeyframesOff(const KeyframesOff&) = delete;
    KeyframesOff& operator=(const KeyframesOff&) = delete;

  private:
    JournalPlayer& m_player;
};

// Begin hands over the journal alone; Resimulate(0) then builds the test from the session's start
// and steps no frame, so both callers go straight on to stepping frame 1.
void BeginHeadless(JournalPlayer& player, Journal session)
{
    player.Begin(std::move(session));
    player.Resimulate(0);
}
} // namespace

// Frame by frame, what the random-input driver checks after every frame but the projection,
// which needs a window: the first broken invariant parts the replay as a difference does.
HeadlessVerdict CheckSessionHeadless(JournalPlayer& player, Journal session)
{
    // Stands before BeginHeadless because Resimulate already asks for a keyframe at frame 0.
    const KeyframesOff off(player);
    BeginHeadless(player, std::move(session));
    HeadlessVerdict verdict;
    // A session with no frames skips the loop and counts as identical, with 0 frames.
    while (player.Frame() < player.FrameCount() && verdict.Identical())
    {
        player.StepRecordedFrame();
        // Read after the step, when Frame() is at least 1: the first step makes it 1 and reads
        // hashes[0].
        const uint64_t recorded = player.Recorded().hashes[size_t(player.Frame() - 1)];
        const uint64_t replayed = player.CurrentStateHash();
        if (replayed != recorded)
            verdict.parted = {player.Frame(), recorded, replayed};
        // Asked even when the hash differs, so one verdict can carry both findings for the frame.
        verdict.broken = player.BrokenInvariantLine();
    }
    verdict.frames = player.Frame();
    return verdict;
}

int RunSessionHeadless(JournalPlayer& player, Journal session, bool check, int64_t dumpFrame)
{
    // Counted before the session is moved into the player, after which it no longer holds its
    // hashes.
    const int64_t frames = session.FrameCount();
    // The state after the last frame may be asked for: with 100 frames, 0 to 100 pass and 101
    // gives status 2.
    if (dumpFrame > frames)
    {
        std::fprintf(stderr, "harness: --dump-state %" PRId64 ": the session has %" PRId64 " frames\n",
                     dumpFrame, frames);
        return 2;
    }
    if (check && dumpFrame < 0)
    {
        const HeadlessVerdict verdict = CheckSessionHeadless(player, std::move(session));
        PrintVerdict(verdict);
        return verdict.Identical() ? 0 : 1;
    }
    const KeyframesOff off(player);
    BeginHeadless(player, std::move(session));
    Divergence parted;
    if (dumpFrame == 0)
        DumpState(player, stdout, 0, parted);
    // Neither a check nor a dump runs every frame and compares nothing.
    const int64_t last = check || dumpFrame < 0 ? frames : dumpFrame;
    while (player.Frame() < last)
    {
        player.StepRecordedFrame();
        const int64_t frame = player.Frame();
        const uint64_t recorded = player.Recorded().hashes[size_t(frame - 1)];
        const uint64_t replayed = player.CurrentStateHash();
        // Keeps the first difference, as frame 0 in it still means none. Without `check` the run
        // goes on past it, so a dump of frame 60 can say that the replay parted at frame 40.
        if (replayed != recorded && parted.frame == 0)
            parted = {frame, recorded, replayed};
        // Comes before the check's early return, so the state of the very frame that fails is
        // still printed. With `check`, a failure before `dumpFrame` ends the run with no dump.
        if (frame == dumpFrame)
            DumpState(player, stdout, frame, parted);
        if (!check)
            continue;
        HeadlessVerdict verdict;
        verdict.broken = player.BrokenInvariantLine();
        if (replayed != recorded)
            verdict.parted = {frame, recorded, replayed};
        if (!verdict.Identical())
        {
            PrintVerdict(verdict);
            return 1;
        }
    }
    if (check)
        std::printf("%" PRId64 " frames identical\n", frames);
    return 0;
}

void PrintVerdict(const HeadlessVerdict& verdict)
{
    if (!verdict.broken.empty())
        std::printf("%s\n", verdict.broken.c_str());
    const Divergence& p = verdict.parted;
    if (p.frame != 0)
        std::printf("frame %" PRId64 " differs: recorded hash %016" PRIx64 ", replayed %016" PRIx64 "\n",
                    p.frame, p.recorded, p.replayed);
    if (verdict.Identical())
        std::printf("%" PRId64 " frames identical\n", verdict.frames);
}

// Reads the player's present state, so `frame` must be the frame the player stands on. `parted` is
// the caller's finding: nothing is compared here.
void DumpState(const JournalPlayer& player, FILE* out, int64_t frame, const Divergence& parted)
{
    const Test& test = player.RunningTest();
    const b2World& world = *test.m_world;
    const RandomPosition random = CurrentRandomPosition();
    std::fprintf(out, "frame %" PRId64 " hash %016" PRIx64 "\n", frame, player.CurrentStateHash());
    if (parted.frame == 0)
        std::fprintf(out, "recording: the same through frame %" PRId64 "\n", frame);
    else
        std::fprintf(out,
                     "recording: parted at frame %" PRId64 ", recorded hash %016" PRIx64
                     ", replayed %016" PRIx64 "\n",
                     parted.frame, parted.recorded, parted.replayed);
    std::fprintf(out, "bodies %d contacts %d joints %d random %u %" PRIu64 "\n", world.GetBodyCount(),
                 world.GetContactCount(), world.GetJointCount(), random.seed, random.draws);
    test.DumpState(out);
    test.DumpBodies(out);
}
