// Start-up, the frame loop, the view and test replacement.
#include "app/Shell.h"

#include "app/Capture.h"
#include "app/Events.h"
#include "app/Panel.h"
#include "app/ProfileGraphs.h"
#include "app/Session.h"
#include "app/TestPanel.h"
#include "app/Video.h"
#include "app/WindowWatch.h"

#include <GL/freeglut.h>
#include <algorithm>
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

// A NaN on either side counts as a move.
bool ViewCenterMoved(const b2Vec2& before, const b2Vec2& after)
{
    return !(before.x == after.x) || !(before.y == after.y);
}
void CarryOut(const Request& request)
{
    switch (request.kind)
    {
    case RequestKind::Quit:
        Exit(request.status);
    case RequestKind::Pause:
        Pause(0);
        break;
    case RequestKind::SingleStep:
        SingleStep(0);
        break;
    case RequestKind::Restart:
        Restart(0);
        break;
    case RequestKind::Screenshot:
        RequestScreenshot();
        break;
    case RequestKind::ToggleVideo:
        ToggleVideo();
        break;
    case RequestKind::WorldInput:
        SubmitInput(request.record);
        break;
    case RequestKind::RandomBomb:
        SubmitRandomBomb();
        break;
    }
}
} // namespace

ShellState& TheShell() { return shellState; }

void ReplaceTest(TestEntry* entry)
{
    shellState.ReplaceTest(entry);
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
    CarryOutRequests();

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

void Resize(int w, int h)
{
    shellState.Resize(w, h);
}

b2Vec2 ScreenToWorld(int x, int y)
{
    return shellState.ScreenToWorld(x, y);
}

void CarryOutRequests()
{
    ShellState& s = shellState;
    const Test* before = s.test;
    // Carrying one out asks for nothing more; a loop all the same, so nothing is ever left over.
    while (!s.requests.Empty())
    {
        for (const Request& request : s.requests.TakeAll())
            CarryOut(request);
    }
    // The panel's section was built from the test of the frame's start.
    if (s.test != before)
        DescribeTestSection(s.test);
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
