// Key presses and releases handed to the shell's bindings.
#include "bench/ShellKeys.h"

#include "app/Shell.h"

namespace bench
{
void SendToShell(unsigned char key, bool down)
{
    if (down)
        Keyboard(key, 0, 0);
    else
        KeyboardUp(key, 0, 0);
}
} // namespace bench
