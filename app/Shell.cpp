// Start-up, the frame loop and the requests it carries out.
#include "app/Shell.h"

#include <GL/freeglut.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// Helvetica 18 reaches this far below its baseline.
constexpr int k_overlayTextDescent = 6;

TestEntry* EntryAt(int index) { return &g_testEntries[index]; }

// A NaN on either side counts as a move.
bool ViewCenterMoved(const b2Vec2& before, const b2Vec2& after)
{
    return !(before.x == after.x) || !(before.y == after.y);
}
} // namespace

void Shell::CreateFirstTest()
{
    ShellState& s = m_state;
    s.testCount = 0;
    while (g_testEntries[s.testCount].create != nullptr)
        ++s.testCount;

    if (!m_options.testName.empty())
        s.testIndex = TestIndexNamed(g_testEntries, m_options.testName);
    s.testIndex = std::max(std::min(s.testIndex, s.testCount - 1), 0);
    s.testSelection = s.testIndex;
    s.entry = EntryAt(s.testIndex);
    s.test = MakeTest(*s.entry);
    s.keysHeld.reset();
    m_session.BeginJournal();
}

void FormatWindowTitle(char* buffer, int size)
{
    snprintf(buffer, size, "Box2D Version %d.%d.%d", b2_version.major, b2_version.minor, b2_version.revision);
}

void Shell::OpenMainWindow(int* argc, char** argv)
{
    ShellState& s = m_state;
    // The default size goes in before glutInit, so that freeglut's -geometry overrides it.
    glutInitWindowSize(s.width, s.height);
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);

    char title[64];
    FormatWindowTitle(title, sizeof(title));
    m_mainWindow = glutCreateWindow(title);
    // Shown first, as freeglut waits for that; the window manager then iconifies it.
    if (m_options.iconic)
        glutIconifyWindow();
    s.width = glutGet(GLUT_WINDOW_WIDTH);
    s.height = glutGet(GLUT_WINDOW_HEIGHT);
    // The routing asks the watch's connection what the window cannot hear of the keyboard.
    if (m_watch.WatchMainWindow())
        m_events.WatchKeyboard(&m_watch);
}

void Shell::Timer()
{
    if (m_watch.MainWindowDestroyed())
    {
        // freeglut's clean-up must not trip over the missing window.
        m_events.WatchKeyboard(nullptr);
        m_watch.LetGo();
        Exit(0);
    }
    BeginTick();
    SimulationLoop();
    UseTheRestOfTheTick();
}

void Shell::BeginTick()
{
    m_tickStart = SessionControl::Clock::now();
    glutSetWindow(m_mainWindow);
}

void Shell::UseTheRestOfTheTick()
{
    SessionControl::Clock::time_point deadline = m_tickStart + std::chrono::milliseconds(k_busyPartOfTickMs);
    if (m_session.WaitsOnBuilding())
        deadline = std::max(deadline, SessionControl::Clock::now() + 2 * SessionControl::k_leastTimeAhead);
    m_session.BuildKeyframesAhead(deadline);
}

// The order of a frame, stated once.
void Shell::SimulationLoop()
{
    ShellState& s = m_state;
    m_panel.Profile().BeginFrameProfile(s.test ? s.test->m_world : nullptr);
    // Releases held back until this frame: buttons to the panel, a key to the test.
    m_events.PassHeldEventsToPanel();
    m_events.PassHeldKeyReleaseToTest();
    // A replay's next frame comes before the panel is built, so that its frame slider and the
    // overlay's frame line name the same frame.
    m_session.AdvanceReplay();
    // The panel is built before the step, so what it does takes effect in this frame's step.
    m_panel.SetVideoRecording(m_video.VideoRecording());
    m_panel.PanelBeginFrame();
    CarryOutRequests();
    StepAndDraw();
    m_capture.CaptureWorld();
    m_panel.PanelRender();
    m_capture.CaptureFrame();
    glutSwapBuffers();
    // A test chosen in the list or with [ and ] takes over at the end of the frame.
    if (s.testSelection != s.testIndex)
        SwitchToSelectedTest();
    m_panel.Profile().EndFrameProfile();
    // A run of as many frames as the command line asked for ends here.
    int status = 0;
    if (m_capture.RunEnded(&status))
        Exit(status);
}

