// The shell's keyboard and mouse bindings: zoom, pan, home, restart, pause, quit, bomb, test
// cycling, origin shift, the timeline's keys, right-drag panning and wheel zoom; everything else
// goes to the test.
// The view changes at once; everything else is a request for the frame loop.
#include "app/InputBindings.h"

#include <GL/freeglut.h>

namespace
{
constexpr float k_zoomOutFactor = 1.1f;
constexpr float k_zoomInFactor = 0.9f;
constexpr float k_maxKeyZoom = 20.0f;
constexpr float k_minKeyZoom = 0.02f;
constexpr float k_wheelFactor = 1.1f;
constexpr float k_panStep = 0.5f;
constexpr float k_originShift = 2.0f;

} // namespace

void InputBindings::PanView(float dx, float dy)
{
    b2Vec2& center = m_shell.settings.viewCenter;
    center.x += dx;
    center.y += dy;
    m_shell.ReloadView();
}

void InputBindings::HomeView()
{
    ShellState& s = m_shell;
    s.viewZoom = 1.0f;
    s.settings.viewCenter.Set(0.0f, 20.0f);
    s.ReloadView();
}

void InputBindings::SelectNeighbourTest(int step)
{
    ShellState& s = m_shell;
    s.testSelection += step;
    if (s.testSelection < 0)
        s.testSelection = s.testCount - 1;
    if (s.testSelection == s.testCount)
        s.testSelection = 0;
}

void InputBindings::Keyboard(unsigned char key, int, int)
{
    ShellState& s = m_shell;
    switch (key)
    {
    case k_escapeKey:
        s.requests.Ask(RequestKind::Quit, 0);
        break;

    case 'z':
    {
        const float zoomed = k_zoomOutFactor * s.viewZoom;
        s.viewZoom = zoomed < k_maxKeyZoom ? zoomed : k_maxKeyZoom;
        s.ReloadView();
        break;
    }

    case 'x':
    {
        const float zoomed = k_zoomInFactor * s.viewZoom;
        s.viewZoom = zoomed > k_minKeyZoom ? zoomed : k_minKeyZoom;
        s.ReloadView();
        break;
    }

    case 'r':
        s.requests.Ask(RequestKind::Restart);
        break;

    case ' ':
        s.requests.Ask(RequestKind::RandomBomb);
        break;

    case 'p':
        s.requests.Ask(RequestKind::Pause);
        break;

    case '[':
        SelectNeighbourTest(-1);
        break;

    case ']':
        SelectNeighbourTest(+1);
        break;

    case ',':
        s.requests.Ask(RequestKind::Timeline, k_stepBack);
        break;
    case '.':
        s.requests.Ask(RequestKind::Timeline, k_stepForward);
        break;
    case '-':
        s.requests.Ask(RequestKind::Timeline, k_slower);
        break;
    case '=':
        s.requests.Ask(RequestKind::Timeline, k_faster);
        break;
    case '/':
        s.requests.Ask(RequestKind::Timeline, k_reverse);
        break;

    default:
        if (s.test)
            s.requests.AskWorldInput(MakeRecord(RecordKind::Key, key));
    }
}

bool KeyKeepsGoingWhileHeld(unsigned char key)
{
    return key == 'z' || key == 'x';
}

bool IsTimelineKey(unsigned char key)
{
    return key == ',' || key == '.' || key == '-' || key == '=' || key == '/';
}

bool SpecialKeyKeepsGoingWhileHeld(int key)
{
    return key == GLUT_KEY_LEFT || key == GLUT_KEY_RIGHT || key == GLUT_KEY_UP || key == GLUT_KEY_DOWN;
}

void InputBindings::KeyboardSpecialWithModifiers(int key, int modifiers)
{
    ShellState& s = m_shell;
    const bool controlAlone = modifiers == GLUT_ACTIVE_CTRL;

    struct Arrow
    {
        int key;
        b2Vec2 pan;
        b2Vec2 originShift;
    };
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
        s.requests.Ask(RequestKind::Screenshot);
        return;
    }
    if (key == GLUT_KEY_F5)
    {
        s.requests.Ask(RequestKind::SaveSession);
        return;
    }
    if (key == GLUT_KEY_F6)
    {
        s.requests.Ask(RequestKind::ToggleVideo);
        return;
    }
    if (key == GLUT_KEY_PAGE_UP || key == GLUT_KEY_PAGE_DOWN)
    {
        s.requests.Ask(RequestKind::Timeline, key == GLUT_KEY_PAGE_UP ? k_previousInput : k_nextInput);
        return;
    }
    if (key == GLUT_KEY_F1)
    {
        s.keyHelpShown = !s.keyHelpShown;
        return;
    }
    if (key == GLUT_KEY_F2)
    {
        s.toolsOpen = !s.toolsOpen;
        return;
    }

    for (const Arrow& arrow : arrows)
    {
        if (arrow.key != key)
            continue;
        if (!controlAlone)
            PanView(arrow.pan.x, arrow.pan.y);
        else if (s.test)
            s.requests.AskWorldInput(MakePointRecord(RecordKind::OriginShift, arrow.originShift));
        return;
    }
}

void InputBindings::KeyboardUp(unsigned char key, int, int)
{
    ShellState& s = m_shell;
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
        const b2Vec2 d = p - m_panGrip;
        s.settings.viewCenter -= d;
        s.ReloadView();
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
