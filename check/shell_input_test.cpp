// The shell's key and mouse bindings driven through its own callbacks in a real GL window:
// zoom limits, pans, home, shell commands, right-drag panning, bad input and the panel strip.
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "app/View.h"
#include "app/session/SessionControl.h"
#include "check/support/ShellFixture.h"

#include <GL/freeglut.h>
#include <cctype>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
// What the shell handed to the current test, kept outside it so that `r` (which replaces
// the test) does not lose it.
struct Calls
{
    std::string keys;
    std::string keysUp;
    std::vector<b2Vec2> downs;
    std::vector<b2Vec2> ups;
    int grabs = 0; // MouseDown calls that made a mouse joint
    int created = 0;
};
Calls g_calls;

const b2Vec2 k_boxStart(3.0f, 24.0f);

// A test with one weightless dynamic box that records the virtual calls the shell makes.
class RecordingTest : public Test
{
  public:
    RecordingTest()
    {
        ++g_calls.created;
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position = k_boxStart;
        bd.gravityScale = 0.0f;
        m_box = m_world->CreateBody(&bd);
        b2PolygonShape shape;
        shape.SetAsBox(0.5f, 0.5f);
        m_box->CreateFixture(&shape, 1.0f);
    }

    void Keyboard(unsigned char key) override
    {
        g_calls.keys += char(key);
        m_keys += char(key);
    }
    void KeyboardUp(unsigned char key) override { g_calls.keysUp += char(key); }
    void MouseDown(const b2Vec2& p) override
    {
        g_calls.downs.push_back(p);
        const bool dragging = m_mouseJoint != nullptr;
        Test::MouseDown(p);
        if (!dragging && m_mouseJoint)
            ++g_calls.grabs;
    }
    void MouseUp(const b2Vec2& p) override
    {
        g_calls.ups.push_back(p);
        Test::MouseUp(p);
    }

    b2Body* m_box;
    std::string m_keys; // the keys this test itself was given
};

Test* CreateRecordingTest()
{
    return new RecordingTest;
}
TestEntry g_recordingEntry = {"Recording", CreateRecordingTest};

// One input event for the shell's key callbacks.
struct Input
{
    enum Kind
    {
        k_key,
        k_special,
        k_wheel,
    } kind;
    int code;
    int modifiers;
};
Input Key(unsigned char key)
{
    return {Input::k_key, key, 0};
}
Input Special(int key, int modifiers = 0)
{
    return {Input::k_special, key, modifiers};
}
Input Wheel(int direction)
{
    return {Input::k_wheel, direction, 0};
}
std::vector<Input> Repeat(Input input, int times)
{
    return std::vector<Input>(size_t(times), input);
}

constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr int k_stripLeft = k_width - k_panelWidth;

class ShellInputTest : public check::ShellFixture
{
  protected:
    void SetUp() override { ResetShell(); }

    // A fresh shell as at start-up with the recording test, the given view loaded (and the
    // panel, where the fixture has one).
    void ResetShell(float zoom = 0.25f, b2Vec2 center = b2Vec2(0.0f, 20.0f))
    {
        MakeShell();
        if (m_withPanel)
            m_shell->Panel().CreatePanel();
        ShellState& s = State();
        g_calls = Calls();
        s.settings.viewCenter = center;
        s.viewZoom = zoom;
        s.testCount = 1;
        s.entry = &g_recordingEntry;
        s.test = s.entry->create();
        m_shell->Resize(k_width, k_height);
    }

    // Sends the input, then carries out what it asked for, as the next frame would.
    void Send(const Input& input)
    {
        switch (input.kind)
        {
        case Input::k_key:
            m_shell->Keyboard(static_cast<unsigned char>(input.code), 0, 0);
            break;
        case Input::k_special:
            m_shell->KeyboardSpecialWithModifiers(input.code, input.modifiers);
            break;
        case Input::k_wheel:
            m_shell->MouseWheel(0, input.code, 0, 0);
            break;
        }
        m_shell->CarryOutRequests();
    }

    // The shell's entry points, each followed by the frame's request point, so that what an
    // event asked for has been carried out when the test looks.
    void OnKeyboard(unsigned char key, int x, int y)
    {
        m_shell->OnKeyboard(key, x, y);
        m_shell->CarryOutRequests();
    }
    void OnKeyboardUp(unsigned char key, int x, int y)
    {
        m_shell->OnKeyboardUp(key, x, y);
        m_shell->CarryOutRequests();
    }
    void RouteSpecial(int key, int x, int y, int modifiers)
    {
        m_shell->RouteSpecial(key, x, y, modifiers);
        m_shell->CarryOutRequests();
    }
    void OnSpecialUp(int key, int x, int y)
    {
        m_shell->OnSpecialUp(key, x, y);
        m_shell->CarryOutRequests();
    }
    void OnMouse(int button, int state, int x, int y)
    {
        m_shell->OnMouse(button, state, x, y);
        m_shell->CarryOutRequests();
    }
    void RouteMouse(int button, int state, int x, int y, int modifiers)
    {
        m_shell->RouteMouse(button, state, x, y, modifiers);
        m_shell->CarryOutRequests();
    }
    void OnMotion(int x, int y)
    {
        m_shell->OnMotion(x, y);
        m_shell->CarryOutRequests();
    }
    void OnMouseWheel(int wheel, int direction, int x, int y)
    {
        m_shell->OnMouseWheel(wheel, direction, x, y);
        m_shell->CarryOutRequests();
    }
    void MouseWithModifiers(int button, int state, int x, int y, int modifiers)
    {
        m_shell->MouseWithModifiers(button, state, x, y, modifiers);
        m_shell->CarryOutRequests();
    }
    void MouseMotion(int x, int y)
    {
        m_shell->MouseMotion(x, y);
        m_shell->CarryOutRequests();
    }
    void MouseWheel(int wheel, int direction, int x, int y)
    {
        m_shell->MouseWheel(wheel, direction, x, y);
        m_shell->CarryOutRequests();
    }
    void Keyboard(unsigned char key, int x, int y)
    {
        m_shell->Keyboard(key, x, y);
        m_shell->CarryOutRequests();
    }
    void KeyboardUp(unsigned char key, int x, int y)
    {
        m_shell->KeyboardUp(key, x, y);
        m_shell->CarryOutRequests();
    }
    // A frame's start as far as held key releases go.
    void PassHeldKeyReleaseToTest()
    {
        m_shell->Events().PassHeldKeyReleaseToTest();
        m_shell->CarryOutRequests();
    }
    void Resize(int w, int h) { m_shell->Resize(w, h); }
    b2Vec2 ScreenToWorld(int x, int y) const { return m_shell->ScreenToWorld(x, y); }

    bool m_withPanel = false;

    RecordingTest& Current() { return *static_cast<RecordingTest*>(State().test); }
    const b2Vec2& Center() { return State().settings.viewCenter; }

