// The session's modes, the door for input and taking over from an earlier frame, on the wing's
// parts.
#include "app/session/SessionControl.h"

#include "app/WindowLimits.h"
#include "app/WorldLimit.h"
#include "app/session/SessionFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>

namespace
{
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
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

SessionControl::SessionControl(ShellState& shell) : m_shell(shell)
{
    m_player.SayFindingsIn(&m_shell.messages);
}

// Without the test memory's own address space nothing of the test can be captured: every seek
// re-runs the journal from its start. Said once, at the window's first frame, as nothing will
// change it while the process runs; a run without a window takes no keyframes.
void SessionControl::SayIfKeyframesAreOff()
{
    if (m_keyframesOffSaid || !m_player.KeyframesWanted() || TestMemory::Process().Reserved())
        return;
    m_keyframesOffSaid = true;
    Tell(&m_shell.messages, stderr,
         "harness: keyframes are off: the test memory's address space could not be reserved (a limit such as "
         "ulimit -v?), so every seek runs the journal again from its start");
}

void SessionControl::JournalRow(RecordKind kind, int row, double value, const double* lastFrames)
{
    InputRecord* journalled = m_player.RecordOfTheFrameToCome(kind, row);
    if (lastFrames && std::memcmp(&value, lastFrames, sizeof(double)) == 0)
    {
        if (journalled)
            m_player.EraseRecordOfTheFrameToCome(journalled);
        return;
    }
    if (journalled)
    {
        journalled->value = value;
        return;
    }
    InputRecord r = MakeRecord(kind, row);
    r.frame = CurrentFrame() + 1;
    r.value = value;
    m_player.Append(r);
}

// What reached the state since the last frame without a request: the drawing switches and the
// view, which change only the picture and so are set at once (Requests.h), and the standard
// tuning a restart's fresh test brings. What a request journalled already stands, the frame's
// last word on a row kept.
void SessionControl::JournalChangesSinceLastFrame()
{
    const ShellState& s = m_shell;
    const SettingValues now = CaptureSettings(s);
    for (int i = 0; i < k_settingCount; ++i)
        JournalRow(RecordKind::Setting, i, now.values[i], &m_baseline.settings.values[i]);
    // The test's tuning rows; a restart's fresh test brings its standard values, which are
    // journalled as changes too and so replay alike.
    const std::vector<double> tuning = CaptureTuning(s.test);
    for (size_t i = 0; i < tuning.size(); ++i)
        JournalRow(RecordKind::Tuning, int(i), tuning[i],
                   i < m_baseline.tuning.size() ? &m_baseline.tuning[i] : nullptr);
    const b2Vec2 c = s.settings.viewCenter;
    if (!SameBits(s.viewZoom, m_baseline.zoom) || !SameBits(c.x, m_baseline.center.x) ||
        !SameBits(c.y, m_baseline.center.y))
    {
        InputRecord r = MakePointRecord(RecordKind::View, c);
        r.frame = CurrentFrame() + 1;
        r.value = s.viewZoom;
        m_player.Append(r);
    }
}

void SessionControl::ChangeSetting(int row, double value)
{
    ShellState& s = m_shell;
    if (row < 0 || row >= k_settingCount)
        return;
    const SettingRow& r = k_settingRows[row];
    if (r.field)
        s.settings.*r.field = int32(value);
    else
        s.settingsHz = float(value);
    if (m_mode == SessionMode::Live)
        JournalRow(RecordKind::Setting, row, CaptureSettings(s).values[row],
                   &m_baseline.settings.values[row]);
}

void SessionControl::ChangeTuning(int row, double value)
{
    ShellState& s = m_shell;
    if (!s.test)
        return;
    TestSection section;
    s.test->DescribeSection(&section);
    if (row < 0 || size_t(row) >= section.tuning.size())
        return;
    double* field = section.tuning[size_t(row)].value;
    *field = value;
    if (m_mode == SessionMode::Live)
        JournalRow(RecordKind::Tuning, row, *field,
                   size_t(row) < m_baseline.tuning.size() ? &m_baseline.tuning[size_t(row)] : nullptr);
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
            m_own.switches = true;
            m_own.values = now;
            return;
        }
    }
}

