// Recording overhead is timed side by side: blocks of frames with and without a file, in
// turn, so drift in the machine's load falls on both. The seek is compared with the time
// Box2D itself measures inside each b2World::Step of the same re-run (b2Profile::step), so
// both figures come from the very same 36,000 steps of the same world.
#include "bench/SessionLines.h"

#include "app/OutputFile.h"
#include "app/Shell.h"
#include "app/session/HeadlessCheck.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "bench/Drive.h"
#include "bench/Memory.h"
#include "bench/Stats.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench
{
namespace
{
constexpr double k_recordingTarget = 1.05;
constexpr double k_seekTarget = 1.5;
constexpr long k_block = 20;
constexpr double k_hourSeekP95Ms = 50.0;
// A fresh replay is seekable end to end within this much of the time its --check takes, while
// the window keeps its ticks.
constexpr double k_builtAheadTarget = 1.25;
constexpr double k_tickIntervalP95Ms = 17.0;
// A step back in a test of thousands of bodies, or a tick while a far seek waits there: the
// window is never held longer.
constexpr double k_heavyStepBackWorstMs = 250.0;
constexpr double k_hourSeekWorstMs = 100.0;
constexpr double k_keyframeBudgetMiB = 256.0;
constexpr double k_keyframeLiveTarget = 1.05;
constexpr double k_dragFramesTarget = 20.0;
constexpr long k_bombEvery = 97;
constexpr long k_dragTicks = 300;
constexpr long k_warmUpTicks = 3;
constexpr long k_briefReplayFrames = 3000;
constexpr double k_inputTicksTarget = 1.05;
// Its records take four times the file (32 bytes for a line of 8), and the reader a piece of it.
constexpr double k_readerMemoryTarget = 4.05;

Summary Single(double value, size_t count)
{
    Summary s;
    s.median = s.q1 = s.q3 = s.min = s.max = value;
    s.count = count;
    return s;
}

Row Line(const std::string& line, Summary value, const std::string& unit)
{
    Row r;
    r.line = line;
    r.size = "1280x720";
    r.value = value;
    r.unit = unit;
    return r;
}

Row SingleLine(const std::string& line, double value, const std::string& unit, size_t count = 1)
{
    Row r = Line(line, Single(value, count), unit);
    r.size = "-";
    r.spread = false;
    return r;
}

// The key pressed before frame `f` of a drive that goes right and left in turn, on concrete
// and over the dirt, throwing particles; 0 for none. Negative: released.
int DriveKey(long f)
{
    switch (f % 600)
    {
    case 1:
        return 'd';
    case 280:
        return -'d';
    case 300:
        return 'a';
    case 580:
        return -'a';
    default:
        return 0;
    }
}

void DriveBefore(Shell& shell, long f)
{
    const int key = DriveKey(f);
    if (key > 0)
        shell.Keyboard(static_cast<unsigned char>(key), 0, 0);
    else if (key < 0)
        shell.KeyboardUp(static_cast<unsigned char>(-key), 0, 0);
}

double TimedFrame(Shell& shell, long f)
{
    DriveBefore(shell, f);
    const Clock::time_point start = Clock::now();
    shell.SimulationLoop();
    glFinish();
    return MillisecondsBetween(start, Clock::now());
}

void AddRecordingRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    shell.Restart();
    const std::string path = o.outputDir + "/bench.session";
    std::vector<double> plain, recorded;
    for (long f = 1; long(plain.size() + recorded.size()) < 2 * o.recordFrames; ++f)
    {
        const bool recording = (f / k_block) % 2 == 1;
        if (f % k_block == 0 && recording)
            shell.Session().RecordTo(path);
        else if (f % k_block == 0)
            shell.Session().StopRecording();
        (recording ? recorded : plain).push_back(TimedFrame(shell, f));
    }
    shell.Session().StopRecording();
    std::remove(path.c_str());
    const Summary without = Summarise(plain);
    const Summary with = Summarise(recorded);
    rows.push_back(Line("session: whole frame, not recorded", without, "ms"));
    Row r = Line("session: whole frame, --record", with, "ms");
    r.hasRatio = true;
    r.ratio = with.median / without.median;
    r.floor = "not recorded";
    r.target = "<= 1.05";
    r.verdict = Meets(r.ratio <= k_recordingTarget);
    rows.push_back(r);
}

// A long session of driving, built as records and stepped without drawing for the hash of every
// frame, which a seek compares where it lands.
Journal DrivingSession(Shell& shell, long frames)
{
    shell.Restart();
    shell.Session().BeginJournal();
    Journal session = shell.Session().CurrentSession();
    Settings settings = shell.State().settings;
    for (long f = 1; f <= frames; ++f)
    {
        const int key = DriveKey(f);
        if (key != 0)
        {
            InputRecord r = MakeRecord(key > 0 ? RecordKind::Key : RecordKind::KeyUp, key > 0 ? key : -key);
            r.frame = f;
            session.records.push_back(r);
            ApplyRecord(shell.State(), r);
        }
        shell.State().test->Advance(&settings);
        session.hashes.push_back(shell.Session().CurrentStateHash());
    }
    return session;
}

// The re-run from the start, which keyframes spare seeks: they are off here.
void AddSeekRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    shell.Session().Keyframes().SetEnabled(false);
    const Journal session = DrivingSession(shell, o.seekFrames);
    shell.Session().StartReplay(session);
    shell.Session().SeekToFrame(o.seekFrames);
    const uint64_t atEnd = shell.Session().CurrentStateHash();
    const size_t particles =
        static_cast<zandrel_PhysicsDrivenParticles*>(shell.State().test)->m_particlePool.size();

    // From the end to the start, then to the frame furthest from it.
    const Clock::time_point start = Clock::now();
    shell.Session().SeekToFrame(0);
    shell.Session().SeekToFrame(o.seekFrames);
    const double seekMs = MillisecondsBetween(start, Clock::now());
    const double stepsMs = double(shell.State().test->m_totalProfile.step);
    const bool same = shell.Session().CurrentStateHash() == atEnd;

    const std::string frames = std::to_string(o.seekFrames);
    rows.push_back(
        SingleLine("session: " + frames + " b2World::Step in the seek", stepsMs, "ms", size_t(o.seekFrames)));
    Row r = SingleLine("session: seek end -> start -> end", seekMs, "ms", size_t(o.seekFrames));
    r.hasRatio = true;
    r.ratio = seekMs / stepsMs;
    r.floor = "those steps";
    r.target = "<= 1.5";
    r.verdict = Meets(r.ratio <= k_seekTarget && same);
    rows.push_back(r);
    rows.push_back(SingleLine("  particle records at the end", double(particles), "count"));
    if (!same)
        std::fprintf(stderr, "session: the seek did not land on the state it left\n");
    shell.Session().Keyframes().SetEnabled(true);
    shell.Session().ResetSession();
    shell.Session().BeginJournal();
}

