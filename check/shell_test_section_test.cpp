// The running test's own panel section and the profile graphs, used the way a person uses
// them: pointer and keys go through the shell's event routing, frames are run by
// SimulationLoop, and what the panel shows is read back from its draw data and its pixels.
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/FrameCapture.h"
#include "app/ProfileGraphs.h"
#include "app/Shell.h"
#include "app/TestPanel.h"
#include "app/VideoRecorder.h"
#include "check/support/GlWindow.h"
#include "check/support/PanelText.h"
#include "check/support/PngFile.h"
#include "check/support/ScratchFolder.h"
#include "check/support/ShellFixture.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Tall enough for the tools window's whole content with the section's tuning open.
constexpr int k_width = 1280;
constexpr int k_height = 2000;
constexpr unsigned char k_enter = 13;
constexpr int k_probeInset = 20;
constexpr int k_probeStep = 2;

// The panel's tools window, which holds the capture and session controls, the graphs and the
// test's section.
constexpr const char* k_toolsWindow = "Tools (F2)###Tools";

// The child window of the tools window whose name ImGui derived from `name`.
ImGuiWindow* PanelChild(const char* name)
{
    const std::string prefix = std::string(k_toolsWindow) + "/" + name + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, prefix.c_str(), prefix.size()) == 0)
            return w;
    return nullptr;
}

struct Control
{
    bool found = false;
    int top = INT_MAX, bottom = INT_MIN;
    int CenterY() const { return (top + bottom) / 2; }
};

std::string Formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

class SectionTest : public check::ShellFixture
{
  protected:
    void SetUp() override
    {
        g_followCar = true;
        MakeShell(k_width, k_height);
        m_shell->CreateFirstTest();
        m_shell->Panel().CreatePanel();
        m_shell->OnReshape(k_width, k_height);
        Park();
        Frames(2);
        m_below = ImGui::FindWindowByName(k_toolsWindow);
        ASSERT_NE(m_below, nullptr) << "no tools window";
        m_column = int(m_below->Pos.x) + k_probeInset;
        // The test's own section is folded at start; it opens as a person opens it.
        const ImGuiID header = IdOf(State().entry->name);
        ClickId(header, "test's header");
        ASSERT_NE(m_below->StateStorage.GetInt(header, 0), 0) << "the test's section did not open";
    }

    void TearDown() override
    {
        ShellFixture::TearDown();
        g_followCar = true;
    }

    zandrel_PhysicsDrivenParticles* Demo()
    {
        return static_cast<zandrel_PhysicsDrivenParticles*>(State().test);
    }

    void Frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_shell->SimulationLoop();
    }

    const SectionFigure* Figure(const char* label)
    {
        for (const SectionFigure& f : m_shell->Panel().Section().LastTestSection().figures)
            if (std::strcmp(f.label, label) == 0)
                return &f;
        return nullptr;
    }

    const SectionSwitch* Switch(const char* label)
    {
        for (const SectionSwitch& s : m_shell->Panel().Section().LastTestSection().switches)
            if (std::strcmp(s.label, label) == 0)
                return &s;
        return nullptr;
    }

    // Index of a tuning row of the section by its group and label; -1 when there is none.
    int TuningIndex(const char* group, const char* label)
    {
        const std::vector<SectionTuning>& rows = m_shell->Panel().Section().LastTestSection().tuning;
        for (size_t i = 0; i < rows.size(); ++i)
            if (std::strcmp(rows[i].group, group) == 0 && std::strcmp(rows[i].label, label) == 0)
                return int(i);
        return -1;
    }

    // The pointer over the world's bottom left, where it hovers no control.
    void Park() { m_shell->OnPassiveMotion(10, k_height - 10); }

    // Where the pointer finds the widget of this identifier down the section's column.
    Control Find(ImGuiID id)
    {
        Control c;
        for (int y = int(m_below->Pos.y); y < k_height; y += k_probeStep)
        {
            m_shell->OnPassiveMotion(m_column, y);
            Frames();
            if (GImGui->HoveredId != id)
            {
                if (c.found)
                    break;
                continue;
            }
            c.found = true;
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
        }
        Park();
        return c;
    }

    // Where the pointer finds every widget down the section's column, in one pass: quicker
    // than a Find for each when many are wanted while the layout stands still.
    std::map<ImGuiID, Control> FindAll()
    {
        std::map<ImGuiID, Control> found;
        for (int y = int(m_below->Pos.y); y < k_height; y += k_probeStep)
        {
            m_shell->OnPassiveMotion(m_column, y);
            Frames();
            const ImGuiID id = GImGui->HoveredId;
            if (id == 0)
                continue;
            Control& c = found[id];
            c.found = true;
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
        }
        Park();
        return found;
    }

    ImGuiID IdOf(const char* label) const { return ImHashStr(label, 0, m_below->ID); }

    // A tuning row's field: its row index is pushed before its label.
    ImGuiID TuningId(int index) const
    {
        const ImGuiID row = ImHashData(&index, sizeof(index), m_below->ID);
        return ImHashStr(m_shell->Panel().Section().LastTestSection().tuning[size_t(index)].label, 0, row);
    }

    void Click(int x, int y)
    {
        m_shell->OnPassiveMotion(x, y);
        Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
        Frames();
        Park();
        Frames();
    }

    void ClickId(ImGuiID id, const char* what)
    {
        const Control c = Find(id);
        ASSERT_TRUE(c.found) << "no " << what << " in the panel's section";
        Click(m_column, c.CenterY());
    }

    // A press and its release; the frames after it let the release through, which the shell
    // holds back for a while in case it belongs to a key repeat.
    void Key(unsigned char key)
    {
        m_shell->OnKeyboard(key, 0, 0);
        Frames();
        m_shell->OnKeyboardUp(key, 0, 0);
        Frames(3);
    }

    void OpenTuning()
    {
        const ImGuiID header = IdOf("Tuning");
        if (m_below->StateStorage.GetInt(header, 0) != 0)
            return;
        ClickId(header, "\"Tuning\" header");
        ASSERT_NE(m_below->StateStorage.GetInt(header, 0), 0) << "the tuning did not open";
    }

    void TypeIntoTuning(int index, const std::string& text)
    {
        ASSERT_GE(index, 0);
        TypeIntoField(Find(TuningId(index)),
                      m_shell->Panel().Section().LastTestSection().tuning[size_t(index)].label, text);
    }

    // Clicking a number field selects its whole text, so typing replaces it.
    void TypeIntoField(const Control& field, const char* what, const std::string& text)
    {
        ASSERT_TRUE(field.found) << "no " << what << " in the panel's section";
        Click(m_column, field.CenterY());
        ASSERT_TRUE(m_shell->Panel().PanelEditsText()) << "clicking the field started no editing";
        for (char c : text)
            Key(static_cast<unsigned char>(c));
        Key(k_enter);
        ASSERT_FALSE(m_shell->Panel().PanelEditsText());
    }

    // The car put rolling at `speed` without slipping on the concrete, as in the demo's own case
    // of wheels that throw nothing: chassis and wheels move together, the wheels turn to match.
    void RollCar(float speed)
    {
        zandrel_PhysicsDrivenParticles* demo = Demo();
        for (b2Fixture* wheel : demo->m_wheelFixtures)
        {
            wheel->GetBody()->SetLinearVelocity(b2Vec2(speed, 0.0f));
            wheel->GetBody()->SetAngularVelocity(-speed / 0.4f);
        }
        demo->m_carBody->SetLinearVelocity(b2Vec2(speed, 0.0f));
        demo->m_carBody->SetAngularVelocity(0.0f);
    }

    // Particles spawned over `frames` frames of the car rolling at 3 m/s, from a settled car.
    int SpawnsWhileRolling(int frames)
    {
        Frames(60);
        RollCar(3.0f);
        const size_t poolBefore = Demo()->m_particlePool.size();
        const int32 nextBefore = Demo()->m_nextParticle;
        Frames(frames);
        EXPECT_EQ(Demo()->m_wheelConcreteContacts.size(), 2u) << "the wheels left the concrete";
        EXPECT_TRUE(Demo()->m_sparkParticles.empty() && Demo()->m_dirtParticles.empty());
        if (Demo()->m_particlePool.size() < zandrel_PhysicsDrivenParticles::k_maxParticles)
            return int(Demo()->m_particlePool.size() - poolBefore);
        return Demo()->m_nextParticle - nextBefore;
    }

    FramePixels NextFrame()
    {
        FramePixels captured;
        m_shell->Capture().RequestFrame([&captured](const FramePixels& f) { captured = f; });
        Frames();
        return captured;
    }

    ImGuiWindow* m_below = nullptr;
    int m_column = 0;
};

