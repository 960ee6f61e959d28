// The callback adapter: what freeglut and Xlib call, handed on to one shell. Neither passes a
// context to its callbacks, so this is the one place that keeps a process-wide pointer to the
// shell.
#pragma once

class Shell;

// Registers every callback of the main window with freeglut, and an X error handler that asks the
// shell's window watch first, all of them handing on to `shell`, which must outlive the main
// loop. Call it once the window is open.
void RegisterCallbacks(Shell& shell);
// For a process that freeglut ends itself (the desktop closed the window): the shell's outputs are
// finished at the process's exit. The shell must then outlive the process.
void FinishOutputsAtExit();
// Lets go of the shell before it is destroyed, where the process goes on without it: the X
// error handler goes back to the one before, and nothing hands on to the shell any more.
void ReleaseShell();
// Arms the frame timer: every 16 ms the shell's Timer, which runs a frame.
void StartFrameTimer();
