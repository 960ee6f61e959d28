// The journal player: stepping recorded frames, keyframes taken and put back, the journal run
// again from its start, and every landing checked against the recorded hash. Only
// Test::Advance and ApplyRecord reach the test, never GL.
#include "app/session/JournalPlayer.h"

#include "framework/Keyframe.h"
#include "framework/TestHeap.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <new>

namespace
{
// Where a test's lines start: on its first frame as Test's constructor has them, after that below
// the title that DrawTitle draws.
constexpr int k_firstFrameTextLine = 30;
constexpr int k_titledTextLine = 50;

// The test is kept by name and not by index; RestoreStart looks the name up again in the table.
SessionStart CaptureStart(const ShellState& s)
{
    SessionStart start;
    start.box2dVersion = LinkedBox2dVersion();
    start.test = s.entry ? s.entry->name : "";
    start.width = s.width;
    start.height = s.height;
    start.random = CurrentRandomPosition();
    start.kept = KeptGlobalValues();
    start.settings = CaptureSettings(s);
    start.zoom = s.viewZoom;
    start.center = s.settings.viewCenter;
    return start;
}

void RestoreStart(ShellState& s, const SessionStart& start)
{
    // A name the table does not have leaves index 0, the first entry. The table ends at the entry
    // whose `create` is null.
    int index = 0;
    for (int i = 0; g_testEntries[i].create != nullptr; ++i)
    {
        if (start.test == g_testEntries[i].name)
            index = i;
    }
    s.testIndex = s.testSelection = index;
    s.ReplaceTest(&g_testEntries[index]);
    // The generator and the kept globals come after ReplaceTest, so whatever building the test
    // draws or sets is overwritten with the values of the recorded start.
    RestoreRandomPosition(start.random);
    SetKeptGlobalValues(start.kept);
    RestoreSettings(s, start.settings);
    s.viewZoom = start.zoom;
    s.settings.viewCenter = start.center;
}
} // namespace

// Everything tied to one journal goes at once, since a keyframe or cursor left over would point
// into another run. The measured costs stay, and the generation is raised, not reset.
void JournalPlayer::Forget()
{
    m_journal = Journal{};
    m_frame = 0;
    m_cursor = 0;
    m_held = ShellSnapshot{};
    m_partedAt = 0;
    m_heapMemorySaid = false;
    m_keyframes.Clear();
    m_ahead = NoKeyframe();
    ++m_generation;
}

void JournalPlayer::BeginAtShell()
{
    Forget();
    m_journal.start = CaptureStart(m_shell);
    KeepKeyframeIfDue();
}

// Takes the journal and leaves the shell as it is. The test of the session's start is not there
// until Resimulate has run.
void JournalPlayer::Begin(Journal journal)
{
    Forget();
    m_journal = std::move(journal);
}

ShellSnapshot JournalPlayer::TakeSnapshot() const
{
    const ShellState& s = m_shell;
    return {CaptureSettings(s), s.viewZoom, s.settings.viewCenter, CaptureTuning(s.test)};
}

// Of mouse moves that follow each other directly on one frame, the last replaces the others: moves
// to (1, 1) and (2, 2) on frame 12 leave one record. With a MouseDown between them both stay,
// because the press depends on where it falls among them.
void JournalPlayer::Append(const InputRecord& record)
{
    std::vector<InputRecord>& records = m_journal.records;
    if (record.kind == RecordKind::MouseMove && !records.empty() &&
        records.back().kind == RecordKind::MouseMove && records.back().frame == record.frame)
        records.back() = record;
    else
        records.push_back(record);
}

// Frames never go down in the journal, so the search from the back can stop at the first record
// that is not after the frame shown. The pointer leads into the vector and is void once a record
// is added or erased.
InputRecord* JournalPlayer::RecordOfTheFrameToCome(RecordKind kind, int32_t code)
{
    std::vector<InputRecord>& records = m_journal.records;
    for (auto r = records.rbegin(); r != records.rend() && r->frame > m_frame; ++r)
    {
        if (r->kind == kind && r->code == code)
            return &*r;
    }
    return nullptr;
}