    // Window pixel over a world point, with the view in force.
    void WorldToScreen(const b2Vec2& p, int* x, int* y)
    {
        const ShellState& s = State();
        const ViewBounds b =
            ComputeViewBounds(s.settings.viewCenter, s.viewZoom, s.viewportWidth, s.viewportHeight);
        *x = int(std::lround((p.x - b.lower.x) / (b.upper.x - b.lower.x) * s.viewportWidth));
        *y = int(std::lround((b.upper.y - p.y) / (b.upper.y - b.lower.y) * s.viewportHeight));
    }

    // The projection loaded last shows exactly the view in the shell state, i.e. every change
    // of the view reloaded it.
    void ExpectProjectionShowsTheView(const std::string& what)
    {
        const ShellState& s = State();
        const ViewBounds b =
            ComputeViewBounds(s.settings.viewCenter, s.viewZoom, s.viewportWidth, s.viewportHeight);
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        EXPECT_NEAR(m[0] * b.lower.x + m[12], -1.0f, 1e-3f) << what;
        EXPECT_NEAR(m[5] * b.lower.y + m[13], -1.0f, 1e-3f) << what;
        EXPECT_NEAR(m[0] * b.upper.x + m[12], 1.0f, 1e-3f) << what;
        EXPECT_NEAR(m[5] * b.upper.y + m[13], 1.0f, 1e-3f) << what;
    }

    static void ExpectNear(const b2Vec2& actual, const b2Vec2& expected, float tolerance,
                           const std::string& what)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    }
};

TEST_F(ShellInputTest, ZoomKeysStopAtTheirLimitsAndTheWheelGoesBeyond)
{
    struct Case
    {
        const char* name;
        float startZoom;
        std::vector<Input> inputs;
        float zoom;
        bool exact; // a limit, reached as the single-precision constant itself
    };
    std::vector<Input> wheelOutThenZ = Repeat(Wheel(-1), 3);
    wheelOutThenZ.push_back(Key('z'));
    std::vector<Input> wheelOutThenX = {Wheel(-1), Key('x')};
    const Case cases[] = {
        {"z zooms out by 1.1", 0.25f, {Key('z')}, 0.275f, false},
        {"x zooms in by 0.9", 0.25f, {Key('x')}, 0.225f, false},
        {"z repeated stops at 20", 0.25f, Repeat(Key('z'), 100), 20.0f, true},
        {"x repeated stops at 0.02", 0.25f, Repeat(Key('x'), 100), 0.02f, true},
        {"z from 19 jumps to the limit", 19.0f, {Key('z')}, 20.0f, true},
        {"z at the limit stays", 20.0f, {Key('z')}, 20.0f, true},
        {"x from 0.021 jumps to the limit", 0.021f, {Key('x')}, 0.02f, true},
        {"wheel away zooms in by 1.1", 0.25f, {Wheel(1)}, 0.25f / 1.1f, false},
        {"wheel toward zooms out by 1.1", 0.25f, {Wheel(-1)}, 0.275f, false},
        {"wheel direction 0 zooms out", 0.25f, {Wheel(0)}, 0.275f, false},
        {"wheel goes below 0.02", 0.02f, {Wheel(1)}, 0.02f / 1.1f, false},
        {"wheel goes above 20", 20.0f, {Wheel(-1)}, 22.0f, false},
        {"wheel above 20 falls to 20 at z", 20.0f, wheelOutThenZ, 20.0f, true},
        {"wheel above 20 then x is 0.9 of it", 20.0f, wheelOutThenX, 19.8f, false},
        {"x then z are not inverses", 1.0f, {Key('x'), Key('z')}, 0.99f, false},
    };
    for (const Case& c : cases)
    {
        ResetShell(c.startZoom, b2Vec2(4.0f, -3.0f));
        for (const Input& input : c.inputs)
            Send(input);
        const ShellState& s = State();
        EXPECT_FLOAT_EQ(s.viewZoom, c.zoom) << c.name;
        if (c.exact)
        {
            EXPECT_EQ(s.viewZoom, c.zoom) << c.name;
        }
        EXPECT_EQ(Center().x, 4.0f) << c.name;
        EXPECT_EQ(Center().y, -3.0f) << c.name;
        EXPECT_TRUE(g_calls.keys.empty()) << c.name << ": " << g_calls.keys;
        ExpectProjectionShowsTheView(c.name);
    }
}

TEST_F(ShellInputTest, SpecialKeysPanShiftTheOriginOrGoHome)
{
    const int ctrl = GLUT_ACTIVE_CTRL, shift = GLUT_ACTIVE_SHIFT, alt = GLUT_ACTIVE_ALT;
    struct Case
    {
        const char* name;
        float startZoom;
        std::vector<Input> inputs;
        float zoom;
        b2Vec2 center;
        b2Vec2 box; // where the test's box is afterwards: origin shifts move it
    };
    const b2Vec2 c0(0.0f, 20.0f);
    const b2Vec2 b0 = k_boxStart;
    // clang-format off
    const Case cases[] = {
        {"left", 0.25f, {Special(GLUT_KEY_LEFT)}, 0.25f, {-0.5f, 20.0f}, b0},
        {"up", 0.25f, {Special(GLUT_KEY_UP)}, 0.25f, {0.0f, 20.5f}, b0},
        {"right", 0.25f, {Special(GLUT_KEY_RIGHT)}, 0.25f, {0.5f, 20.0f}, b0},
        {"down", 0.25f, {Special(GLUT_KEY_DOWN)}, 0.25f, {0.0f, 19.5f}, b0},
        {"left at zoom 20 pans by 0.5 too", 20.0f, {Special(GLUT_KEY_LEFT)}, 20.0f, {-0.5f, 20.0f}, b0},
        {"down at zoom 0.02", 0.02f, Repeat(Special(GLUT_KEY_DOWN), 4), 0.02f, {0.0f, 18.0f}, b0},
        {"shift+left pans", 0.25f, {Special(GLUT_KEY_LEFT, shift)}, 0.25f, {-0.5f, 20.0f}, b0},
        {"control+shift+left pans", 0.25f, {Special(GLUT_KEY_LEFT, ctrl | shift)}, 0.25f, {-0.5f, 20.0f}, b0},
        {"control+alt+up pans", 0.25f, {Special(GLUT_KEY_UP, ctrl | alt)}, 0.25f, {0.0f, 20.5f}, b0},
        {"alt+right pans", 0.25f, {Special(GLUT_KEY_RIGHT, alt)}, 0.25f, {0.5f, 20.0f}, b0},
        {"control+left shifts by (2, 0)", 0.25f, {Special(GLUT_KEY_LEFT, ctrl)}, 0.25f, c0, {1.0f, 24.0f}},
        {"control+up shifts by (0, -2)", 0.25f, {Special(GLUT_KEY_UP, ctrl)}, 0.25f, c0, {3.0f, 26.0f}},
        {"control+right shifts by (-2, 0)", 0.25f, {Special(GLUT_KEY_RIGHT, ctrl)}, 0.25f, c0, {5.0f, 24.0f}},
        {"control+down shifts by (0, 2)", 0.25f, {Special(GLUT_KEY_DOWN, ctrl)}, 0.25f, c0, {3.0f, 22.0f}},
        {"home", 3.0f, {Special(GLUT_KEY_HOME)}, 1.0f, c0, b0},
        {"home after zoom and pan is 1.0, not 0.25", 0.25f,
         {Key('z'), Special(GLUT_KEY_RIGHT), Special(GLUT_KEY_UP), Special(GLUT_KEY_HOME)}, 1.0f, c0, b0},
        {"control+home", 7.0f, {Special(GLUT_KEY_LEFT), Special(GLUT_KEY_HOME, ctrl)}, 1.0f, c0, b0},
        {"shift+home", 0.02f, {Special(GLUT_KEY_DOWN), Special(GLUT_KEY_HOME, shift)}, 1.0f, c0, b0},
        {"page up, page down, end, insert, F1, unknown codes", 0.25f,
         {Special(GLUT_KEY_PAGE_UP), Special(GLUT_KEY_PAGE_DOWN), Special(GLUT_KEY_END), Special(GLUT_KEY_INSERT),
          Special(GLUT_KEY_F1), Special(GLUT_KEY_PAGE_UP, ctrl), Special(0), Special(-1), Special(999)},
         0.25f, c0, b0},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        ResetShell(c.startZoom);
        for (const Input& input : c.inputs)
            Send(input);
        const ShellState& s = State();
        EXPECT_EQ(s.viewZoom, c.zoom) << c.name;
        ExpectNear(Center(), c.center, 1e-5f, c.name);
        ExpectNear(Current().m_box->GetPosition(), c.box, 1e-5f, c.name);
        EXPECT_TRUE(g_calls.keys.empty()) << c.name;
        ExpectProjectionShowsTheView(c.name);
    }
}

