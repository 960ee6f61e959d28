// The counts are read from callgrind_annotate's inclusive listing by the functions' names, so
// they follow the build whatever it inlines; a name missing from the listing is an error.
#include "bench/Instructions.h"

#include "app/Shell.h"
#include "bench/ShellKeys.h"
#include "bench/Window.h"
#include "bench/Drive.h"
#include "bench/Startup.h"
#include "framework/Random.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <valgrind/callgrind.h>

namespace bench
{
namespace
{
using Demo = zandrel_PhysicsDrivenParticles;

// Take looks these up as exact keys, so each must match the listing's demangled signature to the
// letter, parameter types and spacing included. Changing a signature in the demo means changing
// its string here.
const char* const k_worldStep = "b2World::Step(float, int, int)";
const char* const k_driveCar = "zandrel_PhysicsDrivenParticles::DriveCar()";
const char* const k_ageParticles = "zandrel_PhysicsDrivenParticles::AgeParticles()";
const char* const k_spawnParticles = "zandrel_PhysicsDrivenParticles::SpawnParticles()";
const char* const k_beginContact = "zandrel_PhysicsDrivenParticles::BeginContact(b2Contact*)";
const char* const k_endContact = "zandrel_PhysicsDrivenParticles::EndContact(b2Contact*)";
const char* const k_drawShape = "zandrel_PhysicsDrivenParticles::DrawShape(b2Fixture*, b2Color const&)";
const char* const k_drawParticles = "zandrel_PhysicsDrivenParticles::DrawParticles()";
const char* const k_drawHelp = "zandrel_PhysicsDrivenParticles::DrawHelp()";
const char* const k_drawTextLine = "Test::DrawTextLine(char const*, ...)";

// "1,234,567 (12.34%)  ???:name [object]" -> count for name.
bool ParseInclusiveLine(const std::string& line, std::string* name, double* count)
{
    // Headers and rules in the listing don't begin with a number, so they are turned away here.
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || !isdigit(static_cast<unsigned char>(line[i])))
        return false;
    std::string digits;
    for (; i < line.size() && (isdigit(static_cast<unsigned char>(line[i])) || line[i] == ','); ++i)
        if (line[i] != ',')
            digits += line[i];
    // The first colon after the count ends the source file, and later ones belong to the name:
    // "1,200 (5.00%)  a.cpp:Test::Step() [bin]" gives 1200 and "Test::Step()".
    const size_t colon = line.find(':', i);
    if (colon == std::string::npos)
        return false;
    size_t end = line.rfind(" [");
    // Without an object in brackets the name runs to the end of the line, and the newline left by
    // fgets is trimmed below.
    if (end == std::string::npos || end < colon)
        end = line.size();
    *name = line.substr(colon + 1, end - colon - 1);
    while (!name->empty() && (name->back() == '\n' || name->back() == ' '))
        name->pop_back();
    *count = std::stod(digits);
    return true;
}

std::map<std::string, double> InclusiveCounts(const std::string& callgrindFile, std::string* error)
{
    std::map<std::string, double> counts;
    // A threshold of 100 keeps the cheap functions in the listing; with a lower one they could be
    // cut off and Take would report them as missing.
    const std::string command =
        "callgrind_annotate --inclusive=yes --threshold=100 '" + callgrindFile + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        *error = "could not run callgrind_annotate";
        return counts;
    }
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), pipe))
    {
        std::string name;
        double count = 0;
        // A name can be listed more than once, for instance under different source files, so its
        // counts are added up.
        if (ParseInclusiveLine(buffer, &name, &count))
            counts[name] += count;
    }
    // The exit status is only known once the pipe is closed. What was parsed until then is still
    // returned, so the caller has to look at *error before using the counts.
    if (pclose(pipe) != 0)
        *error = "callgrind_annotate failed";
    return counts;
}

bool Take(const std::map<std::string, double>& counts, const char* name, double* out, std::string* error)
{
    const auto it = counts.find(name);
    if (it == counts.end())
    {
        *error = std::string("no count for ") + name + " (inlined or renamed?)";
        return false;
    }
    *out = it->second;
    return true;
}
} // namespace