// ---------------------------------------------------------------------------------------------
// Profile graphs

struct Channel
{
    const char* name;
    float b2Profile::*field;
};

const Channel k_profileChannels_[] = {
    {"step", &b2Profile::step},
    {"collide", &b2Profile::collide},
    {"solve", &b2Profile::solve},
    {"solve TOI", &b2Profile::solveTOI},
};

// Pixels of a rectangle of the frame (window pixels, y down) that a plot line covers at least
// half. The lines are anti-aliased: one that runs between two pixel rows gives neither the
// line's own colour, but each a blend of it over the graph's frame.
int PlotPixels(const FramePixels& frame, const ImRect& r)
{
    const ImVec4* colours = ImGui::GetStyle().Colors;
    const ImVec4 line = colours[ImGuiCol_PlotLines];
    const ImVec4 frameBg = colours[ImGuiCol_FrameBg];
    const ImVec4 windowBg = colours[ImGuiCol_WindowBg];
    float from[3], towards[3];
    const float lineRgb[3] = {line.x, line.y, line.z};
    const float frameRgb[3] = {frameBg.x, frameBg.y, frameBg.z};
    const float windowRgb[3] = {windowBg.x, windowBg.y, windowBg.z};
    float length2 = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        // The frame's own colour over the panel's opaque window.
        from[k] = 255.0f * (frameRgb[k] * frameBg.w + windowRgb[k] * (1.0f - frameBg.w));
        towards[k] = 255.0f * lineRgb[k] - from[k];
        length2 += towards[k] * towards[k];
    }
    int count = 0;
    for (int y = std::max(0, int(r.Min.y)); y < std::min(frame.height, int(r.Max.y)); ++y)
        for (int x = std::max(0, int(r.Min.x)); x < std::min(frame.width, int(r.Max.x)); ++x)
        {
            const unsigned char* p = &frame.rgb[(size_t(y) * size_t(frame.width) + size_t(x)) * 3];
            float along = 0.0f;
            for (int k = 0; k < 3; ++k)
                along += (float(p[k]) - from[k]) * towards[k];
            along /= length2;
            if (along < 0.5f || along > 1.05f)
                continue;
            bool onTheBlend = true;
            for (int k = 0; k < 3; ++k)
                onTheBlend = onTheBlend && std::abs(float(p[k]) - (from[k] + along * towards[k])) <= 4.0f;
            if (onTheBlend)
                ++count;
        }
    return count;
}

std::vector<unsigned char> AreaOf(const FramePixels& frame, const ImRect& r)
{
    std::vector<unsigned char> area;
    for (int y = int(r.Min.y); y < int(r.Max.y); ++y)
        for (int x = int(r.Min.x); x < int(r.Max.x); ++x)
            for (int k = 0; k < 3; ++k)
                area.push_back(frame.rgb[(size_t(y) * size_t(frame.width) + size_t(x)) * 3 + size_t(k)]);
    return area;
}

