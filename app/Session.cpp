// The journal of the running test, its recording and replay, seeking by re-simulation and the
// headless check. Re-simulation calls only Test::Advance and ApplyRecord, never GL.
#include "app/Session.h"

#include "app/SessionFile.h"
#include "app/Shell.h"
#include "tests/PhysicsDrivenParticles.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Streams the journal to its file, a frame at a time, as the run goes.
class Recorder
{
  public:
    void Open(const std::string& path)
    {
        Close();
        m_path = path;
        m_file = std::fopen(path.c_str(), "w");
        if (!m_file)
            Stop(std::strerror(errno));
        m_headerWritten = false;
        m_nextRecord = 0;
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
            text += FormatRecord(journal.records[m_nextRecord], names);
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
        if (!WriteSessionFile(m_path, journal, names, &error))
        {
            std::fprintf(stderr, "harness: %s; the run goes on unrecorded\n", error.c_str());
            return;
        }
        m_file = std::fopen(m_path.c_str(), "a");
        if (!m_file)
            Stop(std::strerror(errno));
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
};

SessionState st;
Recorder recorder;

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

void DrawFrameLine(const char* what)
{
    Test* test = TheShell().test;
    test->m_debugDraw.DrawString(5, test->m_textLine, "%s: frame %" PRId64 " of %" PRId64, what, st.frame,
                                 st.journal.FrameCount());
}

void RunLiveFrame()
{
    ShellState& s = TheShell();
    // The window has its real size by the first frame.
    if (st.frame == 0)
    {
        st.journal.start.width = s.width;
        st.journal.start.height = s.height;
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

void RecordTo(const std::string& path)
{
    recorder.Open(path);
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
    const SessionReadResult result = ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), session);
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
    if (dumpFrame == 0)
        DumpState(stdout, 0);
    while (st.frame < frames && (check || st.frame < dumpFrame))
    {
        StepRecordedFrame(false);
        const uint64_t recorded = session.hashes[size_t(st.frame - 1)];
        const uint64_t replayed = CurrentStateHash();
        if (st.frame == dumpFrame)
            DumpState(stdout, st.frame);
        if (check && replayed != recorded)
        {
            std::printf("frame %" PRId64 " differs: recorded hash %016" PRIx64 ", replayed %016" PRIx64 "\n",
                        st.frame, recorded, replayed);
            return 1;
        }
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
    if (!WriteSessionFile(path, st.journal, TestNames(), &error))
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

void DumpState(FILE* out, int64_t frame)
{
    const Test& test = *TheShell().test;
    const b2World& world = *test.m_world;
    const RandomPosition random = CurrentRandomPosition();
    std::fprintf(out, "frame %" PRId64 " hash %016" PRIx64 "\n", frame, CurrentStateHash());
    std::fprintf(out, "bodies %d contacts %d joints %d random %u %" PRIu64 "\n", world.GetBodyCount(),
                 world.GetContactCount(), world.GetJointCount(), random.seed, random.draws);
    int index = 0;
    for (const b2Body* body = world.GetBodyList(); body; body = body->GetNext(), ++index)
    {
        const b2Vec2& p = body->GetPosition();
        const b2Vec2& v = body->GetLinearVelocity();
        std::fprintf(
            out, "body %d type %d position %.9g %.9g angle %.9g velocity %.9g %.9g angular %.9g awake %d\n",
            index, int(body->GetType()), double(p.x), double(p.y), double(body->GetAngle()), double(v.x),
            double(v.y), double(body->GetAngularVelocity()), body->IsAwake() ? 1 : 0);
    }
}

void ResetSession()
{
    recorder.Close();
    st = SessionState{};
}