// The step (in a replay, the frame AdvanceReplay moved to) and the world's drawing, with the
// title over it; a view centre the step moved (the camera following the car) is loaded before
// the title is drawn.
void Shell::StepAndDraw()
{
    ShellState& s = m_state;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const b2Vec2 oldCenter = s.settings.viewCenter;
    s.settings.hz = s.settingsHz;
    m_session.RunFrame();
    if (ViewCenterMoved(oldCenter, s.settings.viewCenter))
        s.ReloadView();
    // The frame's lines went down to the one before the next; the replay's and a slowed run's
    // stand on that next one.
    s.overlayBottom = (s.test->m_textLine + k_overlayTextDescent) * DebugDraw::TextScale();
    s.test->DrawTitle(s.entry->name);
}

void Shell::SwitchToSelectedTest()
{
    m_session.SubmitInput(MakeRecord(RecordKind::SwitchTest, m_state.testSelection));
    m_state.ReloadView();
}

void Shell::CarryOutRequests()
{
    ShellState& s = m_state;
    const Test* before = s.test;
    // Asked before this frame's requests, so they come first.
    if (m_singleStepsOwed > 0 && s.settings.singleStep == 0)
    {
        --m_singleStepsOwed;
        SingleStep();
    }
    // Carrying one out asks for nothing more; a loop all the same, so nothing is ever left over.
    while (!s.requests.Empty())
    {
        for (const Request& request : s.requests.TakeAll())
            CarryOut(request);
    }
    // "," and "." held play backwards and forwards, a step a frame after a short hold.
    if (s.keysDownInWindow[size_t(',')])
        m_session.HoldStep(-1);
    if (s.keysDownInWindow[size_t('.')])
        m_session.HoldStep(+1);
    // The panel's section was built from the test of the frame's start.
    if (s.test != before)
        m_panel.Section().DescribeTestSection(s.test);
}

void Shell::CarryOut(const Request& request)
{
    switch (request.kind)
    {
    case RequestKind::Quit:
        Exit(request.code);
    case RequestKind::Pause:
        Pause();
        break;
    case RequestKind::SingleStep:
        SingleStep();
        break;
    case RequestKind::Restart:
        Restart();
        break;
    case RequestKind::Screenshot:
        m_capture.RequestScreenshot();
        break;
    case RequestKind::ToggleVideo:
        m_capture.ToggleVideo();
        break;
    case RequestKind::SaveSession:
        m_session.SaveSession();
        break;
    case RequestKind::WorldInput:
        m_session.SubmitInput(request.record);
        break;
    case RequestKind::RandomBomb:
        m_session.SubmitRandomBomb();
        break;
    case RequestKind::ReleaseKeys:
        m_session.ReleaseHeldKeys(request.code);
        break;
    case RequestKind::Timeline:
        MoveAlongTimeline(request.code);
        break;
    case RequestKind::Seek:
        m_session.SeekWhenQuick(request.frame);
        break;
    case RequestKind::Speed:
        m_session.SetSpeed(request.code, request.backwards);
        break;
    case RequestKind::Setting:
        m_session.ChangeSetting(request.code, request.value);
        break;
    case RequestKind::Tuning:
        m_session.ChangeTuning(request.code, request.value);
        break;
    }
}

void Shell::MoveAlongTimeline(int move)
{
    switch (move)
    {
    case k_stepBack:
        m_session.PressStep(-1);
        break;
    case k_stepForward:
        m_session.PressStep(+1);
        break;
    case k_previousInput:
        m_session.JumpToPreviousInput();
        break;
    case k_nextInput:
        m_session.JumpToNextInput();
        break;
    case k_slower:
        m_session.ChangeSpeed(-1);
        break;
    case k_faster:
        m_session.ChangeSpeed(+1);
        break;
    case k_reverse:
        m_session.ReverseDirection();
        break;
    case k_holdBack:
        m_session.HoldStep(-1);
        break;
    case k_holdForward:
        m_session.HoldStep(+1);
        break;
    }
}