int RunInstructionChild(long steps, int* argc, char** argv)
{
    Shell shell;
    // The test has to exist before its pointer is cast to Demo below, and the cast is unchecked:
    // the first test created must be the particle demo.
    shell.CreateFirstTest();
    ShellState& s = shell.State();
    s.width = 1;
    s.height = 1;
    shell.OpenMainWindow(argc, argv);
    shell.Resize(s.width, s.height);

    Demo& demo = *static_cast<Demo*>(s.test);
    const DriveScript script = StandardDrive();
    DriveReplay keys(script);
    // Keys go straight to the demo instead of through the shell, as the loop below calls the
    // demo's Step itself and runs no shell frames.
    auto send = [&demo](unsigned char key, bool down)
    {
        if (down)
            demo.Keyboard(key);
        else
            demo.KeyboardUp(key);
    };
    // A fixed seed gives each run the same random numbers, so that counts from two builds can be
    // compared.
    SeedRandom(1);
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < steps; ++i)
    {
        keys.Apply(i, send);
        demo.Step(&s.settings);
    }
    // Counting stops before glFinish, so waiting for outstanding drawing is not added to the
    // steps.
    CALLGRIND_STOP_INSTRUMENTATION;
    glFinish();
    // CountInstructions reads this line back and takes the run as failed if the number differs
    // from what it asked for.
    printf("steps %ld\n", steps);
    return 0;
}

InstructionCounts CountInstructions(long steps, const std::string& outputDir)
{
    InstructionCounts c;
    c.steps = steps;
    const std::string file = outputDir + "/callgrind.logic.out";
    // The program starts itself again under callgrind with counting off, and the child turns it on
    // around its loop. Valgrind's own messages go to stderr and are dropped, leaving the child's
    // stdout to be read.
    const std::string command = "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file='" + file +
                                "' '" + SelfPath() + "' --child-logic " + std::to_string(steps) +
                                " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
    {
        c.error = "could not start valgrind";
        return c;
    }
    char line[256];
    // Stays -1 unless a line of the child's output matches, so a child that ends early without
    // reporting is caught even if it exits with 0.
    long reported = -1;
    while (fgets(line, sizeof(line), child))
        sscanf(line, "steps %ld", &reported);
    if (pclose(child) != 0 || reported != steps)
    {
        c.error = "the callgrind run failed (is valgrind installed?)";
        return c;
    }

    const std::map<std::string, double> counts = InclusiveCounts(file, &c.error);
    if (!c.error.empty())
        return c;
    double worldStepWithCallbacks = 0;
    // The chain stops at the first name not found, so the error tells of that one and the later
    // counts keep their zeros.
    c.ok = Take(counts, k_worldStep, &worldStepWithCallbacks, &c.error) &&
           Take(counts, k_driveCar, &c.driveCar, &c.error) &&
           Take(counts, k_ageParticles, &c.ageParticles, &c.error) &&
           Take(counts, k_spawnParticles, &c.spawnParticles, &c.error) &&
           Take(counts, k_beginContact, &c.beginContact, &c.error) &&
           Take(counts, k_endContact, &c.endContact, &c.error);
    double shapes = 0, particles = 0;
    c.ok = c.ok && Take(counts, k_drawShape, &shapes, &c.error) &&
           Take(counts, k_drawParticles, &particles, &c.error);
    // DrawHelp may be inlined into Step; then its two lines are all DrawTextLine draws, as the
    // base's own lines (pause, statistics, profile) are off in this run.
    auto help = counts.find(k_drawHelp);
    // If neither name is listed, the help text counts as 0 and the result stays valid, unlike the
    // names fetched through Take.
    if (help == counts.end())
        help = counts.find(k_drawTextLine);
    c.drawing = shapes + particles + (help != counts.end() ? help->second : 0.0);
    // The contact callbacks run inside the world step; they are the demo's, not the physics'.
    c.worldStep = worldStepWithCallbacks - c.beginContact - c.endContact;
    return c;
}
int RunFrameInstructionChild(long frames, long warmUp, const char* drawing, int width, int height, int* argc,
                             char** argv)
{
    Shell shell;
    OpenShellWindow(shell, argc, argv);
    // A window that can't be had at the asked size ends the child with 1, which the parent sees as
    // a failed run rather than as counts for the wrong size.
    if (!ResizeShellWindow(shell, width, height))
        return 1;
    const bool floorOnly = strcmp(drawing, "floor") == 0;
    // Any name but "reference" selects the fast drawing, "floor" included, whose warm-up still
    // runs whole frames.
    DebugDraw::SetDrawingMode(strcmp(drawing, "reference") == 0 ? DrawingMode::reference : DrawingMode::fast);
    // Seeded before the restart, so that random numbers drawn while the test is built are the same
    // in every run too.
    SeedRandom(1);
    shell.Restart();
    const DriveScript script = StandardDrive();
    DriveReplay keys(script);
    const KeySink shellKeys = KeysOf(shell);
    // The frames counted come after the first ones, which compile the driver's shaders.
    for (long i = 0; i < warmUp; ++i)
    {
        keys.Apply(i, shellKeys);
        shell.SimulationLoop();
    }
    // Drawing left over from the warm-up is completed before counting starts.
    glFinish();
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < frames; ++i)
    {
        // The drive carries on where the warm-up left it: after 60 warm-up frames the first
        // counted one applies frame 60.
        keys.Apply(warmUp + i, shellKeys);
        if (floorOnly)
        {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glutSwapBuffers();
        }
        else
            shell.SimulationLoop();
    }
    // Here glFinish lies inside the counted region, so that the drawing of the last frames is
    // counted along with their calls.
    glFinish();
    CALLGRIND_STOP_INSTRUMENTATION;
    printf("frames %ld\n", frames);
    return 0;
}

