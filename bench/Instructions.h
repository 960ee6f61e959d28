// Instructions the demo's own logic executes per step against those of b2World::Step,
// counted by valgrind's callgrind on a run of the scripted drive in a 1 x 1 window.
#pragma once

#include <string>

namespace bench
{
struct InstructionCounts
{
    bool ok = false;
    std::string error;
    long steps = 0;
    // Inclusive counts over the whole run.
    double worldStep = 0; // b2World::Step, the demo's contact callbacks taken out
    double driveCar = 0;
    double ageParticles = 0;
    double spawnParticles = 0;
    double beginContact = 0;
    double endContact = 0;
    // The demo's own drawing in the same steps, for scale: shapes, particles, help text.
    double drawing = 0;
    double Logic() const { return driveCar + ageParticles + spawnParticles + beginContact + endContact; }
};

// The program run under callgrind: `steps` steps of the drive, instrumented only while they run.
int RunInstructionChild(long steps, int* argc, char** argv);

// Runs RunInstructionChild under callgrind in a new process and reads the counts back with
// callgrind_annotate. `outputDir` keeps the callgrind file for a closer look.
InstructionCounts CountInstructions(long steps, const std::string& outputDir);
// Instructions of whole frames (SimulationLoop, the panel and the swap included) while driving,
// with the GL driver rendering on the calling thread so that the rasterising is counted too.
// One run per drawing and size, so that they can be set side by side: at 1280 x 720 both
// drawings, at 3840 x 2160 the fast one, each with its empty frame.
struct FrameInstructions
{
    bool ok = false;
    std::string error;
    long frames = 0;
    double fast = 0;      // per frame
    double reference = 0; // per frame
    double floor = 0;     // per frame: clear and swap only
    double fast4k = 0;    // per frame, at 3840 x 2160
    double floor4k = 0;
};

// The program run under callgrind: `warmUp` frames of the drive, then `frames` frames in the
// named drawing ("fast", "reference", or "floor" for an empty frame), instrumented only while
// they run.
int RunFrameInstructionChild(long frames, long warmUp, const char* drawing, int width, int height, int* argc,
                             char** argv);

FrameInstructions CountFrameInstructions(long frames, long warmUp, const std::string& outputDir);
} // namespace bench
