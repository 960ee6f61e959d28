// The benchmark program: measures every line of the table in one run and prints it. The
// pacing and instruction-count runs are processes of this same program in a child mode.
#include "bench/FrameLines.h"
#include "bench/Graphs.h"
#include "bench/Instructions.h"
#include "bench/KeyframeLines.h"
#include "bench/Memory.h"
#include "bench/Pacing.h"
#include "bench/SessionLines.h"
#include "bench/Startup.h"
#include "bench/Table.h"
#include "bench/Window.h"

#include "app/Shell.h"
#include "check/xcapture/HarnessProcess.h"

#include <GL/freeglut.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace bench;

// The defaults describe the full run; ParseOptions overwrites them and RunBenchmark reads the
// result. The four "only" flags can be given together, and RunBenchmark then tests them in a fixed
// order: keyframes, sessions, growth, frames. The first one set decides what is measured.
struct BenchOptions
{
    bool quick = false;
    bool framesOnly = false;    // the whole-frame lines and where the drawing goes, nothing else
    bool keyframesOnly = false; // the keyframe lines, nothing else
    bool sessionsOnly = false;  // the session lines, nothing else
    bool growthOnly = false;    // the graphs' cost and the resident growth, nothing else
    int repetitions = 3;
    long scriptSteps = 0; // 0: the whole drive
    int startups = 10;
    long logicSteps = 0; // 0: the whole drive
    long instructionFrames = 100;
    long instructionWarmUp = 160; // frames before those counted
    double pacingSeconds = 60.0;
    long growthFrames = 100000;
    long growthWarmUpFrames = 2000;
    long restarts = 1000;
    long restartWarmUps = 50;
    int framesPerRestart = 30;
    int growthWidth = 1;
    int growthHeight = 1;
    // Handed to the instruction counts and the session lines as their directory, and
    // pacing-video.mp4 is written here too. The default is the current directory.
    std::string outputDir = ".";
    long recordFrames = 2000;
    long seekFrames = 36000;
    long hourFrames = 216000;
    long hourSeeks = 400;
    long longReplayFrames = 3000000;
    long readerFileMiB = 256;
    KeyframeOptions keyframes;
};

