// Event routing between the world and the panel's windows (the strip, the tools window): press and drag
// ownership, releases held back for the frame that sees their press, key repeats told from releases, and keys
// let go where the window could not hear it.
#include "app/EventRouter.h"

#include "app/ControlPanel.h"
#include "app/InputBindings.h"

#include <GL/freeglut.h>
#include <algorithm>
#include <backends/imgui_impl_glut.h>
#include <cfloat>
#include <imgui_internal.h>

namespace
{
// ImGui's GLUT back end keeps special keys from here on.
constexpr int k_specialKeyBase = 256;

// A desktop X server repeats a held key as a release followed at once by a press of the same
// key, and freeglut hands on both. So the shell holds a release back until the next key press
// or the start of the second frame after it: a press of the same key right behind it is a
// repeat, and the pair leaves the key held as it was. The second frame, because the two events
// may arrive on either side of a frame; a real release reaches the test one frame later. Where
// the server tells a repeat from a quick press of its own (a program typing `= = =` 6 ms apart),
// each of those counts.
constexpr int k_framesARepeatMaySpan = 2;

// What the back end's release functions do to the key state, without their modifier update:
// outside an input callback freeglut has no modifiers to give. Letters are held in both cases,
// and Control+A..Z arrive as 1..26.
void ReleaseKeyInPanel(int index)
{
    bool* down = ImGui::GetIO().KeysDown;
    const int c = index;
    down[c] = false;
    if (c >= 1 && c <= 26)
        down[c - 1 + 'a'] = down[c - 1 + 'A'] = false;
    else if (c >= 'a' && c <= 'z')
        down[c - 'a' + 'A'] = false;
    else if (c >= 'A' && c <= 'Z')
        down[c - 'A' + 'a'] = false;
}
} // namespace

static_assert(EventRouter::k_trackedKeys == int(sizeof(ImGuiIO::KeysDown) / sizeof(bool)),
              "the keys ImGui's GLUT back end keeps");

EventRouter::EventRouter(ShellState& shell, InputBindings& input, ControlPanel& panel)
    : m_shell(shell), m_input(input), m_panel(panel)
{
}

void EventRouter::HoldPointerUntilSeen(int frames)
{
    m_framesPointerHeld = frames;
    m_heldPointer = {};
}

void EventRouter::MoveInPanel(int x, int y)
{
    if (m_framesPointerHeld > 0)
        m_heldPointer = {true, x, y};
    else
        ImGui_ImplGLUT_MotionFunc(x, y);
}

void EventRouter::HandKeyPressToPanel(int index)
{
    if (index >= 0 && index < k_trackedKeys)
        m_keyPressUnseen[index] = true;
}

void EventRouter::HandKeyReleaseToPanel(int index, int x, int y)
{
    if (!m_panel.PanelExists())
        return;
    if (index >= 0 && index < k_trackedKeys && m_keyPressUnseen[index])
        m_keysUntilNextFrame.push_back({index, x, y});
    else if (index < k_specialKeyBase)
        ImGui_ImplGLUT_KeyboardUpFunc(static_cast<unsigned char>(index), x, y);
    else
        ImGui_ImplGLUT_SpecialUpFunc(index - k_specialKeyBase, x, y);
}

void EventRouter::ForgetKeyDown(unsigned char key)
{
    for (int c = 0; c < 256; ++c)
    {
        if (KeyOfCharacter(static_cast<unsigned char>(c)) == key)
            m_shell.keysDownInWindow.reset(size_t(c));
    }
}

void EventRouter::DeliverPendingKeyRelease()
{
    if (!m_pendingKeyRelease.held)
        return;
    m_pendingKeyRelease.held = false;
    ForgetKeyDown(KeyOfCharacter(m_pendingKeyRelease.key));
    m_input.KeyboardUp(m_pendingKeyRelease.key, m_pendingKeyRelease.x, m_pendingKeyRelease.y);
}

// The window will hear no release of `key` (or of any key): the test gets it, for every character
// of it that the test holds, at this frame's request point.
void EventRouter::ReleaseUnheard(int key)
{
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char keyOfC = KeyOfCharacter(static_cast<unsigned char>(c));
        if (m_shell.keysDownInWindow[size_t(c)] && (key == k_everyKey || keyOfC == key))
        {
            m_shell.keysDownInWindow.reset(size_t(c));
            m_releasesMissed.set(keyOfC);
        }
    }
    m_shell.requests.Ask(RequestKind::ReleaseKeys, key);
}