TEST_F(SectionTest, GraphsMoveWhileProfileIsTickedAndAreAbsentOtherwise)
{
    ShellState& s = State();
    m_shell->OnKeyboard('d', 0, 0);
    Frames(20);
    ImGuiWindow* graphs = PanelChild("Profile graphs");
    EXPECT_TRUE(graphs == nullptr || !graphs->Active) << "graphs shown with \"Profile\" clear";
    const FramePixels unticked = NextFrame();
    EXPECT_EQ(PlotPixels(unticked, m_below->Rect()), 0) << "plot lines drawn with \"Profile\" clear";

    s.settings.drawProfile = 1;
    Frames(30);
    graphs = PanelChild("Profile graphs");
    ASSERT_NE(graphs, nullptr);
    ASSERT_TRUE(graphs->Active);
    const ImRect area = graphs->Rect();
    EXPECT_GT(area.GetHeight(), 100.0f);
    FramePixels before = NextFrame();
    int changes = 0;
    for (int i = 0; i < 10; ++i)
    {
        const FramePixels after = NextFrame();
        ASSERT_EQ(after.width, k_width);
        // Each of the five lines crosses its graph, so nearly every column of each holds a pixel
        // it covers at least half, however the scale squeezes it; three widths is clear of two.
        EXPECT_GT(PlotPixels(after, area), 3 * int(area.GetWidth()))
            << "frame " << i << ": the plot lines do not cross the graphs' area";
        if (AreaOf(before, area) != AreaOf(after, area))
            ++changes;
        before = after;
    }
    // The graphs roll on with every frame while the car drives.
    EXPECT_EQ(changes, 10);

    s.settings.drawProfile = 0;
    Frames();
    EXPECT_FALSE(PanelChild("Profile graphs")->Active);
    EXPECT_EQ(PlotPixels(NextFrame(), area), 0) << "the graphs stayed after \"Profile\" was cleared";
    m_shell->OnKeyboardUp('d', 0, 0);
}

TEST_F(SectionTest, GraphLabelsShowTheLatestProfileAndTheLargestOfTheRing)
{
    ShellState& s = State();
    s.settings.drawProfile = 1;
    m_shell->OnKeyboard('a', 0, 0);
    auto timedFrame = [this]
    {
        const auto begin = std::chrono::steady_clock::now();
        Frames();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    };
    Frames();
    double previousFrameMs = timedFrame();

    // What the test reads of the world after each frame; the panel of the next frame shows it.
    m_shell->Panel().Profile().History().Clear();
    std::vector<b2Profile> read{Demo()->m_world->GetProfile()};
    for (int i = 1; i < 40; ++i)
    {
        const double frameMs = timedFrame();
        {
            const b2Profile& shown = read.back();
            const ImGuiWindow* graphs = PanelChild("Profile graphs");
            const check::TextArea area{graphs->Pos.x, graphs->Pos.y, graphs->Pos.x + graphs->Size.x,
                                       graphs->Pos.y + graphs->Size.y};
            // Each label line: the name, the latest value and, at its right, the largest.
            const std::vector<check::TextLine> lines = check::PanelTextLines(area);
            auto labelled = [&lines](const std::string& name)
            {
                for (const check::TextLine& line : lines)
                    if (line.text.rfind(name + " ", 0) == 0)
                        return line.text;
                return std::string();
            };
            for (const Channel& c : k_profileChannels_)
            {
                SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(i));
                float largest = 0.0f;
                for (const b2Profile& p : read)
                    largest = std::max(largest, p.*c.field);
                EXPECT_EQ(labelled(c.name), std::string(c.name) + " " +
                                                FormatMilliseconds(double(shown.*c.field)) + " max " +
                                                FormatMilliseconds(double(largest)));
            }
            // The frame before, as the application timed it, lies within the test's timing of it.
            const std::string frameLabel = labelled("frame");
            double frameShown = -1.0, frameLargest = -1.0;
            char unit[8] = {}, largestUnit[8] = {};
            ASSERT_EQ(std::sscanf(frameLabel.c_str(), "frame %lf %7s max %lf %7s", &frameShown, unit,
                                  &frameLargest, largestUnit),
                      4)
                << frameLabel;
            auto inMs = [](double value, const std::string& u) { return u == "ms" ? value : value / 1000.0; };
            frameShown = inMs(frameShown, unit);
            frameLargest = inMs(frameLargest, largestUnit);
            // Within the rounding of the digits shown: a tenth from 10 ms on.
            EXPECT_GT(frameShown, 0.0);
            EXPECT_LE(frameShown, previousFrameMs + 0.051);
            EXPECT_LE(frameShown, frameLargest + 0.051);
        }
        previousFrameMs = frameMs;
        read.push_back(Demo()->m_world->GetProfile());
    }
    m_shell->OnKeyboardUp('a', 0, 0);
}

// Pointed at, a graph says what it measures, which frames the point under the pointer stands
// for and their largest value; the plot's own read-out, an index and a bare number, is gone.
TEST_F(SectionTest, AGraphPointedAtSaysWhatItShows)
{
    State().settings.drawProfile = 1;
    Frames(30);
    const ImGuiWindow* graphs = PanelChild("Profile graphs");
    ASSERT_NE(graphs, nullptr);
    // The first graph, "step", lies below its label line; its right end is the latest frame.
    const int x = int(graphs->Pos.x + graphs->Size.x) - 6;
    const int y = int(graphs->Pos.y + ImGui::GetTextLineHeightWithSpacing() + 12.0f);
    m_shell->OnPassiveMotion(x, y);
    Frames(2);
    const std::string said = check::PanelLineStartingWith("Box2D's whole step: ");
    EXPECT_NE(said, "") << "no read-out over the step graph";
    // A point stands for one frame or, once the ring holds more frames than the graph has
    // points, for a few.
    EXPECT_TRUE(said.find(" frames ago") != std::string::npos ||
                said.find(" in the frames ") != std::string::npos)
        << said;
    EXPECT_EQ(check::PanelLineStartingWith("29: "), "") << "the plot's own read-out still shows";
    Park();
}