// A plain aggregate, so that sizes can be written as {1280, 720}. Name gives "1280x720", the form
// used in the size column and in the failure messages.
struct Size
{
    int width;
    int height;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// The order matters: AddVariantRows measures at the first entry, and RunBenchmark asks whether the
// screen holds that entry before calling it. AddFrameRows compares against these same two sizes by
// number, so a size changed here loses its target there.
const Size k_sizes[] = {{1280, 720}, {3840, 2160}};
// The limits the verdicts are computed from. The target column is separate text such as "<= 1.5",
// written where each row is built, so a limit changed here has to be changed there as well.
constexpr double k_frameTarget = 1.5;
constexpr double k_frameTarget4k = 1.15;
constexpr double k_logicTarget = 0.10;
constexpr long k_growthTargetKiB = 1024;
constexpr double k_startupTargetMs = 200.0;
constexpr double k_pacingTarget = 0.99;
constexpr double k_graphsTargetMs = 0.3;
constexpr double k_driveSecondsBeforePeak = 1.5;

// Goes to stderr, so stdout carries only results. The child modes are not listed, because the
// benchmark starts those itself.
void Usage()
{
    fprintf(stderr,
            "usage: harness_bench [--quick] [--frames-only] [--keyframes-only] [--sessions-only] [--reps N]\n"
            "                     [--growth-only] [--script-steps N]\n"
            "                     [--startups N] [--logic-steps N] [--pacing-seconds S] [--growth-frames N]\n"
            "                     [--restarts N] [--growth-size WxH] [--output-dir DIR] [--record-frames N]\n"
            "                     [--seek-frames N] [--hour-frames N] [--keyframe-frames N]\n"
            "                     [--keyframe-interval N] [--long-replay-frames N] [--reader-file-mib N]\n");
}

// Overwrites the fields it names whatever they held, so the place of --quick on the command line
// counts: "--quick --reps 5" runs five repetitions, "--reps 5 --quick" runs one. The growth window
// size, the frames per restart, the output directory and the keyframe interval are left as they
// were.
void ApplyQuick(BenchOptions& o)
{
    o.quick = true;
    o.repetitions = 1;
    o.scriptSteps = 120;
    o.startups = 1;
    o.logicSteps = 60;
    o.instructionFrames = 3;
    o.instructionWarmUp = 3;
    o.pacingSeconds = 2.0;
    o.growthFrames = 300;
    o.growthWarmUpFrames = 100;
    o.restarts = 10;
    o.restartWarmUps = 3;
    o.recordFrames = 200;
    o.seekFrames = 3600;
    o.hourFrames = 7200;
    o.hourSeeks = 40;
    o.longReplayFrames = 300000;
    o.readerFileMiB = 32;
    o.keyframes.frames = 3600;
    o.keyframes.seeks = 40;
    o.keyframes.liveFrames = 240;
}

// Reads the arguments from left to right, a later one overriding an earlier one. An option that
// takes a value moves i on past it; when it stands last with no value, its branch does not match
// and it ends in the final else like an unknown option. False means the caller should show the
// usage; o may then be partly filled.
bool ParseOptions(int argc, char** argv, BenchOptions& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--quick")
            ApplyQuick(o);
        else if (a == "--frames-only")
            o.framesOnly = true;
        else if (a == "--keyframes-only")
            o.keyframesOnly = true;
        else if (a == "--sessions-only")
            o.sessionsOnly = true;
        else if (a == "--growth-only")
            o.growthOnly = true;
        else if (a == "--reps" && hasValue)
            o.repetitions = atoi(argv[++i]);
        else if (a == "--script-steps" && hasValue)
            o.scriptSteps = atol(argv[++i]);
        else if (a == "--startups" && hasValue)
            o.startups = atoi(argv[++i]);
        else if (a == "--logic-steps" && hasValue)
            o.logicSteps = atol(argv[++i]);
        else if (a == "--pacing-seconds" && hasValue)
            o.pacingSeconds = atof(argv[++i]);
        else if (a == "--growth-frames" && hasValue)
            o.growthFrames = atol(argv[++i]);
        else if (a == "--restarts" && hasValue)
            o.restarts = atol(argv[++i]);
        else if (a == "--growth-size" && hasValue)
        {
            // Both numbers have to be read: "640x480" gives 2 and is accepted, "640" gives 1 and
            // is refused.
            if (sscanf(argv[++i], "%dx%d", &o.growthWidth, &o.growthHeight) != 2)
                return false;
        }
        else if (a == "--output-dir" && hasValue)
            o.outputDir = argv[++i];
        else if (a == "--record-frames" && hasValue)
            o.recordFrames = atol(argv[++i]);
        else if (a == "--seek-frames" && hasValue)
            o.seekFrames = atol(argv[++i]);
        else if (a == "--hour-frames" && hasValue)
            o.hourFrames = atol(argv[++i]);
        else if (a == "--long-replay-frames" && hasValue)
            o.longReplayFrames = atol(argv[++i]);
        else if (a == "--reader-file-mib" && hasValue)
            o.readerFileMiB = atol(argv[++i]);
        else if (a == "--keyframe-frames" && hasValue)
            o.keyframes.frames = atol(argv[++i]);
        else if (a == "--keyframe-interval" && hasValue)
            o.keyframes.interval = atol(argv[++i]);
        else
            return false;
    }
    // atoi and atol turn text that is no number into 0, so "--reps abc" is caught here as zero
    // repetitions. The step counts are not tested, since 0 is their way of asking for the whole
    // drive.
    return o.repetitions > 0 && o.startups > 0 && o.keyframes.frames > 0 && o.keyframes.interval > 0 &&
           o.longReplayFrames > 0 && o.readerFileMiB > 0;
}

// Wraps one figure as a Summary, all five statistics equal to it. The count can still say how much
// lies behind the figure, such as the frames or ticks it was taken over.
Summary Single(double value, size_t count = 1)
{
    Summary s;
    s.median = s.q1 = s.q3 = s.min = s.max = value;
    s.count = count;
    return s;
}

// The base of each row built in this program: ratio, target and verdict keep Row's defaults (no
// ratio, empty text, none) until the caller fills them in.
Row Figure(const std::string& line, const std::string& size, Summary value, const std::string& unit)
{
    Row r;
    r.line = line;
    r.size = size;
    r.value = value;
    r.unit = unit;
    return r;
}

// Clears spread because Single makes the quartiles equal to the value; shown in the table, they
// would read as a measurement without any scatter.
Row SingleFigure(const std::string& line, const std::string& size, double value, const std::string& unit,
                 size_t count = 1)
{
    Row r = Figure(line, size, Single(value, count), unit);
    r.spread = false;
    return r;
}

// Stores a ratio the caller has already worked out. The floor is only the label of what it was
// divided by, so the two have to be kept in step at each call.
void WithRatio(Row& r, double ratio, const std::string& floor)
{
    r.hasRatio = true;
    r.ratio = ratio;
    r.floor = floor;
}

// Measurements that could not be taken, collected so that the run can go on with the others. An
// entry here turns the exit status of RunBenchmark to 1; a missed target adds none and shows only
// as the row's verdict.
std::vector<std::string> g_failures;

void Failed(const std::string& what)
{
    g_failures.push_back(what);
}