// Once the focus has gone, every key the test holds is released, even one still down: its
// release will go to the window that has the focus now. Else each key that is up on the server
// without its release having come is released.
void EventRouter::ReleaseKeysLetGoUnheard()
{
    if (m_keyboardOnServer == nullptr)
        return;
    if (m_keyboardOnServer->FocusLost())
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
        const bool releasePending =
            m_pendingKeyRelease.held && KeyOfCharacter(m_pendingKeyRelease.key) == key;
        if (m_shell.keysDownInWindow[size_t(c)] && !releasePending && !m_keyboardOnServer->KeyDown(character))
            ReleaseUnheard(key);
    }
}

void EventRouter::HandButtonToPanel(int button, int state, int x, int y)
{
    if (!m_panel.PanelExists())
        return;
    if (Tracked(button) && state == GLUT_UP && m_pressUnseen[button])
    {
        m_heldUntilNextFrame[button] = {true, x, y};
        return;
    }
    if (Tracked(button))
        m_pressUnseen[button] = state == GLUT_DOWN;
    ImGui_ImplGLUT_MouseFunc(button, state, x, y);
    // The next frame sees the change; the moves after it, the one after that.
    HoldPointerUntilSeen(2);
}

void EventRouter::PassHeldEventsToPanel()
{
    const bool pointerDue = m_framesPointerHeld > 0 && --m_framesPointerHeld == 0;
    bool released = false;
    for (int button = 0; button < k_trackedButtons; ++button)
    {
        HeldRelease& ready = m_heldUntilThisFrame[button];
        if (ready.held && m_panel.PanelExists())
        {
            ImGui_ImplGLUT_MouseFunc(button, GLUT_UP, ready.x, ready.y);
            released = true;
        }
        ready = m_heldUntilNextFrame[button];
        m_heldUntilNextFrame[button] = {};
    }
    m_pressUnseen.reset();
    // A release handed on now is seen by this frame: the pointer's moves wait one more.
    if (released)
        m_framesPointerHeld = 1;
    else if (pointerDue)
    {
        if (m_heldPointer.held && m_panel.PanelExists())
            ImGui_ImplGLUT_MotionFunc(m_heldPointer.x, m_heldPointer.y);
        m_heldPointer = {};
    }

    if (m_panel.PanelExists())
        for (const HeldKeyRelease& release : m_keysUntilThisFrame)
            ReleaseKeyInPanel(release.index);
    m_keysUntilThisFrame.swap(m_keysUntilNextFrame);
    m_keysUntilNextFrame.clear();
    m_keyPressUnseen.reset();
}

void EventRouter::PassHeldKeyReleaseToTest()
{
    if (m_pendingKeyRelease.held && --m_pendingKeyRelease.framesLeft <= 0)
        DeliverPendingKeyRelease();
    if (m_pendingSpecialRelease.held && --m_pendingSpecialRelease.framesLeft <= 0)
        m_pendingSpecialRelease.held = false;
    ReleaseKeysLetGoUnheard();
}

bool EventRouter::PanelHoldsReleases() const
{
    for (int button = 0; button < k_trackedButtons; ++button)
    {
        if (m_heldUntilNextFrame[button].held || m_heldUntilThisFrame[button].held)
            return true;
    }
    return false;
}

void EventRouter::OnReshape(int w, int h)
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
    if (m_panel.PanelExists())
        ImGui_ImplGLUT_ReshapeFunc(w, h);
    m_shell.Resize(w, h);
}

bool EventRouter::RepeatsHeldKey(bool releasePending, PressKind kind)
{
    // Where the server cannot tell, a press right behind its key's release is taken for a repeat.
    return releasePending && kind != PressKind::New;
}

void EventRouter::OnKeyboard(unsigned char key, int x, int y)
{
    m_shell.keysDownInWindow.set(key);
    m_releasesMissed.reset(KeyOfCharacter(key));
    const PressKind kind = m_keyboardOnServer ? m_keyboardOnServer->KindOfPress(key) : PressKind::Unknown;
    const bool repeat = RepeatsHeldKey(m_pendingKeyRelease.held && m_pendingKeyRelease.key == key, kind);
    if (repeat)
        m_pendingKeyRelease.held = false;
    else
        DeliverPendingKeyRelease();

    const bool panelHasKeys = m_panel.PanelEditsText();
    if (m_panel.PanelExists())
    {
        ImGui_ImplGLUT_KeyboardFunc(key, x, y);
        HandKeyPressToPanel(key);
    }
    if (panelHasKeys)
        return;
    // Escape closes an open list of the panel first; only without one does it quit.
    if (key == k_escapeKey && m_panel.PanelClosePopup())
        return;
    if (!repeat || RepeatsWhileHeld(key))
        m_input.Keyboard(key, x, y);
}

