// Resident sizes read from /proc, and the long frame and restart runs they are compared over.
#include "bench/Memory.h"

#include "app/session/SessionControl.h"
#include "app/Shell.h"
#include "bench/ShellKeys.h"
#include "bench/Stats.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench
{
namespace
{
// Scans a /proc status file for the line that starts with `field` and a colon, and returns its
// number. Gives -1 both when the file cannot be opened, as for a process that has gone, and when
// no line has the field.
long StatusFieldKiB(const std::string& path, const char* field)
{
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = strlen(field);
    while (fgets(line, sizeof(line), f))
    {
        // The colon must follow at once, so a longer field name that merely begins with `field`
        // does not match.
        if (strncmp(line, field, length) == 0 && line[length] == ':')
        {
            // strtol skips the blanks after the colon and stops at the unit: "VmRSS:   5120 kB"
            // gives 5120.
            value = strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    fclose(f);
    return value;
}

// Frames as the timer would ask for them; the GL work is finished so none piles up.
void RunFrames(Shell& shell, DriveReplay& keys, long& step, long count)
{
    // `step` belongs to the caller and is left one past the last frame run, so a second call
    // carries the drive on where the first stopped.
    const KeySink shellKeys = KeysOf(shell);
    for (long i = 0; i < count; ++i, ++step)
    {
        keys.Apply(step, shellKeys);
        shell.SimulationLoop();
        glFinish();
    }
}
} // namespace

long ResidentKiB()
{
    return StatusFieldKiB("/proc/self/status", "VmRSS");
}

long PeakResidentKiB()
{
    return StatusFieldKiB("/proc/self/status", "VmHWM");
}

long PeakResidentKiBOf(int pid)
{
    return StatusFieldKiB("/proc/" + std::to_string(pid) + "/status", "VmHWM");
}

Growth FrameGrowth(Shell& shell, const DriveScript& script, long warmUpFrames, long frames)
{
    shell.Restart();
    DriveReplay keys(script);
    long step = 0;
    RunFrames(shell, keys, step, warmUpFrames);

    Growth g;
    // Taken after the warm-up, so what the first frames allocate once does not count as growth.
    g.warmKiB = ResidentKiB();
    const size_t journalBefore = shell.Session().JournalBytes();
    const long keyframesBefore = long(shell.Session().Keyframes().Bytes());
    const Clock::time_point start = Clock::now();
    RunFrames(shell, keys, step, frames);
    g.seconds = MillisecondsBetween(start, Clock::now()) / 1000.0;
    g.endKiB = ResidentKiB();
    g.journalKiB = long((shell.Session().JournalBytes() - journalBefore) / 1024);
    // Subtracted as signed numbers: the store may thin its keyframes and end smaller, and
    // GrowthKiB then adds the difference back.
    g.keyframesKiB = (long(shell.Session().Keyframes().Bytes()) - keyframesBefore) / 1024;
    g.units = frames;
    ReleaseDriveKeys(shell, keys);
    return g;
}

Growth RestartGrowth(Shell& shell, const DriveScript& script, long warmUpRestarts, long restarts,
                     int framesEach)
{
    DriveReplay keys(script);
    // Each round starts the drive again at step 0: with `framesEach` 30, every restart is followed
    // by steps 0 to 29.
    auto restartAndDrive = [&](long count)
    {
        for (long r = 0; r < count; ++r)
        {
            // Before the restart, so that keys still held from the last round are let go in the
            // test that received them.
            ReleaseDriveKeys(shell, keys);
            shell.Restart();
            long step = 0;
            RunFrames(shell, keys, step, framesEach);
        }
    };
    restartAndDrive(warmUpRestarts);

    Growth g;
    g.warmKiB = ResidentKiB();
    const size_t journalBefore = shell.Session().JournalBytes();
    const long keyframesBefore = long(shell.Session().Keyframes().Bytes());
    const Clock::time_point start = Clock::now();
    restartAndDrive(restarts);
    // Covers the frames driven after each restart as well as the restarts.
    g.seconds = MillisecondsBetween(start, Clock::now()) / 1000.0;
    g.endKiB = ResidentKiB();
    g.journalKiB = long((shell.Session().JournalBytes() - journalBefore) / 1024);
    g.keyframesKiB = (long(shell.Session().Keyframes().Bytes()) - keyframesBefore) / 1024;
    g.units = restarts;
    ReleaseDriveKeys(shell, keys);
    return g;
}
} // namespace bench
