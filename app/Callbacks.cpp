// Each freeglut callback forwards to the shell's member of the same purpose; the timer arms
// itself again after every tick.
#include "app/Callbacks.h"

#include "app/Shell.h"

#include <GL/freeglut.h>

namespace
{
Shell* shell = nullptr;

void OnDisplay()
{
    shell->SimulationLoop();
}
void OnReshape(int w, int h)
{
    shell->OnReshape(w, h);
}
void OnKeyboard(unsigned char key, int x, int y)
{
    shell->OnKeyboard(key, x, y);
}
void OnSpecial(int key, int x, int y)
{
    shell->OnSpecial(key, x, y);
}
void OnMouse(int button, int state, int x, int y)
{
    shell->OnMouse(button, state, x, y);
}
void OnMouseWheel(int wheel, int direction, int x, int y)
{
    shell->OnMouseWheel(wheel, direction, x, y);
}
void OnMotion(int x, int y)
{
    shell->OnMotion(x, y);
}
void OnKeyboardUp(unsigned char key, int x, int y)
{
    shell->OnKeyboardUp(key, x, y);
}
void OnSpecialUp(int key, int x, int y)
{
    shell->OnSpecialUp(key, x, y);
}
void OnPassiveMotion(int x, int y)
{
    shell->OnPassiveMotion(x, y);
}
void OnEntry(int state)
{
    shell->OnEntry(state);
}

void OnTimer(int)
{
    shell->Timer();
    glutTimerFunc(k_timerPeriodMs, OnTimer, 0);
}
} // namespace

void RegisterCallbacks(Shell& target)
{
    shell = &target;
    glutDisplayFunc(OnDisplay);
    glutReshapeFunc(OnReshape);
    glutKeyboardFunc(OnKeyboard);
    glutSpecialFunc(OnSpecial);
    glutMouseFunc(OnMouse);
    glutMouseWheelFunc(OnMouseWheel);
    glutMotionFunc(OnMotion);
    glutKeyboardUpFunc(OnKeyboardUp);
    // These three only keep the panel's view of the keyboard and pointer complete.
    glutSpecialUpFunc(OnSpecialUp);
    glutPassiveMotionFunc(OnPassiveMotion);
    glutEntryFunc(OnEntry);
}

void StartFrameTimer()
{
    glutTimerFunc(k_timerPeriodMs, OnTimer, 0);
}
