// The table of keys and the mouse bindings (right-drag panning, wheel zoom); a key the table
// gives no action goes to the test. The view changes at once; everything else is a request for
// the frame loop.
#include "app/InputBindings.h"

#include <GL/freeglut.h>

namespace
{
// The key factors are not inverses: z then x gives 1.1 * 0.9 = 0.99 of the zoom before. The wheel
// multiplies and divides by one factor, so a notch back undoes a notch.
constexpr float k_zoomOutFactor = 1.1f;
constexpr float k_zoomInFactor = 0.9f;
constexpr float k_maxKeyZoom = 20.0f;
constexpr float k_minKeyZoom = 0.02f;
constexpr float k_wheelFactor = 1.1f;
constexpr float k_panStep = 0.5f;
constexpr float k_originShift = 2.0f;

void ZoomOut(ShellState& s, int)
{
    const float zoomed = k_zoomOutFactor * s.viewZoom;
    // At 19 a press asks for 20.9 and gets 20. The comparison is false for NaN, so a zoom that is
    // not a number also lands on the limit; ZoomIn does the same at its lower end.
    s.viewZoom = zoomed < k_maxKeyZoom ? zoomed : k_maxKeyZoom;
    s.ReloadView();
}

void ZoomIn(ShellState& s, int)
{
    const float zoomed = k_zoomInFactor * s.viewZoom;
    s.viewZoom = zoomed > k_minKeyZoom ? zoomed : k_minKeyZoom;
    s.ReloadView();
}

void HomeView(ShellState& s, int)
{
    s.viewZoom = 1.0f;
    s.settings.viewCenter.Set(0.0f, 20.0f);
    s.ReloadView();
}

// An arrow pans the view one step its way; with Control alone it shifts the world's origin the
// other way, so that the world seems to move as the view would.
template <int dx, int dy> void Arrow(ShellState& s, int modifiers)
{
    // The whole modifier state is compared, so Control with Shift or Alt still pans.
    if (modifiers != GLUT_ACTIVE_CTRL)
    {
        s.settings.viewCenter += b2Vec2(float(dx) * k_panStep, float(dy) * k_panStep);
        s.ReloadView();
    }
    else if (s.test)
    {
        // Control+Left has dx = -1, so the shift is (+2, 0). Negating the int before the
        // conversion keeps the other axis at +0 instead of -0.
        const b2Vec2 shift(float(-dx) * k_originShift, float(-dy) * k_originShift);
        s.requests.AskWorldInput(MakePointRecord(RecordKind::OriginShift, shift));
    }
}

// Changes only the selection and wraps at both ends: with five tests, -1 from 0 gives 4 and +1
// from 4 gives 0.
template <int step> void SelectNeighbourTest(ShellState& s, int)
{
    s.testSelection += step;
    if (s.testSelection < 0)
        s.testSelection = s.testCount - 1;
    if (s.testSelection == s.testCount)
        s.testSelection = 0;
}

// Each kind and code makes a function of its own with the signature of KeyBinding::press, so the
// table holds plain pointers and no stored arguments.
template <RequestKind kind, int code = 0> void Ask(ShellState& s, int)
{
    s.requests.Ask(kind, code);
}

void ToggleKeyHelp(ShellState& s, int)
{
    s.keyHelpShown = !s.keyHelpShown;
}

void ToggleTools(ShellState& s, int)
{
    s.toolsOpen = !s.toolsOpen;
}

constexpr WhenHeld k_once = WhenHeld::ActsOnce;
constexpr WhenHeld k_repeats = WhenHeld::Repeats;
constexpr bool k_timeline = true;
// The offset keeps the two kinds of key apart: GLUT_KEY_LEFT is 100, which is also 'd', so without
// it the left arrow and a drive key would share one number.
constexpr int Special(int glutKey)
{
    return k_specialKey + glutKey;
}
// The demo's keys, which the shell hands to the test; the help names them all the same.
constexpr auto k_toTest = nullptr;

// Row order is the order of the help and of the lookup, where the first match wins, so a key
// belongs in one binding only. Characters match exactly: 'Z' is not 'z' and goes to the test.
const KeyLine k_keyLines[] = {
    {"Escape",
     "quit (with the panel's test list open: close it)",
     {{k_escapeKey, "Escape", k_once, Ask<RequestKind::Quit>}}},
    {"z / x",
     "zoom out / in; mouse wheel zooms too",
     {{'z', "z", k_repeats, ZoomOut}, {'x', "x", k_repeats, ZoomIn}}},
    {"arrows",
     "pan the view; Control+arrow shifts the world's origin",
     {{Special(GLUT_KEY_LEFT), "arrow keys", k_repeats, Arrow<-1, 0>},
      {Special(GLUT_KEY_UP), "arrow keys", k_repeats, Arrow<0, 1>},
      {Special(GLUT_KEY_RIGHT), "arrow keys", k_repeats, Arrow<1, 0>},
      {Special(GLUT_KEY_DOWN), "arrow keys", k_repeats, Arrow<0, -1>}}},
    {"Home", "zoom 1, view centre (0, 20)", {{Special(GLUT_KEY_HOME), "Home", k_once, HomeView}}},
    {"r / p",
     "restart / pause",
     {{'r', "r", k_once, Ask<RequestKind::Restart>}, {'p', "p", k_once, Ask<RequestKind::Pause>}}},
    {"space",
     "launch a bomb; Shift+left drag aims one like a slingshot",
     {{' ', "space", k_once, Ask<RequestKind::RandomBomb>}}},
    {"[ / ]",
     "previous / next test",
     {{'[', "[", k_once, SelectNeighbourTest<-1>}, {']', "]", k_once, SelectNeighbourTest<+1>}}},
    {", / .",
     "one step back / forward (paused or in a replay); held, plays",
     {{',', ",", k_once, Ask<RequestKind::Timeline, k_stepBack>, k_timeline},
      {'.', ".", k_once, Ask<RequestKind::Timeline, k_stepForward>, k_timeline}}},
    {"Page Up / Down",
     "paused or in a replay: to the previous / next frame with input",
     {{Special(GLUT_KEY_PAGE_UP), "Page Up", k_once, Ask<RequestKind::Timeline, k_previousInput>, k_timeline},
      {Special(GLUT_KEY_PAGE_DOWN), "Page Down", k_once, Ask<RequestKind::Timeline, k_nextInput>,
       k_timeline}}},
    {"- / =",
     "playback slower / faster (1/8x to 8x; a live run only slows)",
     {{'-', "-", k_once, Ask<RequestKind::Timeline, k_slower>, k_timeline},
      {'=', "=", k_once, Ask<RequestKind::Timeline, k_faster>, k_timeline}}},
    {"/",
     "playback backwards / forwards",
     {{'/', "/", k_once, Ask<RequestKind::Timeline, k_reverse>, k_timeline}}},
    {"left drag", "pull a body; right drag pans the view", {}},
    {"a / s / d",
     "drive left / brake / drive right",
     {{'a', "a", k_once, k_toTest}, {'s', "s", k_once, k_toTest}, {'d', "d", k_once, k_toTest}}},
    {"4 / f",
     "four-wheel drive / follow the car (on at start: it holds the view on the car)",
     {{'4', "4", k_once, k_toTest}, {'f', "f", k_once, k_toTest}}},
    {"F1",
     "show / hide this list of the keys and the mouse over the world",
     {{Special(GLUT_KEY_F1), "F1", k_once, ToggleKeyHelp}}},
    {"F2",
     "show / hide the tools window: capture, session, graphs, the test's own section",
     {{Special(GLUT_KEY_F2), "F2", k_once, ToggleTools}}},
    {"F5",
     "save the session so far under sessions/",
     {{Special(GLUT_KEY_F5), "F5", k_once, Ask<RequestKind::SaveSession>}}},
    {"F6",
     "record a video under videos/; F6 again stops it",
     {{Special(GLUT_KEY_F6), "F6", k_once, Ask<RequestKind::ToggleVideo>}}},
    {"F12",
     "screenshot to screenshots/<UTC date and time>.png",
     {{Special(GLUT_KEY_F12), "F12", k_once, Ask<RequestKind::Screenshot>}}},
};
} // namespace

