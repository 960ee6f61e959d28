// The journal of the running test, its recording and replay, seeking by re-simulation and the
// headless check. Re-simulation calls only Test::Advance and ApplyRecord, never GL.
#include "app/Session.h"

#include "app/OutputFile.h"
#include "app/SessionFile.h"
#include "app/Shell.h"
#include "app/WindowLimits.h"
#include "app/WorldLimit.h"
#include "tests/PhysicsDrivenParticles.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The names session files give the tuning rows, those of the running test's section; with one
// test in the registry, they are the rows of every tuning record.
const std::vector<std::string>& TuningNames()
{
    static const TestEntry* namedFor = nullptr;
    static std::vector<std::string> names;
    const ShellState& s = TheShell();
    if (s.test && s.entry != namedFor)
    {
        TestSection section;
        s.test->DescribeSection(&section);
        names.clear();
        for (const SectionTuning& row : section.tuning)
            names.push_back(TuningRowName(row.group, row.label));
        namedFor = s.entry;
    }
    return names;
}

// Streams the journal to its file, a frame at a time, as the run goes.
class Recorder
{
  public:
    // False, with the reason printed, when the file cannot be made.
    bool Open(const std::string& path)
    {
        Close();
        m_path = path;
        m_headerWritten = false;
        m_nextRecord = 0;
        std::string error;
        m_file = OpenOutputStream(path, false, &error);
        if (!m_file)
            std::fprintf(stderr, "harness: cannot record the session: %s\n", error.c_str());
        return m_file != nullptr;
    }

    void Close()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

    // Writes what frame `frame` added to the journal: its records and its hash.
    void WriteFrame(const Session& journal, int64_t frame, const std::vector<std::string>& names)
    {
        if (!m_file)
            return;
        std::string text;
        if (!m_headerWritten)
            text = FormatSessionHeader(journal.start);
        m_headerWritten = true;
        for (; m_nextRecord < journal.records.size() && journal.records[m_nextRecord].frame <= frame;
             ++m_nextRecord)
            text += FormatRecord(journal.records[m_nextRecord], names, TuningNames());
        text += FormatHashLine(frame, journal.hashes[size_t(frame - 1)]);
        if (std::fputs(text.c_str(), m_file) < 0 || std::fflush(m_file) != 0)
            Stop(std::strerror(errno));
    }

    // The journal was cut back: the file starts over with what is left of it.
    void Rewrite(const Session& journal, const std::vector<std::string>& names)
    {
        if (!m_file)
            return;
        std::fclose(m_file);
        m_file = nullptr;
        std::string error;
        if (!WriteSessionFile(m_path, journal, names, &error, TuningNames()))
        {
            std::fprintf(stderr, "harness: %s; the run goes on unrecorded\n", error.c_str());
            return;
        }
        m_file = OpenOutputStream(m_path, true, &error);
        if (!m_file)
            std::fprintf(stderr, "harness: cannot record the session: %s; the run goes on unrecorded\n",
                         error.c_str());
        m_headerWritten = true;
        m_nextRecord = journal.records.size();
    }

  private:
    void Stop(const char* why)
    {
        std::fprintf(stderr, "harness: %s: cannot record the session: %s; the run goes on unrecorded\n",
                     m_path.c_str(), why);
        Close();
    }

    std::string m_path;
    FILE* m_file = nullptr;
    bool m_headerWritten = false;
    size_t m_nextRecord = 0;
};

// The settings, the view and the test's tuning rows at one moment.
struct ShellSnapshot
{
    SettingValues settings;
    float zoom = 0.0f;
    b2Vec2 center{0.0f, 0.0f};
    std::vector<double> tuning; // the test's own tuning rows
};

struct SessionState
{
    SessionMode mode = SessionMode::Live;
    Session journal;
    int64_t frame = 0;
    size_t cursor = 0; // next record to carry out when stepping a recorded frame
    // Live: the settings and view after the last frame, to find what changed since.
    ShellSnapshot baseline;
    // Replay and browsing: the recorded settings and view after `frame`.
    ShellSnapshot held;
    bool playing = false;
    bool divergenceReported = false;
    bool brokenInvariantReported = false;
};

SessionState st;
Recorder recorder;
// Whether the drag going on has said that its moves beyond the world's limit are ignored.
bool farMovesReported = false;

// The registry's names, in its order; the registry never changes while the process runs.
const std::vector<std::string>& TestNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> list;
        for (int i = 0; g_testEntries[i].create != nullptr; ++i)
            list.push_back(g_testEntries[i].name);
        return list;
    }();
    return names;
}

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