// The drive of the keyframe lines, as records: right for 280 frames and left for 280 in turn, a
// bomb from above every k_bombEvery frames, and a restart when the car lies on its side or its
// roof, looking once a second; so particles stay alive over the hour.
class HourDrive
{
  public:
    HourDrive() : m_script(ScriptOf({{0, 1}, {'d', 279}, {0, 20}, {'a', 280}, {0, 20}})) {}

    // The records for frame `f`, carried out on the shell as the journal would.
    void Before(Shell& shell, long f, Journal* session) const
    {
        ShellState& s = shell.State();
        const unsigned char before = f > 1 ? m_script[size_t(f - 1) % m_script.size()] : 0;
        const unsigned char now = m_script[size_t(f) % m_script.size()];
        if (now != before && before != 0)
            Add(s, MakeRecord(RecordKind::KeyUp, before), f, session);
        if (now != before && now != 0)
            Add(s, MakeRecord(RecordKind::Key, now), f, session);
        if (f % k_bombEvery == 0)
        {
            InputRecord bomb = MakeRecord(RecordKind::Bomb, 1);
            Test::PickRandomBomb(&bomb.point, &bomb.velocity);
            bomb.frame = f;
            session->records.push_back(bomb);
            ApplyRecord(s, bomb, true);
        }
        const b2Body* car = static_cast<const zandrel_PhysicsDrivenParticles*>(s.test)->m_carBody;
        if (f % 60 == 0 && std::cos(car->GetAngle()) < 0.5f)
            Add(s, MakeRecord(RecordKind::Restart), f, session);
    }

  private:
    static void Add(ShellState& s, InputRecord r, long f, Journal* session)
    {
        r.frame = f;
        session->records.push_back(r);
        ApplyRecord(s, r);
    }