// Needs every start to succeed: one failed sample ends the function before a row is added, because
// the medians are taken over the complete set. A failure in the later peak measurement keeps the
// timing rows already pushed.
void AddStartupRows(const BenchOptions& o, std::vector<Row>& rows)
{
    const std::string harness = xcapture::HarnessBinary();
    char title[64];
    FormatWindowTitle(title, sizeof(title));

    std::vector<double> floorMs, harnessMs;
    // Floor and harness are started in turn rather than in two blocks, so a slow change in the
    // machine's load falls on both sets of samples.
    for (int i = 0; i < o.startups; ++i)
    {
        const StartupSample floor = MeasureStartup(BENCH_FLOOR_BINARY, "first frame floor", 0.0);
        const StartupSample app = MeasureStartup(harness, title, 0.0);
        if (!floor.ok || !app.ok)
        {
            // When both starts failed, the floor's error is the one reported.
            Failed("start-up: " + (floor.ok ? app.error : floor.error));
            return;
        }
        floorMs.push_back(floor.firstFrameMs);
        harnessMs.push_back(app.firstFrameMs);
    }
    const Summary floor = Summarise(floorMs);
    const Summary app = Summarise(harnessMs);
    rows.push_back(Figure("start-up floor: bare glut window", "1280x720", floor, "ms"));
    Row r = Figure("start-up: harness to first frame", "1280x720", app, "ms");
    // A ratio of two medians, not a median of ratios: 150 ms over a floor of 50 ms gives 3.0
    // whichever starts happened to be paired.
    WithRatio(r, app.median / floor.median, "bare glut window");
    r.target = "<= 200 ms";
    r.verdict = Meets(app.median <= k_startupTargetMs);
    rows.push_back(r);

    // Fresh starts for the memory figures, since the timed ones above were not driven. Only the
    // harness is driven here; the bare window is read as soon as it has drawn.
    const StartupSample floorPeak = MeasureStartup(BENCH_FLOOR_BINARY, "first frame floor", 0.0);
    const StartupSample appPeak = MeasureStartup(harness, title, k_driveSecondsBeforePeak);
    if (!floorPeak.ok || !appPeak.ok)
    {
        Failed("peak resident: " + (floorPeak.ok ? appPeak.error : floorPeak.error));
        return;
    }
    rows.push_back(SingleFigure("peak resident: bare glut window", "1280x720",
                                floorPeak.peakResidentKiB / 1024.0, "MiB"));
    Row peak = SingleFigure("peak resident: harness, driven 3 s", "1280x720",
                            appPeak.peakResidentKiB / 1024.0, "MiB");
    WithRatio(peak, double(appPeak.peakResidentKiB) / double(floorPeak.peakResidentKiB), "bare glut window");
    rows.push_back(peak);
}

// scriptLength is the length of the drive before --script-steps shortens it, so that option does
// not change these counts; --logic-steps does. The counts come back as totals over c.steps.
void AddInstructionRows(const BenchOptions& o, long scriptLength, std::vector<Row>& rows)
{
    const long steps = o.logicSteps > 0 ? o.logicSteps : scriptLength;
    const InstructionCounts c = CountInstructions(steps, o.outputDir);
    if (!c.ok)
    {
        Failed("instructions: " + c.error);
        return;
    }
    // Turns totals into figures per step: 2,000,000 instructions over 1,000 steps are shown as
    // 2,000. The ratios below divide total by total, as the number of steps cancels out.
    const double perStep = 1.0 / double(c.steps);
    rows.push_back(SingleFigure("Ir/step: b2World::Step", "-", c.worldStep * perStep, "Ir", c.steps));
    Row logic = SingleFigure("Ir/step: demo's own logic", "-", c.Logic() * perStep, "Ir", c.steps);
    WithRatio(logic, c.Logic() / c.worldStep, "b2World::Step Ir");
    logic.target = "<= 0.10";
    logic.verdict = Meets(c.Logic() / c.worldStep <= k_logicTarget);
    rows.push_back(logic);

    // The lines marked "of it" break down the logic row above; drawing is labelled apart from them
    // and is there for comparison. Each is divided by the same b2World::Step total, so their
    // ratios can be compared with one another.
    const struct
    {
        const char* name;
        double count;
    } parts[] = {
        {"  of it: drive (DriveCar)", c.driveCar},
        {"  of it: ageing", c.ageParticles},
        {"  of it: spawning (ray casts too)", c.spawnParticles},
        {"  of it: contact tracking", c.beginContact + c.endContact},
        {"Ir/step: demo's drawing, for scale", c.drawing},
    };
    for (const auto& p : parts)
    {
        Row r = SingleFigure(p.name, "-", p.count * perStep, "Ir", c.steps);
        WithRatio(r, p.count / c.worldStep, "b2World::Step Ir");
        rows.push_back(r);
    }
}