SessionStart CaptureStart()
{
    const ShellState& s = TheShell();
    SessionStart start;
    start.box2dVersion = LinkedBox2dVersion();
    start.test = s.entry ? s.entry->name : "";
    start.width = s.width;
    start.height = s.height;
    start.random = CurrentRandomPosition();
    start.followCar = g_followCar;
    start.settings = CaptureSettings(s);
    start.zoom = s.viewZoom;
    start.center = s.settings.viewCenter;
    return start;
}

void RestoreStart(const SessionStart& start)
{
    ShellState& s = TheShell();
    int index = 0;
    for (int i = 0; g_testEntries[i].create != nullptr; ++i)
    {
        if (start.test == g_testEntries[i].name)
            index = i;
    }
    s.testIndex = s.testSelection = index;
    ReplaceTest(&g_testEntries[index]);
    RestoreRandomPosition(start.random);
    g_followCar = start.followCar;
    RestoreSettings(s, start.settings);
    s.viewZoom = start.zoom;
    s.settings.viewCenter = start.center;
}

ShellSnapshot TakeSnapshot()
{
    const ShellState& s = TheShell();
    return {CaptureSettings(s), s.viewZoom, s.settings.viewCenter, CaptureTuning(s.test)};
}

void RememberBaseline()
{
    st.baseline = TakeSnapshot();
}

void Journal(const InputRecord& record)
{
    std::vector<InputRecord>& records = st.journal.records;
    // Moves within a frame: only the last one leaves a trace, so the journal keeps that one.
    if (record.kind == RecordKind::MouseMove && !records.empty() &&
        records.back().kind == RecordKind::MouseMove && records.back().frame == record.frame)
        records.back() = record;
    else
        records.push_back(record);
}

// Settings changed by key or panel, and the person's view moves, since the last frame.
void JournalChangesSinceLastFrame()
{
    const ShellState& s = TheShell();
    const SettingValues now = CaptureSettings(s);
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (std::memcmp(&now.values[i], &st.baseline.settings.values[i], sizeof(double)) == 0)
            continue;
        InputRecord r = MakeRecord(RecordKind::Setting, i);
        r.frame = st.frame + 1;
        r.value = now.values[i];
        Journal(r);
    }
    // The test's tuning rows, changed in its panel section; a restart's fresh test brings
    // its standard values, which are journalled as changes too and so replay alike.
    const std::vector<double> tuning = CaptureTuning(s.test);
    for (size_t i = 0; i < tuning.size(); ++i)
    {
        if (i < st.baseline.tuning.size() &&
            std::memcmp(&tuning[i], &st.baseline.tuning[i], sizeof(double)) == 0)
            continue;
        InputRecord r = MakeRecord(RecordKind::Tuning, int32_t(i));
        r.frame = st.frame + 1;
        r.value = tuning[i];
        Journal(r);
    }
    const b2Vec2 c = s.settings.viewCenter;
    if (!SameBits(s.viewZoom, st.baseline.zoom) || !SameBits(c.x, st.baseline.center.x) ||
        !SameBits(c.y, st.baseline.center.y))
    {
        InputRecord r = MakePointRecord(RecordKind::View, c);
        r.frame = st.frame + 1;
        r.value = s.viewZoom;
        Journal(r);
    }
}

void HoldRecordedState()
{
    st.held = TakeSnapshot();
}

// The recorded settings and tuning of the frame shown hold again; what the person changed in
// them while looking is dropped.
void RestoreHeldState()
{
    ShellState& s = TheShell();
    RestoreSettings(s, st.held.settings);
    RestoreTuning(s.test, st.held.tuning);
}

void ApplyRecordsOf(int64_t frame)
{
    const std::vector<InputRecord>& records = st.journal.records;
    while (st.cursor < records.size() && records[st.cursor].frame <= frame)
        ApplyRecord(TheShell(), records[st.cursor++]);
}

// Carries out the next recorded frame; in the window the view it asks for is loaded before
// the step, as it was live.
void StepRecordedFrame(bool inWindow)
{
    ShellState& s = TheShell();
    ApplyRecordsOf(st.frame + 1);
    if (inWindow)
        Resize(s.width, s.height);
    s.settings.hz = s.settingsHz;
    s.test->Advance(&s.settings);
    ++st.frame;
    HoldRecordedState();
}

// The state after `frame` frames, by running the journal again from its start.
void Resimulate(int64_t frame)
{
    RestoreStart(st.journal.start);
    st.frame = 0;
    st.cursor = 0;
    HoldRecordedState();
    while (st.frame < frame)
        StepRecordedFrame(false);
    // The lines go below the title, where every frame after a test's first has them.
    TheShell().test->m_textLine = 50;
}

