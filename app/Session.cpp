// The journal of the running test, its recording and replay, seeking by re-simulation and the
// headless check. Re-simulation calls only Test::Advance and ApplyRecord, never GL.
#include "app/Session.h"

#include "app/OutputFile.h"
#include "app/Picture.h"
#include "app/SessionFile.h"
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

class SessionControl::Recorder
{
  public:
    // What it prints it also shows in the window, and the recording there as a lasting line.
    explicit Recorder(Messages& messages) : m_messages(messages) {}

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
            Tell(&m_messages, stderr, "harness: cannot record the session: " + error);
        else
            m_messages.BeginLasting(k_lastingKey, "recording the session to " + path);
        return m_file != nullptr;
    }

    void Close()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
        m_messages.EndLasting(k_lastingKey);
    }

    // Writes what frame `frame` added to the journal: its records and its hash.
    void WriteFrame(const Session& journal, int64_t frame, const std::vector<std::string>& names,
                    const std::vector<std::string>& tuningNames)
    {
        if (!m_file)
            return;
        std::string text;
        if (!m_headerWritten)
            text = FormatSessionHeader(journal.start);
        m_headerWritten = true;
        for (; m_nextRecord < journal.records.size() && journal.records[m_nextRecord].frame <= frame;
             ++m_nextRecord)
            text += FormatRecord(journal.records[m_nextRecord], names, tuningNames);
        text += FormatHashLine(frame, journal.hashes[size_t(frame - 1)]);
        if (std::fputs(text.c_str(), m_file) < 0 || std::fflush(m_file) != 0)
            Stop(std::strerror(errno));
    }

    // The journal was cut back: the file starts over with what is left of it.
    void Rewrite(const Session& journal, const std::vector<std::string>& names,
                 const std::vector<std::string>& tuningNames)
    {
        if (!m_file)
            return;
        std::fclose(m_file);
        m_file = nullptr;
        std::string error;
        if (!WriteSessionFile(m_path, journal, names, &error, tuningNames))
        {
            Tell(&m_messages, stderr, "harness: " + error + "; the run goes on unrecorded");
            Close();
            return;
        }
        m_file = OpenOutputStream(m_path, true, &error);
        if (!m_file)
        {
            Tell(&m_messages, stderr,
                 "harness: cannot record the session: " + error + "; the run goes on unrecorded");
            Close();
        }
        m_headerWritten = true;
        m_nextRecord = journal.records.size();
    }

  private:
    void Stop(const char* why)
    {
        Tell(&m_messages, stderr,
             "harness: " + m_path + ": cannot record the session: " + why + "; the run goes on unrecorded");
        Close();
    }

    static constexpr const char* k_lastingKey = "session";

    Messages& m_messages;
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_headerWritten = false;
    size_t m_nextRecord = 0;
};