// The two sizes are compared with different things: at 1280x720 the whole frame is divided by the
// reference drawing, at 3840x2160 by clear and swap alone. The two ratios therefore cannot be read
// against each other.
void AddFrameInstructionRows(const BenchOptions& o, std::vector<Row>& rows)
{
    const FrameInstructions c = CountFrameInstructions(o.instructionFrames, o.instructionWarmUp, o.outputDir);
    if (!c.ok)
    {
        Failed("frame instructions: " + c.error);
        return;
    }
    rows.push_back(SingleFigure("Ir/frame: clear + swap", "1280x720", c.floor, "Ir", size_t(c.frames)));
    rows.push_back(
        SingleFigure("Ir/frame: reference drawing", "1280x720", c.reference, "Ir", size_t(c.frames)));
    Row fast = SingleFigure("Ir/frame: whole frame", "1280x720", c.fast, "Ir", size_t(c.frames));
    WithRatio(fast, c.fast / c.reference, "reference drawing Ir");
    rows.push_back(fast);
    rows.push_back(SingleFigure("Ir/frame: clear + swap", "3840x2160", c.floor4k, "Ir", size_t(c.frames)));
    Row fast4k = SingleFigure("Ir/frame: whole frame", "3840x2160", c.fast4k, "Ir", size_t(c.frames));
    WithRatio(fast4k, c.fast4k / c.floor4k, "clear + swap Ir");
    rows.push_back(fast4k);
}

// Turns the samples of one size into rows. The Step row divides by the median of stepPhysics, not
// of the physics floor printed above it, so its ratio need not equal the quotient of the two
// medians shown in the table.
void AddFrameRows(const SizeResults& r, std::vector<Row>& rows)
{
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const FrameSamples& l = r.lines;
    const Summary physics = Summarise(l.physics);
    const Summary render = Summarise(l.render);
    const Summary step = Summarise(l.step);
    const Summary stepPhysics = Summarise(l.stepPhysics);
    const Summary frame = Summarise(l.frame);
    const Summary frameCpu = Summarise(l.frameCpu);
    const Summary renderCpu = Summarise(l.renderCpu);

    rows.push_back(Figure("physics floor: b2World::Step", size, physics, "ms"));
    rows.push_back(Figure("render floor: clear + swap", size, render, "ms"));
    Row s = Figure("demo Step with drawing", size, step, "ms");
    WithRatio(s, step.median / stepPhysics.median, "physics floor");
    rows.push_back(s);
    Row f = Figure("whole frame: SimulationLoop", size, frame, "ms");
    // Frame by frame, against the render floor and the physics of that very frame.
    WithRatio(f, Summarise(l.frameRatio).median, "render + physics");
    // Only the two standard sizes have a target. At another size the row keeps an empty target and
    // the verdict none.
    if (r.width == 1280 && r.height == 720)
    {
        f.target = "<= 1.5";
        f.verdict = Meets(f.ratio <= k_frameTarget);
    }
    if (r.width == 3840 && r.height == 2160)
    {
        f.target = "<= 1.15";
        f.verdict = Meets(f.ratio <= k_frameTarget4k);
    }
    rows.push_back(f);
    rows.push_back(Figure("  panel triangles from its picture", size, Summarise(l.panelKept), "share"));
    // What bounds the frame: the thread that issues the calls, or the work it waits for.
    Row cpu = Figure("  CPU of the thread calling GL", size, frameCpu, "ms");
    // Tells which side bounds the frame: 2 ms of CPU in an 8 ms frame gives 0.25, so the calling
    // thread mostly waits; a ratio near 1 means its own work fills the frame.
    WithRatio(cpu, frameCpu.median / frame.median, "whole frame");
    rows.push_back(cpu);
    Row floorCpu = Figure("  the same in the render floor", size, renderCpu, "ms");
    WithRatio(floorCpu, renderCpu.median / render.median, "render floor");
    rows.push_back(floorCpu);
}

// The whole frame of a replay drawn otherwise than by default, against the same floors.
void AddVariantFrameRow(const std::string& line, const SizeResults& r, std::vector<Row>& rows)
{
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    Row f = Figure(line, size, Summarise(r.lines.frame), "ms");
    WithRatio(f, Summarise(r.lines.frameRatio).median, "render + physics");
    rows.push_back(f);
}