void CheckReplayedHash()
{
    const uint64_t recorded = st.journal.hashes[size_t(st.frame - 1)];
    if (st.divergenceReported || CurrentStateHash() == recorded)
        return;
    st.divergenceReported = true;
    std::fprintf(stderr, "harness: replay: frame %" PRId64 " differs from the recording\n", st.frame);
}

// "frame N breaks an invariant: what broke", or empty while the test's invariants hold.
std::string BrokenInvariantLine()
{
    const std::string broken = TheShell().test->CheckInvariants();
    if (broken.empty())
        return {};
    return "frame " + std::to_string(st.frame) + " breaks an invariant: " + broken;
}

void CheckReplayedInvariants()
{
    if (st.brokenInvariantReported)
        return;
    const std::string broken = BrokenInvariantLine();
    if (broken.empty())
        return;
    st.brokenInvariantReported = true;
    std::fprintf(stderr, "harness: replay: %s\n", broken.c_str());
}

void DrawFrameLine(const char* what)
{
    Test* test = TheShell().test;
    test->m_debugDraw.DrawString(5, test->m_textLine, "%s: frame %" PRId64 " of %" PRId64, what, st.frame,
                                 st.journal.FrameCount());
}

void RunLiveFrame()
{
    ShellState& s = TheShell();
    // The window has its real size by the first frame; a replay opens no larger than the most
    // a session file may ask for, which draws the same world.
    if (st.frame == 0)
    {
        st.journal.start.width = std::min(s.width, k_maxWindowExtent);
        st.journal.start.height = std::min(s.height, k_maxWindowExtent);
    }
    JournalChangesSinceLastFrame();
    s.test->Step(&s.settings);
    ++st.frame;
    st.journal.hashes.push_back(CurrentStateHash());
    recorder.WriteFrame(st.journal, st.frame, TestNames());
    RememberBaseline();
}

void RunReplayFrame()
{
    ShellState& s = TheShell();
    // The recorded settings and tuning hold; the person's own changes to them are ignored.
    RestoreHeldState();
    if (st.playing && st.frame < st.journal.FrameCount())
    {
        StepRecordedFrame(true);
        CheckReplayedHash();
        CheckReplayedInvariants();
    }
    if (st.frame >= st.journal.FrameCount())
        st.playing = false;
    s.test->Draw(s.settings);
    DrawFrameLine("replay");
}

// Un-paused on an earlier frame: the run goes on from there and the journal after it is gone.
// What the test held at that frame and the person no longer holds is released in its first frame.
void GoOnFromBrowsedFrame()
{
    Session& j = st.journal;
    j.records.erase(std::remove_if(j.records.begin(), j.records.end(),
                                   [](const InputRecord& r) { return r.frame > st.frame; }),
                    j.records.end());
    j.hashes.resize(size_t(st.frame));
    // Against the recorded frame, so what the person changed while looking is journalled.
    st.baseline = st.held;
    recorder.Rewrite(j, TestNames());
    st.mode = SessionMode::Live;
    ReleaseWhatIsNotHeld();
}

void RunBrowsingFrame()
{
    ShellState& s = TheShell();
    // Single Step looks one frame further along the journal, as the panel's ">" does; at the
    // run's end that is live again.
    if (s.settings.pause != 0 && s.settings.singleStep != 0)
    {
        s.settings.singleStep = 0;
        SeekToFrame(st.frame + 1);
        if (st.mode == SessionMode::Live)
        {
            RunLiveFrame();
            return;
        }
    }
    if (s.settings.pause == 0)
    {
        GoOnFromBrowsedFrame();
        RunLiveFrame();
        return;
    }
    s.test->Draw(s.settings);
    DrawFrameLine("journal");
}

const char* WhatIsIgnored(RecordKind kind)
{
    switch (kind)
    {
    case RecordKind::MouseDown:
        return "a press at";
    case RecordKind::ShiftMouseDown:
        return "a Shift press at";
    case RecordKind::Bomb:
        return "a bomb at";
    default:
        return "an origin shift to";
    }
}