void EventRouter::OnKeyboardUp(unsigned char key, int x, int y)
{
    HandKeyReleaseToPanel(key, x, y);
    DeliverPendingKeyRelease();
    if (m_releasesMissed[KeyOfCharacter(key)])
    {
        m_releasesMissed.reset(KeyOfCharacter(key));
        return;
    }
    m_pendingKeyRelease = {true, key, x, y, k_framesARepeatMaySpan};
}

void EventRouter::OnSpecial(int key, int x, int y)
{
    RouteSpecial(key, x, y, glutGetModifiers());
}

void EventRouter::RouteSpecial(int key, int x, int y, int modifiers)
{
    const PressKind kind =
        m_keyboardOnServer ? m_keyboardOnServer->KindOfSpecialPress(key) : PressKind::Unknown;
    const bool repeat =
        RepeatsHeldKey(m_pendingSpecialRelease.held && m_pendingSpecialRelease.key == key, kind);
    m_pendingSpecialRelease.held = false;
    const bool panelHasKeys = m_panel.PanelEditsText();
    if (m_panel.PanelExists())
    {
        ImGui_ImplGLUT_SpecialFunc(key, x, y);
        HandKeyPressToPanel(k_specialKeyBase + key);
    }
    if (!panelHasKeys && (!repeat || RepeatsWhileHeld(k_specialKey + key)))
        m_input.KeyboardSpecialWithModifiers(key, modifiers);
}

void EventRouter::OnSpecialUp(int key, int x, int y)
{
    HandKeyReleaseToPanel(k_specialKeyBase + key, x, y);
    m_pendingSpecialRelease = {true, key, k_framesARepeatMaySpan};
}

void EventRouter::OnMouse(int button, int state, int x, int y)
{
    RouteMouse(button, state, x, y, glutGetModifiers());
}

void EventRouter::RouteMouse(int button, int state, int x, int y, int modifiers)
{
    HandButtonToPanel(button, state, x, y);

    bool toWorld = true;
    if (Tracked(button))
    {
        if (state == GLUT_DOWN)
        {
            const bool inPanel = m_shell.OverPanel(x, y);
            m_panelButtons[button] = inPanel;
            m_worldButtons[button] = !inPanel;
            toWorld = !inPanel;
            // ImGui itself lets go of a field only on a left click; any press in the world
            // takes the keys back.
            if (!inPanel && m_panel.PanelExists())
                ImGui::ClearActiveID();
        }
        else
        {
            toWorld = !m_panelButtons[button];
            m_panelButtons[button] = false;
            m_worldButtons[button] = false;
        }
    }
    else
    {
        toWorld = !m_shell.OverPanel(x, y);
    }
    m_shell.leftDownInWorld = m_worldButtons[GLUT_LEFT_BUTTON];

    if (toWorld)
        m_input.MouseWithModifiers(button, state, x, y, modifiers);
}

void EventRouter::OnMotion(int x, int y)
{
    if (m_panel.PanelExists())
        MoveInPanel(x, y);
    // A drag reaches the world when a button held for it was pressed over the world.
    if (m_worldButtons.any() || m_panelButtons.none())
        m_input.MouseMotion(x, y);
}

void EventRouter::OnPassiveMotion(int x, int y)
{
    if (m_panel.PanelExists())
        MoveInPanel(x, y);
}

void EventRouter::OnEntry(int state)
{
    // Otherwise ImGui keeps the last position inside and the control under it stays lit.
    if (state == GLUT_LEFT && m_panel.PanelExists())
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void EventRouter::OnMouseWheel(int wheel, int direction, int x, int y)
{
    if (m_panel.PanelExists())
        ImGui_ImplGLUT_MouseWheelFunc(wheel, direction, x, y);
    if (!m_shell.OverPanel(x, y))
        m_input.MouseWheel(wheel, direction, x, y);
}