namespace
{
// The "totals:" line callgrind writes at the end of its file.
double SummaryOf(const std::string& file)
{
    // Gives -1 if the file can't be read or has no such line, which CountFramesIn treats as a
    // failed run. The 7 below is the length of "totals:".
    std::ifstream in(file);
    std::string line;
    double total = -1;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0)
            total = std::stod(line.substr(7));
    return total;
}

double CountFramesIn(long frames, long warmUp, const char* drawing, int width, int height,
                     const std::string& outputDir, std::string* error)
{
    // Drawing and size are part of the file name, so the runs of one CountFrameInstructions call
    // don't overwrite each other's output.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string file = outputDir + "/callgrind.frame." + drawing + "." + size + ".out";
    // LP_NUM_THREADS=0 makes Mesa's llvmpipe rasterise on the calling thread instead of in
    // workers.
    const std::string command = "LP_NUM_THREADS=0 valgrind --tool=callgrind --instr-atstart=no "
                                "--callgrind-out-file='" +
                                file + "' '" + SelfPath() + "' --child-frames " + std::to_string(frames) + " " +
                                std::to_string(warmUp) + " " + drawing + " " + size + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
    {
        *error = "could not start valgrind";
        return -1;
    }
    char line[256];
    long reported = -1;
    while (fgets(line, sizeof(line), child))
        sscanf(line, "frames %ld", &reported);
    // The file is read only after a clean exit and a matching frame count, since an aborted run
    // could leave a file covering fewer frames.
    const double total = pclose(child) == 0 && reported == frames ? SummaryOf(file) : -1;
    if (total < 0)
        *error = std::string("the callgrind run of the ") + drawing + " frames failed";
    // After a failure this is a small negative number, -1 / frames, so callers go by *error and
    // not by the value.
    return total / double(frames);
}
} // namespace

// Each figure comes from a child process of its own, and the first failure skips the runs after
// it, leaving their fields at 0. ok is set only when all of them succeeded. Each size has its own
// floor, which can be taken off the whole frames of that size to leave what the program adds to an
// empty one.
FrameInstructions CountFrameInstructions(long frames, long warmUp, const std::string& outputDir)
{
    FrameInstructions c;
    c.frames = frames;
    c.fast = CountFramesIn(frames, warmUp, "fast", 1280, 720, outputDir, &c.error);
    if (c.error.empty())
        c.reference = CountFramesIn(frames, warmUp, "reference", 1280, 720, outputDir, &c.error);
    if (c.error.empty())
        c.floor = CountFramesIn(frames, warmUp, "floor", 1280, 720, outputDir, &c.error);
    if (c.error.empty())
        c.fast4k = CountFramesIn(frames, warmUp, "fast", 3840, 2160, outputDir, &c.error);
    if (c.error.empty())
        c.floor4k = CountFramesIn(frames, warmUp, "floor", 3840, 2160, outputDir, &c.error);
    c.ok = c.error.empty();
    return c;
}
} // namespace bench
