// The child side registers what main registers, then puts a counting wrapper in place of the
// timer (the wrapper re-arms itself and calls the shell's Timer, which runs the frame); the
// parent side reads its one line of figures. Like the application's callback adapter, the
// wrappers reach their run, and its shell, through the one pointer freeglut's callbacks need.
#include "bench/Pacing.h"

#include "app/Callbacks.h"
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "app/VideoRecorder.h"
#include "bench/Drive.h"
#include "bench/ShellKeys.h"
#include "bench/Startup.h"
#include "bench/Stats.h"

#include <GL/freeglut.h>
#include <cstdio>
#include <vector>

namespace bench
{
namespace
{
struct PacingRun
{
    explicit PacingRun(Shell& driven) : shell(driven), sink(KeysOf(driven)) {}

    Shell& shell;
    KeySink sink;
    double seconds = 0.0;
    bool warmedUp = false;
    long ticks = 0;
    long frames = 0;
    Clock::time_point start;
    std::vector<double> frameMs;
    DriveScript script = StandardDrive();
    DriveReplay keys{script};
};

PacingRun* run = nullptr;

void WakeLoop(int) {}

void CountedTick(int value)
{
    // The first frame builds what the others reuse (the panel's fonts, the driver's state): it
    // is left out, and the run's time starts after it.
    if (!run->warmedUp)
    {
        glutTimerFunc(k_timerPeriodMs, CountedTick, value);
        run->shell.Timer();
        run->warmedUp = true;
        run->start = Clock::now();
        return;
    }
    if (MillisecondsBetween(run->start, Clock::now()) >= run->seconds * 1000.0)
    {
        run->keys.Reset(run->sink);
        glutLeaveMainLoop();
        // The loop sleeps until the next timer or event before it looks at the stop again.
        glutTimerFunc(0, WakeLoop, 0);
        return;
    }
    // One drive step per tick: the keys a person holds do not wait for frames.
    run->keys.Apply(run->ticks, run->sink);
    ++run->ticks;
    glutTimerFunc(k_timerPeriodMs, CountedTick, value);
    // The frames are the shell's own count of them, not the ticks': a tick that ran none shows.
    const int64_t framesBefore = run->shell.Session().CurrentFrame();
    const Clock::time_point begin = Clock::now();
    run->shell.Timer();
    run->frameMs.push_back(MillisecondsBetween(begin, Clock::now()));
    run->frames += long(run->shell.Session().CurrentFrame() - framesBefore);
}
} // namespace

int RunPacingChild(int width, int height, double seconds, const char* videoPath, int* argc, char** argv)
{
    Shell shell;
    PacingRun state(shell);
    state.seconds = seconds;
    run = &state;

    shell.CreateFirstTest();
    ShellState& s = shell.State();
    s.width = width;
    s.height = height;
    shell.OpenMainWindow(argc, argv);
    RegisterCallbacks(shell);
    shell.Panel().CreatePanel();
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    if (videoPath && !shell.Video().StartVideo(videoPath, width, height))
    {
        ReleaseShell();
        return 1;
    }
    glutTimerFunc(k_timerPeriodMs, CountedTick, 0);
    glutMainLoop();
    ReleaseShell();
    if (videoPath && !shell.Video().StopVideo())
        return 1;

    const Summary frames = Summarise(state.frameMs);
    printf("pacing %ld %ld %.3f %.3f %.3f\n", state.ticks, state.frames,
           MillisecondsBetween(state.start, Clock::now()) / 1000.0, frames.median, frames.max);
    return 0;
}

PacingResult MeasurePacing(int width, int height, double seconds, const std::string& videoPath)
{
    PacingResult result;
    std::string command = "'" + SelfPath() + "' --child-pacing " + std::to_string(width) + " " +
                          std::to_string(height) + " " + std::to_string(seconds);
    if (!videoPath.empty())
        command += " '" + videoPath + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
    {
        result.error = "could not start " + command;
        return result;
    }
    char line[256];
    while (fgets(line, sizeof(line), child))
    {
        if (sscanf(line, "pacing %ld %ld %lf %lf %lf", &result.ticks, &result.frames, &result.seconds,
                   &result.medianFrameMs, &result.maxFrameMs) == 5)
            result.ok = true;
    }
    const int status = pclose(child);
    if (!result.ok || status != 0)
    {
        result.ok = false;
        result.error = "the pacing run printed no result (status " + std::to_string(status) + ")";
    }
    if (!videoPath.empty())
        std::remove(videoPath.c_str());
    return result;
}
} // namespace bench
