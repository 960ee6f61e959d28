// Opening and resizing the shell's window without entering freeglut's main loop.
#include "bench/Window.h"

#include "app/Events.h"
#include "app/Panel.h"
#include "app/Shell.h"

#include <GL/freeglut.h>
#include <chrono>
#include <thread>

namespace bench
{
namespace
{
int reshapes = 0;

void CountedReshape(int w, int h)
{
    ++reshapes;
    OnReshape(w, h);
}

// The benchmark draws every frame itself; expose events need no answer.
void IgnoreRedisplay() {}

bool PumpUntil(int width, int height)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const ShellState& s = TheShell();
    while (std::chrono::steady_clock::now() < deadline)
    {
        glutMainLoopEvent();
        if (reshapes > 0 && s.width == width && s.height == height && glutGet(GLUT_WINDOW_WIDTH) == width &&
            glutGet(GLUT_WINDOW_HEIGHT) == height)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
} // namespace

void OpenShellWindow(int* argc, char** argv)
{
    CreateFirstTest();
    OpenMainWindow(argc, argv);
    glutDisplayFunc(IgnoreRedisplay);
    glutReshapeFunc(CountedReshape);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    CreatePanel();
    const ShellState& s = TheShell();
    PumpUntil(s.width, s.height);
}

bool ResizeShellWindow(int width, int height)
{
    const ShellState& s = TheShell();
    if (s.width == width && s.height == height && glutGet(GLUT_WINDOW_WIDTH) == width)
        return true;
    glutReshapeWindow(width, height);
    return PumpUntil(width, height);
}

void FinishGl()
{
    glFinish();
}
} // namespace bench
