// Notices when another program destroys the main window. freeglut itself ignores that and
// would run on with no window, so the shell watches the window on a connection of its own. The
// same connection tells the shell's routing when the window loses the keyboard focus and which
// keys are down on the server.
#pragma once

// Starts watching the window of the current GL context, and the keyboard for the routing; call
// once the window exists.
void WatchMainWindow();

// True once the watched window has been destroyed. Reads only what has arrived; never blocks.
bool MainWindowDestroyed();

// Ends the process with status 0 after the window is gone, without freeglut's clean-up
// tripping over the missing window.
[[noreturn]] void ExitWithoutWindow();
