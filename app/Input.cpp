// The shell's keyboard and mouse bindings: zoom, pan, home, restart, pause, quit, bomb, test
// cycling, origin shift, right-drag panning and wheel zoom; everything else goes to the test.
#include "app/Capture.h"
#include "app/Events.h"
#include "app/Session.h"
#include "app/Shell.h"

#include <GL/freeglut.h>
#include <bitset>

namespace
{
// Turns keys, buttons and pointer moves into view changes, made at once on the shared ShellState,
// or into records passed to SubmitInput. Each change of zoom or centre ends in ReloadView, so
// later calls of ScreenToWorld work with the new view. The variants that take modifiers hold the
// real bindings; the plain ones ask freeglut for the modifiers first. KeyOfCharacter maps the
// characters of a letter key to one value, which lets a release find a press made under other
// modifiers.
constexpr float k_zoomOutFactor = 1.1f;
constexpr float k_zoomInFactor = 0.9f;
// These limits bind the z and x keys alone. If the wheel has taken viewZoom to 25, the next z
// computes 27.5 and lands on 20.
constexpr float k_maxKeyZoom = 20.0f;
constexpr float k_minKeyZoom = 0.02f;
constexpr float k_wheelFactor = 1.1f;
constexpr float k_panStep = 0.5f;
constexpr float k_originShift = 2.0f;

void ReloadView()
{
    ShellState& s = TheShell();
    Resize(s.width, s.height);
}

void PanView(float dx, float dy)
{
    b2Vec2& center = TheShell().settings.viewCenter;
    center.x += dx;
    center.y += dy;
    ReloadView();
}

void HomeView()
{
    ShellState& s = TheShell();
    s.viewZoom = 1.0f;
    s.settings.viewCenter.Set(0.0f, 20.0f);
    ReloadView();
}

// Takes steps of one: the upper end is tested by equality. With 5 tests, -1 from 0 gives -1 and
// wraps to 4, and +1 from 4 gives 5 and wraps to 0.
void SelectNeighbourTest(int step)
{
    ShellState& s = TheShell();
    s.testSelection += step;
    if (s.testSelection < 0)
        s.testSelection = s.testCount - 1;
    if (s.testSelection == s.testCount)
        s.testSelection = 0;
}
} // namespace

void Keyboard(unsigned char key, int, int)
{
    ShellState& s = TheShell();
    switch (key)
    {
    // Relies on Exit not returning, since without a break control would run on into the zoom
    // below.
    case k_escapeKey:
        Exit(0);

    // A larger viewZoom shows more of the world. The two key factors are not inverses: z then x
    // takes 1.0 to 1.1 and then to 0.99.
    case 'z':
    {
        const float zoomed = k_zoomOutFactor * s.viewZoom;
        s.viewZoom = zoomed < k_maxKeyZoom ? zoomed : k_maxKeyZoom;
        ReloadView();
        break;
    }

    case 'x':
    {
        const float zoomed = k_zoomInFactor * s.viewZoom;
        s.viewZoom = zoomed > k_minKeyZoom ? zoomed : k_minKeyZoom;
        ReloadView();
        break;
    }

    case 'r':
        SubmitInput(MakeRecord(RecordKind::Restart));
        break;

    case ' ':
        SubmitRandomBomb();
        break;

    case 'p':
        Pause(0);
        break;

    case '[':
        SelectNeighbourTest(-1);
        break;

    case ']':
        SelectNeighbourTest(+1);
        break;

    // The cases compare characters, not keys, so 'R' typed with Shift is no restart and goes to
    // the test.
    default:
        if (s.test)
            SubmitInput(MakeRecord(RecordKind::Key, key));
    }
}

bool KeyKeepsGoingWhileHeld(unsigned char key)
{
    // Lower case only, as in Keyboard's cases. For other keys the event routing drops the repeats,
    // so holding r restarts once.
    return key == 'z' || key == 'x';
}

bool SpecialKeyKeepsGoingWhileHeld(int key)
{
    return key == GLUT_KEY_LEFT || key == GLUT_KEY_RIGHT || key == GLUT_KEY_UP || key == GLUT_KEY_DOWN;
}

void KeyboardSpecial(int key, int, int)
{
    // freeglut knows the modifiers only inside an input callback; code running elsewhere has to
    // call the variant that is given them.
    KeyboardSpecialWithModifiers(key, glutGetModifiers());
}

void KeyboardSpecialWithModifiers(int key, int modifiers)
{
    ShellState& s = TheShell();
    // Compared for equality, not as a bit: Control with Shift pans like a bare arrow.
    const bool controlAlone = modifiers == GLUT_ACTIVE_CTRL;

    struct Arrow
    {
        int key;
        b2Vec2 pan;
        b2Vec2 originShift;
    };
    // Pan and origin shift have opposite signs: Left moves the view centre by -0.5 in x but sends
    // an origin of +2.
    static const Arrow arrows[] = {
        {GLUT_KEY_LEFT, {-k_panStep, 0.0f}, {k_originShift, 0.0f}},
        {GLUT_KEY_UP, {0.0f, k_panStep}, {0.0f, -k_originShift}},
        {GLUT_KEY_RIGHT, {k_panStep, 0.0f}, {-k_originShift, 0.0f}},
        {GLUT_KEY_DOWN, {0.0f, -k_panStep}, {0.0f, k_originShift}},
    };

    if (key == GLUT_KEY_HOME)
    {
        HomeView();
        return;
    }
    if (key == GLUT_KEY_F12)
    {
        RequestScreenshot();
        return;
    }

    for (const Arrow& arrow : arrows)
    {
        if (arrow.key != key)
            continue;
        // Control with an arrow but no test does nothing; it does not fall back to panning.
        if (!controlAlone)
            PanView(arrow.pan.x, arrow.pan.y);
        else if (s.test)
            SubmitInput(MakePointRecord(RecordKind::OriginShift, arrow.originShift));
        return;
    }
}

