// The fast drawing against the reference drawing. Each case drives the whole shell, drawing
// fast, and at chosen points draws the frame of the world as it then is both ways and reads
// the window back: every pixel must be the same. The case's own frames are drawn fast, so
// cases that change the view, the origin, the test or the window between pictures show a
// cached drawing that went stale.
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/PanelPicture.h"
#include "app/Shell.h"
#include "check/support/FixedProfileClock.h"
#include "check/support/GlWindow.h"
#include "check/support/ShellFixture.h"
#include "framework/BitmapText.h"
#include "framework/Random.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr unsigned k_seed = 7;
// Paused frames after the two settling ones, at most, for the panel to come to rest.
constexpr int k_panelSettlingFrames = 4;

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// What was just shown: the back buffer keeps the swapped frame, also where the window
// reaches past the screen.
Picture ReadWindow(Shell& shell)
{
    Picture p;
    p.width = shell.State().width;
    p.height = shell.State().height;
    p.rgba.assign(size_t(p.width) * size_t(p.height) * 4, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
}

// Position, angle and velocities of every body, newest first.
std::vector<float> WorldState(Shell& shell)
{
    std::vector<float> state;
    for (const b2Body* b = shell.State().test->m_world->GetBodyList(); b; b = b->GetNext())
    {
        const b2Vec2 p = b->GetPosition();
        const b2Vec2 v = b->GetLinearVelocity();
        state.insert(state.end(), {p.x, p.y, b->GetAngle(), v.x, v.y, b->GetAngularVelocity()});
    }
    return state;
}

// Resizes the real window and waits until the server has done it, then tells the shell.
bool ResizeWindow(Shell& shell, int width, int height)
{
    if (glutGet(GLUT_WINDOW_WIDTH) != width || glutGet(GLUT_WINDOW_HEIGHT) != height)
    {
        glutReshapeWindow(width, height);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (glutGet(GLUT_WINDOW_WIDTH) != width || glutGet(GLUT_WINDOW_HEIGHT) != height)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            glutMainLoopEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    shell.OnReshape(width, height);
    return true;
}

zandrel_PhysicsDrivenParticles* Demo(Shell& shell)
{
    return static_cast<zandrel_PhysicsDrivenParticles*>(shell.State().test);
}

void Frames(Shell& shell, int count)
{
    for (int i = 0; i < count; ++i)
        shell.SimulationLoop();
}

void Hold(Shell& shell, unsigned char key)
{
    shell.Keyboard(key, 0, 0);
}
void Release(Shell& shell, unsigned char key)
{
    shell.KeyboardUp(key, 0, 0);
}

bool Alive(const zandrel_PhysicsDrivenParticles::ParticleSet& particles)
{
    for (const simpleParticle* p : particles)
        if (p->life > 0.0f)
            return true;
    return false;
}

bool EveryParticleKindAlive(Shell& shell)
{
    const zandrel_PhysicsDrivenParticles* d = Demo(shell);
    return Alive(d->m_sparkParticles) && Alive(d->m_smokeParticles) && Alive(d->m_dirtParticles);
}

// The car and its wheels turned upside down as one, the chassis at `at`, sliding right and
// down: the roof comes down on the ground and scrapes along it.
void SlideUpsideDown(Shell& shell, const b2Vec2& at)
{
    zandrel_PhysicsDrivenParticles* d = Demo(shell);
    const b2Vec2 pivot = d->m_carBody->GetPosition();
    for (b2Body* body : {d->m_carBody, d->m_frontWheelJoint->GetBodyB(), d->m_rearWheelJoint->GetBodyB()})
    {
        const b2Vec2 offset = body->GetPosition() - pivot;
        body->SetTransform(at - offset, body->GetAngle() + b2_pi);
        body->SetLinearVelocity(b2Vec2(12.0f, -2.0f));
        body->SetAngularVelocity(0.0f);
    }
}

// Spinning wheels throw smoke on the concrete, the roof scrapes sparks from the concrete and
// then dirt from the dirt; every kind is then alive at once.
bool DriveWithEveryParticleKind(Shell& shell)
{
    Hold(shell, 'd');
    Frames(shell, 40);
    Release(shell, 'd');
    SlideUpsideDown(shell, b2Vec2(-30.0f, 1.0f));
    for (int i = 0; i < 60 && !Alive(Demo(shell)->m_sparkParticles); ++i)
        Frames(shell, 1);
    SlideUpsideDown(shell, b2Vec2(45.0f, 1.6f));
    for (int i = 0; i < 60 && !EveryParticleKindAlive(shell); ++i)
        Frames(shell, 1);
    return EveryParticleKindAlive(shell);
}

void SwitchEveryDrawingOn(Shell& shell)
{
    Settings& s = shell.State().settings;
    for (int32 Settings::*field :
         {&Settings::drawShapes, &Settings::drawJoints, &Settings::drawAABBs, &Settings::drawContactPoints,
          &Settings::drawContactNormals, &Settings::drawContactImpulse, &Settings::drawFrictionImpulse,
          &Settings::drawCOMs, &Settings::drawStats, &Settings::drawProfile})
        s.*field = 1;
}

void Zoom(Shell& shell, float zoom)
{
    ShellState& s = shell.State();
    s.viewZoom = zoom;
    shell.Resize(s.width, s.height);
}

// How much of the panel its kept picture stood in for in a fast frame.
enum class PanelKept
{
    none,
    part,
    whole,
};

PanelKept PanelKeptLast(Shell& shell)
{
    if (shell.Panel().Picture().PanelPictureShown())
        return PanelKept::whole;
    return shell.Panel().Picture().PanelPictureShare() > 0.0 ? PanelKept::part : PanelKept::none;
}

// What a case saw at each of its pictures, in the shell it drove.
struct Pictures
{
    explicit Pictures(Shell& driven) : shell(driven) {}

    Shell& shell;
    std::vector<Picture> fast;
    std::vector<Picture> reference;
    std::vector<PanelKept> panelKept; // what the fast frame showed of the panel's kept picture
    std::vector<PanelKept> panelExpected;
    std::string failure;

    // The frame drawn fast and then the reference way. Both frames are paused, so neither moves
    // the world; paused frames before them let the contacts settle, so that both see the same
    // contact points in the same states, and let the panel, which shows the pause, stay the
    // same long enough for its picture to be kept. The particle sets keep their order too.
    // Where the strip scrolls (a short window), the pause's frame controls lengthen its content
    // and ImGui sizes the scroll bar from the frame before, so the panel changes once more a
    // frame later; the frames go on until its picture stands for it, or at most a few more.
    void Take() { TakeAfter({}, PanelKept::whole); }

    // As Take, with `changes` made to the panel's state before each of as many paused frames
    // drawn fast; the last of them is the fast picture, and the reference frame shows the
    // same state. `expected` is what the last fast frame should have shown of the kept picture.
    void TakeAfter(const std::vector<std::function<void(Shell&)>>& changes, PanelKept expected)
    {
        Settings& s = shell.State().settings;
        const int32 pause = s.pause;
        const DrawingMode mode = DebugDraw::Mode();
        s.pause = 1;
        s.singleStep = 0;
        Frames(shell, 2);
        for (int i = 0; i < k_panelSettlingFrames && !shell.Panel().Picture().PanelPictureShown(); ++i)
            Frames(shell, 1);
        const std::vector<float> world = WorldState(shell);
        DebugDraw::SetDrawingMode(DrawingMode::fast);
        for (const std::function<void(Shell&)>& change : changes)
        {
            change(shell);
            Frames(shell, 1);
        }
        if (changes.empty())
            Frames(shell, 1);
        fast.push_back(ReadWindow(shell));
        panelKept.push_back(PanelKeptLast(shell));
        panelExpected.push_back(expected);
        DebugDraw::SetDrawingMode(DrawingMode::reference);
        Frames(shell, 1);
        reference.push_back(ReadWindow(shell));
        if (WorldState(shell) != world)
            Fail("the paused frames moved the world");
        DebugDraw::SetDrawingMode(mode);
        s.pause = pause;
    }
    void Fail(const std::string& why)
    {
        if (failure.empty())
            failure = why;
    }
};

// A switch low in the panel, whose row and what follows it the fast frame redraws over a
// picture of what comes before it; it only acts from the next step on.
void SwitchFourWheelDrive(Shell& shell)
{
    Demo(shell)->m_fourWheelDrive = !Demo(shell)->m_fourWheelDrive;
}

// Opens the test's section of the tools window, as a click on its header does.
bool OpenTestSection(Shell& shell)
{
    ImGuiWindow* tools = ImGui::FindWindowByName("Tools (F2)###Tools");
    if (tools == nullptr)
        return false;
    tools->StateStorage.SetInt(ImHashStr(shell.State().entry->name, 0, tools->ID), 1);
    return true;
}

// Folds the session's section of the tools window, as a click on its header does.
bool FoldSessionSection(Shell&)
{
    ImGuiWindow* tools = ImGui::FindWindowByName("Tools (F2)###Tools");
    if (tools == nullptr)
        return false;
    tools->StateStorage.SetInt(ImHashStr("###Session", 0, tools->ID), 0);
    return true;
}

struct Case
{
    const char* name;
    std::function<void(Shell&, Pictures&)> drive;
};

const Case k_cases[] = {
    {"Start",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 1);
         r.Take();
     }},
    {"DrivingWithEveryParticleKind",
     [](Shell& shell, Pictures& r)
     {
         if (!DriveWithEveryParticleKind(shell))
             r.Fail("not every particle kind came alive");
         r.Take();
     }},
    {"EveryDrawSwitchOn",
     [](Shell& shell, Pictures& r)
     {
         SwitchEveryDrawingOn(shell);
         if (!DriveWithEveryParticleKind(shell))
             r.Fail("not every particle kind came alive");
         r.Take();
         Hold(shell, 'a');
         Frames(shell, 20);
         r.Take();
     }},
    {"PausedWhileAimingTheBomb",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 30);
         shell.Pause();
         shell.MouseWithModifiers(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 300, GLUT_ACTIVE_SHIFT);
         shell.MouseMotion(250, 420);
         Frames(shell, 2);
         if (!shell.State().test->m_bombSpawning)
             r.Fail("the bomb is not being aimed");
         r.Take();
     }},
    {"Zooms",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 10);
         for (float zoom : {0.02f, 0.25f, 20.0f})
         {
             Zoom(shell, zoom);
             Frames(shell, 2);
             r.Take();
         }
     }},
    {"AfterOriginShifts",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 10);
         r.Take();
         shell.KeyboardSpecialWithModifiers(GLUT_KEY_LEFT, GLUT_ACTIVE_CTRL);
         Frames(shell, 1);
         r.Take();
         shell.KeyboardSpecialWithModifiers(GLUT_KEY_UP, GLUT_ACTIVE_CTRL);
         shell.KeyboardSpecialWithModifiers(GLUT_KEY_UP, GLUT_ACTIVE_CTRL);
         Frames(shell, 3);
         r.Take();
     }},
    {"AfterRestart",
     [](Shell& shell, Pictures& r)
     {
         Hold(shell, 'd');
         Frames(shell, 60);
         r.Take();
         shell.Restart();
         Frames(shell, 1);
         r.Take();
     }},
    {"AfterResize",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 5);
         r.Take();
         if (!ResizeWindow(shell, 1000, 600))
             r.Fail("the window did not take 1000 x 600");
         Frames(shell, 2);
         r.Take();
         if (!ResizeWindow(shell, k_width, k_height))
             r.Fail("the window did not take its size back");
         Frames(shell, 1);
         r.Take();
     }},
    {"Window3840x2160",
     [](Shell& shell, Pictures& r)
     {
         if (!ResizeWindow(shell, 3840, 2160))
             r.Fail("the window did not take 3840 x 2160");
         Hold(shell, 'd');
         Frames(shell, 40);
         r.Take();
     }},
    // Only the panel's lower part changes from frame to frame, as its live figures do while
    // driving: the kept picture stands in for what comes before the change, and goes stale
    // when something above it changes too.
    {"PanelChangingLowerDownAt3840x2160",
     [](Shell& shell, Pictures& r)
     {
         if (!ResizeWindow(shell, 3840, 2160))
             r.Fail("the window did not take 3840 x 2160");
         Frames(shell, 5);
         // The switch lies in the test's section of the tools window, folded at start. The
         // session's section above it is folded: paused, its slider names the frame that made
         // the state, and the draw switches' records below make the fast frame that frame, which
         // the slider of the reference frame after it names.
         if (!OpenTestSection(shell) || !FoldSessionSection(shell))
             r.Fail("no tools window");
         Frames(shell, 2);
         r.TakeAfter({SwitchFourWheelDrive, SwitchFourWheelDrive}, PanelKept::part);
         r.TakeAfter({SwitchFourWheelDrive,
                      [](Shell& shell)
                      {
                          SwitchFourWheelDrive(shell);
                          shell.State().settings.drawAABBs = 1;
                      }},
                     PanelKept::none);
         r.TakeAfter({SwitchFourWheelDrive, SwitchFourWheelDrive,
                      [](Shell& shell) { shell.State().settings.drawCOMs = 1; }},
                     PanelKept::none);
     }},
    // A bomb in flight and on the ground, drawn in the colours of its state, a body dragged on
    // the mouse joint, and the shapes switched off.
    {"BombDragAndShapesOff",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 5);
         shell.Keyboard(' ', 0, 0);
         Frames(shell, 20);
         if (shell.State().test->m_bomb == nullptr)
             r.Fail("no bomb was launched");
         r.Take();
         Frames(shell, 120);
         r.Take();
         const b2Vec2 car = Demo(shell)->m_carBody->GetPosition();
         shell.State().test->MouseDown(car);
         shell.State().test->MouseMove(car + b2Vec2(1.0f, 2.0f));
         Frames(shell, 5);
         if (shell.State().test->m_mouseJoint == nullptr)
             r.Fail("the car was not picked");
         r.Take();
         shell.State().settings.drawShapes = 0;
         Frames(shell, 1);
         r.Take();
     }},
    // Every change a cache of the drawing could miss, one after the other in one run.
    {"StaleAfterShiftRestartAndResize",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 5);
         r.Take();
         shell.KeyboardSpecialWithModifiers(GLUT_KEY_RIGHT, GLUT_ACTIVE_CTRL);
         Frames(shell, 1);
         r.Take();
         shell.Restart();
         Frames(shell, 1);
         r.Take();
         if (!ResizeWindow(shell, 900, 700))
             r.Fail("the window did not take 900 x 700");
         Frames(shell, 1);
         r.Take();
     }},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class DrawingIdentity : public check::ShellFixture, public testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        check::GlWindow(k_width, k_height);
        // Resizing pumps freeglut's events, and an expose needs an answer.
        glutDisplayFunc([] {});
        check::HoldProfileClock(true);
    }

    void TearDown() override
    {
        check::HoldProfileClock(false);
        DebugDraw::SetDrawingMode(DrawingMode::fast);
        if (m_shell)
            ResizeWindow(*m_shell, k_width, k_height);
        ShellFixture::TearDown();
    }

    // A shell as it starts, on a fresh test with the same random numbers, with its panel.
    void FreshShell()
    {
        g_followCar = true;
        SeedRandom(k_seed);
        MakeShell(k_width, k_height);
        m_shell->CreateFirstTest();
        m_shell->Panel().CreatePanel();
        // The graphs plot the real time each frame took, which no two frames share.
        m_shell->Panel().Profile().SetProfileGraphsShown(false);
        ASSERT_TRUE(ResizeWindow(*m_shell, k_width, k_height));
        m_shell->OnPassiveMotion(10, k_height - 10);
    }

    Pictures RunFast(const Case& c)
    {
        DebugDraw::SetDrawingMode(DrawingMode::fast);
        FreshShell();
        Pictures pictures(*m_shell);
        c.drive(*m_shell, pictures);
        return pictures;
    }
};

