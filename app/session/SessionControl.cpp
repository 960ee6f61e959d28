// The journal of the running test, its recording and replay, seeking from keyframes or by
// re-simulation, playback and the headless check. Re-simulation calls only Test::Advance and
// ApplyRecord, never GL.
#include "app/session/SessionControl.h"

#include "app/OutputFile.h"
#include "app/Picture.h"
#include "app/session/SessionFile.h"
#include "app/WindowLimits.h"
#include "app/WorldLimit.h"
#include "framework/TestHeap.h"
#include "tests/PhysicsDrivenParticles.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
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
        m_failed = false;
        std::string error;
        if (!Attach(OpenOutputFile(path, true, &error), 0))
        {
            Tell(&m_messages, stderr, "harness: cannot record the session: " + error);
            m_failed = true;
            return false;
        }
        m_messages.BeginLasting(k_lastingKey, "recording the session to " + path);
        return true;
    }

    void Close()
    {
        if (m_file >= 0)
            close(m_file);
        m_file = -1;
        m_messages.EndLasting(k_lastingKey);
    }

    // Whether a recording was asked for and some of it could not be written.
    bool Failed() const { return m_failed; }

    // Writes what frame `frame` added to the journal: its records and its hash. The file grows a
    // whole frame at a time: a write that fails part way is cut back to the frame before.
    void WriteFrame(const Session& journal, int64_t frame, const std::vector<std::string>& names,
                    const std::vector<std::string>& tuningNames)
    {
        if (m_file < 0 || !StillAsWritten())
            return;
        std::string text;
        if (!m_headerWritten)
            text = FormatSessionHeader(journal.start);
        m_headerWritten = true;
        for (; m_nextRecord < journal.records.size() && journal.records[m_nextRecord].frame <= frame;
             ++m_nextRecord)
            text += FormatRecord(journal.records[m_nextRecord], names, tuningNames);
        text += FormatHashLine(frame, journal.hashes[size_t(frame - 1)]);
        if (!WriteAll(text))
        {
            const int why = errno;
            Stop(std::strerror(why), CutBack());
            return;
        }
        m_size += off_t(text.size());
        m_lastFrame = frame;
    }

    // The journal was cut back: the file starts over with what is left of it, put in place whole.
    void Rewrite(const Session& journal, const std::vector<std::string>& names,
                 const std::vector<std::string>& tuningNames)
    {
        if (m_file < 0 || !StillAsWritten())
            return;
        close(m_file);
        m_file = -1;
        std::string error;
        if (!WriteSessionFile(m_path, journal, names, &error, tuningNames))
        {
            Tell(&m_messages, stderr, "harness: " + error + "; the run goes on unrecorded");
            m_failed = true;
            Close();
            return;
        }
        if (!Attach(OpenOutputFile(m_path, false, &error), journal.FrameCount()))
        {
            Tell(&m_messages, stderr,
                 "harness: cannot record the session: " + error + "; the run goes on unrecorded");
            m_failed = true;
            Close();
            return;
        }
        m_headerWritten = true;
        m_nextRecord = journal.records.size();
    }

  private:
    // Takes the file over as it stands, holding the journal up to `frame`.
    bool Attach(int file, int64_t frame)
    {
        struct stat st;
        if (file < 0 || fstat(file, &st) != 0)
        {
            if (file >= 0)
                close(file);
            return false;
        }
        m_file = file;
        m_size = st.st_size;
        m_lastFrame = frame;
        return true;
    }

    bool WriteAll(const std::string& text)
    {
        const char* bytes = text.data();
        size_t left = text.size();
        while (left > 0)
        {
            const ssize_t n = write(m_file, bytes, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                if (n == 0)
                    errno = EIO;
                return false;
            }
            bytes += n;
            left -= size_t(n);
        }
        return true;
    }

    // Takes off what a failed write left of a frame; says what the file holds then.
    std::string CutBack()
    {
        const std::string frames =
            m_lastFrame == 0 ? "no frame" : "frames 1 to " + std::to_string(m_lastFrame);
        if (ftruncate(m_file, m_size) != 0)
            return "the file could not be cut back to " + frames + ": " + std::strerror(errno);
        return "the file holds " + frames;
    }

    // Nobody else has removed, replaced, cut or added to the file since the last frame was
    // written: its name still leads to it and it holds exactly what was written. Says so and
    // stops the recording otherwise.
    bool StillAsWritten()
    {
        struct stat held, named;
        if (fstat(m_file, &held) != 0)
            return Stop(std::strerror(errno));
        if (stat(m_path.c_str(), &named) != 0)
            return Stop(errno == ENOENT ? "the file was removed by another program" : std::strerror(errno));
        if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
            return Stop("another file was put in its place");
        if (held.st_size < m_size)
            return Stop("another program cut the file short, to " + std::to_string(held.st_size) +
                        " of the " + std::to_string(m_size) + " bytes written");
        if (held.st_size > m_size)
            return Stop("another program wrote to the file");
        return true;
    }

    bool Stop(const std::string& why, const std::string& note = {})
    {
        Tell(&m_messages, stderr,
             "harness: " + m_path + ": cannot record the session: " + why + "; the run goes on unrecorded" +
                 (note.empty() ? "" : " (" + note + ")"));
        m_failed = true;
        Close();
        return false;
    }

    static constexpr const char* k_lastingKey = "session";

    Messages& m_messages;
    std::string m_path;
    int m_file = -1;
    off_t m_size = 0;        // what the file holds: the header and every frame to m_lastFrame
    int64_t m_lastFrame = 0; // the last frame written whole
    bool m_headerWritten = false;
    bool m_failed = false;
    size_t m_nextRecord = 0;
};