// Views whose bounds are finite and ordered, but so far out or so large that single precision
// cannot project them: the sum or the difference of the bounds overflows. The projection in
// force before stays (finite, not singular) through every view key there, and Home brings the
// start view back.
TEST_F(ShellInputTest, ViewsNearTheFloatLimitKeepTheLastProjectionUntilHome)
{
    const int ctrl = GLUT_ACTIVE_CTRL;
    struct Case
    {
        const char* name;
        float zoom;
        b2Vec2 center;
        std::vector<Input> inputs;
    };
    const b2Vec2 far(-1e37f, -3e38f);
    // clang-format off
    const Case cases[] = {
        {"zoom 1e35 at (-1e37, -3e38)", 1e35f, far, {}},
        {"left there", 1e35f, far, {Special(GLUT_KEY_LEFT)}},
        {"up there", 1e35f, far, {Special(GLUT_KEY_UP)}},
        {"right there", 1e35f, far, {Special(GLUT_KEY_RIGHT)}},
        {"down there", 1e35f, far, {Special(GLUT_KEY_DOWN)}},
        {"control+left there", 1e35f, far, {Special(GLUT_KEY_LEFT, ctrl)}},
        {"control+up there", 1e35f, far, {Special(GLUT_KEY_UP, ctrl)}},
        {"control+right there", 1e35f, far, {Special(GLUT_KEY_RIGHT, ctrl)}},
        {"control+down there", 1e35f, far, {Special(GLUT_KEY_DOWN, ctrl)}},
        {"wheel out and in there", 1e35f, far, {Wheel(-1), Wheel(-1), Wheel(+1), Wheel(+1), Wheel(+1)}},
        {"z and x there", 1e35f, far, {Key('z'), Key('x'), Key('x')}},
        {"every pan and shift key in turn there", 1e35f, far,
         {Special(GLUT_KEY_LEFT), Special(GLUT_KEY_UP, ctrl), Special(GLUT_KEY_RIGHT), Special(GLUT_KEY_DOWN, ctrl),
          Special(GLUT_KEY_DOWN), Special(GLUT_KEY_LEFT, ctrl), Special(GLUT_KEY_UP), Special(GLUT_KEY_RIGHT, ctrl)}},
        {"zoom 1e35 at (0, 3e38): the sum overflows", 1e35f, {0.0f, 3e38f}, {Special(GLUT_KEY_UP)}},
        {"zoom 1e30 at (3e38, -3e38)", 1e30f, {3e38f, -3e38f}, {Special(GLUT_KEY_RIGHT), Special(GLUT_KEY_DOWN)}},
        {"zoom 6e36 at the origin: the difference overflows", 6e36f, {0.0f, 0.0f}, {Special(GLUT_KEY_LEFT)}},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        ResetShell();
        float before[16];
        glGetFloatv(GL_PROJECTION_MATRIX, before);

        ShellState& s = State();
        s.viewZoom = c.zoom;
        s.settings.viewCenter = c.center;
        const ViewBounds b = ComputeViewBounds(c.center, c.zoom, s.viewportWidth, s.viewportHeight);
        ASSERT_TRUE(b.lower.IsValid() && b.upper.IsValid() && b.lower.x < b.upper.x && b.lower.y < b.upper.y)
            << c.name << ": the bounds themselves are finite and ordered";
        Resize(k_width, k_height);
        for (const Input& input : c.inputs)
            Send(input);

        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], before[i]) << c.name << ": projection entry " << i;

        Send(Special(GLUT_KEY_HOME));
        EXPECT_EQ(s.viewZoom, 1.0f) << c.name;
        EXPECT_EQ(Center(), b2Vec2(0.0f, 20.0f)) << c.name;
        ExpectProjectionShowsTheView(std::string(c.name) + ", then Home");
    }
}

// Keys that come between two frames are carried out at the next frame's request point, in the
// order they came: a test key after 'r' reaches the new test, one before it the old one, and the
// journal has them in that order.
TEST_F(ShellInputTest, KeysBetweenTwoFramesAreCarriedOutInTheOrderTheyCame)
{
    // Sent the way freeglut hands them on, with no request point between them.
    m_shell->OnKeyboard('a', 0, 0);
    m_shell->OnKeyboard('r', 0, 0);
    m_shell->OnKeyboard('d', 0, 0);
    EXPECT_EQ(g_calls.created, 1) << "restarted before the frame's request point";
    EXPECT_EQ(g_calls.keys, "") << "a key reached the test before the frame's request point";

    m_shell->CarryOutRequests();
    EXPECT_EQ(g_calls.created, 2);
    EXPECT_EQ(g_calls.keys, "ad");
    EXPECT_EQ(Current().m_keys, "d") << "what came after the restart did not reach the new test";
    const std::vector<InputRecord>& records = m_shell->Session().CurrentSession().records;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, RecordKind::Key);
    EXPECT_EQ(records[0].code, 'a');
    EXPECT_EQ(records[1].kind, RecordKind::Restart);
    EXPECT_EQ(records[2].kind, RecordKind::Key);
    EXPECT_EQ(records[2].code, 'd');
}