    DriveScript m_script;
};

// The hour's session, with the hash of every frame: the journal a live run of it would keep.
Journal HourSession(Shell& shell, long frames)
{
    shell.Restart();
    shell.Session().BeginJournal();
    Journal session = shell.Session().CurrentSession();
    const HourDrive drive;
    Settings settings = shell.State().settings;
    for (long f = 1; f <= frames; ++f)
    {
        drive.Before(shell, f, &session);
        shell.State().test->Advance(&settings);
        session.hashes.push_back(shell.Session().CurrentStateHash());
    }
    return session;
}

// Whole live frames in blocks, every other one keeping keyframes: the keyframes' cost on the
// frame, with the drive's keys as a person gives them.
void AddHourLiveRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    shell.Session().ResetSession();
    shell.Restart();
    shell.Session().BeginJournal();
    const long block = 2 * KeyframeStore::k_firstInterval;
    std::vector<double> plain, keeping;
    for (long f = 1; long(plain.size() + keeping.size()) < 2 * std::max(o.recordFrames, 4 * block); ++f)
    {
        const bool keeps = (f / block) % 2 == 1;
        if (f % block == 0)
            shell.Session().Keyframes().SetEnabled(keeps);
        (keeps ? keeping : plain).push_back(TimedFrame(shell, f));
    }
    shell.Session().Keyframes().SetEnabled(true);
    const Summary without = Summarise(plain);
    const Summary with = Summarise(keeping);
    rows.push_back(Line("seek: live frame, no keyframes", without, "ms"));
    Row r = Line("seek: live frame, keyframes kept", with, "ms");
    r.hasRatio = true;
    r.ratio = Mean(keeping) / Mean(plain);
    r.floor = "no keyframes";
    r.target = "<= 1.05 (means)";
    r.verdict = Meets(r.ratio <= k_keyframeLiveTarget);
    rows.push_back(r);
}

// A replay just opened, paused, ticking as the window ticks, a tick every 16 ms: each draws its
// frame and takes in the keyframes built ahead (in a child, or in what is left of the tick where
// no child can be had), until the whole session is built.
struct BuiltAhead
{
    long ticks = 0;
    double wallS = 0.0;
    std::vector<double> busyMs;     // the frame and the building after it
    std::vector<double> frameMs;    // the frame alone
    std::vector<double> intervalMs; // from one tick's start to the next
};

BuiltAhead BuildAheadTickByTick(Shell& shell, long frames)
{
    BuiltAhead built;
    SessionControl& control = shell.Session();
    const Clock::time_point first = Clock::now();
    Clock::time_point due = first;
    Clock::time_point last = first;
    while (control.KeyframesBuiltTo() < frames && built.ticks < 20 * frames)
    {
        std::this_thread::sleep_until(due);
        const Clock::time_point start = Clock::now();
        if (built.ticks > 0)
            built.intervalMs.push_back(MillisecondsBetween(last, start));
        last = start;
        due += std::chrono::milliseconds(k_timerPeriodMs);
        shell.BeginTick();
        shell.SimulationLoop();
        glFinish();
        const Clock::time_point drawn = Clock::now();
        shell.UseTheRestOfTheTick();
        built.frameMs.push_back(MillisecondsBetween(start, drawn));
        built.busyMs.push_back(MillisecondsBetween(start, Clock::now()));
        ++built.ticks;
    }
    built.wallS = MillisecondsBetween(first, Clock::now()) / 1000.0;
    return built;
}

void AddBuiltAheadRows(const std::string& hour, const BuiltAhead& built, double checkS,
                       std::vector<Row>& rows)
{
    rows.push_back(SingleLine(hour + ": --check of it", checkS, "s"));
    Row whole =
        SingleLine(hour + ": fresh replay built ahead, paused", built.wallS, "s", size_t(built.ticks));
    whole.hasRatio = true;
    whole.ratio = built.wallS / checkS;
    whole.floor = "--check";
    whole.target = "<= 1.25";
    whole.verdict = Meets(whole.ratio <= k_builtAheadTarget);
    rows.push_back(whole);
    rows.push_back(Line("  its ticks, the frame alone", Summarise(built.frameMs), "ms"));
    rows.push_back(Line("  its ticks, frame + building", Summarise(built.busyMs), "ms"));
    rows.push_back(Line("  from tick to tick", Summarise(built.intervalMs), "ms"));
    const double p95 = Quantile(built.intervalMs, 0.95);
    Row interval = SingleLine("  its 95th percentile", p95, "ms", built.intervalMs.size());
    interval.target = "<= 17 ms";
    interval.verdict = Meets(p95 <= k_tickIntervalP95Ms);
    rows.push_back(interval);
}

