// Drives windows of the X server in DISPLAY as a person at the screen would: finds them by
// title, reads them back as pictures, and sends keys, pointer motion and button presses
// through the XTest extension.
#pragma once

#include "check/xcapture/Image.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Keysym names only (XK_a, XK_Escape ...); Xlib itself stays out of the checks, its macros
// (None, Bool, Status ...) collide with GoogleTest.
#include <X11/keysym.h>

struct _XDisplay;

namespace xcapture
{
using Ms = std::chrono::milliseconds;
// An X window identifier; 0 is no window.
using WindowId = unsigned long;
using KeySym = unsigned long;

// Modifier keys held around a key or button event; combine with |.
enum Modifiers : unsigned
{
    k_noModifiers = 0,
    k_shift = 1u << 0,
    k_control = 1u << 1,
};
inline Modifiers operator|(Modifiers a, Modifiers b)
{
    return Modifiers(unsigned(a) | unsigned(b));
}

struct Point
{
    int x = 0;
    int y = 0;
};

// Window position on the root window and its size.
struct Geometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// Mouse buttons as X numbers them; 4 and 5 are the wheel.
enum Button : unsigned
{
    k_left = 1,
    k_middle = 2,
    k_right = 3,
    k_wheelUp = 4,
    k_wheelDown = 5,
};

class XDriver
{
  public:
    // Connects to `displayName`, or to DISPLAY when null. Check Connected() or Error().
    explicit XDriver(const char* displayName = nullptr);
    ~XDriver();

    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;

    bool Connected() const { return m_display != nullptr; }
    // Why the connection or the last operation failed.
    const std::string& Error() const { return m_error; }
    // XTest is there to send input with.
    bool CanSendInput() const { return m_hasXTest; }
    _XDisplay* XDisplay() const { return m_display; }

    // Waits until a viewable window with exactly this WM_NAME or _NET_WM_NAME exists, at any
    // depth below the root (a window manager may reparent it); 0 after `timeout`.
    WindowId FindWindow(const std::string& title, Ms timeout = Ms(10000));
    // Every window below the root with that title now, viewable or not; of a window and
    // its descendant with the same title, only the descendant.
    std::vector<WindowId> WindowsTitled(const std::string& title);
    // Every viewable window below the root with a title, whatever it says.
    std::vector<WindowId> ViewableTitledWindows();
    std::string Title(WindowId window);

    // Position on the root and size; not viewable (and zero) if the window is gone.
    Geometry GetGeometry(WindowId window);

    // Puts the window where a person would work with it: fully on the screen when it fits,
    // above the others, with the keyboard focus.
    void Activate(WindowId window);
    // Waits until the window has the keyboard focus; false after `timeout`.
    bool WaitForFocus(WindowId window, Ms timeout);

    // The window's contents as they are on the screen; parts off the screen stay black.
    // Empty if the window is not viewable or gone.
    Image Capture(WindowId window);
    // Captures until a frame shows a pixel that is not black; empty after `timeout`.
    Image WaitForDrawnFrame(WindowId window, Ms timeout = Ms(10000));

    // Keys by keysym (XK_a, XK_Escape, XK_Left ...), with the modifiers held around them.
    bool KeyDown(KeySym key, Modifiers modifiers = k_noModifiers);
    bool KeyUp(KeySym key, Modifiers modifiers = k_noModifiers);
    // Press, hold for `hold` (long enough for frames to see the key down), release. A second
    // tap of the same key comes at least k_secondTapGap after the first one's release.
    bool TapKey(KeySym key, Modifiers modifiers = k_noModifiers, Ms hold = Ms(60));
    // Press and release in one flush, so both reach the application between two frames.
    bool QuickTapKey(KeySym key);
    // What a desktop server sends for a held key's auto-repeat: a release and at once a press
    // of the same key, in one flush. Xvfb repeats no key that XTest holds down.
    bool RepeatKey(KeySym key);

    // Pointer to a pixel of the window, origin at its top left.
    void MoveTo(WindowId window, Point p);
    void ButtonDown(Button button, Modifiers modifiers = k_noModifiers);
    void ButtonUp(Button button, Modifiers modifiers = k_noModifiers);
    void Click(WindowId window, Point p, Button button = k_left, Modifiers modifiers = k_noModifiers);
    // Press at `from`, move in `steps` even steps to `to`, release there.
    void Drag(WindowId window, Point from, Point to, Button button = k_left, int steps = 10,
              Modifiers modifiers = k_noModifiers);

    // Key and button events sent as one: with the server grabbed, in one flush, so that they
    // reach the application in one read and so between the same two of its frames.
    struct FakeEvent
    {
        enum Kind
        {
            k_keyDown,
            k_keyUp,
            k_buttonDown,
            k_buttonUp,
        } kind;
        unsigned long what; // a KeySym or a Button
    };
    bool SendAtOnce(const std::vector<FakeEvent>& events);

    // Destroys a window as another program may, behind its owner's back.
    void DestroyWindow(WindowId window);
    // Asks the window manager to iconify the window, as its minimise button does.
    void Iconify(WindowId window);
    // Whether the window manager keeps the window iconified now (its WM_STATE says so).
    bool Iconified(WindowId window);
    // Opens a plain window of this connection, titled, as another program's that takes the
    // keyboard focus when it is given it; 0 if it could not.
    WindowId OpenWindow(const std::string& title, int width = 300, int height = 200);
    // Takes the keyboard as a switcher or a screen lock does: until UngrabKeyboard, keys go to
    // this connection, whichever window has the focus. False if another program holds it.
    bool GrabKeyboard();
    void UngrabKeyboard();

    // Time between synthetic events, as the server stamps them, so the application handles each in
    // its own turn.
    void SetEventGap(Ms gap) { m_eventGap = gap; }
    // Sends what is queued and waits until the server has handled it.
    void Sync();
    // Sync, then sleep.
    void Wait(Ms duration);

  private:
    void ModifiersDown(Modifiers modifiers);
    void ModifiersUp(Modifiers modifiers);
    bool FakeKey(KeySym key, bool press);
    // Both events of a key, in this order, with no gap and no other client's request between them.
    bool FakeKeyPair(KeySym key, bool firstPress);
    void Gap();
    void FindTitled(WindowId parent, const std::function<bool(const std::string&)>& wanted,
                    std::vector<WindowId>& found);

    _XDisplay* m_display = nullptr;
    bool m_hasXTest = false;
    unsigned long m_netWmName = 0; // atoms
    unsigned long m_utf8String = 0;
    Ms m_eventGap{15};
    static constexpr Ms k_secondTapGap{200};
    KeySym m_lastTap = 0; // none yet
    std::chrono::steady_clock::time_point m_lastTapUp;
    std::string m_error;
};
} // namespace xcapture