// Built once: the registry never changes while the process runs.
const std::vector<std::string>& RegisteredTestNames()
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

namespace
{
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

// Frames a held "one frame back/forward" control waits before it plays: a quarter second at
// 60 Hz, so a press moves once.
constexpr int k_holdDelayFrames = 15;
// Where a test's lines start: on its first frame as Test's constructor has them, after that below
// the title that DrawTitle draws.
constexpr int k_firstFrameTextLine = 30;
constexpr int k_titledTextLine = 50;

int SettingRowNamed(const char* name)
{
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (std::strcmp(k_settingRows[i].name, name) == 0)
            return i;
    }
    return -1;
}

const int k_pauseRow = SettingRowNamed("pause");
const int k_singleStepRow = SettingRowNamed("singleStep");

// Input that takes over from an earlier frame; a release or a move alone does not, so that
// letting go of what was held when pausing loses nothing.
bool TakesOver(RecordKind kind)
{
    switch (kind)
    {
    case RecordKind::KeyUp:
    case RecordKind::MouseUp:
    case RecordKind::MouseMove:
    case RecordKind::View:
        return false;
    default:
        return true;
    }
}

// The one place that tells the person that going on from an earlier frame dropped the frames
// recorded after it: on standard output and in the window.
void SayFutureDropped(Messages& messages, int64_t from, int64_t dropped)
{
    char line[160];
    std::snprintf(line, sizeof(line),
                  "harness: new input at frame %" PRId64 ": the %" PRId64
                  " recorded frames after it are dropped; the run goes on from there",
                  from, dropped);
    Tell(&messages, stdout, line);
}

} // namespace

SessionControl::SessionControl(ShellState& shell)
    : m_shell(shell), m_recorder(std::make_unique<Recorder>(shell.messages))
{
}

SessionControl::~SessionControl() = default;

ShellSnapshot SessionControl::TakeSnapshot() const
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

void SessionControl::TakeOverThePersonsSwitches(const SettingValues& recorded)
{
    // Equal to the recorded frame, the shell shows either what the person left alone or what a
    // seek just put there: what the person made their own then stays as it is.
    const SettingValues now = CaptureSettings(m_shell);
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (SettingChangesOnlyThePicture(i) &&
            std::memcmp(&now.values[i], &recorded.values[i], sizeof(double)) != 0)
        {
            m_st.own.switches = true;
            m_st.own.values = now;
            return;
        }
    }
}

void SessionControl::PutBackThePersonsSwitches()
{
    if (!m_st.own.switches)
        return;
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (SettingChangesOnlyThePicture(i))
            m_shell.settings.*k_settingRows[i].field = int32(m_st.own.values.values[i]);
    }
}

// Live, the person's switches are new since the last frame; looking along the journal, since
// the recorded frame shown. A look begun live starts with none of the person's own.
void SessionControl::TakeOverTheSwitchesSetWhileLooking()
{
    if (m_st.mode == SessionMode::Live)
    {
        m_st.own = OwnPicture{};
        TakeOverThePersonsSwitches(m_st.baseline.settings);
    }
    else
        TakeOverThePersonsSwitches(m_st.held.settings);
}

void SessionControl::TakeOverThePersonsPicture()
{
    const ShellState& s = m_shell;
    OwnPicture& own = m_st.own;
    TakeOverThePersonsSwitches(m_st.held.settings);
    const b2Vec2 c = s.settings.viewCenter;
    if (!SameBits(s.viewZoom, m_st.held.zoom) || !SameBits(c.x, m_st.held.center.x) ||
        !SameBits(c.y, m_st.held.center.y))
    {
        own.view = true;
        own.zoom = s.viewZoom;
        own.center = c;
    }
}

void SessionControl::PutBackThePersonsPicture()
{
    ShellState& s = m_shell;
    const OwnPicture& own = m_st.own;
    PutBackThePersonsSwitches();
    if (!own.view)
        return;
    const float zoom = s.viewZoom;
    const b2Vec2 center = s.settings.viewCenter;
    s.viewZoom = own.zoom;
    s.settings.viewCenter = own.center;
    // The camera following the car still has the last word on the centre, as it has live.
    s.test->AimCamera(&s.settings);
    if (!SameBits(zoom, s.viewZoom) || !SameBits(center.x, s.settings.viewCenter.x) ||
        !SameBits(center.y, s.settings.viewCenter.y))
        s.ReloadView();
}

void SessionControl::SettleReplaySettings()
{
    TakeOverThePersonsPicture();
    RestoreHeldState();
    PutBackThePersonsPicture();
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
    {
        const TestCodeScope testCode;
        s.test->Advance(&s.settings);
    }
    NoteStepCost();
    ++m_st.frame;
    HoldRecordedState();
    KeepKeyframeIfDue();
}

double SessionControl::Costs::Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Box2D's own time for the step just taken; every so many steps the keyframes' interval follows.
void SessionControl::NoteStepCost()
{
    m_costs.AddStep(double(m_shell.test->m_world->GetProfile().step));
    if (m_costs.StepsSeen() % 32 == 0)
        m_keyframes.FollowCosts(m_costs.StepMs(), m_costs.CaptureMs());
}

