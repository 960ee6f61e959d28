// Keys for the shell's test as its bindings receive them. The panel's ImGui back end is left
// out: it reads the modifier state, which freeglut only knows inside its input callbacks.
#pragma once

namespace bench
{
void SendToShell(unsigned char key, bool down);
} // namespace bench