void SessionControl::PutBackThePersonsSwitches()
{
    if (!m_own.switches)
        return;
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (SettingChangesOnlyThePicture(i))
            m_shell.settings.*k_settingRows[i].field = int32(m_own.values.values[i]);
    }
}

// Live, the person's switches are new since the last frame; looking along the journal, since
// the recorded frame shown. A look begun live starts with none of the person's own.
void SessionControl::TakeOverTheSwitchesSetWhileLooking()
{
    if (m_mode == SessionMode::Live)
    {
        m_own = OwnPicture{};
        TakeOverThePersonsSwitches(m_baseline.settings);
    }
    else
        TakeOverThePersonsSwitches(m_player.Held().settings);
}

void SessionControl::TakeOverThePersonsPicture()
{
    const ShellState& s = m_shell;
    OwnPicture& own = m_own;
    TakeOverThePersonsSwitches(m_player.Held().settings);
    const b2Vec2 c = s.settings.viewCenter;
    if (!SameBits(s.viewZoom, m_player.Held().zoom) || !SameBits(c.x, m_player.Held().center.x) ||
        !SameBits(c.y, m_player.Held().center.y))
    {
        own.view = true;
        own.zoom = s.viewZoom;
        own.center = c;
    }
}

void SessionControl::PutBackThePersonsPicture()
{
    ShellState& s = m_shell;
    const OwnPicture& own = m_own;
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
    m_player.RestoreHeldState();
    PutBackThePersonsPicture();
}

void SessionControl::CheckReplayedInvariants()
{
    if (m_brokenInvariantReported)
        return;
    const std::string broken = m_player.BrokenInvariantLine();
    if (broken.empty())
        return;
    m_brokenInvariantReported = true;
    Tell(&m_shell.messages, stderr, "harness: replay: " + broken);
}

void SessionControl::DrawFrameLine(const char* what)
{
    Test* test = m_shell.test;
    std::string after = m_timeline.AtOneX() ? "" : ", " + SpeedText();
    if (m_seekWaiting >= 0)
        after += ", going to frame " + std::to_string(m_seekWaiting);
    test->m_debugDraw.DrawString(5, test->m_textLine, "%s: frame %" PRId64 " of %" PRId64 "%s", what,
                                 CurrentFrame(), SessionFrameCount(), after.c_str());
}

// Live, the frame that made the state shown: paused frames count in the journal, but a number
// that grew with them would change every frame of a still picture.
void SessionControl::DrawLiveFrameLine()
{
    Test* test = m_shell.test;
    std::string after = m_timeline.SpeedExponent() < 0 ? ", " + SpeedText() : "";
    if (m_seekWaiting >= 0)
        after += ", going to frame " + std::to_string(m_seekWaiting);
    test->m_debugDraw.DrawString(5, test->m_textLine, "live: frame %" PRId64 "%s",
                                 FrameThatMadeTheStateShown(), after.c_str());
}

void SessionControl::RunLiveFrame()
{
    ShellState& s = m_shell;
    // The window has its real size by the first frame; a replay opens no larger than the most
    // a session file may ask for, which draws the same world.
    if (CurrentFrame() == 0)
        m_player.SetStartWindow(std::min(s.width, k_maxWindowExtent), std::min(s.height, k_maxWindowExtent));
    JournalChangesSinceLastFrame();
    s.test->Step(&s.settings);
    m_player.EndLiveFrame();
    m_recorder.WriteFrame(m_player.Recorded(), CurrentFrame());
    RememberBaseline();
}

