// The shell's key and mouse bindings. The keys are one table: each line of the key help (F1 and
// --help) with the keys it names, what a press of each does and whether it repeats while held.
// The view (zoom, pan, home, right-drag) changes at once and its projection is reloaded;
// everything else becomes a request for the frame loop, the input for the test and its world
// included, so that nothing reorders them.
#pragma once

#include "app/ShellState.h"

#include <cstddef>

constexpr unsigned char k_escapeKey = 27;
// A special key (GLUT_KEY_*) in the table is k_specialKey + its code; characters lie below.
constexpr int k_specialKey = 256;

// What holding a key does while the desktop repeats it.
enum class WhenHeld
{
    ActsOnce, // one action per press
    Repeats,  // the action again at every repeat
};

struct KeyBinding
{
    int key = -1;               // a character, or k_specialKey + a special key
    const char* name = nullptr; // as the README's table of keys names it ("space", "Page Up")
    WhenHeld held = WhenHeld::ActsOnce;
    // What a press does, with the modifiers glutGetModifiers gives; null for a key the test is
    // handed (the demo's drive keys, listed for the help).
    void (*press)(ShellState& shell, int modifiers) = nullptr;
    // A key of the timeline: the test is handed neither its presses nor its releases.
    bool timeline = false;
};

// A line of the key help with the keys it names; a line of the mouse alone binds none.
struct KeyLine
{
    const char* keys;
    const char* action;
    KeyBinding bindings[4];
};

struct KeyTable
{
    const KeyLine* lines;
    size_t count;
    const KeyLine* begin() const { return lines; }
    const KeyLine* end() const { return lines + count; }
};
// Every key line, in the order F1's help and --help list them.
KeyTable Keys();
// The binding of a character or a special key (k_specialKey + GLUT_KEY_*); null for a key
// neither the shell nor the help knows.
const KeyBinding* KeyBindingOf(int key);
// Whether `key` acts again at each of the desktop's repeats while held; an unbound key acts once.
bool RepeatsWhileHeld(int key);
// Whether the character is a key of the timeline, kept from the test.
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
    ShellState& m_shell;
    bool m_panning = false;
    b2Vec2 m_panGrip{0.0f, 0.0f};
};
