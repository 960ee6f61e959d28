// The application shell: the current test, the view, the frame loop and the operations the
// keys, the mouse and the panel trigger. All of it runs on the freeglut event-loop thread.
#pragma once

#include "app/WindowLimits.h"
#include "framework/Settings.h"
#include "framework/Test.h"

#include <bitset>

struct ShellState
{
    int width = k_defaultWindowWidth;
    int height = k_defaultWindowHeight;
    float settingsHz = 60.0f;
    float viewZoom = 0.25f;
    int testCount = 0;
    int testIndex = 0;
    int testSelection = 0;
    TestEntry* entry = nullptr;
    Test* test = nullptr;
    int mainWindow = 0;
    Settings settings;
    int tx = 0, ty = 0, tw = 0, th = 0;
    bool rMouseDown = false;
    b2Vec2 lastp{0.0f, 0.0f};
    // Characters the test was given the press of and not yet the release, by the records
    // carried out on it; a new test holds none.
    std::bitset<256> keysHeld;
};

// The one shell state of the process.
ShellState& TheShell();

constexpr int k_timerPeriodMs = 16;

// Start-up, in the order main runs them.
void CreateFirstTest();
void OpenMainWindow(int* argc, char** argv);
void RegisterCallbacks();

// Window title from the linked Box2D library's version record.
void FormatWindowTitle(char* buffer, int size);

// Deletes the current test, then creates the one of `entry`.
void ReplaceTest(TestEntry* entry);

void SimulationLoop();
// The largest side the window is drawn at: k_maxWindowExtent, or less where the GL driver
// cannot draw that much.
int LargestWindowExtent();
void Resize(int w, int h);
void Timer(int);
void Restart(int);
void Pause(int);
void SingleStep(int);
[[noreturn]] void Exit(int code);

// Input bindings of the shell. The *WithModifiers forms take the modifier state that the
// freeglut callbacks read with glutGetModifiers.
void Keyboard(unsigned char key, int x, int y);
void KeyboardSpecial(int key, int x, int y);
void KeyboardSpecialWithModifiers(int key, int modifiers);
// Hands the test the release of `key`, or of the press it holds of the same key if `key`
// differs from it by the modifiers of the moment.
void KeyboardUp(unsigned char key, int x, int y);
// The key a character comes from, whatever the modifiers: a letter in either case, or with
// Control (1..26), comes from its lower-case letter's; any other character from its own.
unsigned char KeyOfCharacter(unsigned char character);
// Hands the test the release of every key it holds, and of the left button it holds (a drag or
// a bomb being aimed), that the person does not hold in the window: for a run that goes on
// from a state that the person's hands did not make.
void ReleaseWhatIsNotHeld();
// Keys whose action repeats while they are held (zoom); every other key acts once per press.
bool KeyKeepsGoingWhileHeld(unsigned char key);
// Special keys whose action repeats while held (the arrows, with Control or without).
bool SpecialKeyKeepsGoingWhileHeld(int key);
constexpr unsigned char k_escapeKey = 27;
void Mouse(int button, int state, int x, int y);
void MouseWithModifiers(int button, int state, int x, int y, int modifiers);
void MouseMotion(int x, int y);
void MouseWheel(int wheel, int direction, int x, int y);

// World point under a window pixel with the view in force now.
b2Vec2 ScreenToWorld(int x, int y);
