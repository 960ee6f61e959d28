// Event routing between the world and the panel strip. A button pressed over the strip
// belongs to the panel until it is released, and so does the drag it starts: such events
// start no panning, picking or aiming. Key presses belong to the panel only while one of its
// text fields is being edited; releases always reach the test as well. A held key's repeats
// reach the shell only for keys that keep going while held. A key let go where the window cannot
// hear it (the focus went elsewhere, or the key is up on the server) is released at the start of
// the next frame.
#include "app/Events.h"

#include "app/Panel.h"
#include "app/Shell.h"

#include <GL/freeglut.h>
#include <algorithm>
#include <backends/imgui_impl_glut.h>
#include <bitset>
#include <cfloat>
#include <imgui_internal.h>
#include <vector>

namespace
{
// freeglut numbers buttons from 0; the wheel arrives through its own callback.
constexpr int k_trackedButtons = 8;
std::bitset<k_trackedButtons> panelButtons;
std::bitset<k_trackedButtons> worldButtons;

bool Tracked(int button) { return button >= 0 && button < k_trackedButtons; }

// ImGui samples the buttons once a frame, so a press and its release between two frames
// would never make a click. A release whose press no frame has seen yet reaches ImGui only
// after the next frame has seen the press.
struct HeldRelease
{
    bool held = false;
    int x = 0, y = 0;
};
std::bitset<k_trackedButtons> pressUnseen;
HeldRelease heldUntilNextFrame[k_trackedButtons];
HeldRelease heldUntilThisFrame[k_trackedButtons];

// The pointer too is sampled once a frame, so a move right behind a press or release would
// place the change where the pointer went: a click let go over a button and moved off it
// before a frame saw the release was lost (a slow frame makes that a quick move). Moves wait
// until the frame after the one that sees the change; the last one then reaches ImGui.
int framesPointerHeld = 0;
HeldRelease heldPointer;

void HoldPointerUntilSeen(int frames)
{
    framesPointerHeld = frames;
    heldPointer = {};
}

void MoveInPanel(int x, int y)
{
    if (framesPointerHeld > 0)
        heldPointer = {true, x, y};
    else
        ImGui_ImplGLUT_MotionFunc(x, y);
}

// The same for keys, which ImGui also samples once a frame: its GLUT back end keeps characters
// at their own code and special keys from 256 on.
constexpr int k_trackedKeys = int(sizeof(ImGuiIO::KeysDown) / sizeof(bool));
constexpr int k_specialKeyBase = 256;
std::bitset<k_trackedKeys> keyPressUnseen;
struct HeldKeyRelease
{
    int index;
    int x, y;
};
std::vector<HeldKeyRelease> keysUntilNextFrame;
std::vector<HeldKeyRelease> keysUntilThisFrame;

// What the back end's release functions do to the key state, without their modifier update:
// outside an input callback freeglut has no modifiers to give. Letters are held in both cases,
// and Control+A..Z arrive as 1..26.
void ReleaseKeyInPanel(const HeldKeyRelease& release)
{
    bool* down = ImGui::GetIO().KeysDown;
    const int c = release.index;
    down[c] = false;
    if (c >= 1 && c <= 26)
        down[c - 1 + 'a'] = down[c - 1 + 'A'] = false;
    else if (c >= 'a' && c <= 'z')
        down[c - 'a' + 'A'] = false;
    else if (c >= 'A' && c <= 'Z')
        down[c - 'A' + 'a'] = false;
}

void HandKeyPressToPanel(int index)
{
    if (index >= 0 && index < k_trackedKeys)
        keyPressUnseen[index] = true;
}

void HandKeyReleaseToPanel(int index, int x, int y)
{
    if (!PanelExists())
        return;
    if (index >= 0 && index < k_trackedKeys && keyPressUnseen[index])
        keysUntilNextFrame.push_back({index, x, y});
    else if (index < k_specialKeyBase)
        ImGui_ImplGLUT_KeyboardUpFunc(static_cast<unsigned char>(index), x, y);
    else
        ImGui_ImplGLUT_SpecialUpFunc(index - k_specialKeyBase, x, y);
}

// A desktop X server repeats a held key as a release followed at once by a press of the same
// key, and freeglut hands on both. So the shell holds a release back until the next key press
// or the start of the second frame after it: a press of the same key right behind it is a
// repeat, and the pair leaves the key held as it was. The second frame, because the two events
// may arrive on either side of a frame; a real release reaches the test one frame later.
constexpr int k_framesARepeatMaySpan = 2;
struct PendingKeyRelease
{
    bool held = false;
    unsigned char key = 0;
    int x = 0, y = 0;
    int framesLeft = 0;
};
PendingKeyRelease pendingKeyRelease;
// Special keys' releases reach nobody, so for them only the repeat needs telling apart: a
// held F12 writes one screenshot.
struct PendingSpecialRelease
{
    bool held = false;
    int key = 0;
    int framesLeft = 0;
};
PendingSpecialRelease pendingSpecialRelease;

// Characters whose press the window has had and whose release it has not handed on yet.
std::bitset<256> keysDown;
// Keys (KeyOfCharacter) released at a frame because the window could not hear them let go: a
// release of one that still comes ends nothing more, and a new press forgets it.
std::bitset<256> releasesMissed;
KeyboardOnServer* keyboardOnServer = nullptr;
constexpr int k_everyKey = -1;

void ForgetKeyDown(unsigned char key)
{
    for (int c = 0; c < 256; ++c)
    {
        if (KeyOfCharacter(static_cast<unsigned char>(c)) == key)
            keysDown.reset(size_t(c));
    }
}

void DeliverPendingKeyRelease()
{
    if (!pendingKeyRelease.held)
        return;
    pendingKeyRelease.held = false;
    ForgetKeyDown(KeyOfCharacter(pendingKeyRelease.key));
    KeyboardUp(pendingKeyRelease.key, pendingKeyRelease.x, pendingKeyRelease.y);
}

// The window will hear no release of `key` (or of any key): the test gets it now, for every
// character of it that the test holds.
void ReleaseUnheard(int key)
{
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char keyOfC = KeyOfCharacter(static_cast<unsigned char>(c));
        if (keysDown[size_t(c)] && (key == k_everyKey || keyOfC == key))
        {
            keysDown.reset(size_t(c));
            releasesMissed.set(keyOfC);
        }
    }
    const std::bitset<256> held = TheShell().keysHeld;
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char character = static_cast<unsigned char>(c);
        if (held[size_t(c)] && (key == k_everyKey || KeyOfCharacter(character) == key))
            KeyboardUp(character, 0, 0);
    }
}