// A keyframe of the state after the frame just run, when the store wants one. Memory that
// cannot be had for it only leaves seeks near this frame slower.
void SessionControl::KeepKeyframeIfDue()
{
    if (!m_keyframesWanted || !m_shell.test || !m_keyframes.Due(m_st.frame))
        return;
    SessionKeyframe k;
    const Clock::time_point start = Clock::now();
    if (!CaptureNow(&k))
        return;
    m_costs.AddCapture(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    m_keyframes.Keep(std::move(k));
}

// Without the test memory's own address space nothing of the test can be captured: every seek
// re-runs the journal from its start. Said once, at the window's first frame, as nothing will
// change it while the process runs; a run without a window takes no keyframes.
void SessionControl::SayIfKeyframesAreOff()
{
    if (m_keyframesOffSaid || !m_keyframesWanted || TestMemory::Process().Reserved())
        return;
    m_keyframesOffSaid = true;
    Tell(&m_shell.messages, stderr,
         "harness: keyframes are off: the test memory's address space could not be reserved (a limit such as "
         "ulimit -v?), so every seek runs the journal again from its start");
}

bool SessionControl::CaptureNow(SessionKeyframe* k, ImageKind kind)
{
    const ShellState& s = m_shell;
    try
    {
        const KeyframeCapture taken = CaptureKeyframe(s.test, &k->test, kind);
        if (taken == KeyframeCapture::HoldsHeapMemory)
            SayTheTestHoldsHeapMemory();
        if (taken != KeyframeCapture::Taken)
            return false;
        k->frame = m_st.frame;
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

// Once a session: the test's state cannot be kept while it does.
void SessionControl::SayTheTestHoldsHeapMemory()
{
    if (m_st.heapMemoryReported)
        return;
    m_st.heapMemoryReported = true;
    const std::string name = m_shell.entry ? m_shell.entry->name : "the test";
    Tell(&m_shell.messages, stderr,
         "harness: keyframes: \"" + name +
             "\" holds memory of the ordinary heap (a container that is not one of framework/TestMemory.h's, "
             "such as a plain std::vector): no keyframe is taken while it does, and seeks go from an earlier "
             "one or the start");
}

bool SessionControl::PutBack(const SessionKeyframe& k)
{
    ShellState& s = m_shell;
    Test* test = RestoreKeyframe(k.test);
    if (!test)
        return false;
    const std::vector<InputRecord>& records = m_st.journal.records;
    s.test = test;
    s.entry = k.entry;
    s.testIndex = s.testSelection = k.testIndex;
    s.keysHeld = k.keysHeld;
    m_st.frame = k.frame;
    m_st.cursor = size_t(std::upper_bound(records.begin(), records.end(), k.frame,
                                          [](int64_t f, const InputRecord& r) { return f < r.frame; }) -
                         records.begin());
    m_st.held = k.held;
    RestoreHeldState();
    s.viewZoom = k.held.zoom;
    s.settings.viewCenter = k.held.center;
    return CurrentStateHash() == k.hash;
}

// The newest keyframe at or before `frame` (or the state built towards a seek, where that is
// newer) that gives its hash again, put back with the shell's side of it; false when none does
// (each that fails is dropped, a keyframe with a line).
bool SessionControl::RestoreNewestKeyframe(int64_t frame)
{
    while (const SessionKeyframe* k = AheadStart(frame))
    {
        if (PutBack(*k))
            return true;
        if (k == &m_st.ahead)
        {
            m_st.ahead = NoKeyframe();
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

const SessionKeyframe* SessionControl::AheadStart(int64_t target) const
{
    const SessionKeyframe* newest = m_keyframes.NewestAtOrBefore(target);
    const SessionKeyframe& ahead = m_st.ahead;
    if (ahead.frame >= 0 && ahead.frame <= target && m_keyframes.Usable(ahead) &&
        (!newest || ahead.frame > newest->frame))
        return &ahead;
    return newest;
}

int64_t SessionControl::KeyframesBuiltTo() const
{
    const SessionKeyframe* start = AheadStart(m_st.journal.FrameCount());
    const int64_t built = start ? start->frame : 0;
    if (!m_st.childStarted || m_st.childFailed)
        return built;
    return m_child.Done() ? m_st.journal.FrameCount() : std::max(built, m_st.childBuiltTo);
}

bool SessionControl::BuildsAhead() const
{
    return (m_st.mode == SessionMode::Replay || m_st.seekWaiting >= 0) && m_keyframesWanted &&
           m_keyframes.Enabled() && !m_st.aheadStopped;
}

int64_t SessionControl::BuildTarget() const
{
    return m_st.seekWaiting >= 0 ? m_st.seekWaiting : m_st.journal.FrameCount();
}

bool SessionControl::ChildBuildsTowards(int64_t frame) const
{
    return m_st.childStarted && !m_st.childFailed && m_child.Running() && !m_child.Stuck() &&
           frame > std::max(m_st.childFrom, m_st.childBuiltTo);
}

void SessionControl::BuildKeyframesAhead(Clock::time_point deadline)
{
    if (!BuildsAhead())
        return;
    if (m_st.mode == SessionMode::Replay && m_buildInAChild && BuildInAChild())
    {
        // The child goes on to the journal's end; a seek it has passed, or that lies before
        // where it started, is built towards here.
        if (m_st.seekWaiting < 0 || ChildBuildsTowards(m_st.seekWaiting))
            return;
    }
    BuildAheadInThisTick(deadline, BuildTarget());
}

bool SessionControl::BuildInAChild()
{
    if (!m_st.childStarted)
    {
        m_st.childStarted = true;
        const SessionKeyframe* from = m_keyframes.NewestAtOrBefore(m_st.journal.FrameCount());
        m_st.childFrom = from ? from->frame : 0;
        m_st.childFailed = !m_child.Start([this](KeyframeSender& out) { BuildAsTheChild(out); });
        if (m_st.childFailed)
            std::fprintf(stderr,
                         "harness: replay: no process to build keyframes ahead in (%s); they are built "
                         "between frames\n",
                         std::strerror(errno));
    }
    if (m_st.childFailed)
        return false;
    m_child.Collect([this](SessionKeyframe&& k) { TakeTheChildsKeyframe(std::move(k)); });
    m_st.aheadStuck = m_child.Stuck();
    // Stuck, the work falls to the ticks here.
    return !m_st.aheadStuck;
}

// In the child: from the newest keyframe on to the journal's end, a keyframe every interval of
// the store as it stands, each sent as soon as it is taken. Nothing is kept here.
void SessionControl::BuildAsTheChild(KeyframeSender& out)
{
    m_keyframesWanted = false;
    const int64_t last = m_st.journal.FrameCount();
    const int64_t interval = m_keyframes.Interval();
    const SessionKeyframe* start = m_keyframes.NewestAtOrBefore(last);
    if (!start || !PutBack(*start))
    {
        out.SayStuck();
        return;
    }
    while (m_st.frame < last)
    {
        StepRecordedFrame(false);
        if (m_st.frame % interval != 0)
            continue;
        SessionKeyframe k;
        if (!CaptureNow(&k))
        {
            out.SayStuck();
            return;
        }
        if (!out.Send(k))
            return;
    }
    out.SayDone();
}

void SessionControl::TakeTheChildsKeyframe(SessionKeyframe&& k)
{
    // Taken while the stores alive were others than now: its memory may not be this test's.
    if (k.epoch != KeyframeStore::Epoch())
    {
        m_child.Stop();
        m_st.aheadStuck = true;
        return;
    }
    m_st.childBuiltTo = std::max(m_st.childBuiltTo, k.frame);
    if (m_keyframes.Due(k.frame))
        m_keyframes.Keep(std::move(k));
}

void SessionControl::BuildAheadInThisTick(Clock::time_point deadline, int64_t last)
{
    ShellState& s = m_shell;
    // With nothing to go on from or the frame shown not to be taken, it cannot get further:
    // a seek waiting for it lands the slow way. That is known with no time left too.
    const SessionKeyframe* start = AheadStart(last);
    m_st.aheadStuck = !start;
    if (!start || start->frame >= last || Clock::now() + k_leastTimeAhead > deadline)
        return;

    // The frame shown, whole: what the person made their own of the picture is in the settings.
    // The states taken here are put back soon, the frame shown before this returns: raw, they
    // cost a copy alone (the one at the journal's end stays, the mark that all is built).
    SessionKeyframe shown;
    m_st.aheadStuck = !CaptureNow(&shown, ImageKind::Raw);
    if (m_st.aheadStuck)
        return;
    const Settings settings = s.settings;
    const float settingsHz = s.settingsHz;
    const int testSelection = s.testSelection;
    const ShellSnapshot held = m_st.held;

    if (PutBack(*start))
    {
        // At least a frame: a call let in always gets further.
        do
            StepRecordedFrame(false);
        while (m_st.frame < last && Clock::now() < deadline);
        // A stop on a keyframe is that keyframe; elsewhere the state is kept to go on from,
        // at the journal's end too, where it says that nothing is left to build.
        const SessionKeyframe* newest = m_keyframes.NewestAtOrBefore(last);
        if (m_st.frame < m_st.journal.FrameCount() && newest && newest->frame == m_st.frame)
            m_st.ahead = NoKeyframe();
        else if (!CaptureNow(&m_st.ahead, ImageKind::Raw))
            m_st.ahead.frame = -1;
    }
    else if (start == &m_st.ahead)
    {
        m_st.ahead = NoKeyframe();
    }
    else
    {
        std::fprintf(
            stderr,
            "harness: the keyframe of frame %" PRId64
            " does not give back its state; it is dropped and keyframes are built from an earlier one\n",
            start->frame);
        m_keyframes.Drop(start->frame);
    }

    if (!PutBack(shown))
    {
        // Never a picture other than the frame's: it is made again from the start.
        m_st.aheadStopped = true;
        std::fprintf(stderr,
                     "harness: replay: frame %" PRId64
                     " did not come back after building keyframes ahead; it is run again "
                     "and nothing more is built ahead\n",
                     shown.frame);
        Resimulate(shown.frame);
    }
    s.settings = settings;
    s.settingsHz = settingsHz;
    s.testSelection = testSelection;
    m_st.held = held;
}

void SessionControl::DropAheadBetween(int64_t first, int64_t last)
{
    if (m_st.ahead.frame >= first && m_st.ahead.frame <= last)
        m_st.ahead = NoKeyframe();
}

bool SessionControl::SeekGoesOnFromShown(int64_t frame) const
{
    const SessionKeyframe* k = AheadStart(frame);
    return frame >= m_st.frame && (!k || k->frame <= m_st.frame);
}

bool SessionControl::LandedAsRecorded() const
{
    const int64_t f = m_st.frame;
    if (f == 0 || (m_st.partedAt > 0 && f >= m_st.partedAt))
        return true;
    return CurrentStateHash() == m_st.journal.hashes[size_t(f - 1)];
}

// A landing off the recorded hash is not shown: what it went on from is dropped, with a line,
// and it goes again from further back, the frame shown, then each older keyframe, then the
// journal's start, where what it lands on is the recording's own parting.
void SessionControl::MoveTo(int64_t frame)
{
    bool goOnFromShown = true;
    for (;;)
    {
        bool fromShown = false;
        int64_t from = m_st.frame;
        if (goOnFromShown && SeekGoesOnFromShown(frame))
        {
            RestoreHeldState();
            fromShown = true;
        }
        else if (RestoreNewestKeyframe(frame))
        {
            from = m_st.frame;
        }
        else
        {
            Resimulate(frame);
            return;
        }
        while (m_st.frame < frame)
            StepRecordedFrame(false);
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
void SessionControl::PlaceTextLines()
{
    const std::vector<InputRecord>& records = m_st.journal.records;
    const auto made = std::find_if(records.begin(), records.end(),
                                   [this](const InputRecord& r) {
                                       return r.frame == m_st.frame && (r.kind == RecordKind::Restart ||
                                                                        r.kind == RecordKind::SwitchTest);
                                   });
    m_shell.test->m_textLine =
        made != records.end() && m_st.frame > 0 ? k_firstFrameTextLine : k_titledTextLine;
}

// Before its first step a test's camera has not aimed yet: the start it shows is the one its
// first step starts from.
void SessionControl::AimAtTheStart()
{
    if (m_st.frame != 0)
        return;
    m_shell.test->AimCamera(&m_shell.settings);
    HoldRecordedState();
}

// The state after `frame` frames, by running the journal again from its start. Each frame on
// the way is compared with the recording, so a seek that had to come this far knows where the
// recording parts from what it replays.
void SessionControl::Resimulate(int64_t frame)
{
    RestoreStart(m_shell, m_st.journal.start);
    m_st.frame = 0;
    m_st.cursor = 0;
    HoldRecordedState();
    KeepKeyframeIfDue();
    while (m_st.frame < frame)
    {
        StepRecordedFrame(false);
        if (m_st.partedAt == 0)
            CheckReplayedHash();
    }
    AimAtTheStart();
    PlaceTextLines();
}

void SessionControl::CheckReplayedHash()
{
    const uint64_t recorded = m_st.journal.hashes[size_t(m_st.frame - 1)];
    if (m_st.partedAt > 0 || CurrentStateHash() == recorded)
        return;
    m_st.partedAt = m_st.frame;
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
    std::string after = m_speed == 0 && !m_backwards ? "" : ", " + SpeedText();
    if (m_st.seekWaiting >= 0)
        after += ", going to frame " + std::to_string(m_st.seekWaiting);
    test->m_debugDraw.DrawString(5, test->m_textLine, "%s: frame %" PRId64 " of %" PRId64 "%s", what,
                                 m_st.frame, m_st.journal.FrameCount(), after.c_str());
}

// Live, the frame that made the state shown: paused frames count in the journal, but a number
// that grew with them would change every frame of a still picture.
void SessionControl::DrawLiveFrameLine()
{
    Test* test = m_shell.test;
    std::string after = m_speed < 0 ? ", " + SpeedText() : "";
    if (m_st.seekWaiting >= 0)
        after += ", going to frame " + std::to_string(m_st.seekWaiting);
    test->m_debugDraw.DrawString(5, test->m_textLine, "live: frame %" PRId64 "%s",
                                 FrameThatMadeTheStateShown(), after.c_str());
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
    NoteStepCost();
    ++m_st.frame;
    m_st.journal.hashes.push_back(CurrentStateHash());
    m_recorder->WriteFrame(m_st.journal, m_st.frame, RegisteredTestNames(), TuningNames());
    KeepKeyframeIfDue();
    RememberBaseline();
}

// What changes the run stays the recording's: the person's changes to those settings and to the
// tuning are undone. What changes only the picture, the drawing switches and the view, is the
// person's once they change it.
void SessionControl::AdvanceReplay()
{
    if (m_st.mode != SessionMode::Replay)
        return;
    SettleReplaySettings();
    LandWaitingSeekIfQuick();
    if (m_st.playing)
    {
        PlayJournal(FramesThisTick());
        PutBackThePersonsPicture();
        m_shell.ReloadView();
    }
    if (m_backwards ? m_st.frame <= 0 : m_st.frame >= m_st.journal.FrameCount())
        m_st.playing = false;
}

void SessionControl::RunReplayFrame()
{
    ShellState& s = m_shell;
    // Since AdvanceReplay the panel has been built: what it changed is settled again.
    SettleReplaySettings();
    s.test->Draw(s.settings);
    DrawFrameLine("replay");
}

int64_t SessionControl::FramesThisTick() const
{
    int64_t frames = 1;
    if (m_speed > 0)
        frames = int64_t(1) << m_speed;
    else if (m_speed < 0 && m_tick % (int64_t(1) << -m_speed) != 0)
        frames = 0;
    return m_backwards ? -frames : frames;
}

// Forwards the recorded frames are stepped as recorded, in the window; backwards each tick
// seeks, from the keyframe before.
void SessionControl::PlayJournal(int64_t frames)
{
    if (frames > 0)
    {
        RestoreHeldState();
        for (int64_t i = 0; i < frames && m_st.frame < m_st.journal.FrameCount(); ++i)
        {
            StepRecordedFrame(true);
            if (m_st.mode != SessionMode::Replay)
                continue;
            CheckReplayedHash();
            CheckReplayedInvariants();
        }
    }
    else if (frames < 0)
    {
        MoveTo(std::max<int64_t>(0, m_st.frame + frames));
        m_shell.ReloadView();
    }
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
    m_keyframes.DropAfter(m_st.frame);
    if (m_st.ahead.frame > m_st.frame)
        m_st.ahead = NoKeyframe();
    m_st.seekWaiting = -1;
    m_stepMap = StepMap{};
    ++m_stepMapGeneration;
    // Against the recorded frame, so what the person changed while looking is journalled.
    m_st.baseline = m_st.held;
    m_recorder->Rewrite(j, RegisteredTestNames(), TuningNames());
    m_st.mode = SessionMode::Live;
    ReleaseWhatIsNotHeld();
}

// Input carried out since the last step belongs to the frame to come, and only the state it
// changed holds it: a seek that puts back a recorded frame takes that state, and the input with
// it, away. Left in the journal, it would replay in a frame whose live run never had it.
void SessionControl::DropInputOfTheFrameToCome()
{
    std::vector<InputRecord>& records = m_st.journal.records;
    const int64_t last = m_st.journal.FrameCount();
    while (!records.empty() && records.back().frame > last)
        records.pop_back();
}

void SessionControl::TakeOverFromBrowsedFrame()
{
    const int64_t from = m_st.frame;
    const int64_t dropped = m_st.journal.FrameCount() - from;
    GoOnFromBrowsedFrame();
    SayFutureDropped(m_shell.messages, from, dropped);
}

bool SessionControl::PersonChangedTheWorld() const
{
    const SettingValues now = CaptureSettings(m_shell);
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (i != k_pauseRow && i != k_singleStepRow && !SettingChangesOnlyThePicture(i) &&
            std::memcmp(&now.values[i], &m_st.held.settings.values[i], sizeof(double)) != 0)
            return true;
    }
    const std::vector<double> tuning = CaptureTuning(m_shell.test);
    return tuning.size() != m_st.held.tuning.size() ||
           std::memcmp(tuning.data(), m_st.held.tuning.data(), tuning.size() * sizeof(double)) != 0;
}

void SessionControl::BackToLive()
{
    RestoreHeldState();
    RememberBaseline();
    // Against the recorded frame, so the next frame journals the switches the person set.
    PutBackThePersonsSwitches();
    m_st.mode = SessionMode::Live;
    ReleaseWhatIsNotHeld();
}

// Un-paused on an earlier frame, the recorded future plays on at the speed, until the person
// changes what the world runs with (new input takes over as it is submitted) or the run's end
// is reached, where the run goes on live. The pause the person set is theirs: the recorded one
// holds only inside the recorded steps. So are the drawing switches they set, as in a replay:
// they change the picture alone and never take over.
void SessionControl::RunBrowsingFrame()
{
    ShellState& s = m_shell;
    TakeOverTheSwitchesSetWhileLooking();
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
        if (PersonChangedTheWorld())
        {
            TakeOverFromBrowsedFrame();
            RunLiveFrame();
            return;
        }
        const int64_t frames = FramesThisTick();
        PlayJournal(frames);
        PutBackThePersonsSwitches();
        s.settings.pause = 0;
        if (frames < 0 && m_st.frame == 0)
            s.settings.pause = 1;
        if (m_st.frame == m_st.journal.FrameCount())
        {
            BackToLive();
            s.settings.pause = 0;
        }
    }
    s.test->Draw(s.settings);
    if (m_st.mode == SessionMode::Browsing)
        DrawFrameLine("journal");
}

void SessionControl::SubmitInput(const InputRecord& record)
{
    ShellState& s = m_shell;
    // The camera is the watching person's to point; the recording's follow, which the state
    // hash covers, goes on as recorded.
    if (m_st.mode == SessionMode::Replay && record.kind == RecordKind::Key && record.code == k_followCarKey)
    {
        g_replayFollowCar = CameraFollowsCar() ? 0 : 1;
        return;
    }
    if (m_st.mode == SessionMode::Browsing && TakesOver(record.kind))
        TakeOverFromBrowsedFrame();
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
    if (m_st.mode == SessionMode::Browsing && m_shell.test)
        TakeOverFromBrowsedFrame();
    if (m_st.mode != SessionMode::Live || !m_shell.test)
        return;
    InputRecord r = MakeRecord(RecordKind::Bomb, 1);
    Test::PickRandomBomb(&r.point, &r.velocity);
    SubmitInput(r);
}

void SessionControl::RunFrame()
{
    ++m_tick;
    SayIfKeyframesAreOff();
    // A replay's waiting seek lands before its panel is built, in AdvanceReplay.
    if (m_st.mode != SessionMode::Replay)
        LandWaitingSeekIfQuick();
    switch (m_st.mode)
    {
    case SessionMode::Live:
        // Slowed, a live run steps every N ticks and only draws between: the journal holds
        // the frames that ran, each of the one time step.
        if (m_speed >= 0 || m_tick % (int64_t(1) << -m_speed) == 0)
            RunLiveFrame();
        else
            m_shell.test->Draw(m_shell.settings);
        DrawLiveFrameLine();
        break;
    case SessionMode::Browsing:
        RunBrowsingFrame();
        break;
    case SessionMode::Replay:
        RunReplayFrame();
        break;
    }
}

void SessionControl::ForgetSession()
{
    m_child.Stop();
    m_st = SessionState{};
    g_replayFollowCar = -1;
    m_keyframes.Clear();
    m_stepMap = StepMap{};
    ++m_stepMapGeneration;
}

void SessionControl::BeginJournal()
{
    ForgetSession();
    m_st.journal.start = CaptureStart(m_shell);
    RememberBaseline();
    KeepKeyframeIfDue();
}

bool SessionControl::RecordTo(const std::string& path)
{
    return m_recorder->Open(path);
}
void SessionControl::StopRecording()
{
    m_recorder->Close();
}

bool SessionControl::RecordingFailed() const
{
    return m_recorder->Failed();
}

size_t SessionControl::JournalBytes() const
{
    return m_st.journal.records.capacity() * sizeof(InputRecord) +
           m_st.journal.hashes.capacity() * sizeof(uint64_t);
}

bool SessionControl::LoadSession(const std::string& path, Session* session)
{
    const SessionReadResult result =
        ReadSessionFile(path, RegisteredTestNames(), LinkedBox2dVersion(), session, TuningNames());
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "harness: warning: %s\n", warning.c_str());
    if (!result.ok)
        std::fprintf(stderr, "harness: %s\n", result.error.c_str());
    return result.ok;
}

void SessionControl::StartReplay(Session session)
{
    ShellState& s = m_shell;
    ForgetSession();
    m_st.journal = std::move(session);
    m_st.mode = SessionMode::Replay;
    s.width = m_st.journal.start.width;
    s.height = m_st.journal.start.height;
    Resimulate(0);
    m_st.playing = true;
}

void SessionControl::BeginHeadlessReplay(Session session)
{
    ForgetSession();
    m_st.journal = std::move(session);
    m_st.mode = SessionMode::Replay;
    Resimulate(0);
}

// Frame by frame, what the random-input driver checks after every frame but the projection,
// which needs a window: the first broken invariant parts the replay as a difference does.
HeadlessVerdict SessionControl::CheckSessionHeadless(Session session)
{
    const KeyframesOff off(m_keyframesWanted);
    BeginHeadlessReplay(std::move(session));
    HeadlessVerdict verdict;
    while (m_st.frame < m_st.journal.FrameCount() && verdict.Identical())
    {
        StepRecordedFrame(false);
        const uint64_t recorded = m_st.journal.hashes[size_t(m_st.frame - 1)];
        const uint64_t replayed = CurrentStateHash();
        if (replayed != recorded)
            verdict.parted = {m_st.frame, recorded, replayed};
        verdict.broken = BrokenInvariantLine();
    }
    verdict.frames = m_st.frame;
    return verdict;
}

int SessionControl::RunSessionHeadless(Session session, bool check, int64_t dumpFrame)
{
    const int64_t frames = session.FrameCount();
    if (dumpFrame > frames)
    {
        std::fprintf(stderr, "harness: --dump-state %" PRId64 ": the session has %" PRId64 " frames\n",
                     dumpFrame, frames);
        return 2;
    }
    if (check && dumpFrame < 0)
    {
        const HeadlessVerdict verdict = CheckSessionHeadless(std::move(session));
        PrintVerdict(verdict);
        return verdict.Identical() ? 0 : 1;
    }
    const KeyframesOff off(m_keyframesWanted);
    BeginHeadlessReplay(std::move(session));
    Divergence parted;
    if (dumpFrame == 0)
        DumpState(stdout, 0, parted);
    // Neither a check nor a dump runs every frame and compares nothing.
    const int64_t last = check || dumpFrame < 0 ? frames : dumpFrame;
    while (m_st.frame < last)
    {
        StepRecordedFrame(false);
        const uint64_t recorded = m_st.journal.hashes[size_t(m_st.frame - 1)];
        const uint64_t replayed = CurrentStateHash();
        if (replayed != recorded && parted.frame == 0)
            parted = {m_st.frame, recorded, replayed};
        if (m_st.frame == dumpFrame)
            DumpState(stdout, m_st.frame, parted);
        if (!check)
            continue;
        HeadlessVerdict verdict;
        verdict.broken = BrokenInvariantLine();
        if (replayed != recorded)
            verdict.parted = {m_st.frame, recorded, replayed};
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

void SessionControl::SetReplayPlaying(bool playing)
{
    if (m_st.mode != SessionMode::Replay)
        return;
    // Play from the end starts again at the start; backwards, from the start at the end.
    if (playing && !m_backwards && m_st.frame >= m_st.journal.FrameCount())
        SeekToFrame(0);
    if (playing && m_backwards && m_st.frame <= 0)
        SeekToFrame(m_st.journal.FrameCount());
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

int64_t SessionControl::StepsOfSeekTo(int64_t frame) const
{
    if (SeekGoesOnFromShown(frame))
        return frame - m_st.frame;
    const SessionKeyframe* k = AheadStart(frame);
    return frame - (k ? k->frame : 0);
}

bool SessionControl::SeekIsQuick(int64_t frame) const
{
    const int64_t steps = StepsOfSeekTo(frame);
    return steps <= k_quickSeekFrames && double(steps) * m_costs.StepMs() <= k_quickSeekMs;
}

bool SessionControl::SeekNeedNotWait(int64_t frame) const
{
    const bool canBuild = m_keyframesWanted && m_keyframes.Enabled() && !m_st.aheadStopped;
    return !canBuild || m_st.aheadStuck || SeekIsQuick(frame);
}

void SessionControl::SeekWhenQuick(int64_t frame)
{
    frame = std::clamp<int64_t>(frame, 0, m_st.journal.FrameCount());
    if (!CanSeek() || SeekNeedNotWait(frame))
    {
        SeekToFrame(frame);
        return;
    }
    m_st.seekWaiting = frame;
}

// Once the keyframes are built near enough to it, or nothing more will be built, the waiting
// seek lands.
void SessionControl::LandWaitingSeekIfQuick()
{
    const int64_t frame = m_st.seekWaiting;
    if (frame >= 0 && SeekNeedNotWait(frame))
        SeekToFrame(frame);
}

void SessionControl::SeekToFrame(int64_t frame)
{
    m_st.seekWaiting = -1;
    if (!CanSeek())
        return;
    ShellState& s = m_shell;
    const int64_t last = m_st.journal.FrameCount();
    frame = std::clamp<int64_t>(frame, 0, last);
    if (frame == m_st.frame)
        return;
    TakeOverTheSwitchesSetWhileLooking();
    if (m_st.mode == SessionMode::Live)
    {
        DropInputOfTheFrameToCome();
        m_st.mode = SessionMode::Browsing;
    }
    MoveTo(frame);
    PutBackThePersonsSwitches();
    if (m_st.mode == SessionMode::Browsing)
    {
        // At the run's end it is live again, paused as it was.
        if (frame == last)
            BackToLive();
        else
            s.settings.pause = 1;
    }
    s.ReloadView();
}

void SessionControl::ExtendStepMap() const
{
    StepMap& m = m_stepMap;
    const Session& j = m_st.journal;
    if (m.changes.empty() && m.cursor == 0)
    {
        m.pause = j.start.settings.values[k_pauseRow] != 0.0;
        m.singleStep = j.start.settings.values[k_singleStepRow] != 0.0;
    }
    for (int64_t f = int64_t(m.changes.size()) + 1; f <= j.FrameCount(); ++f)
    {
        bool input = false;
        for (; m.cursor < j.records.size() && j.records[m.cursor].frame <= f; ++m.cursor)
        {
            const InputRecord& r = j.records[m.cursor];
            const size_t key = size_t(static_cast<unsigned char>(r.code));
            if (r.kind == RecordKind::KeyUp && !m.held[key])
                continue;
            input = input || r.kind != RecordKind::View;
            if (r.kind == RecordKind::Key)
                m.held.set(key);
            if (r.kind == RecordKind::KeyUp)
                m.held.reset(key);
            if (r.kind == RecordKind::Restart || r.kind == RecordKind::SwitchTest)
                m.held.reset();
            if (r.kind == RecordKind::Setting && r.code == k_pauseRow)
                m.pause = r.value != 0.0;
            if (r.kind == RecordKind::Setting && r.code == k_singleStepRow)
                m.singleStep = r.value != 0.0;
        }
        // As Test::Advance: paused, only a single step steps, and it is used up.
        const bool steps = !m.pause || m.singleStep;
        if (m.pause)
            m.singleStep = false;
        if (input)
            m.inputFrames.push_back(f);
        m.changes.push_back(steps || input);
        if (steps || input)
            m.lastChange = f;
    }
}

int64_t SessionControl::FrameThatMadeTheStateShown() const
{
    ExtendStepMap();
    // At the journal's end, however long a pause has gone on there, without a walk back.
    if (m_st.frame >= m_st.journal.FrameCount())
        return m_stepMap.lastChange;
    int64_t made = m_st.frame;
    while (made > 0 && !FrameChangesState(made))
        --made;
    return made;
}

bool SessionControl::FrameChangesState(int64_t f) const
{
    ExtendStepMap();
    return f >= 1 && size_t(f) <= m_stepMap.changes.size() && m_stepMap.changes[size_t(f - 1)];
}

void SessionControl::StepForward()
{
    if (!CanSeek())
        return;
    const int64_t last = m_st.journal.FrameCount();
    int64_t next = m_st.frame + 1;
    while (next < last && !FrameChangesState(next))
        ++next;
    // Nothing changes after it: that picture is the run's end, which is where it goes.
    int64_t after = next + 1;
    while (after <= last && !FrameChangesState(after))
        ++after;
    SeekToFrame(after > last ? last : next);
}

void SessionControl::StepBack()
{
    if (!CanSeek())
        return;
    // The frame that made the state shown, then the one that made the state before it.
    const int64_t made = FrameThatMadeTheStateShown();
    int64_t before = made - 1;
    while (before > 0 && !FrameChangesState(before))
        --before;
    SeekToFrame(std::max<int64_t>(before, 0));
}

void SessionControl::HoldStep(int direction)
{
    if (m_hold.tick == m_tick && m_hold.direction == direction)
        return;
    const bool stillHeld = m_hold.direction == direction && m_hold.tick == m_tick - 1;
    m_hold.count = stillHeld ? m_hold.count + 1 : 0;
    m_hold.direction = direction;
    m_hold.tick = m_tick;
    if (m_hold.count != 0 && m_hold.count < k_holdDelayFrames)
        return;
    if (direction < 0)
        StepBack();
    else
        StepForward();
}

void SessionControl::PressStep(int direction)
{
    m_hold = {direction, m_tick, 0};
    if (direction < 0)
        StepBack();
    else
        StepForward();
}

const std::vector<int64_t>& SessionControl::InputFrames() const
{
    ExtendStepMap();
    return m_stepMap.inputFrames;
}

// From the frame a waiting seek goes to, as the slider shows it.
void SessionControl::JumpToPreviousInput()
{
    const std::vector<int64_t>& frames = InputFrames();
    const auto it = std::lower_bound(frames.begin(), frames.end(), FrameAskedFor());
    if (it != frames.begin())
        SeekWhenQuick(*(it - 1));
}

void SessionControl::JumpToNextInput()
{
    const std::vector<int64_t>& frames = InputFrames();
    const auto it = std::upper_bound(frames.begin(), frames.end(), FrameAskedFor());
    if (it != frames.end())
        SeekWhenQuick(*it);
}

void SessionControl::SetSpeed(int exponent, bool backwards)
{
    m_speed = std::clamp(exponent, k_slowestSpeed, k_fastestSpeed);
    m_backwards = backwards;
}

std::string SessionControl::SpeedText() const
{
    const std::string text =
        m_speed >= 0 ? std::to_string(1 << m_speed) + "x" : "1/" + std::to_string(1 << -m_speed) + "x";
    return m_backwards ? text + " backwards" : text;
}

std::string SessionControl::SaveSession()
{
    const ShellState& s = m_shell;
    std::string error;
    if (!MakeOutputFolder("sessions", &error))
    {
        Tell(&m_shell.messages, stderr, "harness: cannot write the session: " + error);
        return {};
    }
    // Named as screenshots and videos are, with the test's name.
    const std::string stem = TimestampedPath("sessions", "", s.entry ? s.entry->name : "session");
    std::string path = stem + ".session";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n)
        path = stem + "-" + std::to_string(n) + ".session";
    if (!WriteSessionFile(path, m_st.journal, RegisteredTestNames(), &error, TuningNames()))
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
    ForgetSession();
}
