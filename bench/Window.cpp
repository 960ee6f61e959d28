// Opening and resizing the shell's window without entering freeglut's main loop.
#include "bench/Window.h"

#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/Shell.h"

#include <GL/freeglut.h>
#include <chrono>
#include <thread>

namespace bench
{
namespace
{
// Reshapes the window system sent; the size they bring is handed to the shell once the window
// has the one asked for.
int reshapes = 0;

void CountedReshape(int, int)
{
    ++reshapes;
}

// The benchmark draws every frame itself; expose events need no answer.
void IgnoreRedisplay() {}

bool PumpUntil(Shell& shell, int width, int height)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        glutMainLoopEvent();
        if (reshapes > 0 && glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height)
        {
            shell.OnReshape(width, height);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
} // namespace

void OpenShellWindow(Shell& shell, int* argc, char** argv)
{
    shell.CreateFirstTest();
    shell.OpenMainWindow(argc, argv);
    glutDisplayFunc(IgnoreRedisplay);
    glutReshapeFunc(CountedReshape);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    shell.Panel().CreatePanel();
    const ShellState& s = shell.State();
    PumpUntil(shell, s.width, s.height);
}

bool ResizeShellWindow(Shell& shell, int width, int height)
{
    const ShellState& s = shell.State();
    if (s.width == width && s.height == height && glutGet(GLUT_WINDOW_WIDTH) == width)
        return true;
    glutReshapeWindow(width, height);
    return PumpUntil(shell, width, height);
}

void FinishGl()
{
    glFinish();
}
} // namespace bench