unsigned char KeyOfCharacter(unsigned char c)
{
    // Control with a letter arrives as 1 to 26, so Control+C, character 3, becomes 'c'. Tab (9)
    // and Enter (13) therefore count as the keys i and m.
    if (c >= 1 && c <= 26)
        return static_cast<unsigned char>('a' + c - 1);
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    // Shifted digits and punctuation are not folded: '1' and '!' stay different keys.
    return c;
}

namespace
{
// The character whose press a release of `key` ends: the one held, if the test holds `key`
// itself or another character of its key, else `key`, which then ends nothing the test holds.
unsigned char PressEndedBy(unsigned char key)
{
    const std::bitset<256>& held = TheShell().keysHeld;
    if (held[key])
        return key;
    // Press 'A', let go of Shift first, and the release arrives as 'a': this search finds the held
    // 'A'. The exact match above comes first so that, with both held, each release ends its own
    // character.
    for (int c = 0; c < 256; ++c)
    {
        if (held[size_t(c)] && KeyOfCharacter(static_cast<unsigned char>(c)) == KeyOfCharacter(key))
            return static_cast<unsigned char>(c);
    }
    return key;
}
} // namespace

void KeyboardUp(unsigned char key, int, int)
{
    ShellState& s = TheShell();
    // Sent for the shell's own keys too, so the test can get a release of 'z' whose press it was
    // never given.
    if (s.test)
        SubmitInput(MakeRecord(RecordKind::KeyUp, PressEndedBy(key)));
}

void ReleaseWhatIsNotHeld()
{
    ShellState& s = TheShell();
    if (!s.test)
        return;
    // Walks a copy, so releases submitted in the loop cannot alter which keys are visited.
    const std::bitset<256> held = s.keysHeld;
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char key = static_cast<unsigned char>(c);
        // The window is asked by key, not character: a held 'A' stays held while that key is down
        // as 'a'.
        if (held[size_t(c)] && !KeyHeldInWindow(key))
            KeyboardUp(key, 0, 0);
    }
    // Released where the test last saw the pointer: a bomb being aimed flies as it was aimed.
    const bool leftHeldInTest = s.test->m_mouseJoint != nullptr || s.test->m_bombSpawning;
    if (leftHeldInTest && !LeftButtonHeldInWorld())
        SubmitInput(MakePointRecord(RecordKind::MouseUp, s.test->m_mouseWorld));
}

void Mouse(int button, int state, int x, int y)
{
    MouseWithModifiers(button, state, x, y, glutGetModifiers());
}

void MouseWithModifiers(int button, int state, int x, int y, int modifiers)
{
    ShellState& s = TheShell();
    if (button == GLUT_LEFT_BUTTON)
    {
        const b2Vec2 p = ScreenToWorld(x, y);
        if (!s.test)
            return;
        if (state == GLUT_DOWN)
        {
            // A view that is no longer finite maps the cursor to no world point: nothing to pick.
            if (!p.IsValid())
                return;
            // Shift has to be the sole modifier; Control with Shift gives a plain MouseDown.
            const RecordKind kind = modifiers == GLUT_ACTIVE_SHIFT ? RecordKind::ShiftMouseDown : RecordKind::MouseDown;
            SubmitInput(MakePointRecord(kind, p));
        }
        else if (state == GLUT_UP)
        {
            // Unlike the press, the release is sent even when p is not finite, so that a press
            // already submitted still gets its end.
            SubmitInput(MakePointRecord(RecordKind::MouseUp, p));
        }
    }
    else if (button == GLUT_RIGHT_BUTTON)
    {
        if (state == GLUT_DOWN)
        {
            s.lastp = ScreenToWorld(x, y);
            s.rMouseDown = true;
        }
        else if (state == GLUT_UP)
        {
            s.rMouseDown = false;
        }
    }
}

void MouseMotion(int x, int y)
{
    ShellState& s = TheShell();
    const b2Vec2 p = ScreenToWorld(x, y);
    if (s.test && p.IsValid())
        SubmitInput(MakePointRecord(RecordKind::MouseMove, p));

    if (s.rMouseDown)
    {
        const b2Vec2 d = p - s.lastp;
        // The centre moves against the drag, keeping the grabbed point under the cursor: from x =
        // 10 to 13, d is 3 and the centre goes 3 to the left.
        s.settings.viewCenter -= d;
        ReloadView();
        // Converted again because the view has just moved: the cursor is back over 10. Keeping 13
        // would make the next event see a drag of -3 and undo the pan.
        s.lastp = ScreenToWorld(x, y);
    }
}

void MouseWheel(int, int direction, int, int)
{
    ShellState& s = TheShell();
    // Dividing and multiplying by the same factor lets a notch each way cancel out, apart from
    // rounding.
    if (direction > 0)
        s.viewZoom /= k_wheelFactor;
    else
        s.viewZoom *= k_wheelFactor;
    ReloadView();
}
