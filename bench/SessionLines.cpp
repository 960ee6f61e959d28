// Recording overhead is timed side by side: blocks of frames with and without a file, in
// turn, so drift in the machine's load falls on both. The seek is compared with the time
// Box2D itself measures inside each b2World::Step of the same re-run (b2Profile::step), so
// both figures come from the very same 36,000 steps of the same world.
#include "bench/SessionLines.h"

#include "app/Session.h"
#include "app/Shell.h"
#include "bench/Stats.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>

namespace bench
{
namespace
{
constexpr double k_recordingTarget = 1.05;
constexpr double k_seekTarget = 1.5;
constexpr long k_block = 20;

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

// A long session of driving, built as records: the seek re-runs it, so no frame of it needs
// to be drawn first.
Session DrivingSession(Shell& shell, long frames)
{
    shell.Restart();
    shell.Session().BeginJournal();
    Session session = shell.Session().CurrentSession();
    for (long f = 1; f <= frames; ++f)
    {
        const int key = DriveKey(f);
        if (key != 0)
        {
            InputRecord r = MakeRecord(key > 0 ? RecordKind::Key : RecordKind::KeyUp, key > 0 ? key : -key);
            r.frame = f;
            session.records.push_back(r);
        }
    }
    session.hashes.assign(size_t(frames), 0);
    return session;
}

void AddSeekRows(Shell& shell, const SessionOptions& o, std::vector<Row>& rows)
{
    const Session session = DrivingSession(shell, o.seekFrames);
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
    shell.Session().ResetSession();
    shell.Session().BeginJournal();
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
}
} // namespace bench
