// The frame loop: one object that owns the current test, the view, the settings and the modules
// of the shell, and states the order of a frame once. Its operations keep the names the keys,
// the mouse and the panel are known by. All of it runs on the freeglut event-loop thread.
#pragma once

#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/FrameCapture.h"
#include "app/InputBindings.h"
#include "app/Options.h"
#include "app/ShellState.h"
#include "app/VideoRecorder.h"
#include "app/WindowWatch.h"
#include "app/session/SessionControl.h"

constexpr int k_timerPeriodMs = 16;

class Shell
{
  public:
    explicit Shell(const Options& options = Options()) : m_options(options) {}
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    ShellState& State() { return m_state; }
    const ShellState& State() const { return m_state; }
    SessionControl& Session() { return m_session; }
    InputBindings& Input() { return m_input; }
    ControlPanel& Panel() { return m_panel; }
    EventRouter& Events() { return m_events; }
    VideoRecorder& Video() { return m_video; }
    FrameCapture& Capture() { return m_capture; }

    // Start-up, in the order main runs them: the first test, the window, the panel (through
    // Panel()), then what the command line asked to capture.
    void CreateFirstTest();
    void OpenMainWindow(int* argc, char** argv);
    void StartCommandLineCaptures() { m_capture.StartCommandLineCaptures(); }

    // One frame, in the order the code of SimulationLoop lists.
    void SimulationLoop();
    // After the frame, what is left of the tick up to k_busyPartOfTickMs goes to building a
    // replay's keyframes ahead, so that the next tick still comes on time. A replay that waits
    // on the person builds every tick, even on a machine too slow to leave time over: its frame
    // rate matters less then than the seek the person waits for.
    static constexpr int k_busyPartOfTickMs = 12;
    void UseTheRestOfTheTick();
    // The frame's one point where the requests of the panel, the keys and the mouse are carried
    // out, in the order they were made: after the panel is built, before the step.
    void CarryOutRequests();
    void Resize(int w, int h);
    // The 16 ms tick: ends the process once the window is gone, else runs a frame and uses the
    // rest of the tick. Frames come at this rate whether or not the window can be seen: a
    // covered or iconified window draws on, and its pictures and video frames are read from
    // its back buffer, which Mesa's drivers keep whole however little of the window shows.
    void Timer();
    // The tick's start, as Timer begins it: the time the rest of the tick counts from, and the
    // main window's context current.
    void BeginTick();
    void Restart();
    void Pause();
    // Pauses after exactly one more step; asked again before the step, it steps once more in
    // the next frame, and so on.
    void SingleStep();
    // Finishes what is being written (a video, screenshots) and ends the process.
    [[noreturn]] void Exit(int code);
    // Finishes a video being recorded and the screenshots being written, and puts them under
    // their names: what Exit does before the process ends, also for a process that freeglut
    // ends itself.
    void FinishOutputs();
    // An X error of the process's connection; true when it was about the main window, which is
    // then known to be gone.
    bool NoteXError(unsigned long resource, int errorCode) { return m_watch.NoteError(resource, errorCode); }

    // World point under a window pixel with the view in force now.
    b2Vec2 ScreenToWorld(int x, int y) const { return m_state.ScreenToWorld(x, y); }

    // The input bindings. The *WithModifiers forms take the modifier state that the freeglut
    // callbacks read with glutGetModifiers.
    void Keyboard(unsigned char key, int x, int y);
    void KeyboardSpecialWithModifiers(int key, int modifiers);
    void KeyboardUp(unsigned char key, int x, int y);
    void MouseWithModifiers(int button, int state, int x, int y, int modifiers);
    void MouseMotion(int x, int y);
    void MouseWheel(int wheel, int direction, int x, int y);

    // What freeglut's callbacks hand on: the routing between the world and the panel.
    void OnReshape(int w, int h);
    void OnKeyboard(unsigned char key, int x, int y);
    void OnKeyboardUp(unsigned char key, int x, int y);
    void OnSpecial(int key, int x, int y);
    void RouteSpecial(int key, int x, int y, int modifiers);
    void OnSpecialUp(int key, int x, int y);
    void OnMouse(int button, int state, int x, int y);
    void RouteMouse(int button, int state, int x, int y, int modifiers);
    void OnMotion(int x, int y);
    void OnPassiveMotion(int x, int y);
    void OnMouseWheel(int wheel, int direction, int x, int y);
    void OnEntry(int state);

  private:
    void StepAndDraw();
    void CarryOut(const Request& request);
    void MoveAlongTimeline(int move);
    void SwitchToSelectedTest();

    Options m_options;
    ShellState m_state;
    SessionControl m_session{m_state};
    InputBindings m_input{m_state};
    ControlPanel m_panel{m_state, m_session, m_input};
    EventRouter m_events{m_state, m_input, m_panel};
    VideoRecorder m_video{&m_state.messages};
    FrameCapture m_capture{m_state, m_options, m_video};
    WindowWatch m_watch;
    // freeglut's number of the main window.
    int m_mainWindow = 0;
    // Single steps asked for in a frame that had one already, taken one a frame from the next.
    int m_singleStepsOwed = 0;
    // When the tick of the frame being drawn began.
    SessionControl::Clock::time_point m_tickStart{};
};

// Window title from the linked Box2D library's version record.
void FormatWindowTitle(char* buffer, int size);
