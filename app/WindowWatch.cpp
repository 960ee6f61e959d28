// A second X connection that asks for the main window's structure and focus events: its
// destruction, and the keyboard focus leaving it; and that asks the server which keys are down.
#include "app/WindowWatch.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
// Errors about the window that is gone are expected while freeglut lets go of it.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The focus leaves for good when it goes to another window. A grab of the keyboard (a window
// manager's switcher, a menu) only borrows it: keys let go meanwhile are up on the server, and
// the keymap tells of them.
bool FocusLeft(const XFocusChangeEvent& event, Window watched)
{
    return event.window == watched && event.detail != NotifyInferior &&
           (event.mode == NotifyNormal || event.mode == NotifyWhileGrabbed);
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
} // namespace

WindowWatch::~WindowWatch()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

bool WindowWatch::WatchMainWindow()
{
    Display* glDisplay = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (glDisplay == nullptr || drawable == 0)
        return false;
    m_display = XOpenDisplay(DisplayString(glDisplay));
    if (m_display == nullptr)
        return false;
    m_window = drawable;
    XSelectInput(m_display, m_window, StructureNotifyMask | FocusChangeMask);
    XFlush(m_display);
    return true;
}

void WindowWatch::ReadWatchEvents()
{
    if (m_display == nullptr)
        return;
    while (XPending(m_display) > 0)
    {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == m_window)
            m_destroyed = true;
        else if (event.type == FocusOut && FocusLeft(event.xfocus, m_window))
            m_focusLost = true;
        else if (event.type == MappingNotify)
            m_mappingChanged = true;
    }
}

bool WindowWatch::MainWindowDestroyed()
{
    if (!m_destroyed)
        ReadWatchEvents();
    return m_destroyed;
}

bool WindowWatch::NoteError(unsigned long resource, int errorCode)
{
    const bool aboutWindow =
        m_window != 0 && resource == m_window && (errorCode == BadWindow || errorCode == BadDrawable);
    if (aboutWindow)
        m_destroyed = true;
    return aboutWindow;
}

void WindowWatch::LetGo()
{
    if (m_display == nullptr)
        return;
    XSetErrorHandler(IgnoreXError);
    XCloseDisplay(m_display);
    m_display = nullptr;
}

bool WindowWatch::FocusLost()
{
    ReadWatchEvents();
    const bool lost = m_focusLost;
    m_focusLost = false;
    return lost;
}

bool WindowWatch::KeyDown(unsigned char character)
{
    ReadWatchEvents();
    if (m_display == nullptr)
        return true;
    if (m_mappingChanged)
        ReadMapping();
    const std::vector<unsigned char>& codes = m_keycodes[character];
    if (codes.empty())
        return true;
    char keys[32];
    XQueryKeymap(m_display, keys);
    for (const unsigned char code : codes)
    {
        if (keys[code / 8] & (1 << (code % 8)))
            return true;
    }
    return false;
}

void WindowWatch::ReadMapping()
{
    m_mappingChanged = false;
    for (std::vector<unsigned char>& codes : m_keycodes)
        codes.clear();
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(m_display, &low, &high);
    KeySym* syms = XGetKeyboardMapping(m_display, KeyCode(low), high - low + 1, &perCode);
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

void WindowWatch::Add(unsigned char c, unsigned char code)
{
    std::vector<unsigned char>& codes = m_keycodes[c];
    for (const unsigned char known : codes)
    {
        if (known == code)
            return;
    }
    codes.push_back(code);
}
