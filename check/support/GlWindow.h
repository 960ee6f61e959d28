// A real freeglut window with its GL context, made once per test process, for tests that
// draw and read back GL state and pixels.
#pragma once

#include <GL/freeglut.h>
#include <array>

namespace check
{
// Creates the window on first use and makes it current; returns its freeglut identifier.
int GlWindow(int width = 1280, int height = 720);

// Colour of one pixel of the back buffer, (x, y) from the bottom left, in 0..255.
std::array<int, 3> ReadPixel(int x, int y);

// Drops freeglut's warning about glutGetModifiers outside its callbacks, which the panel's
// back end calls while a test stands in for freeglut; every other warning is shown.
void QuietModifierWarnings();

// Clears the back buffer and resets viewport, matrices and the state tests touch.
void ResetGl(int width, int height);
} // namespace check