// Repeats the frame measurement at the first standard size with other ways of drawing. In the
// initialisers the first flag goes with every Draw switch and the second with the reference
// drawing; the last line sets both. A size the window refuses skips that variant only.
void AddVariantRows(Shell& shell, const DriveScript& script, int repetitions, std::vector<Row>& rows)
{
    const struct
    {
        const char* line;
        FrameVariant variant;
    } variants[] = {
        {"whole frame, every Draw switch", {true, false, false}},
        {"whole frame, reference drawing", {false, true, false}},
        {"whole frame, reference, all Draw", {true, true, false}},
    };
    const Size size = k_sizes[0];
    for (const auto& v : variants)
    {
        const SizeResults r = MeasureSize(shell, size.width, size.height, script, repetitions, v.variant);
        if (!r.resized)
        {
            Failed(std::string(v.line) + ": the window did not take the size " + size.Name());
            continue;
        }
        AddVariantFrameRow(v.line, r, rows);
    }
}

// Measures growth over frames and then over restarts, in the same shell, so the restarts start
// from what the frames left behind. Each limit applies to the growth of the whole run, not to one
// frame or restart. The window stays at the growth size afterwards, and the caller has to resize
// it before measuring anything else.
void AddGrowthRows(Shell& shell, const BenchOptions& o, const DriveScript& script, std::vector<Row>& rows)
{
    const Size growthSize{o.growthWidth, o.growthHeight};
    if (!ResizeShellWindow(shell, growthSize.width, growthSize.height))
    {
        Failed("growth: the window did not take the size " + growthSize.Name());
        return;
    }
    const Growth frames = FrameGrowth(shell, script, o.growthWarmUpFrames, o.growthFrames);
    Row f = SingleFigure("resident growth: " + std::to_string(frames.units) + " frames", growthSize.Name(),
                         double(frames.GrowthKiB()), "KiB", size_t(frames.units));
    f.target = "<= 1024 KiB";
    f.verdict = Meets(frames.GrowthKiB() <= k_growthTargetKiB);
    rows.push_back(f);
    rows.push_back(SingleFigure("  time those frames took", growthSize.Name(), frames.seconds, "s"));
    // Journal and keyframes have rows of their own without a target, so that a reader can see how
    // much was kept there while the resident size grew.
    rows.push_back(SingleFigure("  session journal in those frames", growthSize.Name(),
                                double(frames.journalKiB), "KiB"));
    rows.push_back(SingleFigure("  keyframes kept in those frames", growthSize.Name(),
                                double(frames.keyframesKiB), "KiB"));

    const Growth restarts = RestartGrowth(shell, script, o.restartWarmUps, o.restarts, o.framesPerRestart);
    Row r = SingleFigure("resident growth: " + std::to_string(restarts.units) + " restarts",
                         growthSize.Name(), double(restarts.GrowthKiB()), "KiB", size_t(restarts.units));
    r.target = "<= 1024 KiB";
    r.verdict = Meets(restarts.GrowthKiB() <= k_growthTargetKiB);
    rows.push_back(r);
    rows.push_back(SingleFigure("  time those restarts took", growthSize.Name(), restarts.seconds, "s"));
    rows.push_back(SingleFigure("  session journal in those restarts", growthSize.Name(),
                                double(restarts.journalKiB), "KiB"));
    rows.push_back(SingleFigure("  keyframes kept in those restarts", growthSize.Name(),
                                double(restarts.keyframesKiB), "KiB"));
}

// A window larger than the screen is clipped, and a clipped swap copies less than it should.
bool ScreenHolds(const Size& size)
{
    // Equality is enough: a 1280x720 screen holds the first size but not the second. GLUT has to
    // be initialised before it can be asked, so this is called only once the shell's window is
    // open.
    return glutGet(GLUT_SCREEN_WIDTH) >= size.width && glutGet(GLUT_SCREEN_HEIGHT) >= size.height;
}

// Runs the pacing once per standard size. A size that does not fit or fails is noted and skipped,
// so the other one is still measured.
void AddPacingRows(const BenchOptions& o, std::vector<Row>& rows)
{
    for (const Size& size : k_sizes)
    {
        if (!ScreenHolds(size))
        {
            Failed("pacing " + size.Name() +
                   ": the screen is smaller; run under Xvfb -screen 0 3840x2160x24");
            continue;
        }
        const PacingResult p = MeasurePacing(size.width, size.height, o.pacingSeconds);
        if (!p.ok)
        {
            Failed("pacing " + size.Name() + ": " + p.error);
            continue;
        }
        Row r = SingleFigure("pacing: frames / timer ticks", size.Name(), p.FramesPerTick(), "ratio",
                             size_t(p.ticks));
        r.target = ">= 0.99";
        r.verdict = Meets(p.FramesPerTick() >= k_pacingTarget);
        rows.push_back(r);
        // The mean time from tick to tick: 60 s with 3,750 ticks gives 16 ms.
        rows.push_back(SingleFigure("  tick period over the run", size.Name(),
                                    1000.0 * p.seconds / double(p.ticks), "ms"));
        Row frame = Figure("  SimulationLoop in the main loop", size.Name(),
                           Single(p.medianFrameMs, size_t(p.frames)), "ms");
        frame.value.min = frame.value.q1 = frame.value.q3 = p.medianFrameMs;
        frame.value.max = p.maxFrameMs;
        // The result brings only a median and a maximum, not the samples, so there are no
        // quartiles to show.
        frame.spread = false;
        rows.push_back(frame);
    }
}

