// Frame pacing in freeglut's real main loop: the shell's callbacks and 16 ms timer, with a
// counting timer wrapped round its frames, while the drive holds keys.
#pragma once

#include <string>

namespace bench
{
struct PacingResult
{
    bool ok = false;
    std::string error;
    long ticks = 0;       // timer callbacks after the first
    long frames = 0;      // frames the shell ran in them
    double seconds = 0.0; // wall time of the run
    double medianFrameMs = 0.0;
    double maxFrameMs = 0.0;
    double FramesPerTick() const { return ticks > 0 ? double(frames) / double(ticks) : 0.0; }
};

// Runs the loop in this process until `seconds` have passed, then prints one result line.
// glutMainLoop cannot be entered twice, so the benchmark starts a process for each run.
// With a `videoPath`, every frame is recorded there as the "Record video" button does.
int RunPacingChild(int width, int height, double seconds, const char* videoPath, int* argc, char** argv);

// Starts RunPacingChild in a new process of this program and reads its result; a non-empty
// `videoPath` records the run and removes the video afterwards.
PacingResult MeasurePacing(int width, int height, double seconds, const std::string& videoPath = {});
} // namespace bench
