/*
 * Makes one freeglut window per process and gives the tests a known GL state to draw in. The first
 * GlWindow call initialises freeglut, creates the window and registers its teardown with
 * googletest; later calls just make the same window current, whatever size they ask for. ReadPixel
 * and ResetGl act on the current context, so GlWindow has to come before them.
 */
#include "check/support/GlWindow.h"

#include <GL/glu.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace check
{
namespace
{
// freeglut closes its display from an exit handler, when the GL driver's JIT may already be
// finalised: flushing pending drawing there crashes or hangs. Close it while main still runs.
class CloseDisplayBeforeExit : public testing::Environment
{
public:
    explicit CloseDisplayBeforeExit(int window) : m_window(window) {}
    void TearDown() override
    {
        glFinish();
        glutDestroyWindow(m_window);
        glutExit();
    }

private:
    int m_window;
};
} // namespace

int GlWindow(int width, int height)
{
    static int window = 0;
    if (window == 0)
    {
        int argc = 1;
        char name[] = "check";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
        glutInitWindowSize(width, height);
        window = glutCreateWindow("check");
        // By default freeglut ends the process when its window is closed, which would cut the test
        // run short.
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
        QuietModifierWarnings();
        // googletest takes ownership of the environment and deletes it.
        testing::AddGlobalTestEnvironment(new CloseDisplayBeforeExit(window));
    }
    glutSetWindow(window);
    return window;
}

namespace
{
void FilterWarnings(const char* format, va_list args)
{
    // Matches the unexpanded format, so a dropped warning never touches args.
    if (strstr(format, "glutGetModifiers") != nullptr)
        return;
    fprintf(stderr, "freeglut: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
}
} // namespace

void QuietModifierWarnings() { glutInitWarningFunc(FilterWarnings); }

std::array<int, 3> ReadPixel(int x, int y)
{
    unsigned char rgb[3] = {0, 0, 0};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

void ResetGl(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glPointSize(1.0f);
    // Set before glClear, which fills with the clear colour current at that moment.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}
} // namespace check