KeyTable Keys()
{
    return {k_keyLines, sizeof(k_keyLines) / sizeof(k_keyLines[0])};
}

const KeyBinding* KeyBindingOf(int key)
{
    // Rows with fewer than four bindings end in default ones, whose name is null and whose key is
    // -1. The name check passes over them; without it a lookup of -1 would return an empty slot.
    for (const KeyLine& line : k_keyLines)
        for (const KeyBinding& binding : line.bindings)
            if (binding.name != nullptr && binding.key == key)
                return &binding;
    return nullptr;
}

bool RepeatsWhileHeld(int key)
{
    const KeyBinding* binding = KeyBindingOf(key);
    return binding != nullptr && binding->held == WhenHeld::Repeats;
}

bool IsTimelineKey(unsigned char key)
{
    const KeyBinding* binding = KeyBindingOf(key);
    return binding != nullptr && binding->timeline;
}

void InputBindings::Keyboard(unsigned char key, int, int)
{
    ShellState& s = m_shell;
    const KeyBinding* binding = KeyBindingOf(key);
    // The actions bound to characters ignore modifiers, hence the 0. The test gets a key with no
    // binding, or one with a null press such as 'a'. A timeline key has a press, so it stops at
    // the first branch even without a test.
    if (binding != nullptr && binding->press != nullptr)
        binding->press(s, 0);
    else if (s.test)
        s.requests.AskWorldInput(MakeRecord(RecordKind::Key, key));
}