// Once the focus has gone, every key the test holds is released, even one still down: its
// release will go to the window that has the focus now. Else each key that is up on the server
// without its release having come is released.
void ReleaseKeysLetGoUnheard()
{
    if (keyboardOnServer == nullptr)
        return;
    if (keyboardOnServer->FocusLost())
    {
        DeliverPendingKeyRelease();
        ReleaseUnheard(k_everyKey);
        return;
    }
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char character = static_cast<unsigned char>(c);
        const unsigned char key = KeyOfCharacter(character);
        // A release held back is on its way, whether it is a repeat's or the key's last.
        const bool releasePending = pendingKeyRelease.held && KeyOfCharacter(pendingKeyRelease.key) == key;
        if (keysDown[size_t(c)] && !releasePending && !keyboardOnServer->KeyDown(character))
            ReleaseUnheard(key);
    }
}

void HandButtonToPanel(int button, int state, int x, int y)
{
    if (!PanelExists())
        return;
    if (Tracked(button) && state == GLUT_UP && pressUnseen[button])
    {
        heldUntilNextFrame[button] = {true, x, y};
        return;
    }
    if (Tracked(button))
        pressUnseen[button] = state == GLUT_DOWN;
    ImGui_ImplGLUT_MouseFunc(button, state, x, y);
    // The next frame sees the change; the moves after it, the one after that.
    HoldPointerUntilSeen(2);
}
} // namespace

