// Each freeglut callback forwards to the shell's member of the same purpose; the timer arms
// itself again at every tick, and runs the frame.
#include "app/Callbacks.h"

#include "app/Shell.h"

#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace
{
Shell* shell = nullptr;
XErrorHandler previousErrorHandler = nullptr;

// freeglut asks for no display while the window is covered or iconified, so the frame runs on
// the tick instead: an exposed window shows the next tick's frame.
void GlutDisplay() {}
void GlutReshape(int w, int h)
{
    shell->OnReshape(w, h);
}
void GlutKeyboard(unsigned char key, int x, int y)
{
    shell->OnKeyboard(key, x, y);
}
void GlutSpecial(int key, int x, int y)
{
    shell->OnSpecial(key, x, y);
}
void GlutMouse(int button, int state, int x, int y)
{
    shell->OnMouse(button, state, x, y);
}
void GlutMouseWheel(int wheel, int direction, int x, int y)
{
    shell->OnMouseWheel(wheel, direction, x, y);
}
void GlutMotion(int x, int y)
{
    shell->OnMotion(x, y);
}
void GlutKeyboardUp(unsigned char key, int x, int y)
{
    shell->OnKeyboardUp(key, x, y);
}
void GlutSpecialUp(int key, int x, int y)
{
    shell->OnSpecialUp(key, x, y);
}
void GlutPassiveMotion(int x, int y)
{
    shell->OnPassiveMotion(x, y);
}
void GlutEntry(int state)
{
    shell->OnEntry(state);
}

// Armed again before the frame, so that the next tick comes a period after this one began,
// whatever the frame costs.
void GlutTimer(int)
{
    glutTimerFunc(k_timerPeriodMs, GlutTimer, 0);
    shell->Timer();
}
// An error about the main window that is gone is the watch's news; other errors go where they went.
int XError(Display* display, XErrorEvent* error)
{
    if (shell && shell->NoteXError(error->resourceid, error->error_code))
        return 0;
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

void FinishOutputs()
{
    if (shell)
        shell->FinishOutputs();
}
} // namespace

void RegisterCallbacks(Shell& target)
{
    shell = &target;
    previousErrorHandler = XSetErrorHandler(XError);
    glutDisplayFunc(GlutDisplay);
    glutReshapeFunc(GlutReshape);
    glutKeyboardFunc(GlutKeyboard);
    glutSpecialFunc(GlutSpecial);
    glutMouseFunc(GlutMouse);
    glutMouseWheelFunc(GlutMouseWheel);
    glutMotionFunc(GlutMotion);
    glutKeyboardUpFunc(GlutKeyboardUp);
    // These three only keep the panel's view of the keyboard and pointer complete.
    glutSpecialUpFunc(GlutSpecialUp);
    glutPassiveMotionFunc(GlutPassiveMotion);
    glutEntryFunc(GlutEntry);
}

void ReleaseShell()
{
    XSetErrorHandler(previousErrorHandler);
    previousErrorHandler = nullptr;
    shell = nullptr;
}

void StartFrameTimer()
{
    glutTimerFunc(k_timerPeriodMs, GlutTimer, 0);
}

void FinishOutputsAtExit()
{
    std::atexit(FinishOutputs);
}