void Shell::Resize(int w, int h)
{
    m_state.Resize(w, h);
}

void Shell::Restart()
{
    m_session.SubmitInput(MakeRecord(RecordKind::Restart));
    m_state.ReloadView();
}

void Shell::Pause()
{
    // A replay's own pause; the recorded pause setting stays the recording's.
    if (m_session.CurrentSessionMode() == SessionMode::Replay)
    {
        m_session.SetReplayPlaying(!m_session.ReplayPlaying());
        return;
    }
    m_session.ChangeSetting(k_pauseRow, m_state.settings.pause ? 0.0 : 1.0);
}

void Shell::SingleStep()
{
    Settings& settings = m_state.settings;
    // A frame takes one single step: one more asked before its step is owed to the next frame.
    if (settings.pause != 0 && settings.singleStep != 0)
    {
        ++m_singleStepsOwed;
        return;
    }
    m_session.ChangeSetting(k_pauseRow, 1.0);
    m_session.ChangeSetting(k_singleStepRow, 1.0);
}

void Shell::FinishOutputs()
{
    if (m_video.VideoRecording())
        m_video.StopVideo();
    m_capture.FinishScreenshots();
}

void Shell::Exit(int code)
{
    FinishOutputs();
    // A session the command line asked to record that could not be written fails the run,
    // however it ends.
    if (code == 0 && m_session.RecordingFailed())
        code = 1;
    glutLeaveMainLoop();
    // Close the display now: from freeglut's own exit handler the GL driver may already be
    // finalised and crash while it flushes.
    glutExit();
    exit(code);
}

void Shell::Keyboard(unsigned char key, int x, int y)
{
    m_input.Keyboard(key, x, y);
}
void Shell::KeyboardSpecialWithModifiers(int key, int modifiers)
{
    m_input.KeyboardSpecialWithModifiers(key, modifiers);
}
void Shell::KeyboardUp(unsigned char key, int x, int y)
{
    m_input.KeyboardUp(key, x, y);
}
void Shell::MouseWithModifiers(int button, int state, int x, int y, int modifiers)
{
    m_input.MouseWithModifiers(button, state, x, y, modifiers);
}
void Shell::MouseMotion(int x, int y)
{
    m_input.MouseMotion(x, y);
}
void Shell::MouseWheel(int wheel, int direction, int x, int y)
{
    m_input.MouseWheel(wheel, direction, x, y);
}

void Shell::OnReshape(int w, int h)
{
    m_events.OnReshape(w, h);
}
void Shell::OnKeyboard(unsigned char key, int x, int y)
{
    m_events.OnKeyboard(key, x, y);
}
void Shell::OnKeyboardUp(unsigned char key, int x, int y)
{
    m_events.OnKeyboardUp(key, x, y);
}
void Shell::OnSpecial(int key, int x, int y)
{
    m_events.OnSpecial(key, x, y);
}
void Shell::RouteSpecial(int key, int x, int y, int modifiers)
{
    m_events.RouteSpecial(key, x, y, modifiers);
}
void Shell::OnSpecialUp(int key, int x, int y)
{
    m_events.OnSpecialUp(key, x, y);
}
void Shell::OnMouse(int button, int state, int x, int y)
{
    m_events.OnMouse(button, state, x, y);
}
void Shell::RouteMouse(int button, int state, int x, int y, int modifiers)
{
    m_events.RouteMouse(button, state, x, y, modifiers);
}
void Shell::OnMotion(int x, int y)
{
    m_events.OnMotion(x, y);
}
void Shell::OnPassiveMotion(int x, int y)
{
    m_events.OnPassiveMotion(x, y);
}
void Shell::OnMouseWheel(int wheel, int direction, int x, int y)
{
    m_events.OnMouseWheel(wheel, direction, x, y);
}
void Shell::OnEntry(int state)
{
    m_events.OnEntry(state);
}
