// Notices when another program destroys the main window. freeglut itself ignores that and
// would run on with no window, so the shell watches the window on a connection of its own. The
// same connection tells the shell's routing when the window loses the keyboard focus, which
// keys are down on the server, and which of the window's key presses repeat a held key.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct _XDisplay;

// What a key's press was, as the server tells.
enum class PressKind
{
    Unknown, // the server has no such press (one made up by a check, or no connection)
    Repeat,  // a held key's repeat
    New,     // a press of its own, however soon after the key's release
};

// The keyboard as the X server has it, asked by the routing at the start of every frame and
// at every press.
class KeyboardOnServer
{
  public:
    virtual ~KeyboardOnServer() = default;
    // True once for every loss of the keyboard focus since the last call.
    virtual bool FocusLost() = 0;
    // Whether a key that types `character` is down now; true when no key types it.
    virtual bool KeyDown(unsigned char character) = 0;
    // What the press of `character` (or of the special key, GLUT_KEY_...) being handled now
    // was. Asked once for every press, in the order they come, so that each meets its own
    // event on the server.
    virtual PressKind KindOfPress(unsigned char character)
    {
        (void)character;
        return PressKind::Unknown;
    }
    virtual PressKind KindOfSpecialPress(int key)
    {
        (void)key;
        return PressKind::Unknown;
    }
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
    PressKind KindOfPress(unsigned char character) override;
    PressKind KindOfSpecialPress(int key) override;

  private:
    // A press the window was sent, read here before or after freeglut hands it on.
    struct Press
    {
        unsigned char keycode;
        bool repeat;
    };
    // A key as its last event left it: down, or released at that time.
    struct KeyOnServer
    {
        bool down = false;
        bool released = false;
        uint32_t releaseTime = 0;
    };

    void ReadWatchEvents();
    void NoteKeyEvent(bool press, unsigned char keycode, unsigned long time);
    // The oldest press not asked about yet of one of these keycodes, taken off the list.
    PressKind TakePress(const std::vector<unsigned char>& codes);
    PressKind KindOfPressOf(const std::vector<unsigned char>& codes);
    // The keycodes of the keys that type each character, with Control (1..26) for a letter's.
    void ReadMapping();
    void Add(unsigned char character, unsigned char keycode);

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_destroyed = false;
    bool m_focusLost = false;
    bool m_mappingChanged = true;
    std::vector<unsigned char> m_keycodes[256];
    std::deque<Press> m_presses;
    KeyOnServer m_keys[256];
};