TEST_F(ShellInputTest, ShellCommandKeysAndWhatReachesTheTest)
{
    struct Case
    {
        const char* name;
        std::vector<Input> inputs;
        int32 startPause;
        int32 pause;
        int created;        // tests made since the reset, the first one included
        bool bomb;          // the current test has a bomb
        std::string toTest; // keys the test's Keyboard got, in order
    };
    // clang-format off
    const Case cases[] = {
        {"p pauses", {Key('p')}, 0, 1, 1, false, ""},
        {"p twice runs again", {Key('p'), Key('p')}, 0, 0, 1, false, ""},
        {"p on any other value runs", {Key('p')}, 5, 0, 1, false, ""},
        {"r makes a new test", {Key('r')}, 0, 0, 2, false, ""},
        {"space launches a bomb", {Key(' ')}, 0, 0, 1, true, ""},
        {"[ and ] with one test switch nothing", {Key('['), Key(']'), Key(']'), Key('[')}, 0, 0, 1, false, ""},
        {"upper-case letters are the test's", {Key('Z'), Key('X'), Key('R'), Key('P')}, 0, 0, 1, false, "ZXRP"},
        {"the demo's keys", {Key('a'), Key('s'), Key('d'), Key('4'), Key('f')}, 0, 0, 1, false, "asd4f"},
        {"control characters and high bytes", {Key(0), Key(13), Key(127), Key(200), Key(255)}, 0, 0, 1, false,
         std::string("\0\r\x7f\xc8\xff", 5)},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        ResetShell(3.0f, b2Vec2(5.0f, -7.0f));
        State().settings.pause = c.startPause;
        for (const Input& input : c.inputs)
            Send(input);
        const ShellState& s = State();
        EXPECT_EQ(s.settings.pause, c.pause) << c.name;
        EXPECT_EQ(g_calls.created, c.created) << c.name;
        ASSERT_NE(s.test, nullptr) << c.name;
        EXPECT_EQ(s.test->m_bomb != nullptr, c.bomb) << c.name;
        EXPECT_EQ(g_calls.keys, c.toTest) << c.name;
        // None of these keys touches the view or the selection; `r` keeps both as they are.
        EXPECT_EQ(s.viewZoom, 3.0f) << c.name;
        EXPECT_EQ(Center().x, 5.0f) << c.name;
        EXPECT_EQ(Center().y, -7.0f) << c.name;
        EXPECT_EQ(s.testSelection, 0) << c.name;
        EXPECT_EQ(s.testIndex, 0) << c.name;
        EXPECT_EQ(s.entry, &g_recordingEntry) << c.name;
        ExpectProjectionShowsTheView(c.name);
    }
}

// A desktop server repeats a held key as a release followed at once by a press, and freeglut
// hands on both. Here a key is pressed, repeated `repeats` times between frames, and released.
TEST_F(ShellInputTest, AHeldKeyActsOncePerPressUnlessItKeepsGoing)
{
    struct Case
    {
        unsigned char key;
        int32 pause;
        int created;
        int selection;
        float zoom;
        std::string toTest;
    };
    constexpr int repeats = 5;
    const float zoomedOut = 0.25f * std::pow(1.1f, float(repeats + 1));
    const float zoomedIn = 0.25f * std::pow(0.9f, float(repeats + 1));
    // clang-format off
    const Case cases[] = {
        {'p', 1, 1, 0, 0.25f, ""},
        {'r', 0, 2, 0, 0.25f, ""},
        {'[', 0, 1, 2, 0.25f, ""},
        {']', 0, 1, 1, 0.25f, ""},
        {' ', 0, 1, 0, 0.25f, ""},
        {'4', 0, 1, 0, 0.25f, "4"},
        {'f', 0, 1, 0, 0.25f, "f"},
        {'a', 0, 1, 0, 0.25f, "a"},
        {'z', 0, 1, 0, zoomedOut, ""},
        {'x', 0, 1, 0, zoomedIn, ""},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("key ") + char(c.key));
        ResetShell();
        ShellState& s = State();
        s.testCount = 3;
        OnKeyboard(c.key, 0, 0);
        PassHeldKeyReleaseToTest(); // a frame
        const b2Body* bomb = s.test->m_bomb;
        const b2Vec2 bombAt = bomb ? bomb->GetPosition() : b2Vec2(0.0f, 0.0f);
        // Most repeats fall between two frames; now and then a frame starts between the
        // release and the press.
        for (int i = 0; i < repeats; ++i)
        {
            OnKeyboardUp(c.key, 0, 0);
            if (i % 2 == 1)
                PassHeldKeyReleaseToTest();
            OnKeyboard(c.key, 0, 0);
            PassHeldKeyReleaseToTest();
            EXPECT_EQ(g_calls.keysUp, "") << "a repeat let go of the key";
        }
        if (bomb)
        {
            ASSERT_NE(s.test->m_bomb, nullptr);
            EXPECT_EQ(s.test->m_bomb->GetPosition(), bombAt) << "the bomb was launched again";
        }
        EXPECT_EQ(s.settings.pause, c.pause);
        EXPECT_EQ(g_calls.created, c.created);
        EXPECT_EQ(s.testSelection, c.selection);
        EXPECT_FLOAT_EQ(s.viewZoom, c.zoom);
        EXPECT_EQ(g_calls.keys, c.toTest);

        // The real release reaches the test at the start of the second frame after it.
        OnKeyboardUp(c.key, 0, 0);
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keysUp, "") << "a repeat's press may still follow";
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keysUp, std::string(1, char(c.key)));
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keysUp, std::string(1, char(c.key))) << "released twice";
    }
}

// Arrows and Control+arrows keep going while held: each repeat, a release and a press of the
// special key, pans or shifts again.
TEST_F(ShellInputTest, HeldArrowsKeepPanningAndShifting)
{
    constexpr int repeats = 4;
    OnSpecialUp(GLUT_KEY_LEFT, 0, 0); // a release without its press changes nothing
    RouteSpecial(GLUT_KEY_LEFT, 0, 0, 0);
    for (int i = 0; i < repeats; ++i)
    {
        OnSpecialUp(GLUT_KEY_LEFT, 0, 0);
        RouteSpecial(GLUT_KEY_LEFT, 0, 0, 0);
        PassHeldKeyReleaseToTest();
    }
    OnSpecialUp(GLUT_KEY_LEFT, 0, 0);
    EXPECT_FLOAT_EQ(Center().x, -0.5f * (repeats + 1));

    RouteSpecial(GLUT_KEY_UP, 0, 0, GLUT_ACTIVE_CTRL);
    for (int i = 0; i < repeats; ++i)
    {
        OnSpecialUp(GLUT_KEY_UP, 0, 0);
        RouteSpecial(GLUT_KEY_UP, 0, 0, GLUT_ACTIVE_CTRL);
        PassHeldKeyReleaseToTest();
    }
    OnSpecialUp(GLUT_KEY_UP, 0, 0);
    EXPECT_FLOAT_EQ(Current().m_box->GetPosition().y, k_boxStart.y + 2.0f * (repeats + 1));
}

