// A second X connection that asks for the main window's structure events; only the
// destruction is looked at.
#include "app/WindowWatch.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace
{
// Errors about the window that is gone are expected while freeglut lets go of it.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

WindowWatch::~WindowWatch()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

void WindowWatch::WatchMainWindow()
{
    Display* glDisplay = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (glDisplay == nullptr || drawable == 0)
        return;
    m_display = XOpenDisplay(DisplayString(glDisplay));
    if (m_display == nullptr)
        return;
    m_window = drawable;
    XSelectInput(m_display, m_window, StructureNotifyMask);
    XFlush(m_display);
}

bool WindowWatch::MainWindowDestroyed()
{
    if (m_display == nullptr || m_destroyed)
        return m_destroyed;
    while (XPending(m_display) > 0)
    {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == m_window)
            m_destroyed = true;
    }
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
