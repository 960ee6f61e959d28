// Xlib and XTest behind the driver. Every request that may hit a window that has just gone
// (or is not viewable yet) runs under an error trap, so a failed request is an answer, not
// the end of the test process.
#include "check/xcapture/XDriver.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace xcapture
{
namespace
{
constexpr Ms k_pollPeriod{50};

// Xlib's error handler takes no user data, so the code is passed through this variable. Traps must
// not overlap: a second one would reset the value and lose what the first had collected.
int g_trappedError = 0;

// Returning lets Xlib carry on after the failed request. If several requests fail, the last code
// stays.
int RecordError(Display*, XErrorEvent* event)
{
    g_trappedError = event->error_code;
    return 0;
}

// Collects X errors of the requests made during its lifetime instead of letting Xlib's
// default handler end the process.
class ErrorTrap
{
  public:
    explicit ErrorTrap(Display* display) : m_display(display)
    {
        // Flushes earlier requests first, so their errors go to the previous handler and are not
        // blamed on this trap.
        XSync(m_display, False);
        g_trappedError = 0;
        m_previous = XSetErrorHandler(RecordError);
    }
    ~ErrorTrap() { Release(); }

    // Waits for the replies and tells whether any request failed.
    bool Failed()
    {
        Release();
        return m_error != 0;
    }

  private:
    void Release()
    {
        // Runs once, from Failed() or from the destructor, whichever comes first. After Failed()
        // the trap is over: later requests are not covered, and asking again gives the same
        // answer.
        if (!m_active)
            return;
        // Errors arrive asynchronously, so the server must have answered everything before the
        // code is read and the old handler put back.
        XSync(m_display, False);
        m_error = g_trappedError;
        XSetErrorHandler(m_previous);
        m_active = false;
    }

    Display* m_display;
    XErrorHandler m_previous = nullptr;
    bool m_active = true;
    int m_error = 0;
};

// For 0xff0000 this is 16. An empty mask gives 0 instead of looping forever.
int LowestBit(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// One colour channel of a pixel value, scaled to 0..255 whatever its width.
int Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = LowestBit(mask);
    const unsigned long max = mask >> shift;
    // With mask 0xf800 the shift is 11 and max is 31, so a channel value of 16 becomes 16 * 255 /
    // 31 = 131, and 31 becomes exactly 255.
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// An empty image, which is what a failed capture returns, counts as having no content.
bool HasContent(const Image& image)
{
    return !image.Empty() && CountPixels(image, image.Bounds(), [](const Rgb& c) { return !IsBlack(c); }) > 0;
}
} // namespace

XDriver::XDriver(const char* displayName)
{
    // A server that is just starting, or busy accepting other clients, may refuse once.
    for (int attempt = 0; attempt < 10 && m_display == nullptr; ++attempt)
    {
        // Ten attempts with nine pauses add up to 900 ms of sleep before giving up.
        if (attempt > 0)
            std::this_thread::sleep_for(Ms(100));
        m_display = XOpenDisplay(displayName);
    }
    if (m_display == nullptr)
    {
        // XOpenDisplay reads DISPLAY when the name is null, so the message names that same value.
        const char* name = displayName ? displayName : getenv("DISPLAY");
        m_error = std::string("cannot open X display ") + (name ? name : "(DISPLAY is not set)");
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor) == True;
    // The connection stays open without XTest: finding and capturing windows do not need it, only
    // the faked input does.
    if (!m_hasXTest)
        m_error = "the X server has no XTest extension";
    m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    m_utf8String = XInternAtom(m_display, "UTF8_STRING", False);
}

XDriver::~XDriver()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// Reads the UTF-8 _NET_WM_NAME first and falls back to the older WM_NAME if that is absent or
// empty.
std::string XDriver::Title(WindowId window)
{
    std::string title;
    ErrorTrap trap(m_display);

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 4096 bytes of title are read.
    if (XGetWindowProperty(m_display, window, m_netWmName, 0, 1024, False, m_utf8String, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr)
    {
        if (type == m_utf8String && format == 8)
            title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty())
    {
        char* name = nullptr;
        if (XFetchName(m_display, window, &name) && name != nullptr)
        {
            title = name;
            XFree(name);
        }
    }
    // A window that vanished between the requests gives an empty title rather than a partial
    // answer.
    if (trap.Failed())
        return {};
    return title;
}

// Searches depth first and appends matches below the given parent; the parent itself is not
// tested. If a frame and the window in it both carry the title, the recursion adds the inner one,
// the list has grown, and the frame is skipped.
void XDriver::FindTitled(WindowId parent, const std::function<bool(const std::string&)>& wanted,
                         std::vector<WindowId>& found)
{
    ::Window root = 0, parentOut = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    {
        // This trap has its own block because the recursion and Title() set traps that use the
        // same global.
        ErrorTrap trap(m_display);
        const Status ok = XQueryTree(m_display, parent, &root, &parentOut, &children, &count);
        if (trap.Failed() || !ok)
            return;
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        // A window manager's frame may copy the title of the window it holds; the window
        // the application draws into is the innermost one.
        const size_t before = found.size();
        FindTitled(children[i], wanted, found);
        if (found.size() == before && wanted(Title(children[i])))
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
}

std::vector<WindowId> XDriver::WindowsTitled(const std::string& title)
{
    std::vector<WindowId> found;
    if (m_display)
        FindTitled(
            DefaultRootWindow(m_display), [&](const std::string& t) { return t == title; }, found);
    return found;
}

std::vector<WindowId> XDriver::ViewableTitledWindows()
{
    std::vector<WindowId> found;
    if (m_display)
        FindTitled(
            DefaultRootWindow(m_display), [](const std::string& t) { return !t.empty(); }, found);
    std::vector<WindowId> viewable;
    for (WindowId w : found)
        if (GetGeometry(w).viewable)
            viewable.push_back(w);
    return viewable;
}

WindowId XDriver::FindWindow(const std::string& title, Ms timeout)
{
    if (!m_display)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search comes before the clock check, so a zero timeout still looks once. XQueryTree
    // lists siblings from the bottom of the stack to the top, so among several matching siblings
    // the lowest one wins.
    for (;;)
    {
        for (WindowId w : WindowsTitled(title))
            if (GetGeometry(w).viewable)
                return w;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            m_error = "no viewable window titled \"" + title + "\"";
            return 0;
        }
        std::this_thread::sleep_for(k_pollPeriod);
    }
}

// Gives the window's place on the screen. If the window is gone, the caller gets a default
// Geometry.
Geometry XDriver::GetGeometry(WindowId window)
{
    Geometry g;
    ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return g;
    ::Window child = 0;
    int rootX = 0, rootY = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame; translating the window's own origin to the root gives screen coordinates.
    XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    if (trap.Failed())
        return g;
    g.x = rootX;
    g.y = rootY;
    g.width = attributes.width;
    g.height = attributes.height;
    // IsViewable means that the window and all its ancestors are mapped, not that nothing covers
    // it.
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

void XDriver::Activate(WindowId window)
{
    const Geometry g = GetGeometry(window);
    if (!g.viewable)
        return;
    Screen* screen = DefaultScreenOfDisplay(m_display);
    // On a 1920 pixel wide screen an 800 pixel window may start at 1120 at most, so x = 1500
    // becomes 1120. A window larger than the screen makes this negative; the max with 0 below then
    // puts it at 0 and keeps the clamp bounds in order. Capture() can read only what is on the
    // screen.
    const int maxX = WidthOfScreen(screen) - g.width;
    const int maxY = HeightOfScreen(screen) - g.height;
    const int x = std::clamp(g.x, 0, std::max(maxX, 0));
    const int y = std::clamp(g.y, 0, std::max(maxY, 0));
    {
        ErrorTrap trap(m_display);
        if (x != g.x || y != g.y)
            XMoveWindow(m_display, window, x, y);
        XRaiseWindow(m_display, window);
    }
    // Wait for the server (or a window manager) to carry the move out.
    const auto deadline = std::chrono::steady_clock::now() + Ms(2000);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const Geometry now = GetGeometry(window);
        // Stops when the window is gone, has arrived or did not need to move. A window manager may
        // place it elsewhere, so after two seconds the focus is set regardless.
        if (!now.viewable || (now.x == x && now.y == y) || (x == g.x && y == g.y))
            break;
        std::this_thread::sleep_for(Ms(10));
    }
    // Setting the focus fails if the window is no longer viewable. The error is absorbed and not
    // reported; WaitForFocus() tells whether the focus arrived.
    ErrorTrap trap(m_display);
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    trap.Failed();
}

bool XDriver::WaitForFocus(WindowId window, Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        // Only the window itself counts: focus on a child or on a surrounding frame keeps the wait
        // going.
        if (focus == window)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            m_error = "the window did not get the keyboard focus";
            return false;
        }
        std::this_thread::sleep_for(Ms(10));
    }
}

// Returns a picture of the full window size in window coordinates, with any part off the screen
// left black, or an empty image on failure. For a window 200 wide at rootX = -30, left is 30, so
// 170 columns are read and the first is stored in column 30.
Image XDriver::Capture(WindowId window)
{
    Image image;
    ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
        return image;
    ::Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &rootX, &rootY, &child);

    // XGetImage refuses rectangles that leave the screen, so read only the part on it.
    const int left = std::max(0, -rootX);
    const int top = std::max(0, -rootY);
    const int right = std::min(attributes.width, WidthOfScreen(attributes.screen) - rootX);
    const int bottom = std::min(attributes.height, HeightOfScreen(attributes.screen) - rootY);
    if (right <= left || bottom <= top)
        return image;

    XImage* x = XGetImage(m_display, window, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
    // The trap covers the attribute and translation requests as well, so a window that vanishes at
    // any point up to here ends in this branch.
    if (trap.Failed() || x == nullptr)
    {
        if (x)
            XDestroyImage(x);
        m_error = "XGetImage failed";
        return image;
    }

    image.width = attributes.width;
    image.height = attributes.height;
    // The zero fill is what makes the off-screen parts black; the loop below writes only the part
    // that was read.
    image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
    const Visual* visual = attributes.visual;
    for (int row = 0; row < x->height; ++row)
        for (int col = 0; col < x->width; ++col)
        {
            // XGetPixel hides the image's depth and byte order; the visual's masks then pick out
            // the channels.
            const unsigned long pixel = XGetPixel(x, col, row);
            image.Set(left + col, top + row,
                      {Channel(pixel, visual->red_mask), Channel(pixel, visual->green_mask),
                       Channel(pixel, visual->blue_mask)});
        }
    XDestroyImage(x);
    return image;
}

Image XDriver::WaitForDrawnFrame(WindowId window, Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        Image image = Capture(window);
        // Returns the very image that passed the test, since a new capture could show another
        // frame. A failed capture is retried like a black one, and on timeout the message below
        // replaces its error.
        if (HasContent(image))
            return image;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            m_error = "the window showed only black";
            return {};
        }
        std::this_thread::sleep_for(k_pollPeriod);
    }
}