// A fresh replay builds its keyframes ahead while paused; then seeks to frames across the hour,
// each checked against the recorded hash; a drag along its slider; the keyframes' memory; and
// what a first seek to the end costs a fresh replay that has built nothing.
void AddHourSeekRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    const long frames = o.hourFrames;
    const Journal session = HourSession(shell, frames);
    SessionControl& control = shell.Session();
    control.StartReplay(session);
    control.SetReplayPlaying(false);
    const Clock::time_point played = Clock::now();
    control.SeekToFrame(frames);
    const double playMs = MillisecondsBetween(played, Clock::now());
    const Clock::time_point checked = Clock::now();
    const HeadlessVerdict verdict = CheckSessionHeadless(control.Player(), session);
    const double checkS = MillisecondsBetween(checked, Clock::now()) / 1000.0;
    if (!verdict.Identical())
        std::fprintf(stderr, "the hour's session parts from its replay at frame %lld\n",
                     static_cast<long long>(verdict.parted.frame));
    control.StartReplay(session);
    control.SetReplayPlaying(false);
    const BuiltAhead built = BuildAheadTickByTick(shell, frames);
    const KeyframeStore& kept = control.Keyframes();
    const double keptMiB = double(kept.Bytes()) / (1024.0 * 1024.0);

    std::vector<long> targets = {0, frames};
    std::mt19937 pick(22);
    std::uniform_int_distribution<long> frame(0, frames);
    while (long(targets.size()) < o.hourSeeks)
        targets.push_back(frame(pick));
    std::shuffle(targets.begin(), targets.end(), pick);
    std::vector<double> seekMs;
    long missed = 0;
    const uint64_t atStart = [&]
    {
        control.SeekToFrame(0);
        return control.CurrentStateHash();
    }();
    for (long target : targets)
    {
        const Clock::time_point start = Clock::now();
        control.SeekToFrame(target);
        seekMs.push_back(MillisecondsBetween(start, Clock::now()));
        const uint64_t recorded = target == 0 ? atStart : session.hashes[size_t(target - 1)];
        missed += control.CurrentStateHash() == recorded && control.CurrentFrame() == target ? 0 : 1;
    }

    // The slider dragged at an even pace, a thousandth of the hour a frame, there and back:
    // each frame seeks and draws the frame under it.
    const long stride = std::max(1L, frames / 1000);
    control.SeekToFrame(frames / 3);
    std::vector<double> dragMs;
    for (long t = 0; t < k_dragTicks; ++t)
    {
        const long to = frames / 3 + stride * (t < k_dragTicks / 2 ? t : k_dragTicks - t);
        const Clock::time_point start = Clock::now();
        control.SeekToFrame(to);
        shell.SimulationLoop();
        glFinish();
        dragMs.push_back(MillisecondsBetween(start, Clock::now()));
    }
    const double dragRate = 1000.0 / Mean(dragMs);

    const std::string hour = "seek, " + std::to_string(frames) + " frames";
    rows.push_back(SingleLine(hour + ": fresh replay, first seek to the end", playMs, "ms", size_t(frames)));
    AddBuiltAheadRows(hour, built, checkS, rows);
    rows.push_back(Line(hour + ": seek, keyframe + steps", Summarise(seekMs), "ms"));
    const double p50 = Quantile(seekMs, 0.5);
    const double p95 = Quantile(seekMs, 0.95);
    const double worst = Quantile(seekMs, 1.0);
    rows.push_back(SingleLine("  its median", p50, "ms", seekMs.size()));
    Row r95 = SingleLine("  its 95th percentile", p95, "ms", seekMs.size());
    r95.target = "<= 50 ms, exact";
    r95.verdict = Meets(p95 <= k_hourSeekP95Ms && missed == 0);
    rows.push_back(r95);
    Row rWorst = SingleLine("  the slowest", worst, "ms", seekMs.size());
    rWorst.target = "<= 100 ms, exact";
    rWorst.verdict = Meets(worst <= k_hourSeekWorstMs && missed == 0);
    rows.push_back(rWorst);
    rows.push_back(SingleLine("  seeks not landing on the hash", double(missed), "count", seekMs.size()));
    const double perFrame = double(kept.Bytes()) / double(frames);
    rows.push_back(SingleLine(hour + ": keyframes kept", double(kept.Count()), "count"));
    rows.push_back(SingleLine("  their interval, after thinning", double(kept.Interval()), "frames"));
    rows.push_back(SingleLine("  memory per frame", perFrame, "bytes", size_t(frames)));
    Row memory = SingleLine("  memory kept", keptMiB, "MiB", kept.Count());
    memory.target = "<= 256 MiB";
    memory.verdict = Meets(keptMiB <= k_keyframeBudgetMiB);
    rows.push_back(memory);
    Row drag = SingleLine(hour + ": slider drag, frames shown", dragRate, "per s", dragMs.size());
    drag.target = ">= 20 per s";
    drag.verdict = Meets(dragRate >= k_dragFramesTarget);
    rows.push_back(drag);
    if (missed > 0)
        std::fprintf(stderr, "%s: %ld seeks did not land on the recorded state\n", hour.c_str(), missed);
    control.ResetSession();
    control.BeginJournal();
}