void InputBindings::KeyboardSpecialWithModifiers(int key, int modifiers)
{
    // Arrow needs the real modifiers. A special key without an action is dropped, as no branch
    // here hands it to the test.
    const KeyBinding* binding = KeyBindingOf(k_specialKey + key);
    if (binding != nullptr && binding->press != nullptr)
        binding->press(m_shell, modifiers);
}

void InputBindings::KeyboardUp(unsigned char key, int, int)
{
    ShellState& s = m_shell;
    // The shell's own actions do not filter releases: letting go of 'z' reaches the test although
    // its press only zoomed.
    if (s.test && !IsTimelineKey(key))
        s.requests.AskWorldInput(MakeRecord(RecordKind::KeyUp, key));
}

void InputBindings::MouseWithModifiers(int button, int state, int x, int y, int modifiers)
{
    ShellState& s = m_shell;
    if (button == GLUT_LEFT_BUTTON)
    {
        const b2Vec2 p = s.ScreenToWorld(x, y);
        if (!s.test)
            return;
        if (state == GLUT_DOWN)
        {
            // A view that is no longer finite maps the cursor to no world point: nothing to pick.
            if (!p.IsValid())
                return;
            const RecordKind kind =
                modifiers == GLUT_ACTIVE_SHIFT ? RecordKind::ShiftMouseDown : RecordKind::MouseDown;
            s.requests.AskWorldInput(MakePointRecord(kind, p));
        }
        else if (state == GLUT_UP)
        {
            // Sent even when the point is not finite, unlike a press, so that a press handed on
            // earlier still gets its release.
            s.requests.AskWorldInput(MakePointRecord(RecordKind::MouseUp, p));
        }
    }
    else if (button == GLUT_RIGHT_BUTTON)
    {
        if (state == GLUT_DOWN)
        {
            m_panGrip = s.ScreenToWorld(x, y);
            m_panning = true;
        }
        else if (state == GLUT_UP)
        {
            m_panning = false;
        }
    }
}

void InputBindings::MouseMotion(int x, int y)
{
    ShellState& s = m_shell;
    const b2Vec2 p = s.ScreenToWorld(x, y);
    if (s.test && p.IsValid())
        s.requests.AskWorldInput(MakePointRecord(RecordKind::MouseMove, p));

    if (m_panning)
    {
        // With the grip at (10, 5) and the cursor now over (12, 5), d is (2, 0); moving the centre
        // by -2 brings (10, 5) back under the cursor.
        const b2Vec2 d = p - m_panGrip;
        s.settings.viewCenter -= d;
        s.ReloadView();
        // p was measured before the centre moved. Kept as the grip, it would make the next motion,
        // even with the cursor still, undo this shift.
        m_panGrip = s.ScreenToWorld(x, y);
    }
}

void InputBindings::MouseWheel(int, int direction, int, int)
{
    ShellState& s = m_shell;
    if (direction > 0)
        s.viewZoom /= k_wheelFactor;
    else
        s.viewZoom *= k_wheelFactor;
    s.ReloadView();
}
