// The benchmark's window: the shell's own main window with its panel, opened the way main
// opens it, and resized to each size measured.
#pragma once

namespace bench
{
// First test, main window, panel. Only reshapes are routed (to the shell's handler); frames
// are drawn by the benchmark itself, never by freeglut's redisplay.
void OpenShellWindow(int* argc, char** argv);

// Resizes the window and waits until the shell has seen the new size; false if it never did.
bool ResizeShellWindow(int width, int height);

// A frame drawn and finished, so that what follows starts from an idle GL pipeline.
void FinishGl();
} // namespace bench