// Pacing at 1280 x 720 while every frame goes to ffmpeg, as "Record video" does.
void AddVideoPacingRows(const BenchOptions& o, std::vector<Row>& rows)
{
    // The shell returns a status other than 0 when it finds no ffmpeg. Asking first avoids
    // spending the whole pacing time on a run that could not record.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
    {
        Failed("pacing with video: ffmpeg is not installed (script/bootstrap installs it)");
        return;
    }
    // The same measurement as in AddPacingRows with a path for the video added; ChildMain takes
    // that path as an optional last argument.
    const PacingResult p = MeasurePacing(1280, 720, o.pacingSeconds, o.outputDir + "/pacing-video.mp4");
    if (!p.ok)
    {
        Failed("pacing with video: " + p.error);
        return;
    }
    Row r = SingleFigure("pacing, video on: frames / ticks", "1280x720", p.FramesPerTick(), "ratio",
                         size_t(p.ticks));
    r.target = ">= 0.99";
    r.verdict = Meets(p.FramesPerTick() >= k_pacingTarget);
    rows.push_back(r);
    // The timer is set again after each tick, so a slow frame stretches the period instead of
    // losing ticks: the period shows what the ratio cannot.
    rows.push_back(
        SingleFigure("  tick period, video on", "1280x720", 1000.0 * p.seconds / double(p.ticks), "ms"));
    Row frame =
        Figure("  SimulationLoop, video on", "1280x720", Single(p.medianFrameMs, size_t(p.frames)), "ms");
    frame.value.max = p.maxFrameMs;
    frame.spread = false;
    rows.push_back(frame);
}

// The profile graphs against the same drive with the graphs hidden: at 1280 x 720, and in a
// window twice as tall, where the target is measured; the tools window holds all five graphs in
// both.
void AddGraphRows(Shell& shell, const BenchOptions& o, const DriveScript& script, std::vector<Row>& rows)
{
    const Size sizes[] = {{1280, 720}, {1280, 1440}};
    for (const Size& size : sizes)
    {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        if (!ResizeShellWindow(shell, size.width, size.height))
        {
            Failed("graphs: the window did not take the size " + name);
            // Ends the function instead of going on to the next size, so a refusal at the first
            // size leaves out the taller window as well, and with it the row that has the target.
            return;
        }
        const GraphSamples g = MeasureGraphs(shell, script, o.repetitions);
        const Summary without = Summarise(g.withoutGraphs);
        rows.push_back(Figure("frame with Profile, graphs hidden", name, without, "ms"));
        Row with = Figure("frame with Profile and its graphs", name, Summarise(g.withGraphs), "ms");
        WithRatio(with, Summarise(g.withGraphs).median / without.median, "graphs hidden");
        rows.push_back(with);
        rows.push_back(Figure("  the graphs' vertices in the panel", name, Summarise(g.vertices), "count"));
        Row cost = Figure("  the graphs' cost, pair by pair", name, Summarise(g.cost), "ms");
        // Picks out the taller window by its address in the array. This works because the loop
        // variable is a reference; the address of a copy would never equal that of the element.
        if (&size == &sizes[1])
        {
            cost.target = "<= 0.3 ms";
            cost.verdict = Meets(cost.value.median <= k_graphsTargetMs);
        }
        rows.push_back(cost);
    }
}

// Prints one column pair for each size measured and one line for each part. The names and the
// number of lines come from the first size, so every entry has to hold the same parts in the same
// order.
void PrintParts(const std::vector<SizeResults>& sizes)
{
    printf("\nWhere the frame's drawing goes: the same calls rebuilt from the Step line's state every few\n"
           "frames, clear to swap with glFinish; each part's figure is what leaving it out saved in\n"
           "that frame (ms, median and IQR over those frames):\n");
    printf("%-44s", "part");
    for (const SizeResults& s : sizes)
        printf(" %10s %-17s", (std::to_string(s.width) + "x" + std::to_string(s.height)).c_str(), "IQR");
    printf("\n");
    // With no size measured, or no parts in the first, there is nothing to index and only the
    // heading is printed.
    if (sizes.empty() || sizes[0].parts.empty())
        return;
    for (size_t p = 0; p < sizes[0].parts.size(); ++p)
    {
        printf("%-44s", sizes[0].parts[p].name.c_str());
        for (const SizeResults& s : sizes)
        {
            const Summary m = Summarise(s.parts[p].ms);
            // The two quartiles are joined into one string first, so that they can be padded as a
            // single column of 17 characters under the IQR heading.
            char iqr[40];
            snprintf(iqr, sizeof(iqr), "%.3f..%.3f", m.q1, m.q3);
            printf(" %10.3f %-17s", m.median, iqr);
        }
        printf("\n");
    }
}

