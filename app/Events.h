// What freeglut calls: each event goes to the panel's ImGui back end first, then to the
// shell's bindings unless it belongs to the panel.
#pragma once

// Registers every callback of the main window with freeglut.
void RegisterCallbacks();

// Routing, exposed so it can be driven without freeglut's loop.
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
bool PanelHoldsReleases();

// Called at the start of every frame, before the step: hands the test a key release held back
// to tell it from a held key's repeat, once no repeat can follow it any more.
void PassHeldKeyReleaseToTest();

// Forgets which buttons and keys are held, as after all were released.
void ResetEventRouting();

// Whether the person holds, in the window, a key that `character` comes from (whatever the
// modifiers), as far as the window's events and the keyboard watched tell.
bool KeyHeldInWindow(unsigned char character);
// Whether the person holds the left button down, pressed over the world.
bool LeftButtonHeldInWorld();

// The keyboard as the X server has it, asked at the start of every frame: a key the test holds
// is released there once the window has lost the keyboard focus or the key is up on the
// server, since its release then went to another window or to nobody.
class KeyboardOnServer
{
  public:
    virtual ~KeyboardOnServer() = default;
    // True once for every loss of the keyboard focus since the last call.
    virtual bool FocusLost() = 0;
    // Whether a key that types `character` is down now; true when no key types it.
    virtual bool KeyDown(unsigned char character) = 0;
};
// The keyboard asked from now on; with none (null), only the window's own key events count.
void WatchKeyboard(KeyboardOnServer* keyboard);
