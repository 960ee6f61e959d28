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

#include <algorithm>
#include <set>

#include <chrono>
#include <cmath>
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

ImGuiWindow* ToolsWindow()
{
    return ImGui::FindWindowByName("Tools (F2)###Tools");
}

// Whether the last fast frame copied the tools window back from the kept picture, as far as it
// lies in the window: an opaque window over the world is kept as the strip is. A collapsed one is
// a translucent title bar, which shows the world through it and so is never kept.
bool ToolsWindowKept(Shell& shell)
{
    const ShellState& s = shell.State();
    const PixelRect& t = s.toolsArea;
    const int x0 = std::max(t.x, 0), y0 = std::max(t.y, 0);
    const int x1 = std::min(t.x + t.width, s.width), y1 = std::min(t.y + t.height, s.height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    for (const PixelRect& r : shell.Panel().Picture().PanelPictureRects())
        if (r.x <= x0 && r.y <= y0 && r.x + r.width >= x1 && r.y + r.height >= y1)
            return true;
    return false;
}

bool ToolsWindowOpaque(Shell& shell)
{
    const ImGuiWindow* tools = ToolsWindow();
    return shell.State().toolsOpen && tools != nullptr && !tools->Collapsed;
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
    // Whether it showed the tools window from the kept picture; expected wherever it showed the
    // picture at all, since what changes in the cases comes after the tools window's background.
    std::vector<bool> toolsKept;
    std::vector<bool> toolsExpected;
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
    // same state, the last change made again before it with `again`. `expected` is what the
    // last fast frame should have shown of the kept picture.
    void TakeAfter(const std::vector<std::function<void(Shell&)>>& changes, PanelKept expected,
                   bool again = false)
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
        toolsKept.push_back(ToolsWindowKept(shell));
        toolsExpected.push_back(expected != PanelKept::none && ToolsWindowOpaque(shell));
        DebugDraw::SetDrawingMode(DrawingMode::reference);
        if (again && !changes.empty())
            changes.back()(shell);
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

// Gives the world's background another colour, the panel as it was: a kept picture that held
// any pixel of the world (under a translucent part of the panel, beside a window's edge) would
// show it in the colour before.
void TintTheWorld(Shell&)
{
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    const bool tinted = clear[0] != 0.0f;
    glClearColor(tinted ? 0.0f : 0.3f, tinted ? 0.0f : 0.15f, tinted ? 0.0f : 0.2f, 1.0f);
}

// Places the tools window's top left corner, as a drag of its title bar does.
bool MoveToolsWindow(ImVec2 to)
{
    ImGuiWindow* tools = ToolsWindow();
    if (tools == nullptr)
        return false;
    ImGui::SetWindowPos(tools, to);
    return true;
}

bool CollapseToolsWindow()
{
    ImGuiWindow* tools = ToolsWindow();
    if (tools == nullptr)
        return false;
    ImGui::SetWindowCollapsed(tools, true);
    return true;
}

// Fills the profile ring with figures of their own for every `seed` above 0, as running frames
// change them: each graph's figures and line change, its name and frame stay. With seed 0 the
// ring is full of the held clock's figures, which the frames after add too: the graphs stay.
std::function<void(Shell&)> ProfileFigures(int seed)
{
    return [seed](Shell& shell)
    {
        ProfileHistory& history = shell.Panel().Profile().History();
        history.Clear();
        for (int i = 0; i < k_profileHistory; ++i)
        {
            const float ms =
                seed == 0 ? check::k_fixedProfileMs : float((i * 7 + seed * 13) % 50) * 0.01f * float(seed);
            history.Add({ms, 0.5f * ms, 0.25f * ms, 0.1f * ms, 2.0f * ms});
        }
    };
}

// The index elements the last fast frame drew from the kept picture.
size_t KeptElements(Shell& shell)
{
    const ImDrawData* data = ImGui::GetDrawData();
    return size_t(std::lround(shell.Panel().Picture().PanelPictureShare() * double(data->TotalIdxCount)));
}

// Where the last of the profile graphs' frames ends among the data's index elements, and how many
// frames there are: the quads of the frame colour in the graphs' own draw list.
size_t GraphFramesEnd(int* frames)
{
    const ImDrawData* data = ImGui::GetDrawData();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_FrameBg);
    size_t at = 0, end = 0;
    *frames = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        const ImDrawList* list = data->CmdLists[n];
        const bool graphs =
            list->_OwnerName != nullptr && std::strstr(list->_OwnerName, "Profile graphs") != nullptr;
        for (int i = 0; graphs && i + 6 <= list->IdxBuffer.Size; i += 3)
        {
            const ImDrawIdx* idx = list->IdxBuffer.Data + i;
            const ImDrawVert* v = list->VtxBuffer.Data;
            if (idx[3] == idx[0] && idx[4] == idx[2] && v[idx[0]].col == colour && v[idx[1]].col == colour &&
                v[idx[2]].col == colour && v[idx[5]].col == colour)
            {
                ++*frames;
                end = at + size_t(i) + 6;
            }
        }
        at += size_t(list->IdxBuffer.Size);
    }
    return end;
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
         ProfileFigures(0)(shell);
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
         // A change at the tools window's top for one frame: the picture that then stands for
         // the strip alone grows back over the tools window once only the switch changes.
         r.TakeAfter({[](Shell& shell)
                      {
                          SwitchFourWheelDrive(shell);
                          MoveToolsWindow(ImVec2(ToolsWindow()->Pos.x, ToolsWindow()->Pos.y + 1.0f));
                      },
                      SwitchFourWheelDrive, SwitchFourWheelDrive, SwitchFourWheelDrive},
                     PanelKept::part);
     }},
    // The tools window over the world, kept while the world changes under it: where it starts,
    // over the strip, and reaching past the window's left and bottom edges.
    {"ToolsWindowKeptOverAChangingWorld",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 5);
         r.TakeAfter({TintTheWorld}, PanelKept::whole);
         const ShellState& s = shell.State();
         if (!MoveToolsWindow(ImVec2(float(s.width - s.stripWidth - 150), 40.0f)))
             r.Fail("no tools window");
         Frames(shell, 2);
         r.TakeAfter({TintTheWorld}, PanelKept::whole);
         MoveToolsWindow(ImVec2(-60.0f, float(s.height - 120)));
         Frames(shell, 2);
         r.TakeAfter({TintTheWorld}, PanelKept::whole);
     }},
    // Translucent things over the world and the tools window, drawn afresh over the world: the
    // tools window collapsed to its title bar, the key help and a message.
    {"TranslucentPanelPartsOverAChangingWorld",
     [](Shell& shell, Pictures& r)
     {
         Frames(shell, 5);
         if (!CollapseToolsWindow())
             r.Fail("no tools window");
         Frames(shell, 2);
         r.TakeAfter({TintTheWorld}, PanelKept::whole);
         ImGui::SetWindowCollapsed(ToolsWindow(), false);
         shell.State().keyHelpShown = true;
         shell.State().messages.Post("a message over the world", 600.0);
         Frames(shell, 2);
         r.TakeAfter({TintTheWorld}, PanelKept::whole);
     }},
    // The profile graphs changing in every frame under the kept tools window.
    {"ProfileGraphsChanging",
     [](Shell& shell, Pictures& r)
     {
         shell.State().settings.drawProfile = 1;
         Frames(shell, 5);
         r.TakeAfter({ProfileFigures(1), ProfileFigures(2), ProfileFigures(3), ProfileFigures(4)},
                     PanelKept::part, true);
         // The graphs' frames, two triangles each, stay in the kept picture while the figures
         // and lines over them change.
         shell.State().settings.pause = 1;
         for (int seed = 5; seed < 9; ++seed)
         {
             ProfileFigures(seed)(shell);
             Frames(shell, 1);
         }
         int frames = 0;
         const size_t framesEnd = GraphFramesEnd(&frames);
         if (frames != k_profileChannels || KeptElements(shell) < framesEnd)
             r.Fail("the graphs' frames were drawn afresh: " + std::to_string(KeptElements(shell)) +
                    " elements kept, " + std::to_string(frames) + " frames ending at " +
                    std::to_string(framesEnd));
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
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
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
        EXPECT_EQ(p.toolsKept[i], p.toolsExpected[i]) << "the tools window from the kept picture";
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
