// The timed lines of one window size, stepped side by side frame by frame so that the
// machine's noise falls on all of them alike: render floor, the demo's Step with its
// drawing, the whole frame, the physics inside it, and what the frame's parts cost.
#pragma once

#include "bench/Drive.h"

#include <string>
#include <vector>

class Shell;

namespace bench
{
// One value per frame, in milliseconds (ratios: unitless), in the order taken.
struct FrameSamples
{
    std::vector<double> physics;     // b2World::Step of the whole frame's world, by its profile
    std::vector<double> render;      // empty frame: clear and swap
    std::vector<double> step;        // the demo's Step with its drawing, GL finished
    std::vector<double> frame;       // SimulationLoop with title, panel and swap, GL finished
    std::vector<double> frameRatio;  // frame / (render + physics), frame by frame
    std::vector<double> stepPhysics; // b2World::Step inside the Step line
    std::vector<double> panelKept;   // share of the panel's triangles the kept picture stood in for
    std::vector<double> frameCpu;    // CPU time of the calling thread within the frame line
    std::vector<double> renderCpu;   // and within the empty frame
};

// The frame's drawing rebuilt from the same calls, whole and with each part left out: a
// part's samples are what leaving it out saved in that frame.
struct PartSamples
{
    std::string name;
    std::vector<double> ms;
};

struct SizeResults
{
    int width = 0;
    int height = 0;
    bool resized = false;
    FrameSamples lines;
    std::vector<PartSamples> parts;
};

// How a replay draws: which switches are on besides the defaults, and which drawing is used.
struct FrameVariant
{
    bool everyDrawSwitch = false; // every "Draw" switch, Statistics and Profile included
    bool referenceDrawing = false;
    bool measureParts = true;
};

// Replays `script` `repetitions` times from a fresh test each time, at the given window size.
SizeResults MeasureSize(Shell& shell, int width, int height, const DriveScript& script, int repetitions,
                        const FrameVariant& variant = FrameVariant());
} // namespace bench
