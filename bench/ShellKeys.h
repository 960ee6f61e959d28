// Keys for the shell's test as its bindings receive them. The panel's ImGui back end is left
// out: it reads the modifier state, which freeglut only knows inside its input callbacks.
#pragma once

#include "bench/Drive.h"

class Shell;

namespace bench
{
// Presses and releases for the shell's bindings, carried out by its next frame.
KeySink KeysOf(Shell& shell);
// Releases the keys the drive holds and carries that out at once, so that a restart right after
// finds them let go by the test they were pressed for.
void ReleaseDriveKeys(Shell& shell, DriveReplay& keys);
} // namespace bench
