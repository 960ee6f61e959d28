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
// Frames a side runs before the other takes over, and how many of them settle before any is
// timed: the tools window takes its size from the frame before, and the panel's kept picture
// grows to what stays the same over two frames, so the frames after those are drawn as they are
// while the graphs stay shown or stay hidden.
constexpr size_t k_blockFrames = 8;
constexpr size_t k_settlingFrames = 4;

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
        for (size_t start = 0; start + 2 * k_blockFrames <= script.size(); start += 2 * k_blockFrames)
        {
            // Which side goes first changes from pair to pair, so neither always follows the other.
            const bool withFirst = (start / (2 * k_blockFrames)) % 2 == 0;
            double ms[2][k_blockFrames];
            int vertices[2][k_blockFrames];
            for (size_t k = 0; k < 2; ++k)
            {
                const int with = (k == 0) == withFirst ? 1 : 0;
                shell.Panel().Profile().SetProfileGraphsShown(with == 1);
                for (size_t f = 0; f < k_blockFrames; ++f)
                {
                    keys.Apply(long(start + k * k_blockFrames + f), shellKeys);
                    ms[with][f] = TimedFrame(shell);
                    vertices[with][f] = ImGui::GetDrawData()->TotalVtxCount;
                }
            }
            for (size_t f = k_settlingFrames; f < k_blockFrames; ++f)
            {
                samples.withGraphs.push_back(ms[1][f]);
                samples.withoutGraphs.push_back(ms[0][f]);
                samples.cost.push_back(ms[1][f] - ms[0][f]);
                samples.vertices.push_back(double(vertices[1][f] - vertices[0][f]));
            }
        }
    }
    shell.Panel().Profile().SetProfileGraphsShown(true);
    ReleaseDriveKeys(shell, keys);
    state.settings = Settings();
    return samples;
}
} // namespace bench
