#include "bench/Graphs.h"

#include "app/ProfileGraphs.h"
#include "app/Shell.h"
#include "bench/ShellKeys.h"
#include "bench/Stats.h"

#include <GL/freeglut.h>

namespace bench
{
namespace
{
double TimedFrame()
{
    glFinish();
    const Clock::time_point start = Clock::now();
    SimulationLoop();
    glFinish();
    return MillisecondsBetween(start, Clock::now());
}
} // namespace

GraphSamples MeasureGraphs(const DriveScript& script)
{
    GraphSamples samples;
    DriveReplay keys(script);
    ShellState& shell = TheShell();
    Restart(0);
    shell.settings = Settings();
    shell.settings.drawProfile = 1;
    // The ring full, as it is after five seconds of running.
    for (int i = 0; i < k_profileHistory; ++i)
        SimulationLoop();
    for (size_t i = 0; i + 1 < script.size(); i += 2)
    {
        keys.Apply(long(i), SendToShell);
        SetProfileGraphsShown(true);
        const double with = TimedFrame();
        keys.Apply(long(i + 1), SendToShell);
        SetProfileGraphsShown(false);
        const double without = TimedFrame();
        samples.withGraphs.push_back(with);
        samples.withoutGraphs.push_back(without);
        samples.cost.push_back(with - without);
    }
    SetProfileGraphsShown(true);
    keys.Reset(SendToShell);
    shell.settings = Settings();
    return samples;
}
} // namespace bench