// `record` must come from this journal's vector, as its index is worked out by pointer distance.
void JournalPlayer::EraseRecordOfTheFrameToCome(const InputRecord* record)
{
    std::vector<InputRecord>& records = m_journal.records;
    records.erase(records.begin() + (record - records.data()));
}

void JournalPlayer::DropRecordsOfTheFrameToCome()
{
    std::vector<InputRecord>& records = m_journal.records;
    const int64_t last = m_journal.FrameCount();
    while (!records.empty() && records.back().frame > last)
        records.pop_back();
}

// The frame number goes up before the hash is stored and the keyframe taken, so that both belong
// to the frame just run: after the first, m_frame is 1 and its hash is hashes[0]. This needs the
// journal to end at the frame shown when the call is made.
void JournalPlayer::EndLiveFrame()
{
    NoteStep();
    ++m_frame;
    m_journal.hashes.push_back(CurrentStateHash());
    KeepKeyframeIfDue();
}

// Makes the frame shown the journal's last. Shown at 40 of 100, the records and keyframes from 41
// on go and 40 hashes stay, so the next live frame appends as 41.
void JournalPlayer::CutAfterFrameShown()
{
    Journal& j = m_journal;
    j.records.erase(std::remove_if(j.records.begin(), j.records.end(),
                                   [this](const InputRecord& r) { return r.frame > m_frame; }),
                    j.records.end());
    j.hashes.resize(size_t(m_frame));
    m_keyframes.DropAfter(m_frame);
    if (m_ahead.frame > m_frame)
        DropAhead();
    ++m_generation;
}

void JournalPlayer::SetStartWindow(int width, int height)
{
    m_journal.start.width = width;
    m_journal.start.height = height;
}

void JournalPlayer::CarryOutRecordsOfNextFrame()
{
    const std::vector<InputRecord>& records = m_journal.records;
    // A record takes effect before the step of its own frame: with m_frame 4, those stamped 5 are
    // carried out now. ApplyRecord is left to take a bomb's draws itself, since no one has picked
    // a bomb here.
    while (m_cursor < records.size() && records[m_cursor].frame <= m_frame + 1)
        ApplyRecord(m_shell, records[m_cursor++]);
}

void JournalPlayer::StepCarriedOutFrame()
{
    ShellState& s = m_shell;
    // A recorded rate is written to settingsHz; without this copy the test would step at the old
    // one.
    s.settings.hz = s.settingsHz;
    {
        const TestCodeScope testCode;
        s.test->Advance(&s.settings);
    }
    NoteStep();
    ++m_frame;
    HoldRecordedState();
    KeepKeyframeIfDue();
}

void JournalPlayer::StepRecordedFrame()
{
    CarryOutRecordsOfNextFrame();
    StepCarriedOutFrame();
}

// The recorded settings and tuning of the frame shown hold again.
void JournalPlayer::RestoreHeldState()
{
    // Zoom and centre are not put back here; PutBack sets them itself after this call.
    RestoreSettings(m_shell, m_held.settings);
    RestoreTuning(m_shell.test, m_held.tuning);
}