// Below a millisecond the graphs speak in microseconds, so small figures keep their digits.
TEST(ProfileGraphs, DurationsBelowAMillisecondAreWrittenInMicroseconds)
{
    const struct
    {
        double ms;
        const char* text;
    } cases[] = {{0.0, "0 \xC2\xB5s"},      {0.0123, "12 \xC2\xB5s"}, {0.4567, "457 \xC2\xB5s"},
                 {0.9994, "999 \xC2\xB5s"}, {0.9996, "1.00 ms"},      {1.234, "1.23 ms"},
                 {9.999, "10.0 ms"},        {16.67, "16.7 ms"},       {250.0, "250.0 ms"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatMilliseconds(c.ms), c.text) << c.ms;
}

TEST(ProfileHistory, KeepsTheLatestThreeHundredInARing)
{
    ProfileHistory history;
    EXPECT_EQ(history.Count(), 0);
    for (int i = 1; i <= k_profileHistory + 50; ++i)
        history.Add({float(i), 0.0f, 0.0f, 0.0f, float(1000 - i)});
    EXPECT_EQ(history.Count(), k_profileHistory);
    EXPECT_EQ(history.Latest().step, float(k_profileHistory + 50));
    EXPECT_EQ(history.Largest(0), float(k_profileHistory + 50));
    // The first fifty were overwritten: the largest frame time left is that of the 51st.
    EXPECT_EQ(history.Largest(4), float(1000 - 51));
    // Walking from the oldest with the stride visits the samples in the order they came.
    const float* steps = history.Values(0);
    for (int k = 0; k < k_profileHistory; ++k)
    {
        const int ring = (history.Oldest() + k) % k_profileHistory;
        EXPECT_EQ(steps[ring * k_profileChannels], float(51 + k)) << k;
    }
}

// ---------------------------------------------------------------------------------------------
// The demo's section

// The pool's figure counts the bodies made, alive or spent, so it stands in a group of its own
// apart from the particles alive; group headings are drawn in no disabled grey.
TEST_F(SectionTest, ThePoolStandsApartAndHeadingsAreNotGreyedOut)
{
    const SectionFigure* pool = Figure("Bodies made");
    ASSERT_NE(pool, nullptr);
    const SectionFigure* sparks = Figure("Sparks");
    ASSERT_NE(sparks, nullptr);
    EXPECT_STRNE(pool->group, sparks->group);
    EXPECT_NE(std::string(pool->group).find("pool"), std::string::npos) << pool->group;

    const ImU32 grey = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    int greyVertices = 0, vertices = 0;
    for (const ImDrawList* list : {m_below->DrawList})
        for (const ImDrawVert& v : list->VtxBuffer)
        {
            ++vertices;
            greyVertices += v.col == grey;
        }
    EXPECT_GT(vertices, 1000) << "the tools window drew nothing";
    EXPECT_EQ(greyVertices, 0) << "text in the disabled grey in the tools window";
    EXPECT_NE(check::PanelLineStartingWith("Particle pool"), "");
}

TEST_F(SectionTest, FiguresTrackTheWorldOverADrive)
{
    struct Leg
    {
        unsigned char key;
        int frames;
    };
    // Against the left wall (smoke), then far to the right onto the dirt (dirt), then braking.
    const Leg legs[] = {{'a', 150}, {'d', 600}, {'s', 60}};
    double mostSmoke = 0.0, mostDirt = 0.0, fastest = 0.0;
    int frame = 0;
    for (const Leg& leg : legs)
    {
        m_shell->OnKeyboard(leg.key, 0, 0);
        for (int i = 0; i < leg.frames; ++i, ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // The panel is built at the start of a frame, before its step: it shows the world
            // as the frame before left it, which is what is read here.
            const zandrel_PhysicsDrivenParticles* demo = Demo();
            auto alive = [](const zandrel_PhysicsDrivenParticles::ParticleSet& set)
            {
                double n = 0;
                for (const simpleParticle* p : set)
                    n += p->life > 0.0f ? 1 : 0;
                return n;
            };
            const struct
            {
                const char* label;
                double want;
            } figures[] = {
                {"Sparks", alive(demo->m_sparkParticles)},
                {"Smoke", alive(demo->m_smokeParticles)},
                {"Dirt", alive(demo->m_dirtParticles)},
                {"Bodies made", double(demo->m_particlePool.size())},
                {"Car on concrete", double(demo->m_carConcreteContacts.size())},
                {"Wheels on concrete", double(demo->m_wheelConcreteContacts.size())},
                {"Car on dirt", double(demo->m_carDirtContacts.size())},
                {"Wheels on dirt", double(demo->m_wheelDirtContacts.size())},
                {"Car speed", double(demo->m_carBody->GetLinearVelocity().Length())},
            };
            // Each wheel's sliding speed: the fastest relative motion at its touching ground
            // contacts, -1 for none.
            double sliding[2] = {-1.0, -1.0};
            for (size_t w = 0; w < 2; ++w)
                for (const b2ContactEdge* e = demo->m_wheelFixtures[w]->GetBody()->GetContactList(); e;
                     e = e->next)
                {
                    b2Contact* c = e->contact;
                    if (!c->IsTouching() || e->other->GetType() != b2_staticBody ||
                        c->GetManifold()->pointCount == 0)
                        continue;
                    b2WorldManifold m;
                    c->GetWorldManifold(&m);
                    const b2Vec2 v =
                        c->GetFixtureA()->GetBody()->GetLinearVelocityFromWorldPoint(m.points[0]) -
                        c->GetFixtureB()->GetBody()->GetLinearVelocityFromWorldPoint(m.points[0]);
                    sliding[w] = std::max(sliding[w], double(v.Length()));
                }

            Frames();
            for (const auto& f : figures)
            {
                const SectionFigure* shown = Figure(f.label);
                ASSERT_NE(shown, nullptr) << f.label;
                EXPECT_EQ(shown->value, f.want) << f.label;
            }
            mostSmoke = std::max(mostSmoke, Figure("Smoke")->value);
            mostDirt = std::max(mostDirt, Figure("Dirt")->value);
            fastest = std::max(fastest, Figure("Car speed")->value);
            const char* wheelLabels[] = {"Front sliding", "Rear sliding"};
            for (size_t w = 0; w < 2; ++w)
            {
                const SectionFigure* shown = Figure(wheelLabels[w]);
                ASSERT_NE(shown, nullptr);
                if (sliding[w] < 0.0)
                    EXPECT_STREQ(shown->format, "no contact") << wheelLabels[w];
                else
                    EXPECT_NEAR(shown->value, sliding[w], 1e-6) << wheelLabels[w];
            }

            // What the panel drew is these figures, each after its label.
            if (frame % 50 == 0)
                for (const auto& f : figures)
                {
                    const SectionFigure* shown = Figure(f.label);
                    EXPECT_EQ(check::PanelLineStartingWith(std::string(f.label) + " "),
                              std::string(f.label) + " " + Formatted(shown->format, shown->value));
                }
        }
        m_shell->OnKeyboardUp(leg.key, 0, 0);
    }
    // The drive really threw both kinds and moved: the figures were not all zeros.
    EXPECT_GT(mostSmoke, 0.0);
    EXPECT_GT(mostDirt, 0.0);
    EXPECT_GT(fastest, 5.0);
}

TEST_F(SectionTest, CheckBoxesAndTheKeysFAnd4StayInStep)
{
    struct Case
    {
        const char* label;
        unsigned char key;
    };
    const Case cases[] = {{"Follow car", 'f'}, {"Four-wheel drive", '4'}};
    auto state = [this](const char* label)
    { return std::strcmp(label, "Follow car") == 0 ? g_followCar : Demo()->m_fourWheelDrive != 0; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const bool start = state(c.label);
        ASSERT_NE(Switch(c.label), nullptr);
        EXPECT_EQ(Switch(c.label)->on, start);

        ClickId(IdOf(c.label), c.label);
        EXPECT_EQ(state(c.label), !start) << "the box did not change the state";
        EXPECT_EQ(Switch(c.label)->on, !start);

        Key(c.key);
        EXPECT_EQ(state(c.label), start) << "the key did not change it back";
        EXPECT_EQ(Switch(c.label)->on, start) << "the box does not show what the key did";

        Key(c.key);
        ClickId(IdOf(c.label), c.label);
        EXPECT_EQ(state(c.label), start);
        EXPECT_EQ(Switch(c.label)->on, start);
    }
    // The demo's own line agrees with the box.
    ClickId(IdOf("Four-wheel drive"), "Four-wheel drive");
    EXPECT_EQ(Demo()->m_fourWheelDrive, 1);
}

// In a replay the section's "Follow car" box points the camera for the view alone; the drive
// switch, the tuning fields and "Defaults" would change the recorded run: they are disabled, and
// the pointer resting on them says why.
TEST_F(SectionTest, InAReplayTheFollowCarBoxPointsTheCameraAndWhatWouldChangeTheRunIsDisabled)
{
    State().ReplaceTest(State().entry);
    m_shell->Session().BeginJournal();
    Frames(120);
    const Journal recorded = m_shell->Session().CurrentSession();
    m_shell->Session().StartReplay(recorded);
    Frames(2);
    OpenTuning();
    const int threshold = TuningIndex("Smoke", "Threshold");
    ASSERT_GE(threshold, 0);
    auto thresholdNow = [&]
    { return *m_shell->Panel().Section().LastTestSection().tuning[size_t(threshold)].value; };
    const double thresholdBefore = thresholdNow();

    ASSERT_TRUE(CameraFollowsCar());
    ClickId(IdOf("Follow car"), "\"Follow car\" box");
    EXPECT_FALSE(CameraFollowsCar()) << "the box did not turn the camera off the car";
    EXPECT_FALSE(Switch("Follow car")->on) << "the box does not show the camera's state";
    EXPECT_TRUE(g_followCar) << "the recorded run's own follow changed";

    struct Case
    {
        const char* what;
        ImGuiID id;
    };
    const Case cases[] = {{"Four-wheel drive", IdOf("Four-wheel drive")},
                          {"Defaults", IdOf("Defaults")},
                          {"a tuning field", TuningId(threshold)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Control control = Find(c.id);
        ASSERT_TRUE(control.found);
        Click(m_column, control.CenterY());
        EXPECT_FALSE(m_shell->Panel().PanelEditsText()) << "the field took the click";
        EXPECT_EQ(Demo()->m_fourWheelDrive, 0);
        EXPECT_EQ(thresholdNow(), thresholdBefore);
        m_shell->OnPassiveMotion(m_column, control.CenterY());
        Frames(2);
        EXPECT_TRUE(GImGui->HoveredIdDisabled) << "not disabled";
        EXPECT_FALSE(check::PanelLineStartingWith("A replay").empty()) << "no tooltip saying why";
        Park();
    }
    const int64_t shown = m_shell->Session().CurrentFrame();
    ASSERT_GT(shown, 0);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(), recorded.hashes[size_t(shown - 1)]);
    g_replayFollowCar = -1;
}

TEST_F(SectionTest, ASmokeThresholdOfZeroMakesARollingWheelThrowSmokeAndDefaultsStopsIt)
{
    ASSERT_EQ(SpawnsWhileRolling(30), 0) << "wheels rolling at the standard threshold threw particles";

    OpenTuning();
    const int threshold = TuningIndex("Smoke", "Threshold");
    ASSERT_GE(threshold, 0);
    TypeIntoTuning(threshold, "0");
    ASSERT_EQ(Demo()->m_tuning.kinds[1].threshold, 0.0);
    const int thrown = SpawnsWhileRolling(30);
    EXPECT_GE(thrown, 30) << "a wheel rolling without slipping threw no smoke at threshold 0";
    EXPECT_FALSE(Demo()->m_smokeParticles.empty());

    ClickId(IdOf("Defaults"), "\"Defaults\" button");
    EXPECT_EQ(Demo()->m_tuning.kinds[1].threshold, 1.0);
    for (const SectionTuning& row : m_shell->Panel().Section().LastTestSection().tuning)
        EXPECT_EQ(*row.value, row.standard) << row.group << " " << row.label;
    EXPECT_EQ(SpawnsWhileRolling(30), 0) << "Defaults did not stop the smoke";
}

TEST_F(SectionTest, ATuningChangeReachesTheParticlesSpawnedFromTheNextFrame)
{
    // The smoke's point size is a tuning row; so is its gravity scale, set on each new body.
    OpenTuning();
    const int gravity = TuningIndex("Smoke", "Gravity scale");
    TypeIntoTuning(gravity, "3");
    m_shell->OnKeyboard('a', 0, 0);
    Frames(150);
    m_shell->OnKeyboardUp('a', 0, 0);
    ASSERT_FALSE(Demo()->m_smokeParticles.empty());
    for (const simpleParticle* p : Demo()->m_smokeParticles)
        EXPECT_EQ(p->body->GetGravityScale(), 3.0f);
}

TEST_F(SectionTest, TypedTuningValuesAreClampedToTheirRangeAndARestartStartsFromTheStandardValues)
{
    struct Case
    {
        const char* group;
        const char* label;
        const char* typed;
        double expected;
    };
    const Case cases[] = {
        {"Sparks", "Restitution", "1.5", 1.0},     {"Sparks", "Restitution", "-1", 0.0},
        {"Dirt", "Threshold", "-3", 0.0},          {"Dirt", "Threshold", "1e9", 100.0},
        {"All particles", "Point size", "0", 1.0}, {"All particles", "Point size", "12", 12.0},
        {"Smoke", "Life lost/step", "2", 1.0},
    };
    OpenTuning();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.group) + " " + c.label + " <- " + c.typed);
        const int index = TuningIndex(c.group, c.label);
        ASSERT_GE(index, 0);
        TypeIntoTuning(index, c.typed);
        EXPECT_EQ(*m_shell->Panel().Section().LastTestSection().tuning[size_t(index)].value, c.expected);
        Frames(2);
        EXPECT_EQ(*m_shell->Panel().Section().LastTestSection().tuning[size_t(index)].value, c.expected);
    }
    // The values belong to the demo: a new one starts from the standard ones.
    m_shell->Restart();
    Frames();
    for (const SectionTuning& row : m_shell->Panel().Section().LastTestSection().tuning)
        EXPECT_EQ(*row.value, row.standard) << row.group << " " << row.label;
}

