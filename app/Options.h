// The application's own command-line options. They are read before freeglut starts, so that
// --help and a usage error answer without a display; options with one dash are freeglut's
// and are left in the command line for glutInit.
#pragma once

#include <cstdio>
#include <string>

struct Options
{
    bool help = false;
    std::string screenshot;   // --screenshot FILE: written at the last frame, then exit
    std::string video;        // --video FILE: recorded from the first frame
    long frames = 0;          // --frames N: exit after N frames; 0 runs until quit
    float uiScale = 1.0f;     // --ui-scale F: the panel's size
    std::string recordPath;   // --record: stream the session to this file
    std::string replayPath;   // --replay: play this session file
    bool check = false;       // --check: run the replay without a window and compare its hashes
    long long dumpFrame = -1; // --dump-state: print every body after this frame, if 0 or more
    std::string testName;     // --test: the test to start on, as TestIndexNamed finds it
    bool worldOnly = false;   // --world-only: pictures and videos of the world alone
    // freeglut's -geometry as it is handed on: the size always given (the default filling in
    // what the option leaves out), the position as the option gave it. Every -geometry value
    // left in argv points here.
    std::string geometry;
    // freeglut's -iconic, which the shell carries out itself: freeglut would wait in
    // glutCreateWindow for the window to be mapped, which a window manager that keeps it
    // iconified never does.
    bool iconic = false;
};

// Frames run for --screenshot when --frames does not say.
constexpr long k_defaultScreenshotFrames = 60;
constexpr float k_minUiScale = 0.5f;
constexpr float k_maxUiScale = 4.0f;

enum class CommandLineVerdict
{
    Run,        // start the application
    ShowHelp,   // --help: print the usage on standard output, exit 0
    UsageError, // print the error and the usage on standard error, exit 2
};

struct CommandLineResult
{
    CommandLineVerdict verdict = CommandLineVerdict::Run;
    std::string error; // what was wrong, for UsageError
};

// Reads the application's options from argv[1..]; freeglut's own options and their values
// are skipped and stay in argv, -geometry's value checked and written out whole, but -iconic
// is taken out of argv (and *argc) into Options::iconic.
CommandLineResult ParseCommandLine(int* argc, char** argv, Options* options);

void PrintUsage(FILE* out);

struct TestEntry;
// The place in `entries` (ended by one whose create is null) of the test called `name`: its
// name as the list shows it, else the one whose name gives the same file-name tag
// ("physics-driven-particles", "PHYSICS DRIVEN PARTICLES"); -1 when none does.
int TestIndexNamed(const TestEntry* entries, const std::string& name);

// Parses the command line into `options`. Returns the exit status the process must end with
// (after printing what the verdict asks for), or -1 to go on and start.
int ReadCommandLine(int* argc, char** argv, Options* options);
