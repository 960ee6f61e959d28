// The benchmark's window: the shell's own main window with its panel, opened the way main
// opens it, and resized to each size measured.
#pragma once

class Shell;

namespace bench
{
// First test, main window, panel. Reshapes reach the shell once the window has the size asked
// for; frames are drawn by the benchmark itself, never by freeglut's redisplay.
void OpenShellWindow(Shell& shell, int* argc, char** argv);

// Resizes the window and waits until the shell has seen the new size; false if it never did.
bool ResizeShellWindow(Shell& shell, int width, int height);

// A frame drawn and finished, so that what follows starts from an idle GL pipeline.
void FinishGl();
} // namespace bench