// XTest presses a physical key, not a symbol: XK_a and XK_A usually share one keycode, so the
// caller has to hold Shift for the capital.
bool XDriver::FakeKey(KeySym key, bool press)
{
    const KeyCode code = XKeysymToKeycode(m_display, key);
    if (code == 0)
    {
        const char* name = XKeysymToString(key);
        m_error = std::string("no key produces keysym ") + (name ? name : std::to_string(key));
        return false;
    }
    // The request is only queued here; Gap() sends it and waits until the server has handled it.
    XTestFakeKeyEvent(m_display, code, press ? True : False, CurrentTime);
    Gap();
    return true;
}

void XDriver::ModifiersDown(Modifiers modifiers)
{
    if (modifiers & k_shift)
        FakeKey(XK_Shift_L, true);
    if (modifiers & k_control)
        FakeKey(XK_Control_L, true);
}

// Releases in the opposite order to ModifiersDown().
void XDriver::ModifiersUp(Modifiers modifiers)
{
    if (modifiers & k_control)
        FakeKey(XK_Control_L, false);
    if (modifiers & k_shift)
        FakeKey(XK_Shift_L, false);
}

bool XDriver::KeyDown(KeySym key, Modifiers modifiers)
{
    // Modifiers go down before the key so that its press event carries them. They stay down, even
    // if the key itself fails, until KeyUp() or ModifiersUp() is called.
    ModifiersDown(modifiers);
    return FakeKey(key, true);
}

