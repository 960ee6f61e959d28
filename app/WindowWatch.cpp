// A second X connection that asks for the main window's structure, focus and key events: its
// destruction, the keyboard focus leaving it, and when each key went down or up; and that asks
// the server which keys are down.
#include "app/WindowWatch.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
// Where the server cannot leave the releases out, a held key's repeat comes as a release and a
// press at one instant, to the millisecond or the next; a person, or a program typing, takes
// longer than this between letting a key go and pressing it again.
constexpr uint32_t k_repeatPairMs = 3;
// Presses no one asks about (keys freeglut hands on to no callback) are forgotten beyond this.
constexpr size_t k_mostPressesKept = 64;

// The keysyms of the special keys whose presses the routing asks about, as freeglut names them.
struct SpecialKeysyms
{
    int key;
    KeySym syms[2];
};
const SpecialKeysyms k_specialKeysyms[] = {
    {GLUT_KEY_F1, {XK_F1, 0}},
    {GLUT_KEY_F2, {XK_F2, 0}},
    {GLUT_KEY_F3, {XK_F3, 0}},
    {GLUT_KEY_F4, {XK_F4, 0}},
    {GLUT_KEY_F5, {XK_F5, 0}},
    {GLUT_KEY_F6, {XK_F6, 0}},
    {GLUT_KEY_F7, {XK_F7, 0}},
    {GLUT_KEY_F8, {XK_F8, 0}},
    {GLUT_KEY_F9, {XK_F9, 0}},
    {GLUT_KEY_F10, {XK_F10, 0}},
    {GLUT_KEY_F11, {XK_F11, 0}},
    {GLUT_KEY_F12, {XK_F12, 0}},
    {GLUT_KEY_LEFT, {XK_Left, XK_KP_Left}},
    {GLUT_KEY_UP, {XK_Up, XK_KP_Up}},
    {GLUT_KEY_RIGHT, {XK_Right, XK_KP_Right}},
    {GLUT_KEY_DOWN, {XK_Down, XK_KP_Down}},
    {GLUT_KEY_PAGE_UP, {XK_Prior, XK_KP_Prior}},
    {GLUT_KEY_PAGE_DOWN, {XK_Next, XK_KP_Next}},
    {GLUT_KEY_HOME, {XK_Home, XK_KP_Home}},
    {GLUT_KEY_END, {XK_End, XK_KP_End}},
    {GLUT_KEY_INSERT, {XK_Insert, XK_KP_Insert}},
};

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
    // Key events go to every connection that asks for them, freeglut's and this one alike. Here
    // a held key's repeats come as presses alone, without the release the server otherwise makes
    // up before each; it also makes up none before a quick new press, which a connection that
    // has not asked for XKB gets.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    XSelectInput(m_display, m_window, StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask);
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
        else if (event.type == KeyPress || event.type == KeyRelease)
            NoteKeyEvent(event.type == KeyPress, static_cast<unsigned char>(event.xkey.keycode),
                         event.xkey.time);
    }
}

void WindowWatch::NoteKeyEvent(bool press, unsigned char keycode, unsigned long time)
{
    KeyOnServer& key = m_keys[keycode];
    // The server's clock counts milliseconds in 32 bits and wraps.
    const uint32_t now = uint32_t(time);
    if (!press)
    {
        key = {false, true, now};
        return;
    }
    const bool repeat = key.down || (key.released && uint32_t(now - key.releaseTime) <= k_repeatPairMs);
    key = {true, false, 0};
    m_presses.push_back({keycode, repeat});
    if (m_presses.size() > k_mostPressesKept)
        m_presses.pop_front();
}

PressKind WindowWatch::TakePress(const std::vector<unsigned char>& codes)
{
    for (auto it = m_presses.begin(); it != m_presses.end(); ++it)
    {
        for (const unsigned char code : codes)
        {
            if (it->keycode != code)
                continue;
            const bool repeat = it->repeat;
            m_presses.erase(it);
            return repeat ? PressKind::Repeat : PressKind::New;
        }
    }
    return PressKind::Unknown;
}

// freeglut may hand a press on before this connection has read it; a round trip brings every
// event the server sent before it.
PressKind WindowWatch::KindOfPressOf(const std::vector<unsigned char>& codes)
{
    ReadWatchEvents();
    if (m_display == nullptr || codes.empty())
        return PressKind::Unknown;
    PressKind kind = TakePress(codes);
    if (kind == PressKind::Unknown)
    {
        XSync(m_display, False);
        ReadWatchEvents();
        kind = TakePress(codes);
    }
    return kind;
}

PressKind WindowWatch::KindOfPress(unsigned char character)
{
    if (m_display != nullptr && m_mappingChanged)
        ReadMapping();
    return KindOfPressOf(m_keycodes[character]);
}

PressKind WindowWatch::KindOfSpecialPress(int key)
{
    if (m_display == nullptr)
        return PressKind::Unknown;
    std::vector<unsigned char> codes;
    for (const SpecialKeysyms& special : k_specialKeysyms)
    {
        if (special.key != key)
            continue;
        for (const KeySym sym : special.syms)
        {
            const KeyCode code = sym != 0 ? XKeysymToKeycode(m_display, sym) : 0;
            if (code != 0)
                codes.push_back(code);
        }
    }
    return KindOfPressOf(codes);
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
