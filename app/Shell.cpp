// Start-up, the frame loop, the view and test replacement.
#include "app/Shell.h"

#include "app/Capture.h"
#include "app/Events.h"
#include "app/Panel.h"
#include "app/ProfileGraphs.h"
#include "app/Video.h"
#include "app/Session.h"
#include "app/View.h"
#include "app/WindowWatch.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
ShellState shellState;

TestEntry* EntryAt(int index) { return &g_testEntries[index]; }

void SwitchToSelectedTest()
{
    ShellState& s = shellState;
    SubmitInput(MakeRecord(RecordKind::SwitchTest, s.testSelection));
    Resize(s.width, s.height);
}

// One axis of an orthographic projection as the GL builds it, in single precision: the scale
// 2 / (high - low) and the offset -(high + low) / (high - low). Bounds that are finite and
// ordered can still overflow there (near the float limit the sum and the difference do).
bool UsableAxis(float low, float high)
{
    const float extent = high - low;
    const float scale = 2.0f / extent;
    const float offset = -(high + low) / extent;
    return std::isfinite(low) && std::isfinite(high) && low < high && std::isfinite(extent) &&
           std::isnormal(scale) && std::isfinite(offset);
}

bool UsableView(const ViewBounds& b)
{
    return UsableAxis(b.lower.x, b.upper.x) && UsableAxis(b.lower.y, b.upper.y);
}

// A NaN on either side counts as a move.
bool ViewCenterMoved(const b2Vec2& before, const b2Vec2& after)
{
    return !(before.x == after.x) || !(before.y == after.y);
}
} // namespace

ShellState& TheShell() { return shellState; }

void ReplaceTest(TestEntry* entry)
{
    ShellState& s = shellState;
    delete s.test;
    s.test = nullptr;
    s.entry = entry;
    s.test = entry->create();
    s.keysHeld.reset();
}

void CreateFirstTest()
{
    ShellState& s = shellState;
    s.testCount = 0;
    while (g_testEntries[s.testCount].create != nullptr)
        ++s.testCount;

    s.testIndex = std::max(std::min(s.testIndex, s.testCount - 1), 0);
    s.testSelection = s.testIndex;
    s.entry = EntryAt(s.testIndex);
    s.test = s.entry->create();
    s.keysHeld.reset();
    BeginJournal();
}

void FormatWindowTitle(char* buffer, int size)
{
    snprintf(buffer, size, "Box2D Version %d.%d.%d", b2_version.major, b2_version.minor, b2_version.revision);
}

void OpenMainWindow(int* argc, char** argv)
{
    ShellState& s = shellState;
    // The default size goes in before glutInit, so that freeglut's -geometry overrides it.
    glutInitWindowSize(s.width, s.height);
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);

    char title[64];
    FormatWindowTitle(title, sizeof(title));
    s.mainWindow = glutCreateWindow(title);
    s.width = glutGet(GLUT_WINDOW_WIDTH);
    s.height = glutGet(GLUT_WINDOW_HEIGHT);
    WatchMainWindow();
}

void Timer(int)
{
    if (MainWindowDestroyed())
        ExitWithoutWindow();
    glutSetWindow(shellState.mainWindow);
    glutPostRedisplay();
    glutTimerFunc(k_timerPeriodMs, Timer, 0);
}

void SimulationLoop()
{
    ShellState& s = shellState;
    BeginFrameProfile(s.test ? s.test->m_world : nullptr);
    PassHeldEventsToPanel();
    PassHeldKeyReleaseToTest();
    // The panel is built before the step, so what it does takes effect in this frame's step.
    PanelBeginFrame();

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const b2Vec2 oldCenter = s.settings.viewCenter;
    s.settings.hz = s.settingsHz;
    RunFrame();
    if (ViewCenterMoved(oldCenter, s.settings.viewCenter))
        Resize(s.width, s.height);

    s.test->DrawTitle(s.entry->name);
    PanelRender();
    CaptureFrame();
    glutSwapBuffers();

    if (s.testSelection != s.testIndex)
        SwitchToSelectedTest();
    EndFrameProfile();
    FinishFrame();
}

int LargestWindowExtent()
{
    // Asked of the driver once a GL context answers; until then the application's own bound.
    static int largest = 0;
    if (largest > 0)
        return largest;
    GLint viewport[2] = {0, 0};
    GLint texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // The kept panel picture is a texture as high as the window.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    if (viewport[0] <= 0 || viewport[1] <= 0 || texture <= 0)
        return k_maxWindowExtent;
    largest = std::min({k_maxWindowExtent, int(viewport[0]), int(viewport[1]), int(texture)});
    return largest;
}

void Resize(int w, int h)
{
    ShellState& s = shellState;
    s.width = std::min(w, LargestWindowExtent());
    s.height = std::min(h, LargestWindowExtent());
    w = s.width;
    h = s.height;
    DebugDraw::SetWindowSize(w, h);
    PanelViewportArea(w, h, &s.tx, &s.ty, &s.tw, &s.th);
    glViewport(s.tx, s.ty, s.tw, s.th);

    glMatrixMode(GL_PROJECTION);
    const ViewBounds b = ComputeViewBounds(s.settings.viewCenter, s.viewZoom, s.tw, s.th);
    // A view centre or zoom that is no longer a usable number, or a view too far out or too
    // large for single precision to project, keeps the last projection until the view is set
    // right again (Home), instead of a NaN or singular one.
    if (!UsableView(b))
        return;
    glLoadIdentity();
    gluOrtho2D(b.lower.x, b.upper.x, b.lower.y, b.upper.y);
}

b2Vec2 ScreenToWorld(int x, int y)
{
    const ShellState& s = shellState;
    return ScreenToWorld(x, y, s.settings.viewCenter, s.viewZoom, s.tw, s.th);
}

void Restart(int)
{
    ShellState& s = shellState;
    SubmitInput(MakeRecord(RecordKind::Restart));
    Resize(s.width, s.height);
}

void Pause(int)
{
    Settings& settings = shellState.settings;
    settings.pause = settings.pause ? 0 : 1;
}

void SingleStep(int)
{
    Settings& settings = shellState.settings;
    settings.pause = 1;
    settings.singleStep = 1;
}

void Exit(int code)
{
    // A video being recorded and screenshots being written are finished and put under their
    // names before the process ends.
    if (VideoRecording())
        StopVideo();
    FinishScreenshots();
    glutLeaveMainLoop();
    // Close the display now: from freeglut's own exit handler the GL driver may already be
    // finalised and crash while it flushes.
    glutExit();
    exit(code);
}
