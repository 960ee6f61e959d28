// Key presses and releases handed to the shell's bindings.
#include "bench/ShellKeys.h"

#include "app/Shell.h"

namespace bench
{
KeySink KeysOf(Shell& shell)
{
    return [&shell](unsigned char key, bool down)
    {
        if (down)
            shell.Keyboard(key, 0, 0);
        else
            shell.KeyboardUp(key, 0, 0);
    };
}

void ReleaseDriveKeys(Shell& shell, DriveReplay& keys)
{
    keys.Reset(KeysOf(shell));
    shell.CarryOutRequests();
}
} // namespace bench