// The range each tuning value keeps, the same for every kind of particle.
struct TuningRange
{
    const char* label;
    double low;
    double high;
};

const TuningRange k_kindRanges[] = {
    {"Threshold", 0.0, 100.0},    {"Velocity share", 0.0, 2.0}, {"Launch range", 0.0, 20.0},
    {"Gravity scale", -2.0, 5.0}, {"Damping", 0.0, 20.0},       {"Friction", 0.0, 5.0},
    {"Restitution", 0.0, 1.0},    {"Life lost/step", 0.0, 1.0},
};
const TuningRange k_allParticleRanges[] = {{"Life/strength", 0.0, 10.0}, {"Point size", 1.0, 32.0}};

// The text of the tooltip over a control down the section's column, once the pointer has rested
// on it and ImGui has laid the tooltip out; empty when none comes.
std::string TooltipText(Shell& shell, int x, int y)
{
    auto tooltip = []() -> const ImGuiWindow*
    {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (std::strncmp(w->Name, "##Tooltip_", 10) == 0 && w->Active)
                return w;
        return nullptr;
    };
    shell.OnPassiveMotion(x, y);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do
        shell.SimulationLoop();
    while (!tooltip() && std::chrono::steady_clock::now() < deadline);
    shell.SimulationLoop();
    const ImGuiWindow* tip = tooltip();
    if (!tip)
        return {};
    std::string text;
    for (const check::TextLine& line : check::PanelTextLines(
             {tip->Pos.x, tip->Pos.y, tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y}, tip->DrawList))
        text += (text.empty() ? "" : " ") + line.text;
    return text;
}

