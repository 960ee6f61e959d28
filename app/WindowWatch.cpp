// A second X connection that asks for the main window's structure and focus events: its
// destruction, and the keyboard focus leaving it; and that asks the server which keys are down.
#include "app/WindowWatch.h"

#include "app/Events.h"
#include "app/Shell.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <vector>

namespace
{
Display* watchDisplay = nullptr;
Window watchedWindow = 0;
bool destroyed = false;
bool focusLost = false;
bool mappingChanged = true;

XErrorHandler previousHandler = nullptr;

// Errors about the window that is gone are expected while freeglut lets go of it.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Drawing into the window may fail before its destruction has been read: such an error is
// that news, and the next timer tick ends the process. Other errors go where they went.
int NoteMissingWindow(Display* display, XErrorEvent* error)
{
    const bool aboutWindow = error->resourceid == watchedWindow &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (aboutWindow)
    {
        destroyed = true;
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

// The focus leaves for good when it goes to another window. A grab of the keyboard (a window
// manager's switcher, a menu) only borrows it: keys let go meanwhile are up on the server, and
// the keymap tells of them.
bool FocusLeft(const XFocusChangeEvent& event)
{
    return event.window == watchedWindow && event.detail != NotifyInferior &&
           (event.mode == NotifyNormal || event.mode == NotifyWhileGrabbed);
}

void ReadWatchEvents()
{
    if (watchDisplay == nullptr)
        return;
    while (XPending(watchDisplay) > 0)
    {
        XEvent event;
        XNextEvent(watchDisplay, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == watchedWindow)
            destroyed = true;
        else if (event.type == FocusOut && FocusLeft(event.xfocus))
            focusLost = true;
        else if (event.type == MappingNotify)
            mappingChanged = true;
    }
}

// The character freeglut hands on for a key with this keysym, as Xlib's XLookupString makes it
// without modifiers; 0 for none.
unsigned char CharacterOfKeysym(KeySym sym)
{
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return static_cast<unsigned char>(sym);
    const bool control = (sym >= XK_BackSpace && sym <= XK_Clear) || sym == XK_Return || sym == XK_Escape ||
                         sym == XK_Delete || sym == XK_KP_Space || sym == XK_KP_Tab || sym == XK_KP_Enter ||
                         (sym >= XK_KP_Multiply && sym <= XK_KP_9) || sym == XK_KP_Equal;
    return control ? static_cast<unsigned char>(sym & 0x7f) : 0;
}

// The keycodes of the keys that type each character, with Control (1..26) for a letter's.
class ServerKeyboard : public KeyboardOnServer
{
  public:
    bool FocusLost() override
    {
        ReadWatchEvents();
        const bool lost = focusLost;
        focusLost = false;
        return lost;
    }

    bool KeyDown(unsigned char character) override
    {
        ReadWatchEvents();
        if (mappingChanged)
            ReadMapping();
        const std::vector<KeyCode>& codes = m_keycodes[character];
        if (codes.empty())
            return true;
        char keys[32];
        XQueryKeymap(watchDisplay, keys);
        for (const KeyCode code : codes)
        {
            if (keys[code / 8] & (1 << (code % 8)))
                return true;
        }
        return false;
    }

  private:
    void ReadMapping()
    {
        mappingChanged = false;
        for (std::vector<KeyCode>& codes : m_keycodes)
            codes.clear();
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(watchDisplay, &low, &high);
        KeySym* syms = XGetKeyboardMapping(watchDisplay, KeyCode(low), high - low + 1, &perCode);
        if (syms == nullptr)
            return;
        for (int code = low; code <= high; ++code)
        {
            for (int column = 0; column < perCode; ++column)
            {
                const unsigned char c = CharacterOfKeysym(syms[(code - low) * perCode + column]);
                if (c == 0)
                    continue;
                Add(c, KeyCode(code));
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                    Add(static_cast<unsigned char>(c & 0x1f), KeyCode(code));
            }
        }
        XFree(syms);
    }

    void Add(unsigned char c, KeyCode code)
    {
        std::vector<KeyCode>& codes = m_keycodes[c];
        for (const KeyCode known : codes)
        {
            if (known == code)
                return;
        }
        codes.push_back(code);
    }

    std::vector<KeyCode> m_keycodes[256];
};

ServerKeyboard serverKeyboard;
} // namespace

void WatchMainWindow()
{
    Display* glDisplay = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (glDisplay == nullptr || drawable == 0)
        return;
    watchDisplay = XOpenDisplay(DisplayString(glDisplay));
    if (watchDisplay == nullptr)
        return;
    watchedWindow = drawable;
    XSelectInput(watchDisplay, watchedWindow, StructureNotifyMask | FocusChangeMask);
    XFlush(watchDisplay);
    previousHandler = XSetErrorHandler(NoteMissingWindow);
    WatchKeyboard(&serverKeyboard);
}

bool MainWindowDestroyed()
{
    if (!destroyed)
        ReadWatchEvents();
    return destroyed;
}

void ExitWithoutWindow()
{
    WatchKeyboard(nullptr);
    XSetErrorHandler(IgnoreXError);
    XCloseDisplay(watchDisplay);
    watchDisplay = nullptr;
    Exit(0);
}
