// Notices when another program destroys the main window. freeglut itself ignores that and
// would run on with no window, so the shell watches the window on a connection of its own. The
// same connection tells the shell's routing when the window loses the keyboard focus and which
// keys are down on the server.
#pragma once

#include <vector>

struct _XDisplay;

// The keyboard as the X server has it, asked by the routing at the start of every frame.
class KeyboardOnServer
{
  public:
    virtual ~KeyboardOnServer() = default;
    // True once for every loss of the keyboard focus since the last call.
    virtual bool FocusLost() = 0;
    // Whether a key that types `character` is down now; true when no key types it.
    virtual bool KeyDown(unsigned char character) = 0;
};

class WindowWatch : public KeyboardOnServer
{
  public:
    WindowWatch() = default;
    // Closes the connection.
    ~WindowWatch() override;
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Starts watching the window of the current GL context, and the keyboard; call once the
    // window exists. False when there is no connection to watch it on.
    bool WatchMainWindow();

    // True once the watched window has been destroyed. Reads only what has arrived; never blocks.
    bool MainWindowDestroyed();

    // An X error of the process's own connection: drawing into the window may fail before its
    // destruction has been read, and such an error is that news. True when the error was about
    // the watched window (it is then noted as destroyed).
    bool NoteError(unsigned long resource, int errorCode);

    // Before the process ends without its window: errors about the window are ignored from here
    // on, so that freeglut's clean-up does not trip over it, and the connection is closed.
    void LetGo();

    bool FocusLost() override;
    bool KeyDown(unsigned char character) override;

  private:
    void ReadWatchEvents();
    // The keycodes of the keys that type each character, with Control (1..26) for a letter's.
    void ReadMapping();
    void Add(unsigned char character, unsigned char keycode);

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_destroyed = false;
    bool m_focusLost = false;
    bool m_mappingChanged = true;
    std::vector<unsigned char> m_keycodes[256];
};