bool XDriver::KeyUp(KeySym key, Modifiers modifiers)
{
    // The key is released first, so the application still sees the modifiers on the release event.
    const bool ok = FakeKey(key, false);
    ModifiersUp(modifiers);
    return ok;
}

bool XDriver::TapKey(KeySym key, Modifiers modifiers, Ms hold)
{
    // Where the X server cannot tell it a repeat, the application takes a press that follows the
    // same key's release within two frames for a desktop's auto-repeat; a person's second tap
    // comes later than that, and so does ours.
    const auto sinceLastTap = std::chrono::steady_clock::now() - m_lastTapUp;
    // Waits only for what is left of the gap, and only if the same key is tapped again; another
    // key goes out at once.
    if (key == m_lastTap && sinceLastTap < k_secondTapGap)
        Wait(std::chrono::duration_cast<Ms>(k_secondTapGap - sinceLastTap));
    if (!KeyDown(key, modifiers))
    {
        // KeyDown() has already pressed the modifiers by the time the key proves unknown, so they
        // must be lifted here.
        ModifiersUp(modifiers);
        return false;
    }
    Wait(hold);
    const bool ok = KeyUp(key, modifiers);
    m_lastTap = key;
    // Taken after KeyUp() has synced, so the server has already handled the release and the next
    // wait is not cut short.
    m_lastTapUp = std::chrono::steady_clock::now();
    return ok;
}