// A heavy scene: the demo with a pile of boxes in its world, so that a step costs what a test of
// thousands of bodies costs. The boxes are made before the journal begins, so keyframe 0 holds
// them, and every seek here starts from a keyframe.
void AddHeavyBoxes(Shell& shell, int count)
{
    b2World& world = *shell.State().test->m_world;
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.2f);
    const int perRow = 60;
    for (int i = 0; i < count; ++i)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(-40.0f + 0.45f * float(i % perRow), 2.0f + 0.45f * float(i / perRow));
        world.CreateBody(&def)->CreateFixture(&box, 1.0f);
    }
}

// In the heavy scene, live: what a step costs, the keyframes' interval that follows it, the
// steps back from the run's end, and a far seek's wait with the window drawing.
void AddHeavyRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    SessionControl& control = shell.Session();
    control.ResetSession();
    shell.Restart();
    shell.Session().BeginJournal();
    shell.SimulationLoop();
    AddHeavyBoxes(shell, o.heavyBodies);
    control.BeginJournal();
    std::vector<double> stepMs;
    for (long f = 1; f <= o.heavyFrames; ++f)
    {
        DriveBefore(shell, f);
        shell.SimulationLoop();
        stepMs.push_back(double(shell.State().test->m_world->GetProfile().step));
    }
    shell.Pause();
    shell.SimulationLoop();
    const std::string scene =
        "heavy scene, " + std::to_string(shell.State().test->m_world->GetBodyCount()) + " bodies";
    rows.push_back(Line(scene + ": b2World::Step", Summarise(stepMs), "ms"));
    rows.push_back(
        SingleLine("  keyframe interval followed", double(control.Keyframes().Interval()), "frames"));

    std::vector<double> backMs;
    long missed = 0;
    const std::vector<uint64_t> hashes = control.CurrentSession().hashes;
    for (int i = 0; i < o.heavySteps; ++i)
    {
        const Clock::time_point start = Clock::now();
        control.StepBack();
        backMs.push_back(MillisecondsBetween(start, Clock::now()));
        const int64_t f = control.CurrentFrame();
        missed += f > 0 && control.CurrentStateHash() != hashes[size_t(f - 1)] ? 1 : 0;
    }
    Row back = Line(scene + ": one step back", Summarise(backMs), "ms");
    const double backWorst = Quantile(backMs, 1.0);
    back.target = "worst <= 250 ms, exact";
    back.verdict = Meets(backWorst <= k_heavyStepBackWorstMs && missed == 0);
    rows.push_back(back);

    // A far seek from the slider: it waits, the window ticking and drawing, and lands.
    control.SeekToFrame(o.heavyFrames);
    control.Keyframes().SetBudget(control.Keyframes().Bytes() / 8);
    const int64_t target = o.heavyFrames / 2 + 7;
    std::vector<double> tickMs;
    control.SeekWhenQuick(target);
    const bool waited = control.SeekWaiting() >= 0;
    const Clock::time_point asked = Clock::now();
    while (control.SeekWaiting() >= 0 && long(tickMs.size()) < 100 * o.heavyFrames)
    {
        const Clock::time_point start = Clock::now();
        shell.BeginTick();
        shell.SimulationLoop();
        glFinish();
        shell.UseTheRestOfTheTick();
        tickMs.push_back(MillisecondsBetween(start, Clock::now()));
    }
    const double landedS = MillisecondsBetween(asked, Clock::now()) / 1000.0;
    const bool exact =
        control.CurrentFrame() == target && control.CurrentStateHash() == hashes[size_t(target - 1)];
    Row seek = SingleLine(scene + ": far seek, keyframes thinned, waited", landedS, "s", tickMs.size());
    seek.target = "waits, exact";
    seek.verdict = Meets(waited && exact);
    rows.push_back(seek);
    if (!tickMs.empty())
    {
        Row ticks = Line("  its ticks while it waits", Summarise(tickMs), "ms");
        ticks.target = "worst <= 250 ms";
        ticks.verdict = Meets(Quantile(tickMs, 1.0) <= k_heavyStepBackWorstMs);
        rows.push_back(ticks);
    }
    control.Keyframes().SetBudget(KeyframeStore::k_defaultBudget);
    control.ResetSession();
    shell.Restart();
    control.BeginJournal();
}

