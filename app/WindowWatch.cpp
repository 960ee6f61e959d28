// A second X connection that asks for the main window's structure events; only the
// destruction is looked at.
#include "app/WindowWatch.h"

#include "app/Shell.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace
{
Display* watchDisplay = nullptr;
Window watchedWindow = 0;
bool destroyed = false;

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
    XSelectInput(watchDisplay, watchedWindow, StructureNotifyMask);
    XFlush(watchDisplay);
    previousHandler = XSetErrorHandler(NoteMissingWindow);
}

bool MainWindowDestroyed()
{
    if (watchDisplay == nullptr || destroyed)
        return destroyed;
    while (XPending(watchDisplay) > 0)
    {
        XEvent event;
        XNextEvent(watchDisplay, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == watchedWindow)
            destroyed = true;
    }
    return destroyed;
}

void ExitWithoutWindow()
{
    XSetErrorHandler(IgnoreXError);
    XCloseDisplay(watchDisplay);
    watchDisplay = nullptr;
    Exit(0);
}