// What Box2D cannot take is not carried out, and a line on standard error says so; a drag's
// moves say it once. A release beyond the limit still ends its drag, at no place, so that a
// bomb being aimed is not launched from it.
bool KeepWithinWorldLimit(InputRecord* r)
{
    const Test* test = TheShell().test;
    if (!test)
        return true;
    // The ground body, made at the origin and never moved, stands where the shifts put it: at
    // minus their sum.
    const b2Vec2 origin = -test->m_groundBody->GetPosition();
    const WorldLimitVerdict verdict = CheckWorldLimit(*r, origin);
    const b2Vec2 p = r->point;
    const RecordKind kind = r->kind;
    if (kind == RecordKind::MouseDown || kind == RecordKind::ShiftMouseDown || kind == RecordKind::MouseUp)
        farMovesReported = false;
    if (verdict == WorldLimitVerdict::Within)
        return true;
    const std::string limit = WorldLimitWords();
    if (kind == RecordKind::MouseUp)
    {
        if (test->m_bombSpawning)
            std::fprintf(stderr,
                         "harness: the release at (%g, %g) lies outside %s: the bomb aimed is not launched\n",
                         double(p.x), double(p.y), limit.c_str());
        r->point.Set(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
        return true;
    }
    if (kind == RecordKind::MouseMove)
    {
        if (!farMovesReported)
            std::fprintf(stderr, "harness: ignored the drag's moves from (%g, %g) on: they lie outside %s\n",
                         double(p.x), double(p.y), limit.c_str());
        farMovesReported = true;
        return false;
    }
    if (verdict == WorldLimitVerdict::VelocityBeyond)
    {
        const b2Vec2 v = r->velocity;
        std::fprintf(stderr, "harness: ignored a bomb at velocity (%g, %g): it lies outside %s\n",
                     double(v.x), double(v.y), limit.c_str());
        return false;
    }
    if (verdict == WorldLimitVerdict::OriginBeyond)
    {
        const b2Vec2 to = origin + p;
        std::fprintf(stderr,
                     "harness: ignored an origin shift to (%g, %g): it moves the world's origin to (%g, %g), "
                     "outside %s\n",
                     double(p.x), double(p.y), double(to.x), double(to.y), limit.c_str());
        return false;
    }
    std::fprintf(stderr, "harness: ignored %s (%g, %g): it lies outside %s\n", WhatIsIgnored(kind),
                 double(p.x), double(p.y), limit.c_str());
    return false;
}

std::string UtcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
    return text;
}
} // namespace

void SubmitInput(const InputRecord& record)
{
    ShellState& s = TheShell();
    if (st.mode != SessionMode::Live)
    {
        // The selection goes back to the test shown, so the switch is not asked for again.
        if (record.kind == RecordKind::SwitchTest)
            s.testSelection = s.testIndex;
        return;
    }
    InputRecord stamped = record;
    if (!KeepWithinWorldLimit(&stamped))
        return;
    stamped.frame = st.frame + 1;
    Journal(stamped);
    ApplyRecord(s, stamped, true);
}

void SubmitRandomBomb()
{
    if (st.mode != SessionMode::Live || !TheShell().test)
        return;
    InputRecord r = MakeRecord(RecordKind::Bomb, 1);
    Test::PickRandomBomb(&r.point, &r.velocity);
    SubmitInput(r);
}

void RunFrame()
{
    switch (st.mode)
    {
    case SessionMode::Live:
        RunLiveFrame();
        break;
    case SessionMode::Browsing:
        RunBrowsingFrame();
        break;
    case SessionMode::Replay:
        RunReplayFrame();
        break;
    }
}

void BeginJournal()
{
    st = SessionState{};
    st.journal.start = CaptureStart();
    RememberBaseline();
}

bool RecordTo(const std::string& path)
{
    return recorder.Open(path);
}
void StopRecording()
{
    recorder.Close();
}

size_t JournalBytes()
{
    return st.journal.records.capacity() * sizeof(InputRecord) +
           st.journal.hashes.capacity() * sizeof(uint64_t);
}

bool LoadSession(const std::string& path, Session* session)
{
    const SessionReadResult result =
        ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), session, TuningNames());
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "harness: warning: %s\n", warning.c_str());
    if (!result.ok)
        std::fprintf(stderr, "harness: %s\n", result.error.c_str());
    return result.ok;
}

void StartReplay(const Session& session)
{
    ShellState& s = TheShell();
    st = SessionState{};
    st.journal = session;
    st.mode = SessionMode::Replay;
    s.width = session.start.width;
    s.height = session.start.height;
    Resimulate(0);
    st.playing = true;
}

