// The keyframe lines. The headless run steps the shell's own test with Advance alone, so the
// region holds what a live run's would; each frame's input is a function of the frame, so a seek
// applies the very inputs of the run from its keyframe on, and lands when the hash agrees.
#include "bench/KeyframeLines.h"

#include "app/session/SessionControl.h"
#include "app/Shell.h"
#include "bench/Drive.h"
#include "bench/ShellKeys.h"
#include "framework/Keyframe.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/gl.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace bench
{
namespace
{
constexpr long k_hourFrames = 216000;
constexpr double k_budgetMiB = 256.0;
constexpr double k_seekP95TargetMs = 50.0;
constexpr double k_seekWorstTargetMs = 100.0;
constexpr double k_liveTarget = 1.05;
constexpr long k_bombEvery = 97;

Row Figure(const std::string& line, const Summary& value, const std::string& unit)
{
    Row r;
    r.line = line;
    r.size = "-";
    r.value = value;
    r.unit = unit;
    return r;
}

Row Single(const std::string& line, double value, const std::string& unit, size_t count)
{
    Summary s;
    s.median = s.q1 = s.q3 = s.min = s.max = value;
    s.count = count;
    Row r = Figure(line, s, unit);
    r.spread = false;
    return r;
}

// The drive of the session lines: right for 280 frames and left for 280 in turn, on the concrete
// and over the dirt, throwing particles.
DriveScript BackAndForth()
{
    return ScriptOf({{0, 1}, {'d', 279}, {0, 20}, {'a', 280}, {0, 20}});
}

// The script's keys as the transitions between frames, a bomb from above every k_bombEvery
// frames, and a restart when the car lies on its side or its roof (the bombs turn it over now
// and then), as a person would do, looking once a second. True when it restarted.
bool ApplyDrive(Shell& shell, const DriveScript& script, long f)
{
    Test* test = shell.State().test;
    const unsigned char before = f > 1 ? script[size_t(f - 1) % script.size()] : 0;
    const unsigned char now = script[size_t(f) % script.size()];
    if (now != before)
    {
        if (before != 0)
            test->KeyboardUp(before);
        if (now != 0)
            test->Keyboard(now);
    }
    if (f % k_bombEvery == 0)
        test->LaunchBomb();
    const b2Body* car = static_cast<const zandrel_PhysicsDrivenParticles*>(test)->m_carBody;
    if (f % 60 != 0 || std::cos(car->GetAngle()) >= 0.5f)
        return false;
    shell.State().ReplaceTest(shell.State().entry);
    return true;
}

double ParticlesAlive(Shell& shell)
{
    const auto* demo = static_cast<const zandrel_PhysicsDrivenParticles*>(shell.State().test);
    int alive = 0;
    for (const auto* kind : {&demo->m_sparkParticles, &demo->m_smokeParticles, &demo->m_dirtParticles})
        for (const simpleParticle* p : *kind)
            alive += p->life > 0.0f ? 1 : 0;
    return double(alive);
}

// The keyframe's bytes before compression, XORed with those of the one before and compressed
// again: what a keyframe costs when only its change from the last is kept.
class DeltaSizes
{
  public:
    DeltaSizes() : m_context(ZSTD_createCCtx()) {}
    ~DeltaSizes() { ZSTD_freeCCtx(m_context); }

    size_t Next(const MemoryImage& image)
    {
        std::vector<char> bytes(image.extent);
        if (ZSTD_isError(ZSTD_decompress(bytes.data(), bytes.size(), image.bytes.data(), image.bytes.size())))
            return 0;
        std::vector<char> delta = bytes;
        for (size_t i = 0; i < std::min(delta.size(), m_previous.size()); ++i)
            delta[i] ^= m_previous[i];
        m_previous = std::move(bytes);
        std::vector<char> out(ZSTD_compressBound(delta.size()));
        const size_t size =
            ZSTD_compressCCtx(m_context, out.data(), out.size(), delta.data(), delta.size(), 1);
        return ZSTD_isError(size) ? 0 : size;
    }

  private:
    ZSTD_CCtx* m_context;
    std::vector<char> m_previous;
};

struct Recorded
{
    std::vector<uint64_t> hashes; // after every frame, from frame 0
    std::vector<TestKeyframe> keyframes;
    std::vector<double> advanceMs, captureMs, extentKiB, keyframeKiB, deltaKiB, particlesAlive;
    size_t keptBytes = 0;
    long restarts = 0;
    bool complete = true;
};

Recorded RecordRun(Shell& shell, const KeyframeOptions& o, const DriveScript& script)
{
    shell.Restart();
    Settings settings;
    DeltaSizes deltas;
    Recorded run;
    run.hashes.push_back(shell.Session().CurrentStateHash());
    for (long f = 0; f <= o.frames && run.complete; ++f)
    {
        if (f > 0)
        {
            run.restarts += ApplyDrive(shell, script, f) ? 1 : 0;
            const Clock::time_point start = Clock::now();
            shell.State().test->Advance(&settings);
            run.advanceMs.push_back(MillisecondsBetween(start, Clock::now()));
            run.particlesAlive.push_back(ParticlesAlive(shell));
            run.hashes.push_back(shell.Session().CurrentStateHash());
        }
        if (f % o.interval != 0)
            continue;
        TestKeyframe keyframe;
        const Clock::time_point start = Clock::now();
        run.complete = CaptureKeyframe(shell.State().test, &keyframe) == KeyframeCapture::Taken;
        run.captureMs.push_back(MillisecondsBetween(start, Clock::now()));
        run.extentKiB.push_back(double(keyframe.memory.extent) / 1024.0);
        run.keyframeKiB.push_back(double(keyframe.memory.bytes.size()) / 1024.0);
        run.deltaKiB.push_back(double(deltas.Next(keyframe.memory)) / 1024.0);
        run.keptBytes += keyframe.memory.bytes.size() + keyframe.globals.size() + sizeof(TestKeyframe);
        run.keyframes.push_back(std::move(keyframe));
    }
    return run;
}

struct Seeks
{
    std::vector<double> seekMs, restoreMs;
    long missed = 0;
};

// From the keyframe at or before each target, stepped on with the run's inputs.
Seeks SeekAround(Shell& shell, const KeyframeOptions& o, const DriveScript& script, const Recorded& run)
{
    std::vector<long> targets = {0, o.frames};
    std::mt19937 pick(22);
    std::uniform_int_distribution<long> frame(0, o.frames);
    while (long(targets.size()) < o.seeks)
        targets.push_back(frame(pick));
    std::shuffle(targets.begin(), targets.end(), pick);

    Settings settings;
    Seeks s;
    for (long target : targets)
    {
        const long from = target / o.interval;
        const Clock::time_point start = Clock::now();
        Test* test = RestoreKeyframe(run.keyframes[size_t(from)]);
        const Clock::time_point restored = Clock::now();
        if (!test)
        {
            ++s.missed;
            continue;
        }
        shell.State().test = test;
        for (long f = from * o.interval + 1; f <= target; ++f)
        {
            ApplyDrive(shell, script, f);
            shell.State().test->Advance(&settings);
        }
        s.seekMs.push_back(MillisecondsBetween(start, Clock::now()));
        s.restoreMs.push_back(MillisecondsBetween(start, restored));
        s.missed += shell.Session().CurrentStateHash() == run.hashes[size_t(target)] ? 0 : 1;
    }
    return s;
}

void AddRecordedRows(const KeyframeOptions& o, const Recorded& run, std::vector<Row>& rows)
{
    const std::string every = std::to_string(o.interval);
    rows.push_back(Figure("keyframes: demo Advance, no draw", Summarise(run.advanceMs), "ms"));
    rows.push_back(
        Single("  its 95th percentile", Quantile(run.advanceMs, 0.95), "ms", run.advanceMs.size()));
    rows.push_back(
        Single("  particles alive, mean", Mean(run.particlesAlive), "count", run.particlesAlive.size()));
    rows.push_back(Single("  restarts, car turned over", double(run.restarts), "count", size_t(o.frames)));
    rows.push_back(Figure("keyframes: test memory used", Summarise(run.extentKiB), "KiB"));
    rows.push_back(Figure("keyframes: one keyframe, zstd", Summarise(run.keyframeKiB), "KiB"));
    rows.push_back(Figure("  XORed with the one before", Summarise(run.deltaKiB), "KiB"));
    rows.push_back(Figure("keyframes: capture", Summarise(run.captureMs), "ms"));

    const double perFrame = double(run.keptBytes) / double(o.frames);
    rows.push_back(Single("keyframes: per frame, every " + every, perFrame, "bytes", size_t(o.frames)));
    const double hourMiB = perFrame * double(k_hourFrames) / (1024.0 * 1024.0);
    Row hour = Single(o.frames == k_hourFrames ? "keyframes: kept over the hour"
                                               : "keyframes: kept over an hour, est.",
                      hourMiB, "MiB", run.keyframes.size());
    hour.target = "<= 256 MiB";
    hour.verdict = Meets(hourMiB <= k_budgetMiB);
    rows.push_back(hour);
}

void AddSeekRows(const Seeks& s, std::vector<Row>& rows)
{
    rows.push_back(Figure("keyframes: restore", Summarise(s.restoreMs), "ms"));
    rows.push_back(Figure("keyframes: seek, restore + steps", Summarise(s.seekMs), "ms"));
    const double p95 = Quantile(s.seekMs, 0.95);
    const double worst = Quantile(s.seekMs, 1.0);
    Row r95 = Single("  its 95th percentile", p95, "ms", s.seekMs.size());
    r95.target = "<= 50 ms, exact";
    r95.verdict = Meets(p95 <= k_seekP95TargetMs && s.missed == 0);
    rows.push_back(r95);
    Row rWorst = Single("  the slowest", worst, "ms", s.seekMs.size());
    rWorst.target = "<= 100 ms, exact";
    rWorst.verdict = Meets(worst <= k_seekWorstTargetMs && s.missed == 0);
    rows.push_back(rWorst);
    rows.push_back(Single("  seeks not landing on the hash", double(s.missed), "count", s.seekMs.size()));
    if (s.missed > 0)
        std::fprintf(stderr, "keyframes: %ld seeks did not land on the recorded state\n", s.missed);
}

// Whole frames of a live run in blocks of `interval`, every other block taking a keyframe in its
// first frame: the mean frame of each, as the keyframe's cost is one frame in `interval`.
void AddLiveRows(Shell& shell, const KeyframeOptions& o, const DriveScript& script, double captureMs,
                 std::vector<Row>& rows)
{
    shell.Restart();
    DriveReplay keys(script);
    const KeySink shellKeys = KeysOf(shell);
    TestKeyframe keyframe;
    std::vector<double> plain, keeping;
    for (long f = 1; long(plain.size() + keeping.size()) < 2 * o.liveFrames; ++f)
    {
        const bool keeps = (f / o.interval) % 2 == 1;
        keys.Apply(f, shellKeys);
        if (f % k_bombEvery == 0)
            shellKeys(' ', true);
        const Clock::time_point start = Clock::now();
        shell.SimulationLoop();
        if (keeps && f % o.interval == 0)
            CaptureKeyframe(shell.State().test, &keyframe);
        glFinish();
        (keeps ? keeping : plain).push_back(MillisecondsBetween(start, Clock::now()));
        if (f % k_bombEvery == 0)
            shellKeys(' ', false);
    }
    ReleaseDriveKeys(shell, keys);
    const double without = Mean(plain);
    const double with = Mean(keeping);
    rows.push_back(Single("keyframes: whole frame, none kept", without, "ms mean", plain.size()));
    Row r = Single("keyframes: whole frame, every " + std::to_string(o.interval), with, "ms mean",
                   keeping.size());
    r.size = "1280x720";
    r.hasRatio = true;
    r.ratio = with / without;
    r.floor = "none kept";
    r.target = "<= 1.05";
    r.verdict = Meets(r.ratio <= k_liveTarget);
    rows.push_back(r);
    // The same cost from the capture's own time, which the machine's noise in whole frames hides.
    const double share = captureMs / double(o.interval) / without;
    Row own = Single("  a capture's share of each frame", share, "share", keeping.size());
    own.target = "<= 0.05";
    own.verdict = Meets(share <= k_liveTarget - 1.0);
    rows.push_back(own);
}
} // namespace

void AddKeyframeRows(Shell& shell, const KeyframeOptions& o, std::vector<Row>& rows)
{
    const DriveScript script = BackAndForth();
    double captureMs = 0.0;
    {
        const Recorded run = RecordRun(shell, o, script);
        if (!run.complete)
        {
            std::fprintf(stderr, "keyframes: the test memory could not be captured\n");
            return;
        }
        AddRecordedRows(o, run, rows);
        captureMs = Mean(run.captureMs);
        AddSeekRows(SeekAround(shell, o, script, run), rows);
    }
    AddLiveRows(shell, o, script, captureMs, rows);
    shell.Restart();
    shell.Session().ResetSession();
    shell.Session().BeginJournal();
}
} // namespace bench