void PassHeldEventsToPanel()
{
    const bool pointerDue = framesPointerHeld > 0 && --framesPointerHeld == 0;
    bool released = false;
    for (int button = 0; button < k_trackedButtons; ++button)
    {
        HeldRelease& ready = heldUntilThisFrame[button];
        if (ready.held && PanelExists())
        {
            ImGui_ImplGLUT_MouseFunc(button, GLUT_UP, ready.x, ready.y);
            released = true;
        }
        ready = heldUntilNextFrame[button];
        heldUntilNextFrame[button] = {};
    }
    pressUnseen.reset();
    // A release handed on now is seen by this frame: the pointer's moves wait one more.
    if (released)
        framesPointerHeld = 1;
    else if (pointerDue)
    {
        if (heldPointer.held && PanelExists())
            ImGui_ImplGLUT_MotionFunc(heldPointer.x, heldPointer.y);
        heldPointer = {};
    }

    if (PanelExists())
        for (const HeldKeyRelease& release : keysUntilThisFrame)
            ReleaseKeyInPanel(release);
    keysUntilThisFrame.swap(keysUntilNextFrame);
    keysUntilNextFrame.clear();
    keyPressUnseen.reset();
}

void PassHeldKeyReleaseToTest()
{
    if (pendingKeyRelease.held && --pendingKeyRelease.framesLeft <= 0)
        DeliverPendingKeyRelease();
    if (pendingSpecialRelease.held && --pendingSpecialRelease.framesLeft <= 0)
        pendingSpecialRelease.held = false;
    ReleaseKeysLetGoUnheard();
}

bool KeyHeldInWindow(unsigned char character)
{
    const unsigned char key = KeyOfCharacter(character);
    for (int c = 0; c < 256; ++c)
    {
        if (keysDown[size_t(c)] && KeyOfCharacter(static_cast<unsigned char>(c)) == key)
            return true;
    }
    return false;
}

bool LeftButtonHeldInWorld()
{
    return worldButtons[GLUT_LEFT_BUTTON];
}

bool PanelHoldsReleases()
{
    for (int button = 0; button < k_trackedButtons; ++button)
    {
        if (heldUntilNextFrame[button].held || heldUntilThisFrame[button].held)
            return true;
    }
    return false;
}

void ResetEventRouting()
{
    panelButtons.reset();
    worldButtons.reset();
    pressUnseen.reset();
    for (int button = 0; button < k_trackedButtons; ++button)
        heldUntilNextFrame[button] = heldUntilThisFrame[button] = {};
    HoldPointerUntilSeen(0);
    keyPressUnseen.reset();
    keysUntilNextFrame.clear();
    keysUntilThisFrame.clear();
    pendingKeyRelease = {};
    pendingSpecialRelease = {};
    keysDown.reset();
    releasesMissed.reset();
    TheShell().keysHeld.reset();
}

void WatchKeyboard(KeyboardOnServer* keyboard)
{
    keyboardOnServer = keyboard;
}

void OnReshape(int w, int h)
{
    // A window made larger than the driver can draw is drawn at the largest size and asked back
    // to it; what lies beyond stays undrawn meanwhile.
    const int largest = LargestWindowExtent();
    if (w > largest || h > largest)
    {
        w = std::min(w, largest);
        h = std::min(h, largest);
        glutReshapeWindow(w, h);
    }
    if (PanelExists())
        ImGui_ImplGLUT_ReshapeFunc(w, h);
    Resize(w, h);
}

void OnKeyboard(unsigned char key, int x, int y)
{
    keysDown.set(key);
    releasesMissed.reset(KeyOfCharacter(key));
    const bool repeat = pendingKeyRelease.held && pendingKeyRelease.key == key;
    if (repeat)
        pendingKeyRelease.held = false;
    else
        DeliverPendingKeyRelease();

    const bool panelHasKeys = PanelEditsText();
    if (PanelExists())
    {
        ImGui_ImplGLUT_KeyboardFunc(key, x, y);
        HandKeyPressToPanel(key);
    }
    if (panelHasKeys)
        return;
    // Escape closes an open list of the panel first; only without one does it quit.
    if (key == k_escapeKey && PanelClosePopup())
        return;
    if (!repeat || KeyKeepsGoingWhileHeld(key))
        Keyboard(key, x, y);
}

