// Lines of sessions: the frame with and without recording to a file, seeking over a long
// session of driving against the world steps it re-runs, the journal's own memory, and seeking
// over an hour's session from its keyframes (the seeks, a drag along it, their memory and the
// live frame's cost with and without them).
#pragma once

#include "bench/Table.h"

#include <string>
#include <vector>

class Shell;

namespace bench
{
struct SessionOptions
{
    long recordFrames = 2000; // frames timed each way, in alternating blocks
    long seekFrames = 36000;  // 10 minutes at 60 Hz
    long hourFrames = 216000; // an hour at 60 Hz
    long hourSeeks = 400;
    std::string outputDir = ".";
    long longReplayFrames = 3000000; // a replay with input in every frame, for the slider's ticks
    long readerFileMiB = 256;        // a session file of one record a line, for the reader
    // The heavy scene: boxes added to the demo's world, frames run live, steps back timed.
    int heavyBodies = 3000;
    long heavyFrames = 600;
    int heavySteps = 20;
};

void AddSessionRows(Shell& shell, const SessionOptions& options, std::vector<Row>& rows);
} // namespace bench