// A session of `frames` frames with a key press the demo ignores in every one.
Journal InputInEveryFrame(Shell& shell, long frames)
{
    shell.Restart();
    shell.Session().BeginJournal();
    Journal session = shell.Session().CurrentSession();
    session.records.reserve(size_t(frames));
    for (long f = 1; f <= frames; ++f)
    {
        InputRecord r = MakeRecord(RecordKind::Key, '`');
        r.frame = f;
        session.records.push_back(r);
    }
    session.hashes.assign(size_t(frames), 0);
    return session;
}

// Whole frames of each session's replay, paused at its start, the slider with its input ticks
// drawn in each: in blocks, each replay in turn, so that the machine's load falls on both.
std::vector<std::vector<double>> PausedReplayFrames(Shell& shell, const std::vector<Journal>& sessions,
                                                    long ticks)
{
    std::vector<std::vector<double>> ms(sessions.size());
    for (long block = 0; long(ms.back().size()) < ticks; ++block)
    {
        const size_t which = size_t(block) % sessions.size();
        shell.Session().StartReplay(sessions[which]);
        shell.Session().SetReplayPlaying(false);
        for (long t = -k_warmUpTicks; t < k_block; ++t)
        {
            const Clock::time_point start = Clock::now();
            shell.SimulationLoop();
            glFinish();
            if (t >= 0)
                ms[which].push_back(MillisecondsBetween(start, Clock::now()));
        }
    }
    shell.Session().ResetSession();
    shell.Session().BeginJournal();
    return ms;
}

// The slider's ticks come from the input frames kept as the journal grows, drawn a column at a
// time: a replay with input in every one of its millions of frames costs its frame no more
// than a short one, side by side, whose every column holds input too.
void AddLongReplayRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    const long ticks = std::max(60L, o.recordFrames / 10);
    const std::vector<std::vector<double>> ms = PausedReplayFrames(
        shell, {InputInEveryFrame(shell, k_briefReplayFrames), InputInEveryFrame(shell, o.longReplayFrames)},
        ticks);
    const Summary brief = Summarise(ms[0]);
    const Summary longer = Summarise(ms[1]);
    const auto line = [](long frames)
    { return "replay of " + std::to_string(frames) + " frames, input in each, paused: whole frame"; };
    rows.push_back(Line(line(k_briefReplayFrames), brief, "ms"));
    Row r = Line(line(o.longReplayFrames), longer, "ms");
    r.hasRatio = true;
    r.ratio = longer.median / brief.median;
    r.floor = std::to_string(k_briefReplayFrames) + " frames";
    r.target = "<= 1.05";
    r.verdict = Meets(r.ratio <= k_inputTicksTarget);
    rows.push_back(r);
}

// What reading a session file took in a child process of this one: the growth of its resident
// memory over what it held before, and the time.
struct ReadCost
{
    bool ok = false;
    long growthKiB = -1;
    double ms = 0.0;
};

