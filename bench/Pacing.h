// Frame pacing in freeglut's real main loop: the shell's callbacks and 16 ms timer, with a
// counting display function and timer wrapped round them, while the drive holds keys.
#pragma once

#include <string>

namespace bench
{
struct PacingResult
{
    bool ok = false;
    std::string error;
    long ticks = 0;       // timer callbacks
    long frames = 0;      // SimulationLoop calls after the first tick
    double seconds = 0.0; // wall time of the run
    double medianFrameMs = 0.0;
    double maxFrameMs = 0.0;
    double FramesPerTick() const { return ticks > 0 ? double(frames) / double(ticks) : 0.0; }
};

// Runs the loop in this process until `seconds` have passed, then prints one result line.
// glutMainLoop cannot be entered twice, so the benchmark starts a process for each run.
int RunPacingChild(int width, int height, double seconds, int* argc, char** argv);

// Starts RunPacingChild in a new process of this program and reads its result.
PacingResult MeasurePacing(int width, int height, double seconds);
} // namespace bench