// A release followed by a press of another key, or by no press for two frames, is a release.
TEST_F(ShellInputTest, ReleasesReachTheTestInOrderBeforeTheNextPressOrFrame)
{
    OnKeyboard('a', 0, 0);
    OnKeyboard('d', 0, 0);
    OnKeyboardUp('a', 0, 0);
    OnKeyboard('s', 0, 0);
    EXPECT_EQ(g_calls.keysUp, "a");
    OnKeyboardUp('d', 0, 0);
    OnKeyboardUp('s', 0, 0);
    EXPECT_EQ(g_calls.keysUp, "ad");
    PassHeldKeyReleaseToTest();
    PassHeldKeyReleaseToTest();
    EXPECT_EQ(g_calls.keysUp, "ads");
    // Tapped twice with two frames between: two presses and two releases.
    for (int tap = 0; tap < 2; ++tap)
    {
        OnKeyboard('a', 0, 0);
        OnKeyboardUp('a', 0, 0);
        PassHeldKeyReleaseToTest();
        PassHeldKeyReleaseToTest();
    }
    EXPECT_EQ(g_calls.keys, "adsaa");
    EXPECT_EQ(g_calls.keysUp, "adsaa");
}

// The X server applies the modifiers of the moment to a release too: Shift, Caps Lock or
// Control may have come or gone since the press. The release still ends what its press
// started, and the journal says so; an upper-case press itself reaches the test as it is.
TEST_F(ShellInputTest, AReleaseEndsItsKeysPressWhateverTheModifiersAtEitherMoment)
{
    struct Case
    {
        const char* name;
        unsigned char press;
        unsigned char release;
    };
    const Case cases[] = {
        {"Shift or Caps Lock taken up while held", 'd', 'D'},
        {"Control taken up while held", 'd', 4},
        {"Shift or Caps Lock let go while held", 'D', 'd'},
        {"Control let go while held", 4, 'd'},
        {"Control over Shift", 'D', 4},
        {"Shift over Control", 4, 'D'},
        {"the same modifiers", 's', 's'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetShell();
        const std::string pressed(1, char(c.press));
        OnKeyboard('a', 0, 0);
        OnKeyboard(c.press, 0, 0);
        OnKeyboardUp(c.release, 0, 0);
        PassHeldKeyReleaseToTest();
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keys, "a" + pressed);
        EXPECT_EQ(g_calls.keysUp, pressed) << "the other key held was let go, or not this one";
        const InputRecord& journalled = m_shell->Session().CurrentSession().records.back();
        EXPECT_EQ(journalled.kind, RecordKind::KeyUp);
        EXPECT_EQ(journalled.code, c.press);
        // Ended, the press is gone: the same release again reaches the test as it comes.
        OnKeyboardUp(c.release, 0, 0);
        PassHeldKeyReleaseToTest();
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keysUp, pressed + char(c.release));
    }
}

// What the X server says of the keyboard, as a check sets it: the keys down, each by the letter
// or character it types without modifiers, and whether the window has lost the keyboard focus.
class ServerKeyboard : public KeyboardOnServer
{
  public:
    bool FocusLost() override { return std::exchange(lost, false); }
    bool KeyDown(unsigned char c) override
    {
        // A letter's key types it in either case, and with Control as 1..26.
        if (c >= 1 && c <= 26)
            c = static_cast<unsigned char>('a' + c - 1);
        return down.find(char(std::tolower(c))) != std::string::npos;
    }

    PressKind KindOfPress(unsigned char) override { return kind; }
    PressKind KindOfSpecialPress(int) override { return kind; }

    std::string down;
    bool lost = false;
    // What the server says of every press.
    PressKind kind = PressKind::Unknown;
};

// A release and a press of the same key right behind it are a held key's repeat where the
// server says so, or cannot tell; presses of their own, as a program types them, each count
// however quickly they come, and so do a special key's. Here every key goes down and up twice
// or four times between two frames.
TEST_F(ShellInputTest, QuickPressesEachCountWhereTheServerTellsThemFromRepeats)
{
    const struct
    {
        const char* name;
        PressKind kind;
        int32 pause;        // after four presses of p
        bool keyHelpShown;  // after two of F1
        std::string toTest; // what two presses of a hand the test, and as many releases
    } cases[] = {
        {"the server cannot tell", PressKind::Unknown, 1, true, "a"},
        {"the server says they repeat", PressKind::Repeat, 1, true, "a"},
        {"the server says they are new", PressKind::New, 0, false, "aa"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetShell();
        ServerKeyboard server;
        server.down = "pa";
        server.kind = c.kind;
        m_shell->Events().WatchKeyboard(&server);
        auto taps = [&](int times, const std::function<void()>& press, const std::function<void()>& release)
        {
            for (int i = 0; i < times; ++i)
            {
                press();
                release();
            }
            PassHeldKeyReleaseToTest();
            PassHeldKeyReleaseToTest();
        };
        taps(
            4, [&] { OnKeyboard('p', 0, 0); }, [&] { OnKeyboardUp('p', 0, 0); });
        EXPECT_EQ(State().settings.pause, c.pause);
        taps(
            2, [&] { RouteSpecial(GLUT_KEY_F1, 0, 0, 0); }, [&] { OnSpecialUp(GLUT_KEY_F1, 0, 0); });
        EXPECT_EQ(State().keyHelpShown, c.keyHelpShown);
        server.down = "";
        taps(
            2, [&] { OnKeyboard('a', 0, 0); }, [&] { OnKeyboardUp('a', 0, 0); });
        EXPECT_EQ(g_calls.keys, c.toTest);
        // Releases of p reach the test too.
        EXPECT_EQ(std::count(g_calls.keysUp.begin(), g_calls.keysUp.end(), 'a'), long(c.toTest.size()));
        m_shell->Events().WatchKeyboard(nullptr);
    }
}

// A release that went to another window, or to nobody, never reaches the window: the frame that
// finds the focus lost or the key up on the server releases it, journalled, and the release that
// may still come later ends nothing more. Keys still down stay held, through a desktop's repeats.
TEST_F(ShellInputTest, KeysLetGoBehindTheWindowsBackAreReleasedAtTheNextFrame)
{
    struct Case
    {
        const char* name;
        std::string pressed;   // in this order, each key then down on the server
        std::string downAfter; // the keys the server has down afterwards
        bool focusLost;
        std::string released; // what the next frame releases, in character order
    };
    const Case cases[] = {
        {"focus lost", "da", "ad", true, "ad"},
        {"up on the server", "sda", "a", false, "ds"},
        {"pressed with Shift, up on the server", "D", "", false, "D"},
        {"pressed with Control, up on the server", "\x04", "", false, "\x04"},
        {"all still down", "da", "ad", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetShell();
        ServerKeyboard server;
        m_shell->Events().WatchKeyboard(&server);
        for (const char key : c.pressed)
        {
            server.down += char(std::tolower(key == 4 ? 'd' : key));
            OnKeyboard(static_cast<unsigned char>(key), 0, 0);
        }
        PassHeldKeyReleaseToTest();
        const unsigned char first = static_cast<unsigned char>(c.pressed[0]);
        OnKeyboardUp(first, 0, 0); // a repeat, with a frame between its release and press
        PassHeldKeyReleaseToTest();
        OnKeyboard(first, 0, 0);
        PassHeldKeyReleaseToTest();
        ASSERT_EQ(g_calls.keys, c.pressed);
        ASSERT_EQ(g_calls.keysUp, "") << "released while every key was down";

        server.down = c.downAfter;
        server.lost = c.focusLost;
        const size_t journalled = m_shell->Session().CurrentSession().records.size();
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keysUp, c.released);
        const std::vector<InputRecord>& records = m_shell->Session().CurrentSession().records;
        ASSERT_EQ(records.size(), journalled + c.released.size());
        for (size_t i = 0; i < c.released.size(); ++i)
        {
            EXPECT_EQ(records[journalled + i].kind, RecordKind::KeyUp);
            EXPECT_EQ(records[journalled + i].code, static_cast<unsigned char>(c.released[i]));
        }

        // The releases that were missed, should they come late, end nothing more.
        for (const char key : c.released)
            OnKeyboardUp(static_cast<unsigned char>(key), 0, 0);
        PassHeldKeyReleaseToTest();
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keysUp, c.released) << "a late release reached the test again";
        // A new press of the key is a press, and its release, held back while the server already
        // has the key up, reaches the test once.
        server.down = c.downAfter + "d";
        OnKeyboard('d', 0, 0);
        PassHeldKeyReleaseToTest();
        OnKeyboardUp('d', 0, 0);
        server.down = c.downAfter;
        PassHeldKeyReleaseToTest();
        PassHeldKeyReleaseToTest();
        PassHeldKeyReleaseToTest();
        EXPECT_EQ(g_calls.keys, c.pressed + "d");
        EXPECT_EQ(g_calls.keysUp, c.released + "d");
        m_shell->Events().WatchKeyboard(nullptr);
    }
}

