// The callback adapter: what freeglut calls, handed on to one shell. freeglut passes no context
// to its callbacks, so this is the one place that keeps a process-wide pointer to the shell.
#pragma once

class Shell;

// Registers every callback of the main window with freeglut, all of them handing on to `shell`,
// which must outlive the main loop.
void RegisterCallbacks(Shell& shell);
// Arms the frame timer: every 16 ms the shell's Timer, which asks for a frame.
void StartFrameTimer();
