/*
 * Measures what the profile graphs add to a frame by running frames in pairs along the drive, one
 * with the graphs shown and one without. MeasureGraphs sets up each repetition and fills the ring,
 * TimedFrame times a single SimulationLoop, and each pair adds one entry to every list of the
 * samples.
 */
#include "bench/Graphs.h"

#include "app/ProfileGraphs.h"
#include "app/Shell.h"
#include "bench/ShellKeys.h"
#include "bench/Stats.h"

#include <GL/freeglut.h>
#include <imgui.h>

namespace bench
{
namespace
{
double TimedFrame(Shell& shell)
{
    // Work still queued from earlier is finished before the clock starts; otherwise this frame
    // would be charged for it.
    glFinish();
    const Clock::time_point start = Clock::now();
    shell.SimulationLoop();
    glFinish();
    return MillisecondsBetween(start, Clock::now());
}
} // namespace

GraphSamples MeasureGraphs(Shell& shell, const DriveScript& script, int repetitions)
{
    GraphSamples samples;
    DriveReplay keys(script);
    ShellState& state = shell.State();
    const KeySink shellKeys = KeysOf(shell);
    for (int rep = 0; rep < repetitions; ++rep)
    {
        ReleaseDriveKeys(shell, keys);
        shell.Restart();
        state.settings = Settings();
        state.settings.drawProfile = 1;
        // The ring full, as it is after five seconds of running.
        for (int i = 0; i < k_profileHistory; ++i)
            shell.SimulationLoop();
        // The last frame of a script of odd length has no partner and is left out.
        for (size_t i = 0; i + 1 < script.size(); i += 2)
        {
            // Which side goes first changes from pair to pair, so neither always follows the other.
            const bool withFirst = (i / 2) % 2 == 0;
            double ms[2];
            int vertices[2];
            for (int k = 0; k < 2; ++k)
            {
                keys.Apply(long(i) + k, shellKeys);
                shell.Panel().Profile().SetProfileGraphsShown((k == 0) == withFirst);
                ms[k] = TimedFrame(shell);
                vertices[k] = ImGui::GetDrawData()->TotalVtxCount;
            }
            // Both arrays are in running order. In pair 1 the hidden frame ran first, so with is 1
            // and the cost is ms[1] - ms[0].
            const int with = withFirst ? 0 : 1;
            samples.withGraphs.push_back(ms[with]);
            samples.withoutGraphs.push_back(ms[1 - with]);
            samples.cost.push_back(ms[with] - ms[1 - with]);
            samples.vertices.push_back(double(vertices[with] - vertices[1 - with]));
        }
    }
    shell.Panel().Profile().SetProfileGraphsShown(true);
    ReleaseDriveKeys(shell, keys);
    state.settings = Settings();
    return samples;
}
} // namespace bench