TEST_F(ShellInputTest, SelectionWrapsWhenThereAreSeveralTests)
{
    // Only the selection changes; the switch itself is the frame's business.
    ResetShell();
    State().testCount = 3;
    Keyboard('[', 0, 0);
    EXPECT_EQ(State().testSelection, 2);
    Keyboard(']', 0, 0);
    EXPECT_EQ(State().testSelection, 0);
    Keyboard(']', 0, 0);
    Keyboard(']', 0, 0);
    EXPECT_EQ(State().testSelection, 2);
    Keyboard(']', 0, 0);
    EXPECT_EQ(State().testSelection, 0);
    EXPECT_EQ(State().testIndex, 0);
    EXPECT_EQ(g_calls.created, 1);
}

TEST_F(ShellInputTest, EveryByteIsPressedAndReleasedSafely)
{
    const std::string shellKeys = "zxrp[] ";
    for (int value = 0; value < 256; ++value)
    {
        if (value == 27)
            continue; // Escape ends the process; the end-to-end checks press it.
        const unsigned char key = static_cast<unsigned char>(value);
        ResetShell();
        Keyboard(key, 0, 0);
        KeyboardUp(key, 0, 0);

        const ShellState& s = State();
        // The timeline's keys reach the test neither pressed nor released.
        const bool timelineKey = IsTimelineKey(key);
        const bool shellKey = shellKeys.find(char(key)) != std::string::npos || timelineKey;
        ASSERT_NE(s.test, nullptr) << value;
        EXPECT_EQ(g_calls.keysUp, timelineKey ? std::string() : std::string(1, char(key))) << value;
        EXPECT_EQ(g_calls.keys, shellKey ? std::string() : std::string(1, char(key))) << value;
        EXPECT_TRUE(std::isfinite(s.viewZoom) && s.viewZoom > 0.0f) << value;
        EXPECT_TRUE(Center().IsValid()) << value;
        if (shellKey)
            continue;
        EXPECT_EQ(s.viewZoom, 0.25f) << value;
        EXPECT_EQ(Center().x, 0.0f) << value;
        EXPECT_EQ(Center().y, 20.0f) << value;
        EXPECT_EQ(s.settings.pause, 0) << value;
        EXPECT_EQ(g_calls.created, 1) << value;
        EXPECT_EQ(s.test->m_bomb, nullptr) << value;
    }
}

TEST_F(ShellInputTest, RightDragKeepsTheGrabbedPointUnderTheCursorAtAnyZoom)
{
    struct Pixel
    {
        int x, y;
    };
    // Across the viewport, over the panel, outside the window and back.
    const Pixel path[] = {{320, 230}, {700, 650},   {5, 5},     {1079, 719}, {1250, 100},
                          {-40, 900}, {3000, -500}, {540, 360}, {541, 360},  {300, 200}};
    for (float zoom : {0.02f, 0.25f, 20.0f})
    {
        ResetShell(zoom, b2Vec2(-52.5f, 0.9f));
        const float tolerance = 1e-4f * 50.0f * zoom; // a fraction of a pixel
        MouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 200, 0);
        const b2Vec2 grabbed = ScreenToWorld(300, 200);
        ASSERT_TRUE(m_shell->Input().Panning());
        ExpectNear(m_shell->Input().PanGrip(), grabbed, tolerance, "the grip at the press");

        for (const Pixel& p : path)
        {
            const std::string where =
                "zoom " + std::to_string(zoom) + " at " + std::to_string(p.x) + "," + std::to_string(p.y);
            const b2Vec2 beforePan = ScreenToWorld(p.x, p.y);
            MouseMotion(p.x, p.y);
            ExpectNear(ScreenToWorld(p.x, p.y), grabbed, tolerance, where);
            ExpectNear(m_shell->Input().PanGrip(), grabbed, tolerance, where + " grip");
            // The test heard of the motion too, at the point under the cursor before the pan.
            EXPECT_EQ(Current().m_mouseWorld, beforePan) << where;
            ExpectProjectionShowsTheView(where);
        }
        EXPECT_EQ(State().viewZoom, zoom);

        MouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_UP, 300, 200, 0);
        EXPECT_FALSE(m_shell->Input().Panning());
        const b2Vec2 released = Center();
        MouseMotion(900, 50);
        EXPECT_EQ(Center().x, released.x) << zoom;
        EXPECT_EQ(Center().y, released.y) << zoom;
        EXPECT_TRUE(g_calls.downs.empty() && g_calls.ups.empty()) << zoom;
    }
}

