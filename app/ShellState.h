// The shell's state: the current test, the view, the settings, the panel strip's width, the
// requests for the frame loop and the messages shown in the window, with the operations on them
// that every module below the frame loop may use.
#pragma once

#include "app/Messages.h"
#include "app/Requests.h"
#include "app/WindowLimits.h"
#include "framework/Settings.h"
#include "framework/Test.h"

#include <bitset>

// The panel strip's width at scale 1.
constexpr int k_panelWidth = 200;

// A rectangle of window pixels, from the top left.
struct PixelRect
{
    int x = 0, y = 0, width = 0, height = 0;

    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct ShellState
{
    ShellState() = default;
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;
    ~ShellState() { delete test; }

    int width = k_defaultWindowWidth;
    int height = k_defaultWindowHeight;
    float settingsHz = 60.0f;
    float viewZoom = 0.25f;
    int testCount = 0;
    int testIndex = 0;
    int testSelection = 0;
    TestEntry* entry = nullptr;
    Test* test = nullptr;
    Settings settings;
    // The world's drawing viewport in GL window pixels (from the bottom left): the window left of
    // the strip.
    int viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    // The panel strip's width in window pixels; the panel sets it from its scale.
    int stripWidth = k_panelWidth;
    // Left by the panel and the keys for the frame loop to carry out.
    Requests requests;
    // What the window tells over the world; every module that has the state may post.
    Messages messages;
    // The tools window over the world (open at start; F2 and the strip's button toggle it) and
    // where the panel last drew it, empty while it is closed; the key help over the world (F1).
    bool toolsOpen = true;
    PixelRect toolsArea;
    bool keyHelpShown = false;
    // Screenshots and videos started from now on hold the world alone, without the panel, the
    // tools window, the key help and the messages ("World alone" in the Capture section;
    // --world-only ticks it at start).
    bool captureWorldOnly = false;
    // The first pixel row below the overlay's lines as the last frame drew them: the room
    // beneath is the world's alone.
    int overlayBottom = 0;
    // Characters the test was given the press of and not yet the release, by the records
    // carried out on it; a new test holds none.
    std::bitset<256> keysHeld;
    // What the person holds in the window as the event routing has heard it: the characters
    // pressed and not yet let go, and the left button, pressed over the world.
    std::bitset<256> keysDownInWindow;
    bool leftDownInWorld = false;

    // Deletes the current test, then creates the one of `entry`.
    void ReplaceTest(TestEntry* entry);

    // Stores the window size (at most LargestWindowExtent a side) and loads the view: the
    // viewport left of the strip and the projection of the view in force. Every change of the
    // view calls it, so the projection always shows what the state says.
    void Resize(int w, int h);
    void ReloadView() { Resize(width, height); }

    // World point under a window pixel with the view in force now.
    b2Vec2 ScreenToWorld(int x, int y) const;

    // Whether the person holds, in the window, a key that `character` comes from (whatever the
    // modifiers), as far as the routing has heard.
    bool KeyHeldInWindow(unsigned char character) const;
    // The character whose press a release of `key` ends: the one the test holds, if it holds
    // `key` itself or another character of its key, else `key`, which then ends nothing held.
    unsigned char PressEndedBy(unsigned char key) const;

    // The world's part of the window, left of the strip, in pixels; never negative.
    int WorldWidth() const { return width > stripWidth ? width - stripWidth : 0; }
    // True when window pixel column x lies in the panel strip.
    bool InPanelStrip(int x) const { return x >= width - stripWidth; }
    // True when window pixel (x, y) lies on a window of the panel: the strip or the tools window.
    bool OverPanel(int x, int y) const { return InPanelStrip(x) || toolsArea.Contains(x, y); }
};

// The key a character comes from, whatever the modifiers: a letter in either case, or with
// Control (1..26), comes from its lower-case letter's; any other character from its own.
unsigned char KeyOfCharacter(unsigned char character);

// The largest side the window is drawn at: k_maxWindowExtent, or less where the GL driver
// cannot draw that much.
int LargestWindowExtent();

// The drawing viewport of a window with a strip `strip` pixels wide at its right edge; never of
// negative size.
void PanelViewportArea(int width, int height, int strip, int* x, int* y, int* viewportWidth,
                       int* viewportHeight);
