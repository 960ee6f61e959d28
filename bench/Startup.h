// Start-up of a real process: from fork to the first frame its window shows that is not all
// black, found by reading the window back through the X server.
#pragma once

#include <string>

namespace bench
{
struct StartupSample
{
    bool ok = false;
    std::string error;
    double firstFrameMs = 0.0;
    long peakResidentKiB = -1; // VmHWM once it has drawn (and driven, if asked)
};

// Starts `executable`, waits for its window titled `title` to show a drawn frame. With
// `driveSeconds` > 0 it then holds a, then d, for that long each through XTest before the
// peak resident size is read. The process is killed at the end.
StartupSample MeasureStartup(const std::string& executable, const std::string& title, double driveSeconds);

// Path of the running program, for starting it again in another mode.
std::string SelfPath();
} // namespace bench