// With firstPress the key is pressed and released and ends up; without it the key is released and
// pressed again and ends down. The keycode is looked up before the grab, so an unknown key leaves
// the server alone.
bool XDriver::FakeKeyPair(KeySym key, bool firstPress)
{
    const KeyCode code = XKeysymToKeycode(m_display, key);
    if (code == 0)
    {
        const char* name = XKeysymToString(key);
        m_error = std::string("no key produces keysym ") + (name ? name : std::to_string(key));
        return false;
    }
    // With the server grabbed no other client's request comes between the two: the key is never
    // seen up (or down) on the server in between, as with a desktop's own repeat.
    XGrabServer(m_display);
    XTestFakeKeyEvent(m_display, code, firstPress ? True : False, CurrentTime);
    XTestFakeKeyEvent(m_display, code, firstPress ? False : True, CurrentTime);
    XUngrabServer(m_display);
    Gap();
    return true;
}

bool XDriver::QuickTapKey(KeySym key)
{
    return FakeKeyPair(key, true);
}

bool XDriver::RepeatKey(KeySym key)
{
    // Meant for a key that is already held: it is still down afterwards and needs a KeyUp().
    return FakeKeyPair(key, false);
}

bool XDriver::SendAtOnce(const std::vector<FakeEvent>& events)
{
    // All keys are resolved before anything is sent, so one unknown keysym means that none of the
    // events goes out.
    std::vector<KeyCode> codes;
    for (const FakeEvent& e : events)
    {
        if (e.kind != FakeEvent::k_keyDown && e.kind != FakeEvent::k_keyUp)
            continue;
        const KeyCode code = XKeysymToKeycode(m_display, e.what);
        if (code == 0)
        {
            const char* name = XKeysymToString(e.what);
            m_error = std::string("no key produces keysym ") + (name ? name : std::to_string(e.what));
            return false;
        }
        codes.push_back(code);
    }
    XGrabServer(m_display);
    // Indexes codes, which has entries for key events only, so it must not advance on buttons. For
    // key down, button down, key up, codes has two entries: the button leaves the index at 1 and
    // the key up uses codes[1].
    size_t key = 0;
    for (const FakeEvent& e : events)
    {
        switch (e.kind)
        {
        case FakeEvent::k_keyDown:
        case FakeEvent::k_keyUp:
            XTestFakeKeyEvent(m_display, codes[key++], e.kind == FakeEvent::k_keyDown ? True : False,
                              CurrentTime);
            break;
        case FakeEvent::k_buttonDown:
        case FakeEvent::k_buttonUp:
            XTestFakeButtonEvent(m_display, static_cast<unsigned>(e.what),
                                 e.kind == FakeEvent::k_buttonDown ? True : False, CurrentTime);
            break;
        }
    }
    // The release of the grab is only queued until the XSync in Gap() sends it, so that call must
    // follow.
    XUngrabServer(m_display);
    Gap();
    return true;
}