TEST_F(ShellInputTest, LeftButtonPicksOrAimsByTheModifiersAlone)
{
    const int ctrl = GLUT_ACTIVE_CTRL, shift = GLUT_ACTIVE_SHIFT, alt = GLUT_ACTIVE_ALT;
    struct Case
    {
        const char* name;
        int pressModifiers;
        int releaseModifiers;
        bool aims; // else picks
    };
    const Case cases[] = {
        {"plain", 0, 0, false},
        {"shift alone aims", shift, shift, true},
        {"shift alone, released without it", shift, 0, true},
        {"control picks", ctrl, ctrl, false},
        {"shift+control picks", shift | ctrl, shift, false},
        {"shift+alt picks", shift | alt, 0, false},
        {"alt picks", alt, alt, false},
    };
    for (const Case& c : cases)
    {
        ResetShell();
        int x = 0, y = 0;
        WorldToScreen(k_boxStart, &x, &y);
        const b2Vec2 at = ScreenToWorld(x, y);
        MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, c.pressModifiers);
        RecordingTest& t = Current();
        EXPECT_EQ(t.m_mouseWorld, at) << c.name;
        EXPECT_EQ(t.m_bombSpawning, c.aims) << c.name;
        EXPECT_EQ(g_calls.downs.size(), c.aims ? 0u : 1u) << c.name;
        ASSERT_EQ(t.m_mouseJoint != nullptr, !c.aims) << c.name;
        if (!c.aims)
        {
            EXPECT_EQ(g_calls.downs[0], at) << c.name;
            EXPECT_EQ(t.m_mouseJoint->GetBodyB(), t.m_box) << c.name;
        }

        // A drag with the left button moves the test's target and pans nothing.
        MouseMotion(x + 30, y + 40);
        const b2Vec2 moved = ScreenToWorld(x + 30, y + 40);
        EXPECT_EQ(t.m_mouseWorld, moved) << c.name;
        if (t.m_mouseJoint)
        {
            EXPECT_EQ(t.m_mouseJoint->GetTarget(), moved) << c.name;
        }
        EXPECT_EQ(Center(), b2Vec2(0.0f, 20.0f)) << c.name;

        MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_UP, x + 30, y + 40, c.releaseModifiers);
        ASSERT_EQ(g_calls.ups.size(), 1u) << c.name;
        EXPECT_EQ(g_calls.ups[0], moved) << c.name;
        EXPECT_EQ(t.m_mouseJoint, nullptr) << c.name;
        EXPECT_FALSE(t.m_bombSpawning) << c.name;
        ASSERT_EQ(t.m_bomb != nullptr, c.aims) << c.name;
        if (c.aims)
        {
            EXPECT_EQ(t.m_bomb->GetPosition(), at) << c.name;
        }
    }
}

TEST_F(ShellInputTest, ReleasesAndMotionsWithoutAPressChangeNothing)
{
    // Left release with nothing grabbed or aimed: the test hears it and does nothing.
    MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_UP, 600, 300, 0);
    OnMouse(GLUT_LEFT_BUTTON, GLUT_UP, 500, 200);
    ASSERT_EQ(g_calls.ups.size(), 2u);
    EXPECT_EQ(g_calls.ups[0], ScreenToWorld(600, 300));
    EXPECT_EQ(Current().m_bomb, nullptr);
    EXPECT_EQ(Current().m_mouseJoint, nullptr);

    MouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_UP, 600, 300, 0);
    OnMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 1200, 300);
    EXPECT_FALSE(m_shell->Input().Panning());

    // A state that is neither press nor release.
    MouseWithModifiers(GLUT_LEFT_BUTTON, 2, 600, 300, 0);
    MouseWithModifiers(GLUT_RIGHT_BUTTON, 2, 600, 300, 0);
    EXPECT_EQ(g_calls.ups.size(), 2u);
    EXPECT_FALSE(m_shell->Input().Panning());

    // Motion with no button recorded reaches the test's MouseMove only.
    OnMotion(100, 100);
    MouseMotion(700, 500);
    EXPECT_EQ(Current().m_mouseWorld, ScreenToWorld(700, 500));
    EXPECT_EQ(Center(), b2Vec2(0.0f, 20.0f));
    EXPECT_EQ(State().viewZoom, 0.25f);
    EXPECT_TRUE(g_calls.downs.empty());
    EXPECT_EQ(Current().m_world->GetJointCount(), 0);
}

TEST_F(ShellInputTest, PositionsOutsideTheWindowAreConvertedLikeAnyOther)
{
    struct Pixel
    {
        int x, y;
    };
    const Pixel pixels[] = {{-1, -1}, {-32768, -32768}, {32767, 32767}, {0, 720}, {-5, 400}, {500, -5}};
    for (const Pixel& p : pixels)
    {
        ResetShell();
        const b2Vec2 expected = ScreenToWorld(p.x, p.y);
        ASSERT_TRUE(expected.IsValid());
        MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_DOWN, p.x, p.y, 0);
        MouseMotion(p.x, p.y);
        MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_UP, p.x, p.y, 0);
        ASSERT_EQ(g_calls.downs.size(), 1u) << p.x << "," << p.y;
        EXPECT_EQ(g_calls.downs[0], expected) << p.x << "," << p.y;
        EXPECT_EQ(Current().m_mouseWorld, expected) << p.x << "," << p.y;
        EXPECT_EQ(Current().m_mouseJoint, nullptr) << p.x << "," << p.y;
        EXPECT_EQ(Center(), b2Vec2(0.0f, 20.0f)) << p.x << "," << p.y;
    }
}

TEST_F(ShellInputTest, EventsBeforeTheFirstFrameKeepTheViewFinite)
{
    // At start-up no Resize has run yet: the viewport has no area.
    ShellState& s = State();
    s.viewportWidth = 0;
    s.viewportHeight = 0;
    MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_DOWN, 640, 360, 0);
    MouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_DOWN, 10, 10, 0);
    MouseMotion(400, 300);
    MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_UP, 400, 300, GLUT_ACTIVE_SHIFT);
    MouseWithModifiers(GLUT_RIGHT_BUTTON, GLUT_UP, 400, 300, 0);
    EXPECT_TRUE(Current().m_mouseWorld.IsValid());
    EXPECT_TRUE(Center().IsValid());
    EXPECT_TRUE(m_shell->Input().PanGrip().IsValid());
    ASSERT_EQ(g_calls.downs.size(), 1u);
    EXPECT_TRUE(g_calls.downs[0].IsValid());

    s.viewportWidth = 0;
    s.viewportHeight = 0;
    MouseWheel(0, 1, 0, 0);
    EXPECT_EQ(s.viewportWidth, k_width - k_panelWidth);
    EXPECT_TRUE(std::isfinite(s.viewZoom));
}

TEST_F(ShellInputTest, UnknownButtonsDoNothing)
{
    for (int button : {GLUT_MIDDLE_BUTTON, 3, 4, 7, 8, -1, 100})
    {
        for (int modifiers : {0, GLUT_ACTIVE_SHIFT, GLUT_ACTIVE_CTRL})
        {
            ResetShell();
            for (int x : {300, k_stripLeft + 20})
            {
                MouseWithModifiers(button, GLUT_DOWN, x, 200, modifiers);
                MouseMotion(x + 50, 260);
                MouseWithModifiers(button, GLUT_UP, x + 50, 260, modifiers);
                RouteMouse(button, GLUT_DOWN, x, 200, modifiers);
                OnMotion(x + 50, 260);
                RouteMouse(button, GLUT_UP, x + 50, 260, modifiers);
            }
            const ShellState& s = State();
            EXPECT_FALSE(m_shell->Input().Panning()) << button;
            EXPECT_EQ(Center(), b2Vec2(0.0f, 20.0f)) << button;
            EXPECT_EQ(s.viewZoom, 0.25f) << button;
            EXPECT_TRUE(g_calls.downs.empty() && g_calls.ups.empty()) << button;
            EXPECT_FALSE(Current().m_bombSpawning) << button;
            EXPECT_EQ(Current().m_bomb, nullptr) << button;
            EXPECT_EQ(Current().m_mouseJoint, nullptr) << button;

            // The routing still knows that a drag begun in the panel is the panel's.
            OnMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, k_stripLeft + 20, 300);
            OnMotion(200, 300);
            OnMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 200, 300);
            EXPECT_EQ(Center(), b2Vec2(0.0f, 20.0f)) << button;
        }
    }
}