// Where two pictures differ: how many pixels, and the first of them.
std::string Difference(const Picture& fast, const Picture& reference)
{
    if (fast.width != reference.width || fast.height != reference.height)
        return "sizes differ";
    size_t count = 0, first = 0;
    for (size_t i = 0; i < fast.rgba.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (fast.rgba[i + c] != reference.rgba[i + c])
            {
                if (count++ == 0)
                    first = i;
                break;
            }
    if (count == 0)
        return "";
    const size_t pixel = first / 4;
    char text[200];
    snprintf(
        text, sizeof(text),
        "%zu pixels differ; first at (%zu, %zu) from the bottom left: fast %d,%d,%d,%d reference %d,%d,%d,%d",
        count, pixel % size_t(fast.width), pixel / size_t(fast.width), fast.rgba[first], fast.rgba[first + 1],
        fast.rgba[first + 2], fast.rgba[first + 3], reference.rgba[first], reference.rgba[first + 1],
        reference.rgba[first + 2], reference.rgba[first + 3]);
    return text;
}

// A picture with nothing but the clear colour would match anything of its kind.
bool ShowsSomething(const Picture& p)
{
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        if (p.rgba[i] != 0 || p.rgba[i + 1] != 0 || p.rgba[i + 2] != 0)
            return true;
    return false;
}

TEST_P(DrawingIdentity, FastPictureIsTheReferencePicture)
{
    const Pictures p = RunFast(GetParam());
    ASSERT_EQ(p.failure, "");
    ASSERT_EQ(p.fast.size(), p.reference.size());
    ASSERT_FALSE(p.fast.empty());
    // The fast frames drew their text from captured glyphs.
    EXPECT_NE(BitmapTextFor(GLUT_BITMAP_HELVETICA_18), nullptr);
    for (size_t i = 0; i < p.fast.size(); ++i)
    {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_TRUE(ShowsSomething(p.fast[i]));
        // What the kept picture stood in for: all of a panel unchanged since the frame before.
        EXPECT_EQ(int(p.panelKept[i]), int(p.panelExpected[i]));
        EXPECT_EQ(Difference(p.fast[i], p.reference[i]), "");
    }
}

INSTANTIATE_TEST_SUITE_P(States, DrawingIdentity, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

// The profile lines can only match if both drawings read the same figures.
TEST(FixedProfileClock, HoldsTheWorldsProfile)
{
    check::GlWindow(k_width, k_height);
    Shell shell;
    shell.CreateFirstTest();
    Frames(shell, 1);
    const b2Profile running = shell.State().test->m_world->GetProfile();
    check::HoldProfileClock(true);
    Frames(shell, 1);
    const b2Profile held = shell.State().test->m_world->GetProfile();
    check::HoldProfileClock(false);
    EXPECT_GT(running.step, check::k_fixedProfileMs);
    EXPECT_EQ(held.step, check::k_fixedProfileMs);
    EXPECT_EQ(held.collide, check::k_fixedProfileMs);
    EXPECT_EQ(held.solve, check::k_fixedProfileMs);
}
} // namespace