// The lines that run in one window of 1280x720 alone: `add` fills the rows, `title` heads
// the table. Status 1, saying so, when the window does not take that size.
template <typename AddRows>
int RunLinesAt720p(const char* what, const std::string& title, int* argc, char** argv, AddRows add)
{
    Shell shell;
    OpenShellWindow(shell, argc, argv);
    std::vector<Row> rows;
    // OpenShellWindow reports nothing about the size it reached, so this call is the check. It
    // returns at once when the window already has the size, and otherwise waits up to ten seconds
    // for it.
    if (!ResizeShellWindow(shell, 1280, 720))
    {
        printf("NOT MEASURED: %s: the window did not take the size 1280x720\n", what);
        return 1;
    }
    add(shell, rows);
    printf("%s\n\n", title.c_str());
    PrintTable(stdout, rows);
    return 0;
}

// The text brings its own leading space and is empty for a full run, so it can be appended to a
// title without a test.
const char* QuickNote(const BenchOptions& o)
{
    return o.quick ? " (quick run: figures not representative)" : "";
}

int RunKeyframeLines(const BenchOptions& o, int* argc, char** argv)
{
    const std::string title = std::string("harness benchmark, keyframe lines") + QuickNote(o) + ": " +
                              std::to_string(o.keyframes.frames) + " frames, a keyframe every " +
                              std::to_string(o.keyframes.interval);
    // The lambda may hold references to locals because RunLinesAt720p calls it before it returns.
    return RunLinesAt720p("keyframe lines", title, argc, argv,
                          [&](Shell& shell, std::vector<Row>& rows)
                          { AddKeyframeRows(shell, o.keyframes, rows); });
}

int RunSessionLines(const BenchOptions& o, int* argc, char** argv)
{
    const std::string title = std::string("harness benchmark, session lines") + QuickNote(o);
    return RunLinesAt720p("session lines", title, argc, argv,
                          [&](Shell& shell, std::vector<Row>& rows)
                          {
                              // Filled by position, here and again in RunBenchmark. Several
                              // neighbouring fields are plain numbers, so two of them swapped
                              // would still compile; a change to the order in SessionOptions has
                              // to be carried to both places.
                              AddSessionRows(shell,
                                             SessionOptions{o.recordFrames, o.seekFrames, o.hourFrames,
                                                            o.hourSeeks, o.outputDir, o.longReplayFrames,
                                                            o.readerFileMiB},
                                             rows);
                          });
}