// Each row's tooltip names the range it keeps, and typed beyond either end, the row keeps the
// nearer one.
TEST_F(SectionTest, EveryTuningRowTypedBelowOrAboveTheRangeItsTooltipNamesKeepsItsNearerLimit)
{
    struct Row
    {
        const char* group;
        TuningRange range;
    };
    std::vector<Row> rows;
    for (const char* kind : {"Sparks", "Smoke", "Dirt"})
        for (const TuningRange& r : k_kindRanges)
            rows.push_back({kind, r});
    for (const TuningRange& r : k_allParticleRanges)
        rows.push_back({"All particles", r});

    OpenTuning();
    const std::map<ImGuiID, Control> controls = FindAll();
    for (const Row& row : rows)
    {
        const int index = TuningIndex(row.group, row.range.label);
        SCOPED_TRACE(std::string(row.group) + " " + row.range.label);
        ASSERT_GE(index, 0) << "no such tuning row";
        const auto field = controls.find(TuningId(index));
        ASSERT_NE(field, controls.end()) << "its field was not found";
        const double& value = *m_shell->Panel().Section().LastTestSection().tuning[size_t(index)].value;
        const std::string tip = TooltipText(*m_shell, m_column, field->second.CenterY());
        Park();
        EXPECT_NE(tip.find(std::string(row.range.label) + ": " + Formatted("%g", row.range.low) + " to " +
                           Formatted("%g", row.range.high) + ","),
                  std::string::npos)
            << "the tooltip names another range: " << tip;
        const struct
        {
            double typed;
            double kept;
        } cases[] = {{row.range.low - 1.0, row.range.low}, {row.range.high + 1.0, row.range.high}};
        for (const auto& c : cases)
        {
            const std::string typed = Formatted("%.17g", c.typed);
            SCOPED_TRACE("typed " + typed);
            TypeIntoField(field->second, row.range.label, typed);
            EXPECT_EQ(value, c.kept);
            Frames(2);
            EXPECT_EQ(value, c.kept);
        }
    }
    EXPECT_EQ(m_shell->Panel().Section().LastTestSection().tuning.size(), rows.size())
        << "rows without a range here";
}