int RunSessionHeadless(const Session& session, bool check, int64_t dumpFrame)
{
    const int64_t frames = session.FrameCount();
    if (dumpFrame > frames)
    {
        std::fprintf(stderr, "harness: --dump-state %" PRId64 ": the session has %" PRId64 " frames\n",
                     dumpFrame, frames);
        return 2;
    }
    st = SessionState{};
    st.journal = session;
    st.mode = SessionMode::Replay;
    Resimulate(0);
    Divergence parted;
    if (dumpFrame == 0)
        DumpState(stdout, 0, parted);
    // Neither a check nor a dump runs every frame and compares nothing.
    const int64_t last = check || dumpFrame < 0 ? frames : dumpFrame;
    while (st.frame < last)
    {
        StepRecordedFrame(false);
        const uint64_t recorded = session.hashes[size_t(st.frame - 1)];
        const uint64_t replayed = CurrentStateHash();
        if (replayed != recorded && parted.frame == 0)
            parted = {st.frame, recorded, replayed};
        if (st.frame == dumpFrame)
            DumpState(stdout, st.frame, parted);
        if (!check)
            continue;
        // What the random-input driver checks after every frame but the projection, which needs
        // a window; the first broken invariant fails the check as a difference does.
        const std::string broken = BrokenInvariantLine();
        if (!broken.empty())
            std::printf("%s\n", broken.c_str());
        if (replayed != recorded)
            std::printf("frame %" PRId64 " differs: recorded hash %016" PRIx64 ", replayed %016" PRIx64 "\n",
                        st.frame, recorded, replayed);
        if (!broken.empty() || replayed != recorded)
            return 1;
    }
    if (check)
        std::printf("%" PRId64 " frames identical\n", frames);
    return 0;
}

SessionMode CurrentSessionMode()
{
    return st.mode;
}
int64_t CurrentFrame()
{
    return st.frame;
}
int64_t SessionFrameCount()
{
    return st.journal.FrameCount();
}
const Session& CurrentSession()
{
    return st.journal;
}
bool ReplayPlaying()
{
    return st.playing;
}

void SetReplayPlaying(bool playing)
{
    if (st.mode != SessionMode::Replay)
        return;
    // Play from the end starts again at the start.
    if (playing && st.frame >= st.journal.FrameCount())
        SeekToFrame(0);
    st.playing = playing;
}

bool CanSeek()
{
    const ShellState& s = TheShell();
    switch (st.mode)
    {
    case SessionMode::Live:
        return s.test && s.settings.pause != 0 && st.journal.FrameCount() > 0;
    case SessionMode::Browsing:
    case SessionMode::Replay:
        return true;
    }
    return false;
}

void SeekToFrame(int64_t frame)
{
    if (!CanSeek())
        return;
    ShellState& s = TheShell();
    const int64_t last = st.journal.FrameCount();
    frame = std::clamp<int64_t>(frame, 0, last);
    if (frame == st.frame)
        return;
    if (st.mode == SessionMode::Live)
        st.mode = SessionMode::Browsing;

    if (frame > st.frame)
    {
        RestoreHeldState();
        while (st.frame < frame)
            StepRecordedFrame(false);
    }
    else
    {
        Resimulate(frame);
    }

    if (st.mode == SessionMode::Browsing)
    {
        if (frame == last)
        {
            // Back where the run stands: live again, paused as it was, without what the person
            // let go of while looking.
            RestoreHeldState();
            RememberBaseline();
            st.mode = SessionMode::Live;
            ReleaseWhatIsNotHeld();
        }
        else
        {
            s.settings.pause = 1;
        }
    }
    Resize(s.width, s.height);
}

std::string SaveSession()
{
    const ShellState& s = TheShell();
    if (mkdir("sessions", 0777) != 0 && errno != EEXIST)
    {
        std::fprintf(stderr, "harness: sessions: cannot make the folder: %s\n", std::strerror(errno));
        return {};
    }
    const std::string stem =
        std::string("sessions/") + (s.entry ? s.entry->name : "session") + "-" + UtcStamp();
    std::string path = stem + ".session";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n)
        path = stem + "-" + std::to_string(n) + ".session";
    std::string error;
    if (!WriteSessionFile(path, st.journal, TestNames(), &error, TuningNames()))
    {
        std::fprintf(stderr, "harness: %s\n", error.c_str());
        return {};
    }
    std::printf("Session saved to %s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

uint64_t CurrentStateHash()
{
    StateHash hash;
    TheShell().test->AddStateTo(hash);
    const RandomPosition random = CurrentRandomPosition();
    hash.Add(uint64_t(random.seed));
    hash.Add(random.draws);
    return hash.Value();
}

void DumpState(FILE* out, int64_t frame, const Divergence& parted)
{
    const Test& test = *TheShell().test;
    const b2World& world = *test.m_world;
    const RandomPosition random = CurrentRandomPosition();
    std::fprintf(out, "frame %" PRId64 " hash %016" PRIx64 "\n", frame, CurrentStateHash());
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

void ResetSession()
{
    recorder.Close();
    st = SessionState{};
}