void XDriver::DestroyWindow(WindowId window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

// This only sends a request to the window manager. The sync shows that the server has it, not that
// it was carried out, so poll Iconified() for the result.
void XDriver::Iconify(WindowId window)
{
    XIconifyWindow(m_display, window, DefaultScreen(m_display));
    XSync(m_display, False);
}

// WM_STATE is kept by the window manager; a window without that property counts as not iconified.
bool XDriver::Iconified(WindowId window)
{
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(m_display);
    const bool read = XGetWindowProperty(m_display, window, wmState, 0, 1, False, wmState, &type, &format,
                                         &count, &after, &data) == Success;
    // The first field is the state, as 32-bit data comes to the client: in a long.
    const bool iconic = read && !trap.Failed() && data && format == 32 && count >= 1 &&
                        reinterpret_cast<const long*>(data)[0] == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

WindowId XDriver::OpenWindow(const std::string& title, int width, int height)
{
    ErrorTrap trap(m_display);
    const int screen = DefaultScreen(m_display);
    const ::Window window =
        XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(width), unsigned(height),
                            0, BlackPixel(m_display, screen), WhitePixel(m_display, screen));
    XStoreName(m_display, window, title.c_str());
    XWMHints hints{};
    // Tells the window manager that this window expects to be given the keyboard focus.
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(m_display, window, &hints);
    XMapWindow(m_display, window);
    // Xlib picks the window id on the client side, so it is nonzero even if the server refused the
    // window; only the trap shows that.
    if (trap.Failed())
    {
        m_error = "cannot open a window titled \"" + title + "\"";
        return 0;
    }
    return window;
}

bool XDriver::GrabKeyboard()
{
    // Until UngrabKeyboard(), key events go to this connection and not to the focused window,
    // because owner_events is False. The async modes keep event processing from freezing.
    const int status = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    XSync(m_display, False);
    if (status != GrabSuccess)
        m_error = "the keyboard is held by another program";
    return status == GrabSuccess;
}

void XDriver::UngrabKeyboard()
{
    XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
}

void XDriver::MoveTo(WindowId window, Point p)
{
    ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return;
    ::Window child = 0;
    int rootX = 0, rootY = 0;
    // XTest wants screen coordinates, so the point is translated from the window's. If the window
    // is gone, the pointer stays where it was.
    XTranslateCoordinates(m_display, window, attributes.root, p.x, p.y, &rootX, &rootY, &child);
    if (trap.Failed())
        return;
    XTestFakeMotionEvent(m_display, XScreenNumberOfScreen(attributes.screen), rootX, rootY, CurrentTime);
    Gap();
}

void XDriver::ButtonDown(Button button, Modifiers modifiers)
{
    // Pressed first, so that the button event carries the modifiers; ButtonUp() lifts them only
    // after the button.
    ModifiersDown(modifiers);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    Gap();
}

void XDriver::ButtonUp(Button button, Modifiers modifiers)
{
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    Gap();
    ModifiersUp(modifiers);
}

void XDriver::Click(WindowId window, Point p, Button button, Modifiers modifiers)
{
    MoveTo(window, p);
    ButtonDown(button, modifiers);
    ButtonUp(button, modifiers);
}

void XDriver::Drag(WindowId window, Point from, Point to, Button button, int steps, Modifiers modifiers)
{
    // At least one step, since the loop divides by this and has to reach the end point.
    steps = std::max(steps, 1);
    MoveTo(window, from);
    ButtonDown(button, modifiers);
    for (int i = 1; i <= steps; ++i)
        MoveTo(window, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    ButtonUp(button, modifiers);
}

void XDriver::Gap()
{
    // Handled before the sleep, so the server stamps the next event at least the gap later: one
    // that reads two requests at once (a busy one does) stamps both with one time, and a release
    // and a press a millisecond apart are what a desktop's repeat looks like.
    XSync(m_display, False);
    // With a zero gap only the sync remains, which still keeps the events in order.
    if (m_eventGap.count() > 0)
        std::this_thread::sleep_for(m_eventGap);
}

void XDriver::Sync()
{
    if (m_display)
        XSync(m_display, False);
}

void XDriver::Wait(Ms duration)
{
    // Syncing first makes the duration count from when the server has handled the queued events,
    // so TapKey() really holds the key that long.
    Sync();
    std::this_thread::sleep_for(duration);
}
} // namespace xcapture