ReadCost ReadInAChild(const std::string& path, const std::vector<std::string>& testNames)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The peak set back to what the child holds of its parent.
        ReadCost cost;
        const int clear = open("/proc/self/clear_refs", O_WRONLY);
        const bool reset = clear >= 0 && write(clear, "5", 1) == 1;
        const long before = ResidentKiB();
        const Clock::time_point start = Clock::now();
        Journal session;
        cost.ok = reset && ReadSessionFile(path, testNames, LinkedBox2dVersion(), &session).ok;
        cost.ms = MillisecondsBetween(start, Clock::now());
        cost.growthKiB = PeakResidentKiB() - before;
        _exit(write(pipeEnds[1], &cost, sizeof(cost)) == ssize_t(sizeof(cost)) ? 0 : 1);
    }
    close(pipeEnds[1]);
    ReadCost cost;
    if (pid < 0 || read(pipeEnds[0], &cost, sizeof(cost)) != ssize_t(sizeof(cost)))
        cost = ReadCost{};
    close(pipeEnds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return cost;
}

// A file of the shortest record lines there are ("1 key 1", a key the demo ignores), to the
// size given, as the reader's worst: each line a record.
void AddReaderRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    const std::string path = o.outputDir + "/bench-short-records.session";
    const std::string tail = "1 hash 0000000000000000\n";
    shell.Session().ResetSession();
    shell.Session().BeginJournal();
    // Its generator from its seed: a session of one frame may not start from more draws.
    SessionStart start = shell.Session().CurrentSession().start;
    start.random.draws = 0;
    std::string text = FormatSessionHeader(start);
    const size_t lines = (size_t(o.readerFileMiB) << 20) / 8 - (text.size() + tail.size()) / 8;
    text.reserve(text.size() + lines * 8 + tail.size());
    for (size_t i = 0; i < lines; ++i)
        text += "1 key 1\n";
    text += tail;
    std::string error;
    const bool written = WriteWholeFile(path, text.data(), text.size(), &error);
    const double fileKiB = double(text.size()) / 1024.0;
    text = std::string();
    const ReadCost cost = written ? ReadInAChild(path, {shell.State().entry->name}) : ReadCost{};
    std::remove(path.c_str());
    if (!cost.ok)
    {
        std::fprintf(stderr, "session file: the file of short records was not read%s\n",
                     written ? "" : (": " + error).c_str());
        return;
    }
    const std::string file = "session file of " + std::to_string(o.readerFileMiB) + " MiB, a record a line";
    rows.push_back(SingleLine(file + ": read", cost.ms / 1000.0, "s", lines));
    Row r = SingleLine("  its reader's peak resident growth", double(cost.growthKiB) / 1024.0, "MiB");
    r.hasRatio = true;
    r.ratio = double(cost.growthKiB) / fileKiB;
    r.floor = "the file";
    r.target = "<= 4.05";
    r.verdict = Meets(r.ratio <= k_readerMemoryTarget);
    rows.push_back(r);
}

void AddJournalRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    // The journal of a live run of that length: its hashes, and the drive's records.
    shell.Session().ResetSession();
    shell.Restart();
    shell.Session().BeginJournal();
    const size_t before = shell.Session().JournalBytes();
    for (long f = 1; f <= std::min<long>(o.recordFrames, o.seekFrames); ++f)
    {
        DriveBefore(shell, f);
        shell.SimulationLoop();
    }
    const double perFrame =
        double(shell.Session().JournalBytes() - before) / double(shell.Session().CurrentFrame());
    rows.push_back(SingleLine("session: journal memory per frame", perFrame, "bytes",
                              size_t(shell.Session().CurrentFrame())));
    rows.push_back(SingleLine("session: journal of " + std::to_string(o.seekFrames) + " frames, estimated",
                              perFrame * double(o.seekFrames) / 1024.0, "KiB"));
    shell.Session().ResetSession();
    shell.Session().BeginJournal();
}
} // namespace

void AddSessionRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    AddRecordingRows(shell, o, rows);
    AddSeekRows(shell, o, rows);
    AddJournalRows(shell, o, rows);
    AddHourSeekRows(shell, o, rows);
    AddHourLiveRows(shell, o, rows);
    AddHeavyRows(shell, o, rows);
    AddLongReplayRows(shell, o, rows);
    AddReaderRows(shell, o, rows);
}
} // namespace bench
