// Event routing: each event goes to the panel's ImGui back end first, then to the shell's
// bindings unless it belongs to the panel. A button pressed over one of the panel's windows (the
// strip, the tools window) belongs to the panel until it is released, and so does the drag it
// starts. Key presses belong to the panel only while one of its text fields is being edited;
// releases always reach the test as well. A held
// key's repeats reach the bindings only for keys that keep going while held. A key let go where
// the window cannot hear it (the focus went elsewhere, or the key is up on the server) is released
// at the start of the next frame.
#pragma once

#include "app/ShellState.h"
#include "app/WindowWatch.h"

#include <bitset>
#include <vector>

class ControlPanel;
class InputBindings;

class EventRouter
{
  public:
    EventRouter(ShellState& shell, InputBindings& input, ControlPanel& panel);

    void OnReshape(int w, int h);
    void OnKeyboard(unsigned char key, int x, int y);
    void OnKeyboardUp(unsigned char key, int x, int y);
    void OnSpecial(int key, int x, int y);
    void OnSpecialUp(int key, int x, int y);
    void OnMouse(int button, int state, int x, int y);
    void OnMotion(int x, int y);
    void OnPassiveMotion(int x, int y);
    void OnMouseWheel(int wheel, int direction, int x, int y);
    void OnEntry(int state);

    // The same routing with the modifier state given, as On* pass on what glutGetModifiers says.
    void RouteSpecial(int key, int x, int y, int modifiers);
    void RouteMouse(int button, int state, int x, int y, int modifiers);

    // Called at the start of every frame: hands the panel the button releases held back so that
    // it sees each quick click's press first.
    void PassHeldEventsToPanel();

    // True while a button release is held back for a coming frame; handing it over moves the
    // panel's pointer to where the release was.
    bool PanelHoldsReleases() const;

    // Called at the start of every frame, before the step: hands the test a key release held
    // back to tell it from a held key's repeat, once no repeat can follow it any more, and the
    // releases of keys let go where the window could not hear it.
    void PassHeldKeyReleaseToTest();

    // The keyboard as the X server has it, asked at the start of every frame: a key the test
    // holds is released there once the window has lost the keyboard focus or the key is up on
    // the server, since its release then went to another window or to nobody. With none (null),
    // only the window's own key events count.
    void WatchKeyboard(KeyboardOnServer* keyboard) { m_keyboardOnServer = keyboard; }

    // The keys ImGui keeps: characters at their own code and special keys from 256 on.
    static constexpr int k_trackedKeys = 512;

  private:
    // freeglut numbers buttons from 0; the wheel arrives through its own callback.
    static constexpr int k_trackedButtons = 8;
    static bool Tracked(int button) { return button >= 0 && button < k_trackedButtons; }

    struct HeldRelease
    {
        bool held = false;
        int x = 0, y = 0;
    };
    struct HeldKeyRelease
    {
        int index;
        int x, y;
    };
    // A release held back to tell a repeat from a real release.
    struct PendingKeyRelease
    {
        bool held = false;
        unsigned char key = 0;
        int x = 0, y = 0;
        int framesLeft = 0;
    };
    struct PendingSpecialRelease
    {
        bool held = false;
        int key = 0;
        int framesLeft = 0;
    };

    // Whether a press repeats the key held: its release was held back and the server does not
    // say the press is a new one.
    static bool RepeatsHeldKey(bool releasePending, PressKind kind);
    void HoldPointerUntilSeen(int frames);
    void MoveInPanel(int x, int y);
    void ForgetKeyDown(unsigned char key);
    void ReleaseUnheard(int key);
    void ReleaseKeysLetGoUnheard();
    void HandKeyPressToPanel(int index);
    void HandKeyReleaseToPanel(int index, int x, int y);
    void DeliverPendingKeyRelease();
    void HandButtonToPanel(int button, int state, int x, int y);

    ShellState& m_shell;
    InputBindings& m_input;
    ControlPanel& m_panel;

    std::bitset<k_trackedButtons> m_panelButtons;
    std::bitset<k_trackedButtons> m_worldButtons;
    // ImGui samples the buttons once a frame, so a press and its release between two frames
    // would never make a click. A release whose press no frame has seen yet reaches ImGui only
    // after the next frame has seen the press.
    std::bitset<k_trackedButtons> m_pressUnseen;
    HeldRelease m_heldUntilNextFrame[k_trackedButtons];
    HeldRelease m_heldUntilThisFrame[k_trackedButtons];
    // The pointer too is sampled once a frame, so a move right behind a press or release would
    // place the change where the pointer went: a click let go over a button and moved off it
    // before a frame saw the release was lost (a slow frame makes that a quick move). Moves wait
    // until the frame after the one that sees the change; the last one then reaches ImGui.
    int m_framesPointerHeld = 0;
    HeldRelease m_heldPointer;
    // The same for keys, which ImGui also samples once a frame.
    std::bitset<k_trackedKeys> m_keyPressUnseen;
    std::vector<HeldKeyRelease> m_keysUntilNextFrame;
    std::vector<HeldKeyRelease> m_keysUntilThisFrame;
    PendingKeyRelease m_pendingKeyRelease;
    // Special keys' releases reach nobody, so for them only the repeat needs telling apart: a
    // held F12 writes one screenshot.
    PendingSpecialRelease m_pendingSpecialRelease;
    // Keys (KeyOfCharacter) released at a frame because the window could not hear them let go:
    // a release of one that still comes ends nothing more, and a new press forgets it. The keys
    // pressed and not let go are the shell state's keysDownInWindow.
    std::bitset<256> m_releasesMissed;
    KeyboardOnServer* m_keyboardOnServer = nullptr;
};
