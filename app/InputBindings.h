// The shell's key and mouse bindings. The view (zoom, pan, home, right-drag) changes at once and
// its projection is reloaded; everything else becomes a request for the frame loop, the input
// for the test and its world included, so that nothing reorders them.
#pragma once

#include "app/ShellState.h"

constexpr unsigned char k_escapeKey = 27;

// Keys whose action repeats while they are held (zoom); every other key acts once per press.
bool KeyKeepsGoingWhileHeld(unsigned char key);
// Special keys whose action repeats while held (the arrows, with Control or without).
bool SpecialKeyKeepsGoingWhileHeld(int key);
// The keys of the timeline (one step back and forward, speed, direction), which the test is
// never handed: neither their presses nor their releases.
bool IsTimelineKey(unsigned char key);

class InputBindings
{
  public:
    explicit InputBindings(ShellState& shell) : m_shell(shell) {}

    // The *WithModifiers forms take the modifier state that the freeglut callbacks read with
    // glutGetModifiers.
    void Keyboard(unsigned char key, int x, int y);
    void KeyboardSpecialWithModifiers(int key, int modifiers);
    // The test is handed the release of `key`, or of the press it holds of the same key if `key`
    // differs from it by the modifiers of the moment (the session tells which, as it carries the
    // release out).
    void KeyboardUp(unsigned char key, int x, int y);
    void MouseWithModifiers(int button, int state, int x, int y, int modifiers);
    void MouseMotion(int x, int y);
    void MouseWheel(int wheel, int direction, int x, int y);

    // The right button is held: the view pans so that the grip, the world point under the cursor
    // at the press, stays under it.
    bool Panning() const { return m_panning; }
    b2Vec2 PanGrip() const { return m_panGrip; }

  private:
    void PanView(float dx, float dy);
    void HomeView();
    void SelectNeighbourTest(int step);

    ShellState& m_shell;
    bool m_panning = false;
    b2Vec2 m_panGrip{0.0f, 0.0f};
};