// What changes the run stays the recording's: the person's changes to those settings and to the
// tuning are undone. What changes only the picture, the drawing switches and the view, is the
// person's once they change it.
void SessionControl::AdvanceReplay()
{
    if (m_mode != SessionMode::Replay)
        return;
    SettleReplaySettings();
    LandWaitingSeekIfQuick();
    if (m_playing)
    {
        PlayJournal(m_timeline.FramesThisTick());
        PutBackThePersonsPicture();
        m_shell.ReloadView();
    }
    if (Backwards() ? CurrentFrame() <= 0 : CurrentFrame() >= SessionFrameCount())
        m_playing = false;
}

void SessionControl::RunReplayFrame()
{
    ShellState& s = m_shell;
    // Since AdvanceReplay the panel has been built: what it changed is settled again.
    SettleReplaySettings();
    s.test->Draw(s.settings);
    DrawFrameLine("replay");
}

// Forwards the recorded frames are stepped as recorded, in the window; backwards each tick
// seeks, from the keyframe before.
void SessionControl::PlayJournal(int64_t frames)
{
    if (frames > 0)
    {
        m_player.RestoreHeldState();
        for (int64_t i = 0; i < frames && CurrentFrame() < SessionFrameCount(); ++i)
        {
            // The view each frame asks for is loaded before its step, as it was live.
            m_player.CarryOutRecordsOfNextFrame();
            m_shell.ReloadView();
            m_player.StepCarriedOutFrame();
            if (m_mode != SessionMode::Replay)
                continue;
            m_player.CompareWithRecording();
            CheckReplayedInvariants();
        }
    }
    else if (frames < 0)
    {
        m_player.MoveTo(std::max<int64_t>(0, CurrentFrame() + frames));
        m_shell.ReloadView();
    }
}

// Un-paused on an earlier frame: the run goes on from there and the journal after it is gone.
// What the test held at that frame and the person no longer holds is released in its first frame.
void SessionControl::GoOnFromBrowsedFrame()
{
    m_player.CutAfterFrameShown();
    m_seekWaiting = -1;
    // Against the recorded frame, so what the person changed while looking is journalled.
    m_baseline = m_player.Held();
    m_recorder.Rewrite(m_player.Recorded());
    m_mode = SessionMode::Live;
    ReleaseWhatIsNotHeld();
}

void SessionControl::TakeOverFromBrowsedFrame()
{
    const int64_t from = CurrentFrame();
    const int64_t dropped = SessionFrameCount() - from;
    GoOnFromBrowsedFrame();
    SayFutureDropped(m_shell.messages, from, dropped);
}

bool SessionControl::PersonChangedTheWorld() const
{
    const SettingValues now = CaptureSettings(m_shell);
    for (int i = 0; i < k_settingCount; ++i)
    {
        if (i != k_pauseRow && i != k_singleStepRow && !SettingChangesOnlyThePicture(i) &&
            std::memcmp(&now.values[i], &m_player.Held().settings.values[i], sizeof(double)) != 0)
            return true;
    }
    const std::vector<double> tuning = CaptureTuning(m_shell.test);
    return tuning.size() != m_player.Held().tuning.size() ||
           std::memcmp(tuning.data(), m_player.Held().tuning.data(), tuning.size() * sizeof(double)) != 0;
}

void SessionControl::BackToLive()
{
    m_player.RestoreHeldState();
    RememberBaseline();
    // Against the recorded frame, so the next frame journals the switches the person set.
    PutBackThePersonsSwitches();
    m_mode = SessionMode::Live;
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
        SeekToFrame(CurrentFrame() + 1);
        if (m_mode == SessionMode::Live)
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
        const int64_t frames = m_timeline.FramesThisTick();
        PlayJournal(frames);
        PutBackThePersonsSwitches();
        s.settings.pause = 0;
        if (frames < 0 && CurrentFrame() == 0)
            s.settings.pause = 1;
        if (CurrentFrame() == SessionFrameCount())
        {
            BackToLive();
            s.settings.pause = 0;
        }
    }
    s.test->Draw(s.settings);
    if (m_mode == SessionMode::Browsing)
        DrawFrameLine("journal");
}