struct Routed
{
    enum Kind
    {
        k_press,
        k_release,
        k_motion,
        k_wheel,
    } kind;
    int button; // or the wheel direction
    int x, y;
    int modifiers;
};
Routed Press(int button, int x, int y, int modifiers = 0)
{
    return {Routed::k_press, button, x, y, modifiers};
}
Routed Release(int button, int x, int y)
{
    return {Routed::k_release, button, x, y, 0};
}
Routed Motion(int x, int y)
{
    return {Routed::k_motion, 0, x, y, 0};
}
Routed WheelAt(int direction, int x, int y)
{
    return {Routed::k_wheel, direction, x, y, 0};
}

// The same routing with the ImGui panel present, as in the application.
class PanelRoutingTest : public ShellInputTest
{
  protected:
    void SetUp() override
    {
        m_withPanel = true;
        ShellInputTest::SetUp();
    }

    using ShellInputTest::Send;
    void Send(const Routed& e)
    {
        switch (e.kind)
        {
        case Routed::k_press:
            if (e.modifiers == 0)
                OnMouse(e.button, GLUT_DOWN, e.x, e.y);
            else
                RouteMouse(e.button, GLUT_DOWN, e.x, e.y, e.modifiers);
            break;
        case Routed::k_release:
            OnMouse(e.button, GLUT_UP, e.x, e.y);
            break;
        case Routed::k_motion:
            OnMotion(e.x, e.y);
            break;
        case Routed::k_wheel:
            OnMouseWheel(0, e.button, e.x, e.y);
            break;
        }
    }
};

TEST_F(PanelRoutingTest, EventsInThePanelStripAndDragsBegunThereAreThePanels)
{
    const int left = GLUT_LEFT_BUTTON, right = GLUT_RIGHT_BUTTON, shift = GLUT_ACTIVE_SHIFT;
    const int panel = k_stripLeft + 100; // a column in the middle of the strip
    const int edge = k_stripLeft;        // the strip's first column
    // What reached the world.
    struct Outcome
    {
        bool reachesTest; // any of MouseDown, ShiftMouseDown, MouseMove, MouseUp
        bool picks;       // a joint was made
        bool aims;        // a bomb was aimed or launched
        bool pans;
        bool zooms;
    };
    const Outcome nothing{false, false, false, false, false};
    const Outcome picked{true, true, false, false, false};
    const Outcome aimed{true, false, true, false, false};
    const Outcome panned{true, false, false, true, false};
    const Outcome zoomed{false, false, false, false, true};
    struct Case
    {
        const char* name;
        Outcome outcome;
        std::vector<Routed> events;
    };
    // clang-format off
    const Case cases[] = {
        {"left press in the panel", nothing, {Press(left, panel, 300)}},
        {"left drag from the panel into the world", nothing,
         {Press(left, panel, 300), Motion(600, 300), Motion(300, 300), Release(left, 300, 300)}},
        {"left press on the strip's first column", nothing, {Press(left, edge, 300), Release(left, edge, 300)}},
        {"shift-drag from the panel", nothing,
         {Press(left, panel, 300, shift), Motion(300, 200), Release(left, 300, 200)}},
        {"right drag from the panel into the world", nothing,
         {Press(right, panel, 300), Motion(700, 100), Motion(100, 600), Release(right, 100, 600)}},
        {"wheel over the panel", nothing, {WheelAt(1, panel, 300), WheelAt(1, edge, 10)}},
        // The same gestures begun in the world.
        {"left press beside the strip picks", picked, {Press(left, edge - 1, 300), Motion(900, 300)}},
        {"left drag from the world into the panel", picked,
         {Press(left, edge - 1, 300), Motion(panel, 300), Release(left, panel, 300)}},
        {"shift-drag from the world into the panel", aimed,
         {Press(left, 600, 300, shift), Motion(panel, 300), Release(left, panel, 300)}},
        {"right drag from the world into the panel", panned,
         {Press(right, edge - 1, 300), Motion(panel, 100), Release(right, panel, 100)}},
        {"wheel over the world", zoomed, {WheelAt(1, edge - 1, 300)}},
        {"a panel drag ended, then a world drag", panned,
         {Press(right, panel, 300), Release(right, panel, 300), Press(right, 500, 300), Motion(600, 300)}},
    };
    // clang-format on
    const b2Vec2 unheard(1e6f, 1e6f);
    for (const Case& c : cases)
    {
        ResetShell();
        // A box under every pixel the cases press on, so that any press that reaches the
        // world grabs it.
        RecordingTest& t = Current();
        t.m_box->DestroyFixture(t.m_box->GetFixtureList());
        b2PolygonShape wide;
        wide.SetAsBox(30.0f, 0.5f, t.m_box->GetLocalPoint(ScreenToWorld(0, 300)), 0.0f);
        t.m_box->CreateFixture(&wide, 1.0f);
        t.m_mouseWorld = unheard;

        for (const Routed& e : c.events)
            Send(e);

        const ShellState& s = State();
        const bool reached = !(t.m_mouseWorld == unheard) || !g_calls.downs.empty() || !g_calls.ups.empty();
        const Outcome& o = c.outcome;
        EXPECT_EQ(reached, o.reachesTest) << c.name;
        EXPECT_EQ(g_calls.grabs, o.picks ? 1 : 0) << c.name;
        EXPECT_EQ(t.m_bombSpawning || t.m_bomb != nullptr, o.aims) << c.name;
        EXPECT_EQ(!(Center() == b2Vec2(0.0f, 20.0f)), o.pans) << c.name;
        EXPECT_EQ(s.viewZoom != 0.25f, o.zooms) << c.name;
        if (!o.pans)
        {
            EXPECT_FALSE(m_shell->Input().Panning()) << c.name;
        }
    }
}

TEST_F(PanelRoutingTest, TheStripFollowsTheWindowWidth)
{
    ResetShell();
    Resize(800, 600);
    OnMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 800 - k_panelWidth, 300);
    EXPECT_FALSE(m_shell->Input().Panning());
    OnMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 800 - k_panelWidth, 300);
    // Right of the panel of a 1280-wide window, but left of this one's.
    OnMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 800 - k_panelWidth - 1, 300);
    EXPECT_TRUE(m_shell->Input().Panning());
    OnMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 800 - k_panelWidth - 1, 300);
    EXPECT_FALSE(m_shell->Input().Panning());
}
} // namespace