// Each row's value is compared with the same field of the standard tuning, not with the
// standard the row names, so a row that names the wrong one shows too.
TEST_F(SectionTest, DefaultsPutsBackEveryTuningRowAfterAllWereMoved)
{
    static_assert(sizeof(ParticleTuning) % sizeof(double) == 0, "the tuning is doubles only");
    const ParticleTuning standard;
    OpenTuning();
    const char* const tuning = reinterpret_cast<const char*>(&Demo()->m_tuning);
    auto standardOf = [&](const SectionTuning& row)
    {
        const size_t offset = size_t(reinterpret_cast<const char*>(row.value) - tuning);
        double value = 0.0;
        std::memcpy(&value, reinterpret_cast<const char*>(&standard) + offset, sizeof(value));
        return value;
    };
    // Every value of the tuning has a row.
    std::set<const double*> fields;
    for (const SectionTuning& row : m_shell->Panel().Section().LastTestSection().tuning)
    {
        ASSERT_GE(reinterpret_cast<const char*>(row.value), tuning) << row.label;
        ASSERT_LT(reinterpret_cast<const char*>(row.value), tuning + sizeof(ParticleTuning)) << row.label;
        fields.insert(row.value);
    }
    EXPECT_EQ(fields.size(), sizeof(ParticleTuning) / sizeof(double));

    // Every row half-way between its standard value and a limit, as the field would leave it.
    for (const SectionTuning& row : m_shell->Panel().Section().LastTestSection().tuning)
        *row.value = 0.5 * (standardOf(row) + (standardOf(row) < row.high ? row.high : row.low));
    Frames();
    for (const SectionTuning& row : m_shell->Panel().Section().LastTestSection().tuning)
        ASSERT_NE(*row.value, standardOf(row)) << row.group << " " << row.label << " was not moved";

    ClickId(IdOf("Defaults"), "\"Defaults\" button");
    for (const SectionTuning& row : m_shell->Panel().Section().LastTestSection().tuning)
        EXPECT_EQ(*row.value, standardOf(row)) << row.group << " " << row.label;
}

// ---------------------------------------------------------------------------------------------
// Capture buttons

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

class CaptureButtonTest : public SectionTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Enter()) << "no folder of its own";
        m_dir = m_folder.Path();
        SectionTest::SetUp();
    }

    void TearDown() override
    {
        if (m_shell->Video().VideoRecording())
            m_shell->Video().StopVideo();
        SectionTest::TearDown();
        EXPECT_TRUE(m_folder.Leave());
    }

    check::ScratchFolder m_folder{"harness-buttons"};
    std::string m_dir;
};

TEST_F(CaptureButtonTest, ScreenshotButtonWritesTheWholeWindowUnderScreenshots)
{
    ClickId(IdOf("Screenshot"), "\"Screenshot\" button");
    m_shell->Capture().FinishScreenshots();
    const std::vector<std::string> shots = FilesIn("screenshots");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].find(".partial"), std::string::npos);
    const xcapture::Image shot = check::ReadPng("screenshots/" + shots[0]);
    EXPECT_EQ(shot.width, k_width);
    EXPECT_EQ(shot.height, k_height);
}

TEST_F(CaptureButtonTest, RecordVideoBecomesStopVideoAndStopWritesTheFile)
{
    ClickId(IdOf("Record video"), "\"Record video\" button");
    ASSERT_TRUE(m_shell->Video().VideoRecording());
    Frames(10);
    EXPECT_EQ(check::PanelLineStartingWith("Stop video"), "Stop video");
    EXPECT_EQ(check::PanelLineStartingWith("Record video"), "");
    ClickId(IdOf("Stop video"), "\"Stop video\" button");
    EXPECT_FALSE(m_shell->Video().VideoRecording());
    EXPECT_EQ(check::PanelLineStartingWith("Record video"), "Record video");
    const std::vector<std::string> videos = FilesIn("videos");
    ASSERT_FALSE(videos.empty()) << "nothing under videos/";
    if (system("command -v ffmpeg >/dev/null 2>&1") == 0)
    {
        ASSERT_EQ(videos.size(), 1u);
        EXPECT_NE(videos[0].find(".mp4"), std::string::npos);
        EXPECT_EQ(videos[0].find(".partial"), std::string::npos);
    }
}