void SessionControl::SubmitInput(const InputRecord& record)
{
    ShellState& s = m_shell;
    if (m_mode == SessionMode::Replay && record.kind == RecordKind::Key && s.test &&
        s.test->WatcherKeyboard(static_cast<unsigned char>(record.code)))
        return;
    if (m_mode == SessionMode::Browsing && TakesOver(record.kind))
        TakeOverFromBrowsedFrame();
    if (m_mode != SessionMode::Live)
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
    stamped.frame = CurrentFrame() + 1;
    m_player.Append(stamped);
    ApplyRecord(s, stamped, true);
}

void SessionControl::SubmitRandomBomb()
{
    if (m_mode == SessionMode::Browsing && m_shell.test)
        TakeOverFromBrowsedFrame();
    if (m_mode != SessionMode::Live || !m_shell.test)
        return;
    InputRecord r = MakeRecord(RecordKind::Bomb, 1);
    Test::PickRandomBomb(&r.point, &r.velocity);
    SubmitInput(r);
}

void SessionControl::RunFrame()
{
    m_timeline.Tick();
    SayIfKeyframesAreOff();
    // A replay's waiting seek lands before its panel is built, in AdvanceReplay.
    if (m_mode != SessionMode::Replay)
        LandWaitingSeekIfQuick();
    switch (m_mode)
    {
    case SessionMode::Live:
        // Slowed, a live run steps every N ticks and only draws between: the journal holds
        // the frames that ran, each of the one time step.
        if (m_timeline.LiveStepsThisTick())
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
    m_builder.Forget();
    m_mode = SessionMode::Live;
    m_baseline = ShellSnapshot{};
    m_own = OwnPicture{};
    m_playing = false;
    m_seekWaiting = -1;
    m_brokenInvariantReported = false;
    ForgetWatcherChoices();
}

void SessionControl::BeginJournal()
{
    ForgetSession();
    m_player.BeginAtShell();
    RememberBaseline();
}

size_t SessionControl::JournalBytes() const
{
    const Journal& j = m_player.Recorded();
    return j.records.capacity() * sizeof(InputRecord) + j.hashes.capacity() * sizeof(uint64_t);
}

bool SessionControl::LoadSession(const std::string& path, Journal* session)
{
    const std::vector<std::string> tuningNames =
        m_shell.test ? TuningRowNames(m_shell.test) : std::vector<std::string>{};
    const SessionReadResult result =
        ReadSessionFile(path, RegisteredTestNames(), LinkedBox2dVersion(), session, tuningNames);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "harness: warning: %s\n", warning.c_str());
    if (!result.ok)
        std::fprintf(stderr, "harness: %s\n", result.error.c_str());
    return result.ok;
}

void SessionControl::StartReplay(Journal session)
{
    ShellState& s = m_shell;
    ForgetSession();
    m_player.Begin(std::move(session));
    m_mode = SessionMode::Replay;
    s.width = m_player.Recorded().start.width;
    s.height = m_player.Recorded().start.height;
    m_player.Resimulate(0);
    m_playing = true;
}

void SessionControl::SetReplayPlaying(bool playing)
{
    if (m_mode != SessionMode::Replay)
        return;
    // Play from the end starts again at the start; backwards, from the start at the end.
    if (playing && !Backwards() && CurrentFrame() >= SessionFrameCount())
        SeekToFrame(0);
    if (playing && Backwards() && CurrentFrame() <= 0)
        SeekToFrame(SessionFrameCount());
    m_playing = playing;
}