void OnKeyboardUp(unsigned char key, int x, int y)
{
    HandKeyReleaseToPanel(key, x, y);
    DeliverPendingKeyRelease();
    if (releasesMissed[KeyOfCharacter(key)])
    {
        releasesMissed.reset(KeyOfCharacter(key));
        return;
    }
    pendingKeyRelease = {true, key, x, y, k_framesARepeatMaySpan};
}

void OnSpecial(int key, int x, int y)
{
    RouteSpecial(key, x, y, glutGetModifiers());
}

void RouteSpecial(int key, int x, int y, int modifiers)
{
    const bool repeat = pendingSpecialRelease.held && pendingSpecialRelease.key == key;
    pendingSpecialRelease.held = false;
    const bool panelHasKeys = PanelEditsText();
    if (PanelExists())
    {
        ImGui_ImplGLUT_SpecialFunc(key, x, y);
        HandKeyPressToPanel(k_specialKeyBase + key);
    }
    if (!panelHasKeys && (!repeat || SpecialKeyKeepsGoingWhileHeld(key)))
        KeyboardSpecialWithModifiers(key, modifiers);
}

void OnSpecialUp(int key, int x, int y)
{
    HandKeyReleaseToPanel(k_specialKeyBase + key, x, y);
    pendingSpecialRelease = {true, key, k_framesARepeatMaySpan};
}

void OnMouse(int button, int state, int x, int y)
{
    RouteMouse(button, state, x, y, glutGetModifiers());
}

void RouteMouse(int button, int state, int x, int y, int modifiers)
{
    HandButtonToPanel(button, state, x, y);

    const int width = TheShell().width;
    bool toWorld = true;
    if (Tracked(button))
    {
        if (state == GLUT_DOWN)
        {
            const bool inPanel = InPanelStrip(x, width);
            panelButtons[button] = inPanel;
            worldButtons[button] = !inPanel;
            toWorld = !inPanel;
            // ImGui itself lets go of a field only on a left click; any press in the world
            // takes the keys back.
            if (!inPanel && PanelExists())
                ImGui::ClearActiveID();
        }
        else
        {
            toWorld = !panelButtons[button];
            panelButtons[button] = false;
            worldButtons[button] = false;
        }
    }
    else
    {
        toWorld = !InPanelStrip(x, width);
    }

    if (toWorld)
        MouseWithModifiers(button, state, x, y, modifiers);
}

void OnMotion(int x, int y)
{
    if (PanelExists())
        MoveInPanel(x, y);
    // A drag reaches the world when a button held for it was pressed over the world.
    if (worldButtons.any() || panelButtons.none())
        MouseMotion(x, y);
}

void OnPassiveMotion(int x, int y)
{
    if (PanelExists())
        MoveInPanel(x, y);
}

void OnEntry(int state)
{
    // Otherwise ImGui keeps the last position inside and the control under it stays lit.
    if (state == GLUT_LEFT && PanelExists())
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void OnMouseWheel(int wheel, int direction, int x, int y)
{
    if (PanelExists())
        ImGui_ImplGLUT_MouseWheelFunc(wheel, direction, x, y);
    if (!InPanelStrip(x, TheShell().width))
        MouseWheel(wheel, direction, x, y);
}

void RegisterCallbacks()
{
    glutDisplayFunc(SimulationLoop);
    glutReshapeFunc(OnReshape);
    glutKeyboardFunc(OnKeyboard);
    glutSpecialFunc(OnSpecial);
    glutMouseFunc(OnMouse);
    glutMouseWheelFunc(OnMouseWheel);
    glutMotionFunc(OnMotion);
    glutKeyboardUpFunc(OnKeyboardUp);
    // These three only keep the panel's view of the keyboard and pointer complete.
    glutSpecialUpFunc(OnSpecialUp);
    glutPassiveMotionFunc(OnPassiveMotion);
    glutEntryFunc(OnEntry);
}