// Runs the measurements in an order that matters: those that start other processes come first,
// then the ones that share this process's window, then pacing. Failures are gathered on the way
// instead of stopping the run. Returns 0 when everything was measured and 1 otherwise, whatever
// the verdicts say.
int RunBenchmark(const BenchOptions& o, int* argc, char** argv)
{
    if (o.keyframesOnly)
        return RunKeyframeLines(o, argc, argv);
    if (o.sessionsOnly)
        return RunSessionLines(o, argc, argv);
    DriveScript script = StandardDrive();
    // Kept before the script is cut: the instruction rows use the full length by default, and the
    // heading prints both numbers, with --quick as 120 of the full count. A --script-steps beyond
    // the full length changes nothing.
    const long scriptLength = long(script.size());
    if (o.scriptSteps > 0 && o.scriptSteps < scriptLength)
        script.resize(size_t(o.scriptSteps));

    std::vector<Row> rows;
    if (!o.framesOnly && !o.growthOnly)
    {
        // These three run before the shell opens its window, so no window of this process is up
        // while the others are started and measured.
        AddStartupRows(o, rows);
        AddInstructionRows(o, scriptLength, rows);
        AddFrameInstructionRows(o, rows);
    }

    Shell shell;
    OpenShellWindow(shell, argc, argv);
    // There is no renderer to ask for until OpenShellWindow has made a GL context current. The
    // text is copied for the heading printed at the end.
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (o.growthOnly)
    {
        AddGraphRows(shell, o, script, rows);
        AddGrowthRows(shell, o, script, rows);
        PrintTable(stdout, rows);
        return g_failures.empty() ? 0 : 1;
    }
    std::vector<SizeResults> sizes;
    for (const Size& size : k_sizes)
    {
        if (!ScreenHolds(size))
        {
            Failed("frame lines " + size.Name() +
                   ": the screen is smaller; run under Xvfb -screen 0 3840x2160x24");
            continue;
        }
        SizeResults r = MeasureSize(shell, size.width, size.height, script, o.repetitions);
        if (!r.resized)
        {
            Failed("frame lines: the window did not take the size " + size.Name());
            continue;
        }
        AddFrameRows(r, rows);
        // Moved only after AddFrameRows has read it. Sizes that were skipped never get here, so
        // PrintParts has columns only for those measured.
        sizes.push_back(std::move(r));
    }
    if (ScreenHolds(k_sizes[0]))
        AddVariantRows(shell, script, o.repetitions, rows);
    if (o.framesOnly)
    {
        PrintTable(stdout, rows);
        PrintParts(sizes);
        return g_failures.empty() ? 0 : 1;
    }
    AddGraphRows(shell, o, script, rows);
    AddGrowthRows(shell, o, script, rows);
    // AddGrowthRows left the window at the growth size, 1x1 by default, so it has to be brought
    // back before the session and keyframe lines. If that fails both groups are left out under the
    // one message.
    if (ResizeShellWindow(shell, 1280, 720))
    {
        AddSessionRows(shell,
                       SessionOptions{o.recordFrames, o.seekFrames, o.hourFrames, o.hourSeeks, o.outputDir,
                                      o.longReplayFrames, o.readerFileMiB},
                       rows);
        AddKeyframeRows(shell, o.keyframes, rows);
    }
    else
        Failed("session lines: the window did not take the size 1280x720");
    // Read after the last measurement made inside this process; the pacing that follows runs in
    // processes of its own.
    rows.push_back(SingleFigure("peak resident: this benchmark", "-", PeakResidentKiB() / 1024.0, "MiB"));
    AddPacingRows(o, rows);
    AddVideoPacingRows(o, rows);

    printf("harness benchmark%s: GL renderer %s\n"
           "drive: %zu of the %ld steps of a 150, d 600, a 120, d 150, replayed %d times per size;\n"
           "pacing %.0f s per size; "
           "growth: whole frames in a %dx%d window, restarts each followed by %d frames of the drive\n\n",
           o.quick ? " (quick run: figures not representative)" : "", renderer.c_str(), script.size(),
           scriptLength, o.repetitions, o.pacingSeconds, o.growthWidth, o.growthHeight, o.framesPerRestart);
    PrintTable(stdout, rows);
    PrintParts(sizes);
    for (const std::string& f : g_failures)
        printf("NOT MEASURED: %s\n", f.c_str());
    return g_failures.empty() ? 0 : 1;
}

// The child modes hand glutInit a command line of the program name only.
int ChildMain(int argc, char** argv)
{
    // The array has to be writable and end in a null pointer like a real argv, and the count needs
    // a variable because glutInit takes its address.
    int childArgc = 1;
    char* childArgv[] = {argv[0], nullptr};
    const std::string mode = argv[1];
    // Five arguments, as in "--child-pacing 1280 720 60" after the program name, run without
    // video; a sixth is the path to record to. A wrong number of arguments matches no mode and
    // falls through to the usage and status 2.
    if (mode == "--child-pacing" && (argc == 5 || argc == 6))
        return RunPacingChild(atoi(argv[2]), atoi(argv[3]), atof(argv[4]), argc == 6 ? argv[5] : nullptr,
                              &childArgc, childArgv);
    if (mode == "--child-logic" && argc == 3)
        return RunInstructionChild(atol(argv[2]), &childArgc, childArgv);
    int width = 0, height = 0;
    // The size is parsed as part of the condition, so a malformed one such as "1280" also ends in
    // the usage.
    if (mode == "--child-frames" && argc == 6 && sscanf(argv[5], "%dx%d", &width, &height) == 2)
        return RunFrameInstructionChild(atol(argv[2]), atol(argv[3]), argv[4], width, height, &childArgc,
                                        childArgv);
    Usage();
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // Tested before ParseOptions, which would refuse a child mode as an unknown option. The 8 is
    // the length of "--child-", so only the prefix is compared, and ChildMain can count on argv[1]
    // being there.
    if (argc > 1 && strncmp(argv[1], "--child-", 8) == 0)
        return ChildMain(argc, argv);

    BenchOptions options;
    if (!ParseOptions(argc, argv, options))
    {
        Usage();
        return 2;
    }
    // GLUT gets the program name alone, since the benchmark's own options have been used up by now
    // and mean nothing to it.
    int glutArgc = 1;
    char* glutArgv[] = {argv[0], nullptr};
    return RunBenchmark(options, &glutArgc, glutArgv);
}
