// Notices when another program destroys the main window. freeglut itself ignores that and
// would run on with no window, so the shell watches the window on a connection of its own.
#pragma once

struct _XDisplay;

class WindowWatch
{
  public:
    WindowWatch() = default;
    // Closes the connection.
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Starts watching the window of the current GL context; call once it exists.
    void WatchMainWindow();

    // True once the watched window has been destroyed. Reads only what has arrived; never blocks.
    bool MainWindowDestroyed();

    // An X error of the process's own connection: drawing into the window may fail before its
    // destruction has been read, and such an error is that news. True when the error was about
    // the watched window (it is then noted as destroyed).
    bool NoteError(unsigned long resource, int errorCode);

    // Before the process ends without its window: errors about the window are ignored from here
    // on, so that freeglut's clean-up does not trip over it, and the connection is closed.
    void LetGo();

  private:
    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_destroyed = false;
};
