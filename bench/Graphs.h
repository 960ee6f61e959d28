// What the profile graphs cost a frame: whole frames with "Profile" ticked, graphs shown and
// graphs hidden in turn, a few frames each, so that both sides see the same drive and noise;
// each side is timed once the window has settled to it, as it is drawn while the graphs stay
// shown or stay hidden. Frame by frame, the frame with the graphs would be laid out in the
// window sized for the frame without them, and would show few of them.
#pragma once

#include "bench/Drive.h"

#include <vector>

class Shell;

namespace bench
{
struct GraphSamples
{
    std::vector<double> withGraphs;    // SimulationLoop, GL finished, ms
    std::vector<double> withoutGraphs; // its partner among the frames with the graphs hidden
    std::vector<double> cost;          // with minus without, pair by pair
    // ImGui vertices the graphs added to the frame, pair by pair: none where the panel has
    // no room left on screen for them, since ImGui leaves out what is scrolled away.
    std::vector<double> vertices;
};

// In the window as it is sized now, `script` replayed `repetitions` times, each from a fresh
// test.
GraphSamples MeasureGraphs(Shell& shell, const DriveScript& script, int repetitions);
} // namespace bench