bool SessionControl::CanSeek() const
{
    const ShellState& s = m_shell;
    switch (m_mode)
    {
    case SessionMode::Live:
        return s.test && s.settings.pause != 0 && SessionFrameCount() > 0;
    case SessionMode::Browsing:
    case SessionMode::Replay:
        return true;
    }
    return false;
}

void SessionControl::SeekWhenQuick(int64_t frame)
{
    frame = std::clamp<int64_t>(frame, 0, SessionFrameCount());
    if (!CanSeek() || m_builder.SeekNeedNotWait(frame))
    {
        SeekToFrame(frame);
        return;
    }
    m_seekWaiting = frame;
}

// Once the keyframes are built near enough to it, or nothing more will be built, the waiting
// seek lands.
void SessionControl::LandWaitingSeekIfQuick()
{
    const int64_t frame = m_seekWaiting;
    if (frame >= 0 && m_builder.SeekNeedNotWait(frame))
        SeekToFrame(frame);
}

void SessionControl::BuildKeyframesAhead(Clock::time_point deadline)
{
    if (m_mode == SessionMode::Replay || m_seekWaiting >= 0)
        m_builder.Build(m_mode == SessionMode::Replay, m_seekWaiting, deadline);
}

void SessionControl::SeekToFrame(int64_t frame)
{
    m_seekWaiting = -1;
    if (!CanSeek())
        return;
    ShellState& s = m_shell;
    const int64_t last = SessionFrameCount();
    frame = std::clamp<int64_t>(frame, 0, last);
    if (frame == CurrentFrame())
        return;
    TakeOverTheSwitchesSetWhileLooking();
    if (m_mode == SessionMode::Live)
    {
        m_player.DropRecordsOfTheFrameToCome();
        m_mode = SessionMode::Browsing;
    }
    m_player.MoveTo(frame);
    PutBackThePersonsSwitches();
    if (m_mode == SessionMode::Browsing)
    {
        // At the run's end it is live again, paused as it was.
        if (frame == last)
            BackToLive();
        else
            s.settings.pause = 1;
    }
    s.ReloadView();
}

int64_t SessionControl::FrameThatMadeTheStateShown() const
{
    return m_timeline.FrameThatMadeTheStateAfter(CurrentFrame());
}

int64_t SessionControl::FrameOfStepForward() const
{
    return CanSeek() ? m_timeline.OneStepForwardFrom(CurrentFrame()) : FrameAskedFor();
}

int64_t SessionControl::FrameOfStepBack() const
{
    return CanSeek() ? m_timeline.OneStepBackFrom(CurrentFrame()) : FrameAskedFor();
}

void SessionControl::StepForward()
{
    if (CanSeek())
        SeekToFrame(m_timeline.OneStepForwardFrom(CurrentFrame()));
}

void SessionControl::StepBack()
{
    if (CanSeek())
        SeekToFrame(m_timeline.OneStepBackFrom(CurrentFrame()));
}

void SessionControl::HoldStep(int direction)
{
    if (!m_timeline.HoldMoves(direction))
        return;
    if (direction < 0)
        StepBack();
    else
        StepForward();
}

void SessionControl::PressStep(int direction)
{
    m_timeline.Press(direction);
    if (direction < 0)
        StepBack();
    else
        StepForward();
}

// From the frame a waiting seek goes to, as the slider shows it.
int64_t SessionControl::FrameOfPreviousInput() const
{
    return m_timeline.InputBefore(FrameAskedFor());
}

int64_t SessionControl::FrameOfNextInput() const
{
    return m_timeline.InputAfter(FrameAskedFor());
}

void SessionControl::JumpToPreviousInput()
{
    const int64_t frame = FrameOfPreviousInput();
    if (frame >= 0)
        SeekWhenQuick(frame);
}

void SessionControl::JumpToNextInput()
{
    const int64_t frame = FrameOfNextInput();
    if (frame >= 0)
        SeekWhenQuick(frame);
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
    m_recorder.Close();
    ForgetSession();
    m_player.Forget();
}