// "World alone" ticked, the screenshot and the video the buttons take hold the world left of
// the strip, without the tools window over it.
TEST_F(CaptureButtonTest, WithWorldAloneTickedTheButtonsTakeTheWorldAlone)
{
    ClickId(IdOf("World alone"), "\"World alone\" box");
    ASSERT_TRUE(State().captureWorldOnly);
    ClickId(IdOf("Screenshot"), "\"Screenshot\" button");
    m_shell->Capture().FinishScreenshots();
    const std::vector<std::string> shots = FilesIn("screenshots");
    ASSERT_EQ(shots.size(), 1u);
    const xcapture::Image shot = check::ReadPng("screenshots/" + shots[0]);
    EXPECT_EQ(shot.width, k_width - State().stripWidth);
    EXPECT_EQ(shot.height, k_height);
    // Where the tools window stands the world shows: none of the panel's background colour.
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const xcapture::Rgb panel{int(std::lround(bg.x * 255.0f)), int(std::lround(bg.y * 255.0f)),
                              int(std::lround(bg.z * 255.0f))};
    const PixelRect tools = State().toolsArea;
    ASSERT_GT(tools.width, 0);
    const xcapture::Rect area{tools.x, tools.y, tools.width, tools.height};
    EXPECT_EQ(xcapture::CountPixels(shot, area, xcapture::NearTo(panel, 2)), 0);
    const FramePixels whole = NextFrame();
    xcapture::Image window;
    window.width = whole.width;
    window.height = whole.height;
    window.rgb = whole.rgb;
    EXPECT_GT(xcapture::CountPixels(window, area, xcapture::NearTo(panel, 2)), tools.width * tools.height / 4)
        << "the tools window's colour is not the one looked for";

    if (system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (script/bootstrap installs it)";
    ClickId(IdOf("Record video"), "\"Record video\" button");
    ASSERT_TRUE(m_shell->Video().VideoRecording());
    Frames(10);
    ClickId(IdOf("Stop video"), "\"Stop video\" button");
    const std::vector<std::string> videos = FilesIn("videos");
    ASSERT_EQ(videos.size(), 1u);
    FILE* probe = popen(("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                         "default=noprint_wrappers=1 videos/" +
                         videos[0])
                            .c_str(),
                        "r");
    ASSERT_NE(probe, nullptr);
    std::string report;
    char line[128];
    while (fgets(line, sizeof(line), probe))
        report += line;
    EXPECT_EQ(pclose(probe), 0);
    EXPECT_EQ(report, "width=" + std::to_string(k_width - State().stripWidth) +
                          "\nheight=" + std::to_string(k_height) + "\n");
}

// The picture keeps the size recording started with: a smaller window leaves black around
// its top left, a larger one is cut.
TEST_F(CaptureButtonTest, AVideoKeepsItsSizeWhileTheWindowChangesItsOwn)
{
    if (system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (script/bootstrap installs it)";
    ASSERT_TRUE(m_shell->Video().StartVideo("clip.mp4", 640, 480));
    for (auto [w, h] : {std::pair{640, 480}, std::pair{400, 300}, std::pair{900, 700}, std::pair{640, 480}})
    {
        m_shell->OnReshape(w, h);
        Frames(5);
    }
    m_shell->OnReshape(k_width, k_height);
    ASSERT_TRUE(m_shell->Video().StopVideo());
    FILE* probe = popen("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=width,height,nb_read_frames -of default=noprint_wrappers=1 clip.mp4",
                        "r");
    ASSERT_NE(probe, nullptr);
    std::string report;
    char line[128];
    while (fgets(line, sizeof(line), probe))
        report += line;
    EXPECT_EQ(pclose(probe), 0);
    EXPECT_EQ(report, "width=640\nheight=480\nnb_read_frames=20\n");
    EXPECT_EQ(FilesIn("."), std::vector<std::string>{"clip.mp4"});
}

TEST(TestSectionOfTheBase, IsEmpty)
{
    class Bare : public ::Test
    {
    };
    Bare bare;
    TestSection section;
    bare.DescribeSection(&section);
    EXPECT_TRUE(section.Empty());
}

// The tools window's header of the running test stands over the test's own section: a test
// that describes none gets no header, one that does gets it under its name.
class Sectioned : public ::Test
{
  public:
    void DescribeSection(TestSection* section) override
    {
        section->switches.push_back({"Lamp", m_lamp, 'l', true});
    }
    bool m_lamp = false;
};
TestEntry g_sectionless = {"Sectionless", []() -> ::Test* { return new ::Test; }};
TestEntry g_sectioned = {"Sectioned", []() -> ::Test* { return new Sectioned; }};

class SectionHeaderTest : public check::ShellFixture
{
};

TEST_F(SectionHeaderTest, OnlyATestWithASectionGetsAHeader)
{
    MakeShell(k_width, 720);
    m_shell->CreateFirstTest();
    m_shell->Panel().CreatePanel();
    m_shell->OnReshape(k_width, 720);
    for (TestEntry* entry : {&g_sectioned, &g_sectionless})
    {
        SCOPED_TRACE(entry->name);
        State().entry = entry;
        State().ReplaceTest(entry);
        m_shell->Panel().Section().DescribeTestSection(State().test);
        for (int i = 0; i < 3; ++i)
            m_shell->SimulationLoop();
        const bool described = entry == &g_sectioned;
        EXPECT_EQ(check::PanelLineStartingWith(entry->name) != "", described);
        EXPECT_EQ(m_shell->Panel().Section().LastTestSection().Empty(), !described);
    }
}
} // namespace