namespace
{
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

SessionStart CaptureStart(const ShellState& s)
{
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

void RestoreStart(ShellState& s, const SessionStart& start)
{
    int index = 0;
    for (int i = 0; g_testEntries[i].create != nullptr; ++i)
    {
        if (start.test == g_testEntries[i].name)
            index = i;
    }
    s.testIndex = s.testSelection = index;
    s.ReplaceTest(&g_testEntries[index]);
    RestoreRandomPosition(start.random);
    g_followCar = start.followCar;
    RestoreSettings(s, start.settings);
    s.viewZoom = start.zoom;
    s.settings.viewCenter = start.center;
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

} // namespace

SessionControl::SessionControl(ShellState& shell)
    : m_shell(shell), m_recorder(std::make_unique<Recorder>(shell.messages))
{
}

SessionControl::~SessionControl() = default;

SessionControl::ShellSnapshot SessionControl::TakeSnapshot() const
{
    const ShellState& s = m_shell;
    return {CaptureSettings(s), s.viewZoom, s.settings.viewCenter, CaptureTuning(s.test)};
}

void SessionControl::RememberBaseline()
{
    m_st.baseline = TakeSnapshot();
}

void SessionControl::Journal(const InputRecord& record)
{
    std::vector<InputRecord>& records = m_st.journal.records;
    // Moves within a frame: only the last one leaves a trace, so the journal keeps that one.
    if (record.kind == RecordKind::MouseMove && !records.empty() &&
        records.back().kind == RecordKind::MouseMove && records.back().frame == record.frame)
        records.back() = record;
    else
        records.push_back(record);
}

// Settings changed by key or panel, and the person's view moves, since the last frame.
void SessionControl::JournalChangesSinceLastFrame()
{
    const ShellState& s = m_shell;
    const SettingValues now = CaptureSettings(s);
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (std::memcmp(&now.values[i], &m_st.baseline.settings.values[i], sizeof(double)) == 0)
            continue;
        InputRecord r = MakeRecord(RecordKind::Setting, i);
        r.frame = m_st.frame + 1;
        r.value = now.values[i];
        Journal(r);
    }
    // The test's tuning rows, changed in its panel section; a restart's fresh test brings
    // its standard values, which are journalled as changes too and so replay alike.
    const std::vector<double> tuning = CaptureTuning(s.test);
    for (size_t i = 0; i < tuning.size(); ++i)
    {
        if (i < m_st.baseline.tuning.size() &&
            std::memcmp(&tuning[i], &m_st.baseline.tuning[i], sizeof(double)) == 0)
            continue;
        InputRecord r = MakeRecord(RecordKind::Tuning, int32_t(i));
        r.frame = m_st.frame + 1;
        r.value = tuning[i];
        Journal(r);
    }
    const b2Vec2 c = s.settings.viewCenter;
    if (!SameBits(s.viewZoom, m_st.baseline.zoom) || !SameBits(c.x, m_st.baseline.center.x) ||
        !SameBits(c.y, m_st.baseline.center.y))
    {
        InputRecord r = MakePointRecord(RecordKind::View, c);
        r.frame = m_st.frame + 1;
        r.value = s.viewZoom;
        Journal(r);
    }
}

void SessionControl::HoldRecordedState()
{
    m_st.held = TakeSnapshot();
}

// The recorded settings and tuning of the frame shown hold again; what the person changed in
// them while looking is dropped.
void SessionControl::RestoreHeldState()
{
    ShellState& s = m_shell;
    RestoreSettings(s, m_st.held.settings);
    RestoreTuning(s.test, m_st.held.tuning);
}

void SessionControl::ApplyRecordsOf(int64_t frame)
{
    const std::vector<InputRecord>& records = m_st.journal.records;
    while (m_st.cursor < records.size() && records[m_st.cursor].frame <= frame)
        ApplyRecord(m_shell, records[m_st.cursor++]);
}

// Carries out the next recorded frame; in the window the view it asks for is loaded before
// the step, as it was live.
void SessionControl::StepRecordedFrame(bool inWindow)
{
    ShellState& s = m_shell;
    ApplyRecordsOf(m_st.frame + 1);
    if (inWindow)
        s.ReloadView();
    s.settings.hz = s.settingsHz;
    s.test->Advance(&s.settings);
    ++m_st.frame;
    HoldRecordedState();
}

// The state after `frame` frames, by running the journal again from its start.
void SessionControl::Resimulate(int64_t frame)
{
    RestoreStart(m_shell, m_st.journal.start);
    m_st.frame = 0;
    m_st.cursor = 0;
    HoldRecordedState();
    while (m_st.frame < frame)
        StepRecordedFrame(false);
    // The lines go below the title, where every frame after a test's first has them.
    m_shell.test->m_textLine = 50;
}

void SessionControl::CheckReplayedHash()
{
    const uint64_t recorded = m_st.journal.hashes[size_t(m_st.frame - 1)];
    if (m_st.divergenceReported || CurrentStateHash() == recorded)
        return;
    m_st.divergenceReported = true;
    Tell(&m_shell.messages, stderr,
         "harness: replay: frame " + std::to_string(m_st.frame) + " differs from the recording");
}

std::string SessionControl::BrokenInvariantLine() const
{
    const std::string broken = m_shell.test->CheckInvariants();
    if (broken.empty())
        return {};
    return "frame " + std::to_string(m_st.frame) + " breaks an invariant: " + broken;
}

void SessionControl::CheckReplayedInvariants()
{
    if (m_st.brokenInvariantReported)
        return;
    const std::string broken = BrokenInvariantLine();
    if (broken.empty())
        return;
    m_st.brokenInvariantReported = true;
    Tell(&m_shell.messages, stderr, "harness: replay: " + broken);
}

void SessionControl::DrawFrameLine(const char* what)
{
    Test* test = m_shell.test;
    test->m_debugDraw.DrawString(5, test->m_textLine, "%s: frame %" PRId64 " of %" PRId64, what, m_st.frame,
                                 m_st.journal.FrameCount());
}

void SessionControl::RunLiveFrame()
{
    ShellState& s = m_shell;
    // The window has its real size by the first frame; a replay opens no larger than the most
    // a session file may ask for, which draws the same world.
    if (m_st.frame == 0)
    {
        m_st.journal.start.width = std::min(s.width, k_maxWindowExtent);
        m_st.journal.start.height = std::min(s.height, k_maxWindowExtent);
    }
    JournalChangesSinceLastFrame();
    s.test->Step(&s.settings);
    ++m_st.frame;
    m_st.journal.hashes.push_back(CurrentStateHash());
    m_recorder->WriteFrame(m_st.journal, m_st.frame, TestNames(), TuningNames());
    RememberBaseline();
}

void SessionControl::RunReplayFrame()
{
    ShellState& s = m_shell;
    // The recorded settings and tuning hold; the person's own changes to them are ignored.
    RestoreHeldState();
    if (m_st.playing && m_st.frame < m_st.journal.FrameCount())
    {
        StepRecordedFrame(true);
        CheckReplayedHash();
        CheckReplayedInvariants();
    }
    if (m_st.frame >= m_st.journal.FrameCount())
        m_st.playing = false;
    s.test->Draw(s.settings);
    DrawFrameLine("replay");
}

// Un-paused on an earlier frame: the run goes on from there and the journal after it is gone.
// What the test held at that frame and the person no longer holds is released in its first frame.
void SessionControl::GoOnFromBrowsedFrame()
{
    Session& j = m_st.journal;
    j.records.erase(std::remove_if(j.records.begin(), j.records.end(),
                                   [this](const InputRecord& r) { return r.frame > m_st.frame; }),
                    j.records.end());
    j.hashes.resize(size_t(m_st.frame));
    // Against the recorded frame, so what the person changed while looking is journalled.
    m_st.baseline = m_st.held;
    m_recorder->Rewrite(j, TestNames(), TuningNames());
    m_st.mode = SessionMode::Live;
    ReleaseWhatIsNotHeld();
}

void SessionControl::RunBrowsingFrame()
{
    ShellState& s = m_shell;
    // Single Step looks one frame further along the journal, as the panel's ">" does; at the
    // run's end that is live again.
    if (s.settings.pause != 0 && s.settings.singleStep != 0)
    {
        s.settings.singleStep = 0;
        SeekToFrame(m_st.frame + 1);
        if (m_st.mode == SessionMode::Live)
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

void SessionControl::SubmitInput(const InputRecord& record)
{
    ShellState& s = m_shell;
    if (m_st.mode != SessionMode::Live)
    {
        // The selection goes back to the test shown, so the switch is not asked for again.
        if (record.kind == RecordKind::SwitchTest)
            s.testSelection = s.testIndex;
        return;
    }
    InputRecord stamped = record;
    // A release ends what its press started, whatever Shift, Caps Lock or Control did in between.
    if (stamped.kind == RecordKind::KeyUp)
        stamped.code = m_shell.PressEndedBy(static_cast<unsigned char>(stamped.code));
    if (!KeepWithinWorldLimit(&stamped))
        return;
    stamped.frame = m_st.frame + 1;
    Journal(stamped);
    ApplyRecord(s, stamped, true);
}

void SessionControl::SubmitRandomBomb()
{
    if (m_st.mode != SessionMode::Live || !m_shell.test)
        return;
    InputRecord r = MakeRecord(RecordKind::Bomb, 1);
    Test::PickRandomBomb(&r.point, &r.velocity);
    SubmitInput(r);
}

void SessionControl::RunFrame()
{
    switch (m_st.mode)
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

void SessionControl::BeginJournal()
{
    m_st = SessionState{};
    m_st.journal.start = CaptureStart(m_shell);
    RememberBaseline();
}

bool SessionControl::RecordTo(const std::string& path)
{
    return m_recorder->Open(path);
}
void SessionControl::StopRecording()
{
    m_recorder->Close();
}

size_t SessionControl::JournalBytes() const
{
    return m_st.journal.records.capacity() * sizeof(InputRecord) +
           m_st.journal.hashes.capacity() * sizeof(uint64_t);
}

bool SessionControl::LoadSession(const std::string& path, Session* session)
{
    const SessionReadResult result =
        ReadSessionFile(path, TestNames(), LinkedBox2dVersion(), session, TuningNames());
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "harness: warning: %s\n", warning.c_str());
    if (!result.ok)
        std::fprintf(stderr, "harness: %s\n", result.error.c_str());
    return result.ok;
}

void SessionControl::StartReplay(const Session& session)
{
    ShellState& s = m_shell;
    m_st = SessionState{};
    m_st.journal = session;
    m_st.mode = SessionMode::Replay;
    s.width = session.start.width;
    s.height = session.start.height;
    Resimulate(0);
    m_st.playing = true;
}

int SessionControl::RunSessionHeadless(const Session& session, bool check, int64_t dumpFrame)
{
    const int64_t frames = session.FrameCount();
    if (dumpFrame > frames)
    {
        std::fprintf(stderr, "harness: --dump-state %" PRId64 ": the session has %" PRId64 " frames\n",
                     dumpFrame, frames);
        return 2;
    }
    m_st = SessionState{};
    m_st.journal = session;
    m_st.mode = SessionMode::Replay;
    Resimulate(0);
    Divergence parted;
    if (dumpFrame == 0)
        DumpState(stdout, 0, parted);
    // Neither a check nor a dump runs every frame and compares nothing.
    const int64_t last = check || dumpFrame < 0 ? frames : dumpFrame;
    while (m_st.frame < last)
    {
        StepRecordedFrame(false);
        const uint64_t recorded = session.hashes[size_t(m_st.frame - 1)];
        const uint64_t replayed = CurrentStateHash();
        if (replayed != recorded && parted.frame == 0)
            parted = {m_st.frame, recorded, replayed};
        if (m_st.frame == dumpFrame)
            DumpState(stdout, m_st.frame, parted);
        if (!check)
            continue;
        // What the random-input driver checks after every frame but the projection, which needs
        // a window; the first broken invariant fails the check as a difference does.
        const std::string broken = BrokenInvariantLine();
        if (!broken.empty())
            std::printf("%s\n", broken.c_str());
        if (replayed != recorded)
            std::printf("frame %" PRId64 " differs: recorded hash %016" PRIx64 ", replayed %016" PRIx64 "\n",
                        m_st.frame, recorded, replayed);
        if (!broken.empty() || replayed != recorded)
            return 1;
    }
    if (check)
        std::printf("%" PRId64 " frames identical\n", frames);
    return 0;
}

void SessionControl::SetReplayPlaying(bool playing)
{
    if (m_st.mode != SessionMode::Replay)
        return;
    // Play from the end starts again at the start.
    if (playing && m_st.frame >= m_st.journal.FrameCount())
        SeekToFrame(0);
    m_st.playing = playing;
}

bool SessionControl::CanSeek() const
{
    const ShellState& s = m_shell;
    switch (m_st.mode)
    {
    case SessionMode::Live:
        return s.test && s.settings.pause != 0 && m_st.journal.FrameCount() > 0;
    case SessionMode::Browsing:
    case SessionMode::Replay:
        return true;
    }
    return false;
}

void SessionControl::SeekToFrame(int64_t frame)
{
    if (!CanSeek())
        return;
    ShellState& s = m_shell;
    const int64_t last = m_st.journal.FrameCount();
    frame = std::clamp<int64_t>(frame, 0, last);
    if (frame == m_st.frame)
        return;
    if (m_st.mode == SessionMode::Live)
        m_st.mode = SessionMode::Browsing;

    if (frame > m_st.frame)
    {
        RestoreHeldState();
        while (m_st.frame < frame)
            StepRecordedFrame(false);
    }
    else
    {
        Resimulate(frame);
    }

    if (m_st.mode == SessionMode::Browsing)
    {
        if (frame == last)
        {
            // Back where the run stands: live again, paused as it was, without what the person
            // let go of while looking.
            RestoreHeldState();
            RememberBaseline();
            m_st.mode = SessionMode::Live;
            ReleaseWhatIsNotHeld();
        }
        else
        {
            s.settings.pause = 1;
        }
    }
    s.ReloadView();
}

std::string SessionControl::SaveSession()
{
    const ShellState& s = m_shell;
    if (mkdir("sessions", 0777) != 0 && errno != EEXIST)
    {
        Tell(&m_shell.messages, stderr,
             std::string("harness: sessions: cannot make the folder: ") + std::strerror(errno));
        return {};
    }
    // Named as screenshots and videos are, with the test's name.
    const std::string stem = TimestampedPath("sessions", "", s.entry ? s.entry->name : "session");
    std::string path = stem + ".session";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n)
        path = stem + "-" + std::to_string(n) + ".session";
    std::string error;
    if (!WriteSessionFile(path, m_st.journal, TestNames(), &error, TuningNames()))
    {
        Tell(&m_shell.messages, stderr, "harness: " + error);
        return {};
    }
    Tell(&m_shell.messages, stdout, "Session saved to " + path);
    return path;
}

uint64_t SessionControl::CurrentStateHash() const
{
    StateHash hash;
    m_shell.test->AddStateTo(hash);
    const RandomPosition random = CurrentRandomPosition();
    hash.Add(uint64_t(random.seed));
    hash.Add(random.draws);
    return hash.Value();
}

void SessionControl::DumpState(FILE* out, int64_t frame, const Divergence& parted) const
{
    const Test& test = *m_shell.test;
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

const std::vector<std::string>& SessionControl::TuningNames()
{
    const ShellState& s = m_shell;
    if (s.test && s.entry != m_tuningNamesFor)
    {
        TestSection section;
        s.test->DescribeSection(&section);
        m_tuningNames.clear();
        for (const SectionTuning& row : section.tuning)
            m_tuningNames.push_back(TuningRowName(row.group, row.label));
        m_tuningNamesFor = s.entry;
    }
    return m_tuningNames;
}

// A release beyond the limit still ends its drag, at no place, so that a bomb being aimed is not
// launched from it; a drag's moves say it once.
bool SessionControl::KeepWithinWorldLimit(InputRecord* r)
{
    const Test* test = m_shell.test;
    if (!test)
        return true;
    // The ground body, made at the origin and never moved, stands where the shifts put it: at
    // minus their sum.
    const b2Vec2 origin = -test->m_groundBody->GetPosition();
    const WorldLimitVerdict verdict = CheckWorldLimit(*r, origin);
    const b2Vec2 p = r->point;
    const RecordKind kind = r->kind;
    if (kind == RecordKind::MouseDown || kind == RecordKind::ShiftMouseDown || kind == RecordKind::MouseUp)
        m_farMovesReported = false;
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
        if (!m_farMovesReported)
            std::fprintf(stderr, "harness: ignored the drag's moves from (%g, %g) on: they lie outside %s\n",
                         double(p.x), double(p.y), limit.c_str());
        m_farMovesReported = true;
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

void SessionControl::ReleaseHeldKeys(int key)
{
    const std::bitset<256> held = m_shell.keysHeld;
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char character = static_cast<unsigned char>(c);
        if (held[size_t(c)] && (key == k_everyKey || KeyOfCharacter(character) == key))
            SubmitInput(MakeRecord(RecordKind::KeyUp, character));
    }
}

void SessionControl::ReleaseWhatIsNotHeld()
{
    ShellState& s = m_shell;
    if (!s.test)
        return;
    const std::bitset<256> held = s.keysHeld;
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char key = static_cast<unsigned char>(c);
        if (held[size_t(c)] && !s.KeyHeldInWindow(key))
            SubmitInput(MakeRecord(RecordKind::KeyUp, key));
    }
    // Released where the test last saw the pointer: a bomb being aimed flies as it was aimed.
    const bool leftHeldInTest = s.test->m_mouseJoint != nullptr || s.test->m_bombSpawning;
    if (leftHeldInTest && !s.leftDownInWorld)
        SubmitInput(MakePointRecord(RecordKind::MouseUp, s.test->m_mouseWorld));
}

void SessionControl::ResetSession()
{
    m_recorder->Close();
    m_st = SessionState{};
}
