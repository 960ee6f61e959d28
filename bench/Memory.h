// Resident memory of this process, and its growth over many frames and many restarts of the
// shell's test under the scripted drive.
#pragma once

#include "bench/Drive.h"

class Shell;

namespace bench
{
// From /proc/self/status: VmRSS and VmHWM, in KiB; -1 if unreadable.
long ResidentKiB();
long PeakResidentKiB();
// The same for another process.
long PeakResidentKiBOf(int pid);

struct Growth
{
    long warmKiB = 0;      // resident after the warm-up
    long endKiB = 0;       // resident at the end
    long units = 0;        // frames or restarts run after the warm-up
    double seconds = 0;    // how long those took
    long journalKiB = 0;   // what the session journal took meanwhile, reported on its own line
    long keyframesKiB = 0; // what the keyframes kept took meanwhile, reported on its own line
    long GrowthKiB() const { return endKiB - warmKiB - journalKiB - keyframesKiB; }
};

// Whole frames (SimulationLoop) of the shell's test, the drive replayed round and round.
Growth FrameGrowth(Shell& shell, const DriveScript& script, long warmUpFrames, long frames);
// Restarts of the shell's test, each followed by `framesEach` frames of the drive's start.
Growth RestartGrowth(Shell& shell, const DriveScript& script, long warmUpRestarts, long restarts,
                     int framesEach);
} // namespace bench
