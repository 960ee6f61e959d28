// Lines of keyframes of the test memory: the demo driven with particles for an hour of frames
// without drawing, a keyframe every `interval` frames; their size, the time to take and to put
// one back, seeks to frames spread over the run from the keyframe before them, and the whole
// frame of a live run with keyframes kept and without.
#pragma once

#include "bench/Table.h"

#include <vector>

class Shell;

namespace bench
{
struct KeyframeOptions
{
    long frames = 216000;   // an hour at 60 Hz
    long interval = 120;    // frames from one keyframe to the next
    long seeks = 400;       // targets spread over the run, the first and last frames among them
    long liveFrames = 2400; // whole frames timed each way, in alternating blocks of `interval`
};

void AddKeyframeRows(Shell& shell, const KeyframeOptions& options, std::vector<Row>& rows);
} // namespace bench