// A keyframe of the state after the frame just run, when the store wants one. Memory that
// cannot be had for it only leaves moves near this frame slower.
void JournalPlayer::KeepKeyframeIfDue()
{
    using Clock = std::chrono::steady_clock;
    if (!m_keyframesWanted || !m_shell.test || !m_keyframes.Due(m_frame))
        return;
    SessionKeyframe k;
    const Clock::time_point start = Clock::now();
    // A failed capture returns before its time is added, so the costs hold finished captures only.
    if (!CaptureNow(&k))
        return;
    m_costs.AddCapture(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    m_keyframes.Keep(std::move(k));
}

// On false `k` may be half filled and has to be thrown away. Running out of memory counts as a
// plain failure, whether it strikes in the test's image or in the shell's side.
bool JournalPlayer::CaptureNow(SessionKeyframe* k, ImageKind kind)
{
    const ShellState& s = m_shell;
    try
    {
        const KeyframeCapture taken = CaptureKeyframe(s.test, &k->test, kind);
        if (taken == KeyframeCapture::HoldsHeapMemory)
            SayTestHoldsHeapMemory();
        if (taken != KeyframeCapture::Taken)
            return false;
        k->frame = m_frame;
        k->held = TakeSnapshot();
        k->testIndex = s.testIndex;
        k->entry = s.entry;
        k->keysHeld = s.keysHeld;
        k->hash = CurrentStateHash();
        k->epoch = KeyframeStore::Epoch();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// False can mean two things: the test could not be restored and the shell was not touched here, or
// the hash came out wrong with the shell already moved. After the second the caller must find
// another start, as RestoreNewestKeyframe and then Resimulate do.
bool JournalPlayer::PutBack(const SessionKeyframe& k)
{
    ShellState& s = m_shell;
    Test* test = RestoreKeyframe(k.test);
    if (!test)
        return false;
    const std::vector<InputRecord>& records = m_journal.records;
    // Set before RestoreHeldState, which writes the tuning into the shell's test.
    s.test = test;
    s.entry = k.entry;
    s.testIndex = s.testSelection = k.testIndex;
    s.keysHeld = k.keysHeld;
    m_frame = k.frame;
    // The cursor goes to the first record after the keyframe's frame, since those up to it are
    // already in the state. With records on frames 3, 5, 5 and 8, a keyframe of frame 5 gives
    // cursor 3, the record of frame 8.
    m_cursor = size_t(std::upper_bound(records.begin(), records.end(), k.frame,
                                       [](int64_t f, const InputRecord& r) { return f < r.frame; }) -
                      records.begin());
    m_held = k.held;
    RestoreHeldState();
    s.viewZoom = k.held.zoom;
    s.settings.viewCenter = k.held.center;
    return CurrentStateHash() == k.hash;
}

bool JournalPlayer::CaptureAhead()
{
    SessionKeyframe k;
    if (!CaptureNow(&k, ImageKind::Raw))
    {
        // An older capture must not stay behind as if it were the one just asked for.
        DropAhead();
        return false;
    }
    m_ahead = std::move(k);
    return true;
}

void JournalPlayer::DropAheadBetween(int64_t first, int64_t last)
{
    if (m_ahead.frame >= first && m_ahead.frame <= last)
        DropAhead();
}

// The capture ahead wins when it is strictly newer than the store's best. With keyframes at 100
// and 200 and the capture at 230, a move to 240 starts from 230 and one to 220 from 200.
const SessionKeyframe* JournalPlayer::StartAtOrBefore(int64_t frame) const
{
    const SessionKeyframe* newest = m_keyframes.NewestAtOrBefore(frame);
    if (m_ahead.frame >= 0 && m_ahead.frame <= frame && m_keyframes.Usable(m_ahead) &&
        (!newest || m_ahead.frame > newest->frame))
        return &m_ahead;
    return newest;
}

// The newest start at or before `frame` that gives its hash again, put back with the shell's
// side of it; false when none does (each that fails is dropped, a keyframe with a line).
bool JournalPlayer::RestoreNewestKeyframe(int64_t frame)
{
    // The loop ends because each start that fails is dropped, so the next search finds another or
    // none.
    while (const SessionKeyframe* k = StartAtOrBefore(frame))
    {
        if (PutBack(*k))
            return true;
        if (k == &m_ahead)
        {
            DropAhead();
            continue;
        }
        std::fprintf(
            stderr,
            "harness: the keyframe of frame %" PRId64
            " does not give back its state; it is dropped and the seek goes on from an earlier one\n",
            k->frame);
        m_keyframes.Drop(k->frame);
    }
    return false;
}

// Going on from the frame shown is the shorter way unless a start lies between it and the target.
// Shown at 50 with target 80, a keyframe at 70 makes this false and one at 40 leaves it true.
bool JournalPlayer::MoveGoesOnFromShown(int64_t frame) const
{
    const SessionKeyframe* k = StartAtOrBefore(frame);
    return frame >= m_frame && (!k || k->frame <= m_frame);
}

// Counts the steps if the first start holds: from 50 to 80 it is 10 with a keyframe at 70 and 30
// with one at 40. MoveTo takes more when that start fails and it has to go further back.
int64_t JournalPlayer::StepsOfMoveTo(int64_t frame) const
{
    if (MoveGoesOnFromShown(frame))
        return frame - m_frame;
    const SessionKeyframe* k = StartAtOrBefore(frame);
    return frame - (k ? k->frame : 0);
}

// Also true where nothing can be compared: frame 0 has no hash, and from the parting on the replay
// is known to differ. Were those called failures, every move there would drop its keyframes for
// nothing.
bool JournalPlayer::LandedAsRecorded() const
{
    if (m_frame == 0 || (m_partedAt > 0 && m_frame >= m_partedAt))
        return true;
    return CurrentStateHash() == m_journal.hashes[size_t(m_frame - 1)];
}

// Tries the frame shown, then ever older starts, then the journal's beginning, until the landing
// gives the recorded hash. `frame` must lie within the recording, as each landing looks up its
// hash.
void JournalPlayer::MoveTo(int64_t frame)
{
    bool goOnFromShown = true;
    for (;;)
    {
        bool fromShown = false;
        int64_t from = m_frame;
        if (goOnFromShown && MoveGoesOnFromShown(frame))
        {
            // Drawing switches may have been set by the person watching, so the recorded values
            // return before any step.
            RestoreHeldState();
            fromShown = true;
        }
        else if (RestoreNewestKeyframe(frame))
        {
            from = m_frame;
        }
        else
        {
            // The last resort, with no start left to blame, so the landing is not judged again.
            // Resimulate aims the camera and places the text lines itself.
            Resimulate(frame);
            return;
        }
        while (m_frame < frame)
            StepRecordedFrame();
        if (LandedAsRecorded())
            break;
        // The frame shown is now the one that failed; what was taken on the way goes too.
        goOnFromShown = false;
        if (fromShown)
        {
            std::fprintf(stderr,
                         "harness: frame %" PRId64 " stepped on from frame %" PRId64
                         " is not the recorded one; it is made again from a keyframe\n",
                         frame, from);
            // Going from 50 to 80 drops 51 to 80, as a keyframe of 50 was not what this try
            // started from. Below, a try from the keyframe of 70 drops 70 to 80, that keyframe
            // included; leaving it would repeat the same try forever.
            m_keyframes.DropBetween(from + 1, frame);
            DropAheadBetween(from + 1, frame);
            continue;
        }
        std::fprintf(
            stderr,
            "harness: frame %" PRId64 " stepped on from the keyframe of frame %" PRId64
            " is not the recorded one; that keyframe is dropped and the seek goes on from an earlier "
            "one\n",
            frame, from);
        m_keyframes.DropBetween(from, frame);
        DropAheadBetween(from, frame);
    }
    AimAtTheStart();
    PlaceTextLines();
}

// Frames reached without drawing draw their lines where the frame drawn in the window has them:
// a test's first frame from where its constructor starts them, every later one below the title.
void JournalPlayer::PlaceTextLines()
{
    const std::vector<InputRecord>& records = m_journal.records;
    const auto made = std::find_if(records.begin(), records.end(),
                                   [this](const InputRecord& r) {
                                       return r.frame == m_frame && (r.kind == RecordKind::Restart ||
                                                                     r.kind == RecordKind::SwitchTest);
                                   });
    m_shell.test->m_textLine = made != records.end() && m_frame > 0 ? k_firstFrameTextLine : k_titledTextLine;
}

// Before its first step a test's camera has not aimed yet: the start it shows is the one its
// first step starts from.
void JournalPlayer::AimAtTheStart()
{
    if (m_frame != 0)
        return;
    m_shell.test->AimCamera(&m_shell.settings);
    // Held again because AimCamera was handed the settings, and what it leaves there belongs to
    // the start.
    HoldRecordedState();
}

// Each frame on the way is compared with the recording, so a move that had to come this far
// knows where the recording parts from what it replays.
void JournalPlayer::Resimulate(int64_t frame)
{
    // m_partedAt is not cleared: a parting found on an earlier run still holds, and the loop below
    // then skips comparing.
    RestoreStart(m_shell, m_journal.start);
    m_frame = 0;
    m_cursor = 0;
    HoldRecordedState();
    KeepKeyframeIfDue();
    while (m_frame < frame)
    {
        StepRecordedFrame();
        if (m_partedAt == 0)
            CompareWithRecording();
    }
    AimAtTheStart();
    PlaceTextLines();
}

void JournalPlayer::CompareWithRecording()
{
    if (m_partedAt > 0 || CurrentStateHash() == m_journal.hashes[size_t(m_frame - 1)])
        return;
    // Set before the message, which prints it, and set even when messages are off, since
    // LandedAsRecorded relies on it.
    m_partedAt = m_frame;
    SayPartedFromRecording();
}

void JournalPlayer::SayPartedFromRecording()
{
    if (m_messages)
        Tell(m_messages, stderr,
             "harness: replay: frame " + std::to_string(m_partedAt) + " differs from the recording");
}

// Once a journal: the test's state cannot be kept while it does.
void JournalPlayer::SayTestHoldsHeapMemory()
{
    // With messages off the flag stays unset, so the line can still come later for the same
    // journal.
    if (!m_messages || m_heapMemorySaid)
        return;
    m_heapMemorySaid = true;
    const std::string name = m_shell.entry ? m_shell.entry->name : "the test";
    Tell(m_messages, stderr,
         "harness: keyframes: \"" + name +
             "\" holds memory of the ordinary heap (a container that is not one of framework/TestMemory.h's, "
             "such as a plain std::vector): no keyframe is taken while it does, and seeks go from an earlier "
             "one or the start");
}

// Until the ring is full `next` walks along with its size and wraps to 0 just as it fills; from
// then on it points at the oldest sample. If k_kept were 4, the fifth sample would replace the
// first.
void JournalPlayer::Costs::Add(std::vector<double>& ring, size_t* next, double ms)
{
    if (ring.size() < k_kept)
        ring.push_back(ms);
    else
        ring[*next] = ms;
    *next = (*next + 1) % k_kept;
}

// Works on a copy, because nth_element reorders what it is given and the ring's order tells which
// sample is oldest. For an even count it gives the upper of the two middle values: 3 for 1, 2, 3,
// 4.
double JournalPlayer::Costs::Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void JournalPlayer::NoteStep()
{
    m_costs.AddStep(double(m_shell.test->m_world->GetProfile().step));
    // The keyframe store hears the new medians on every 32nd step, so the sorting is not paid for
    // on each one.
    if (++m_stepsSeen % 32 == 0)
        m_keyframes.FollowCosts(m_costs.StepMs(), m_costs.CaptureMs());
}

// What is added, and in which order, decides whether a recorded hash can be met again: a change
// here or in AddStateTo makes older recordings part. The generator counts too, so a missed draw
// shows even while the bodies still agree.
uint64_t JournalPlayer::CurrentStateHash() const
{
    ::StateHash hash;
    m_shell.test->AddStateTo(hash);
    const RandomPosition random = CurrentRandomPosition();
    hash.Add(uint64_t(random.seed));
    hash.Add(random.draws);
    return hash.Value();
}

std::string JournalPlayer::BrokenInvariantLine() const
{
    const std::string broken = m_shell.test->CheckInvariants();
    if (broken.empty())
        return {};
    return "frame " + std::to_string(m_frame) + " breaks an invariant: " + broken;
}
