// Event routing between the world and the panel strip. A button pressed over the strip
// belongs to the panel until it is released, and so does the drag it starts: such events
// start no panning, picking or aiming. Key presses belong to the panel only while one of its
// text fields is being edited; releases always reach the test as well.
#include "app/Events.h"

#include "app/Panel.h"
#include "app/Shell.h"

#include <GL/freeglut.h>
#include <backends/imgui_impl_glut.h>
#include <bitset>
#include <imgui_internal.h>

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
}
} // namespace

void PassHeldEventsToPanel()
{
    for (int button = 0; button < k_trackedButtons; ++button)
    {
        HeldRelease& ready = heldUntilThisFrame[button];
        if (ready.held && PanelExists())
            ImGui_ImplGLUT_MouseFunc(button, GLUT_UP, ready.x, ready.y);
        ready = heldUntilNextFrame[button];
        heldUntilNextFrame[button] = {};
    }
    pressUnseen.reset();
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
}

void OnReshape(int w, int h)
{
    if (PanelExists())
        ImGui_ImplGLUT_ReshapeFunc(w, h);
    Resize(w, h);
}

void OnKeyboard(unsigned char key, int x, int y)
{
    const bool panelHasKeys = PanelEditsText();
    if (PanelExists())
        ImGui_ImplGLUT_KeyboardFunc(key, x, y);
    if (!panelHasKeys)
        Keyboard(key, x, y);
}

void OnKeyboardUp(unsigned char key, int x, int y)
{
    if (PanelExists())
        ImGui_ImplGLUT_KeyboardUpFunc(key, x, y);
    KeyboardUp(key, x, y);
}

void OnSpecial(int key, int x, int y)
{
    RouteSpecial(key, x, y, glutGetModifiers());
}

void RouteSpecial(int key, int x, int y, int modifiers)
{
    const bool panelHasKeys = PanelEditsText();
    if (PanelExists())
        ImGui_ImplGLUT_SpecialFunc(key, x, y);
    if (!panelHasKeys)
        KeyboardSpecialWithModifiers(key, modifiers);
}

void OnSpecialUp(int key, int x, int y)
{
    if (PanelExists())
        ImGui_ImplGLUT_SpecialUpFunc(key, x, y);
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
        ImGui_ImplGLUT_MotionFunc(x, y);
    // A drag reaches the world when a button held for it was pressed over the world.
    if (worldButtons.any() || panelButtons.none())
        MouseMotion(x, y);
}

void OnPassiveMotion(int x, int y)
{
    if (PanelExists())
        ImGui_ImplGLUT_MotionFunc(x, y);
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
    // These two only keep the panel's view of the keyboard and pointer complete.
    glutSpecialUpFunc(OnSpecialUp);
    glutPassiveMotionFunc(OnPassiveMotion);
}
