// The control panel driven as a user drives it: pointer and keys go through the shell's event
// routing into the ImGui GLUT back end, and frames are run by SimulationLoop.
#include "app/ControlPanel.h"
#include "app/EventRouter.h"
#include "app/Shell.h"
#include "app/session/SessionControl.h"
#include "app/session/SessionFile.h"
#include "check/support/Frame.h"
#include "check/support/GlWindow.h"
#include "check/support/PanelText.h"
#include "check/support/ScratchFolder.h"
#include "check/support/ShellFixture.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/freeglut.h>
#include <backends/imgui_impl_glut.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr unsigned char k_enter = 13;
// Columns into the panel where every control of the top-to-bottom column can be hit: inside
// the text fields, the check box squares, the list and the buttons.
constexpr int k_probeInset = 20;
// Pointer rows are tried this far apart when looking for the controls.
constexpr int k_probeStep = 2;

// Where a control lies in the window, as found by pointing at it.
struct Control
{
    bool found = false;
    ImGuiWindow* window = nullptr;
    int top = INT_MAX, bottom = INT_MIN, left = INT_MAX, right = INT_MIN;

    int CenterY() const { return (top + bottom) / 2; }
};

// The item ImGui reports under the pointer at a window pixel, after a frame has seen it there.
struct Hover
{
    ImGuiWindow* window;
    ImGuiID id;
};

// The identifier ImGui gives a widget labelled `label` directly in `window`.
ImGuiID IdIn(const ImGuiWindow* window, const char* label)
{
    return ImHashStr(label, 0, window->ID);
}

// The ImGui window of that name, drawn this frame; null when there is none.
ImGuiWindow* ActiveWindowNamed(const char* name)
{
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window && window->Active ? window : nullptr;
}

// The tooltip drawn this frame, or null.
ImGuiWindow* ActiveTooltip()
{
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, "##Tooltip_", 10) == 0 && w->Active)
            return w;
    return nullptr;
}

// Whether a window's background and text are drawn at full opacity: every vertex of its
// background's colour, and of the text's, has alpha 255; and there are such vertices.
::testing::AssertionResult DrawnOpaque(const ImGuiWindow* window, ImGuiCol background)
{
    const ImU32 rgbMask = ~(ImU32(0xFF) << IM_COL32_A_SHIFT);
    const ImU32 back = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(background)) & rgbMask;
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(ImGuiCol_Text)) & rgbMask;
    int backs = 0, texts = 0;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
    {
        const ImU32 rgb = v.col & rgbMask;
        if (rgb != back && rgb != text)
            continue;
        const unsigned alpha = (v.col >> IM_COL32_A_SHIFT) & 0xFF;
        if (alpha != 255)
            return ::testing::AssertionFailure()
                   << (rgb == back ? "background" : "text") << " at alpha " << alpha;
        (rgb == back ? backs : texts) += 1;
    }
    if (backs == 0 || texts == 0)
        return ::testing::AssertionFailure() << backs << " background and " << texts << " text vertices";
    return ::testing::AssertionSuccess();
}

// Every line of one draw list's text inside a window pixel rectangle, joined by spaces.
std::string TextWithin(const ImDrawList* list, float left, float top, float right, float bottom)
{
    std::string joined;
    for (const check::TextLine& line : check::PanelTextLines({left, top, right, bottom}, list))
        joined += (joined.empty() ? "" : " ") + line.text;
    return joined;
}

std::string TextOf(const ImGuiWindow* window)
{
    return TextWithin(window->DrawList, window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x,
                      window->Pos.y + window->Size.y);
}

class PanelTest : public check::ShellFixture
{
  protected:
    void SetUp() override
    {
        g_followCar = true;
        MakeShell(k_width, k_height);
        m_shell->CreateFirstTest();
        m_shell->Panel().CreatePanel();
        m_shell->OnReshape(k_width, k_height);
        m_shell->OnPassiveMotion(10, k_height - 10);
        Frames(2);
        m_panel = ImGui::FindWindowByName("Panel");
        ASSERT_NE(m_panel, nullptr);
        m_panelLeft = int(m_panel->Pos.x);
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

    Hover HoverAt(int x, int y)
    {
        m_shell->OnPassiveMotion(x, y);
        Frames();
        return {GImGui->HoveredWindow, GImGui->HoveredId};
    }

    double SpinnerValue(const std::string& label)
    {
        ShellState& s = State();
        if (label == "Vel Iters")
            return s.settings.velocityIterations;
        if (label == "Pos Iters")
            return s.settings.positionIterations;
        return s.settingsHz;
    }

    // Every control met by a pointer moved down the panel's left column, by identifier.
    std::map<ImGuiID, Control> ScanColumn(int x, int top, int bottom)
    {
        std::map<ImGuiID, Control> found;
        for (int y = top; y < bottom; y += k_probeStep)
        {
            const Hover h = HoverAt(x, y);
            if (h.id == 0)
                continue;
            Control& c = found[h.id];
            c.found = true;
            c.window = h.window;
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
        }
        return found;
    }

    // The control of this label in the panel, in its "Draw" group or in the tools window.
    Control Find(const char* label)
    {
        if (m_controls.empty())
        {
            m_controls = ScanColumn(m_panelLeft + k_probeInset, 0, k_height);
            if (const ImGuiWindow* tools = ImGui::FindWindowByName("Tools (F2)###Tools"))
                m_controls.merge(ScanColumn(int(tools->Pos.x) + k_probeInset, int(tools->Pos.y),
                                            int(tools->Pos.y + tools->Size.y)));
        }
        for (const auto& [id, c] : m_controls)
            if (IdIn(c.window, label) == id)
                return c;
        return {};
    }

    // Columns of the row through a control where the pointer finds the widget `id`. Every
    // widget met on a row is kept, since a row takes a frame per column to scan.
    Control ScanRow(int y, ImGuiID id)
    {
        auto row = m_rows.find(y);
        if (row == m_rows.end())
        {
            std::map<ImGuiID, Control>& found = m_rows[y];
            const ImGuiWindow* tools = ImGui::FindWindowByName("Tools (F2)###Tools");
            const int left = tools ? std::min(m_panelLeft, int(tools->Pos.x)) : m_panelLeft;
            for (int x = left; x < k_width; ++x)
            {
                const Hover h = HoverAt(x, y);
                if (h.id == 0)
                    continue;
                Control& c = found[h.id];
                c.found = true;
                c.window = h.window;
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.top = c.bottom = y;
            }
            row = m_rows.find(y);
        }
        const auto widget = row->second.find(id);
        return widget == row->second.end() ? Control{} : widget->second;
    }

    void Click(int x, int y, int button = GLUT_LEFT_BUTTON)
    {
        m_shell->OnPassiveMotion(x, y);
        Frames();
        m_shell->RouteMouse(button, GLUT_DOWN, x, y, 0);
        Frames();
        m_shell->RouteMouse(button, GLUT_UP, x, y, 0);
        Frames();
    }

    void ClickControl(const char* label)
    {
        const Control c = Find(label);
        ASSERT_TRUE(c.found) << "no control \"" << label << "\" in the panel";
        Click(c.left, c.CenterY());
    }

    void Key(unsigned char key)
    {
        m_shell->OnKeyboard(key, 0, 0);
        Frames();
        m_shell->OnKeyboardUp(key, 0, 0);
        Frames();
    }

    // The number the frame slider shows (in a replay it sits between the jumps to the input
    // before and after, on one line with them; live, paused, between the steps).
    static std::string SliderFrame()
    {
        for (const check::TextLine& line : check::PanelTextLines())
        {
            const size_t at = line.text.find("frame ");
            if (at == std::string::npos)
                continue;
            const size_t from = at + 6;
            const size_t to = line.text.find_first_not_of("0123456789", from);
            if (to != from)
                return line.text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        }
        return "(no slider)";
    }

    // The overlay's line at `baseline` (below the title and the demo's two lines) as it must
    // read, pixel for pixel against the world area's band of that line up to a little beyond the
    // line's end; the world behind it there must be empty sky. The overlay's text goes through
    // the world's viewport, which may move its origin by a pixel, so the line is looked for at
    // the origins about its own.
    bool OverlayLineReads(const check::Frame& drawn, const std::string& text, int baseline = 100)
    {
        // Past the last letter by more than a comma and a space: a line that goes on differs.
        constexpr int k_beyondTheEnd = 12;
        // Left of the tools window, which lies over the world at its top right.
        const PixelRect tools = State().toolsArea;
        const int right = tools.width > 0 ? std::min(m_panelLeft, tools.x) : m_panelLeft;
        bool found = false;
        for (int origin = 3; origin <= 7 && !found; ++origin)
        {
            check::ResetGl(k_width, k_height);
            check::DrawReferenceText(check::Helvetica18(), origin, k_height - baseline, 0.9f, 0.6f, 0.6f,
                                     text);
            const check::Frame expected = check::Frame::Read(k_width, k_height);
            const int top = k_height - baseline - 6, bottom = k_height - baseline + 20;
            int end = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < right; ++x)
                    end = check::IsBlack(expected.At(x, y)) ? end : std::max(end, x + 1);
            int differ = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < std::min(right, end + k_beyondTheEnd); ++x)
                    differ += drawn.At(x, y) == expected.At(x, y) ? 0 : 1;
            found = differ == 0 && end > 0;
        }
        State().ReloadView();
        return found;
    }

    // Clicking a number field selects its whole text, so typing replaces it.
    void TypeInto(const char* label, const std::string& text)
    {
        ClickControl(label);
        ASSERT_TRUE(m_shell->Panel().PanelEditsText()) << "clicking \"" << label << "\" started no editing";
        for (char c : text)
            Key(static_cast<unsigned char>(c));
        Key(k_enter);
        ASSERT_FALSE(m_shell->Panel().PanelEditsText())
            << "Enter did not end the editing of \"" << label << "\"";
    }

    // The tooltip of a control, once the pointer has rested on it long enough and ImGui has
    // laid the tooltip out (its first frame is drawn hidden); null when none comes.
    const ImGuiWindow* TooltipOver(const Control& c)
    {
        m_shell->OnPassiveMotion(c.left, c.CenterY());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do
            Frames();
        while (!ActiveTooltip() && std::chrono::steady_clock::now() < deadline);
        Frames();
        return ActiveTooltip();
    }

    // A point of the world's sky, where a click picks no body.
    static constexpr int k_skyX = 20, k_skyY = 120;

    ImGuiWindow* m_panel = nullptr;
    int m_panelLeft = 0;
    std::map<ImGuiID, Control> m_controls;
    std::map<int, std::map<ImGuiID, Control>> m_rows;
};

TEST_F(PanelTest, IsDockedFullHeightAtTheRightEdgeAndFollowsTheWindowSize)
{
    for (auto [w, h] : {std::pair{k_width, k_height}, std::pair{1600, 900}, std::pair{900, 400}})
    {
        m_shell->OnReshape(w, h);
        Frames();
        EXPECT_EQ(m_panel->Pos.x, float(w - k_panelWidth)) << w << "x" << h;
        EXPECT_EQ(m_panel->Pos.y, 0.0f);
        EXPECT_EQ(m_panel->Size.x, float(k_panelWidth));
        EXPECT_EQ(m_panel->Size.y, float(h));
        EXPECT_EQ(State().viewportWidth, w - k_panelWidth);
    }
    m_shell->OnReshape(k_width, k_height);
    Frames();
}

TEST_F(PanelTest, HoldsTheControlsTopToBottomInOrder)
{
    const char* order[] = {"##Tests",
                           "Vel Iters",
                           "Pos Iters",
                           "Hertz",
                           "Sleep",
                           "Warm Starting",
                           "Time of Impact",
                           "Sub-Stepping",
                           "Shapes",
                           "Joints",
                           "AABBs",
                           "Contact Points",
                           "Contact Normals",
                           "Contact Impulses",
                           "Friction Impulses",
                           "Center of Masses",
                           "Statistics",
                           "Profile",
                           "Pause",
                           "Single Step",
                           "Restart",
                           "Quit"};
    int above = -1;
    for (const char* label : order)
    {
        const Control c = Find(label);
        ASSERT_TRUE(c.found) << label;
        EXPECT_GT(c.top, above) << label << " is not below the control before it";
        above = c.bottom;
    }
    // The ten drawing switches sit in their own group; the rest directly in the panel.
    EXPECT_EQ(Find("Sleep").window, m_panel);
    EXPECT_EQ(Find("Pause").window, m_panel);
    const ImGuiWindow* group = Find("Shapes").window;
    EXPECT_NE(group, m_panel);
    EXPECT_EQ(group->ParentWindow, m_panel);
    EXPECT_EQ(Find("Profile").window, group);
}

struct SpinnerCase
{
    const char* label;
    const char* typed;
    double expected;
};

TEST_F(PanelTest, TypedNumbersAreClampedToTheSpinnerLimits)
{
    const SpinnerCase cases[] = {
        {"Vel Iters", "1000", 500}, {"Vel Iters", "0", 1},   {"Vel Iters", "-7", 1},
        {"Vel Iters", "250", 250},  {"Pos Iters", "0", 0},   {"Pos Iters", "1000", 100},
        {"Pos Iters", "-1", 0},     {"Pos Iters", "42", 42}, {"Hertz", "3", 5},
        {"Hertz", "500", 200},      {"Hertz", "0", 5},       {"Hertz", "30", 30},
        {"Hertz", "120.5", 120.5},
    };
    for (const SpinnerCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " <- \"" + c.typed + "\"");
        TypeInto(c.label, c.typed);
        EXPECT_DOUBLE_EQ(SpinnerValue(c.label), c.expected);
        // What the frames after the editing read is the clamped value, not the typed one.
        Frames(2);
        EXPECT_DOUBLE_EQ(SpinnerValue(c.label), c.expected);
    }
}

TEST_F(PanelTest, StepButtonsStopAtTheLimits)
{
    struct Case
    {
        const char* label;
        const char* start; // typed first
        const char* button;
        double expected;
    };
    const Case cases[] = {
        {"Vel Iters", "500", "+", 500}, {"Vel Iters", "1", "-", 1},     {"Vel Iters", "8", "+", 9},
        {"Pos Iters", "0", "-", 0},     {"Pos Iters", "100", "+", 100}, {"Pos Iters", "3", "-", 2},
        {"Hertz", "200", "+", 200},     {"Hertz", "5", "-", 5},         {"Hertz", "60", "-", 59},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " at " + c.start + ", \"" + c.button + "\"");
        TypeInto(c.label, c.start);
        const Control field = Find(c.label);
        // The step buttons live under the spinner's label in the identifier stack.
        const Control button = ScanRow(field.CenterY(), ImHashStr(c.button, 0, IdIn(field.window, c.label)));
        ASSERT_TRUE(button.found);
        Click((button.left + button.right) / 2, field.CenterY());
        EXPECT_DOUBLE_EQ(SpinnerValue(c.label), c.expected);
    }
}

TEST_F(PanelTest, HertzReachesTheTimeStepOfTheFrameThatEndsItsEditing)
{
    ShellState& s = State();
    ClickControl("Hertz");
    ASSERT_TRUE(m_shell->Panel().PanelEditsText());
    // A free body far from the scene: its fall speed grows by g * dt every step.
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(5000.0f, 5000.0f);
    b2Body* probe = s.test->m_world->CreateBody(&def);
    // Without fixtures a body has no mass, and gravity in Box2D 2.4 acts through the mass.
    const b2MassData mass{1.0f, b2Vec2(0.0f, 0.0f), 0.0f};
    probe->SetMassData(&mass);
    const float g = -s.test->m_world->GetGravity().y;

    // The digits on their way to the value never reach the run: "3" alone would step at 5 Hz.
    for (unsigned char digit : {'3', '0'})
    {
        m_shell->OnKeyboard(digit, 0, 0);
        const float before = probe->GetLinearVelocity().y;
        Frames();
        EXPECT_EQ(s.settingsHz, 60.0f) << "the frame took a value still being typed";
        EXPECT_NEAR(before - probe->GetLinearVelocity().y, g / 60.0f, 1e-4f);
        m_shell->OnKeyboardUp(digit, 0, 0);
    }
    Frames(2);

    // Enter and the frame that sees it both arrive before that frame steps: it steps at 30 Hz,
    // and its journal says so.
    m_shell->OnKeyboard(k_enter, 0, 0);
    float before = probe->GetLinearVelocity().y;
    Frames();
    EXPECT_EQ(s.settingsHz, 30.0f) << "the frame that ended the editing did not take the typed value";
    EXPECT_EQ(s.settings.hz, 30.0f);
    EXPECT_NEAR(before - probe->GetLinearVelocity().y, g / 30.0f, 1e-4f) << "that frame still used 60 Hz";
    const InputRecord& journalled = m_shell->Session().CurrentSession().records.back();
    EXPECT_EQ(journalled.kind, RecordKind::Setting);
    EXPECT_EQ(journalled.frame, m_shell->Session().CurrentFrame());
    EXPECT_EQ(journalled.value, 30.0);

    m_shell->OnKeyboardUp(k_enter, 0, 0);
    before = probe->GetLinearVelocity().y;
    Frames();
    EXPECT_NEAR(before - probe->GetLinearVelocity().y, g / 30.0f, 1e-4f);
}

// A typed value takes effect when the editing ends, however it ends, journalled in the frame
// that ends it; Escape leaves no trace. The value typed lies beyond the range, so it is clamped,
// and that is said once, in the window and on standard output.
TEST_F(PanelTest, ATypedValueTakesEffectWhenItsEditingEndsAndEscapeLeavesNoTrace)
{
    // A key, or (0) a click of the left button at a point.
    const struct
    {
        const char* name;
        unsigned char key;
        int x, y;
    } cases[] = {{"Enter", k_enter, 0, 0},
                 {"Tab", '\t', 0, 0},
                 {"a click in the world", 0, k_skyX, k_skyY},
                 // Below every control of the strip.
                 {"a click on the panel beside the field", 0, m_panelLeft + k_panelWidth / 2, k_height - 8},
                 {"Escape", k_escapeKey, 0, 0}};
    ShellState& s = State();
    const int32 start = s.settings.velocityIterations;
    const std::string clampLine = "Vel Iters: 777 lies outside 1 to 500; set to 500";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        s.settings.velocityIterations = start;
        Frames(2);
        const size_t journalled = m_shell->Session().CurrentSession().records.size();
        auto iterationRecords = [&]
        {
            std::vector<InputRecord> found;
            const std::vector<InputRecord>& records = m_shell->Session().CurrentSession().records;
            for (size_t i = journalled; i < records.size(); ++i)
                if (records[i].kind == RecordKind::Setting &&
                    k_settingRows[records[i].code].name == std::string("velocityIterations"))
                    found.push_back(records[i]);
            return found;
        };
        testing::internal::CaptureStdout();
        ClickControl("Vel Iters");
        ASSERT_TRUE(m_shell->Panel().PanelEditsText());
        for (char digit : std::string("777"))
        {
            Key(static_cast<unsigned char>(digit));
            EXPECT_EQ(s.settings.velocityIterations, start) << "the run got a value still being typed";
        }
        EXPECT_TRUE(iterationRecords().empty());

        auto clampsShown = [&]
        {
            const std::vector<std::string> shown = s.messages.Lines();
            return std::count(shown.begin(), shown.end(), clampLine);
        };
        const auto clampsBefore = clampsShown();

        // The event that ends the editing (Tab, once the frame after it moves the editing to
        // the next field), and the frames after it, one at a time: the first frame with the
        // value must be the one that journals it.
        if (c.key == 0)
        {
            m_shell->OnPassiveMotion(c.x, c.y);
            Frames();
            m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, c.x, c.y, 0);
        }
        else
            m_shell->OnKeyboard(c.key, 0, 0);
        int64_t tookEffect = 0;
        for (int frame = 0; frame < 3; ++frame)
        {
            Frames();
            if (tookEffect == 0 && s.settings.velocityIterations != start)
                tookEffect = m_shell->Session().CurrentFrame();
        }
        if (c.key == 0)
            m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, c.x, c.y, 0);
        else
            m_shell->OnKeyboardUp(c.key, 0, 0);
        Frames(3);
        // Tab moves the editing on to the next field: a click in the world ends that one.
        if (c.key == '\t')
            Click(k_skyX, k_skyY);
        EXPECT_FALSE(m_shell->Panel().PanelEditsText());
        const std::string printed = testing::internal::GetCapturedStdout();

        const std::vector<InputRecord> changes = iterationRecords();
        const auto clampsSaid = clampsShown() - clampsBefore;
        if (c.key == k_escapeKey)
        {
            EXPECT_EQ(s.settings.velocityIterations, start);
            EXPECT_TRUE(changes.empty()) << "the cancelled value reached the journal";
            EXPECT_EQ(clampsSaid, 0) << "a clamp that never happened was said";
            EXPECT_EQ(printed, "");
            continue;
        }
        EXPECT_EQ(s.settings.velocityIterations, 500);
        ASSERT_NE(tookEffect, 0) << "the value did not take effect in the frames after the editing ended";
        ASSERT_EQ(changes.size(), 1u) << "the journal holds the values on the way, or none";
        EXPECT_EQ(changes[0].value, 500.0);
        EXPECT_EQ(changes[0].frame, tookEffect)
            << "journalled in another frame than the one it took effect in";
        EXPECT_EQ(clampsSaid, 1) << "the clamp was said " << clampsSaid << " times in the window";
        EXPECT_EQ(printed, clampLine + "\n");
    }
}

// The - and + buttons act in the frame that sees their click, without a click elsewhere, and
// leave no field being edited.
TEST_F(PanelTest, TheStepButtonsActAtOnce)
{
    ShellState& s = State();
    const Control field = Find("Pos Iters");
    ASSERT_TRUE(field.found);
    const int32 start = s.settings.positionIterations;
    for (const auto& [button, by] : {std::pair{"+", 1}, std::pair{"-", -1}})
    {
        SCOPED_TRACE(button);
        const int32 before = s.settings.positionIterations;
        const Control c = ScanRow(field.CenterY(), ImHashStr(button, 0, IdIn(field.window, "Pos Iters")));
        ASSERT_TRUE(c.found);
        Click((c.left + c.right) / 2, field.CenterY());
        EXPECT_EQ(s.settings.positionIterations, before + by);
        EXPECT_FALSE(m_shell->Panel().PanelEditsText());
        const InputRecord& journalled = m_shell->Session().CurrentSession().records.back();
        EXPECT_EQ(journalled.kind, RecordKind::Setting);
        EXPECT_EQ(journalled.frame, m_shell->Session().CurrentFrame());
        EXPECT_EQ(journalled.value, double(before + by));
    }
    EXPECT_EQ(s.settings.positionIterations, start);
}

struct SwitchCase
{
    const char* label;
    int32 Settings::*field;
};

const SwitchCase k_switches[] = {
    {"Sleep", &Settings::enableSleep},
    {"Warm Starting", &Settings::enableWarmStarting},
    {"Time of Impact", &Settings::enableContinuous},
    {"Sub-Stepping", &Settings::enableSubStepping},
    {"Shapes", &Settings::drawShapes},
    {"Joints", &Settings::drawJoints},
    {"AABBs", &Settings::drawAABBs},
    {"Contact Points", &Settings::drawContactPoints},
    {"Contact Normals", &Settings::drawContactNormals},
    {"Contact Impulses", &Settings::drawContactImpulse},
    {"Friction Impulses", &Settings::drawFrictionImpulse},
    {"Center of Masses", &Settings::drawCOMs},
    {"Statistics", &Settings::drawStats},
    {"Profile", &Settings::drawProfile},
};

TEST_F(PanelTest, EachCheckBoxWritesZeroOrOneIntoItsOwnSwitch)
{
    Settings& settings = State().settings;
    for (const SwitchCase& c : k_switches)
    {
        SCOPED_TRACE(c.label);
        // Any non-zero value is "on"; the box turns it off, then on as exactly 1.
        settings.*c.field = 7;
        const Settings others = settings;
        ClickControl(c.label);
        EXPECT_EQ(settings.*c.field, 0);
        ClickControl(c.label);
        EXPECT_EQ(settings.*c.field, 1);
        for (const SwitchCase& o : k_switches)
        {
            if (o.field != c.field)
            {
                EXPECT_EQ(settings.*o.field, others.*o.field) << o.label << " changed too";
            }
        }
    }
}

// The panel looks at the pointer once a frame, so under a slow frame a person's click may be let
// go and the pointer moved off the button before any frame sees the release: the click counts
// all the same, whether a frame saw the press or not, and the pointer then reaches its new place.
TEST_F(PanelTest, AClickMovedOffItsButtonBeforeAFrameSawTheReleaseStillClicks)
{
    ShellState& s = State();
    const Control pause = Find("Pause");
    ASSERT_TRUE(pause.found);
    const int x = m_panelLeft + k_probeInset, y = pause.CenterY();
    const ImVec2 away(10.0f, float(k_height - 10));
    for (const bool pressSeen : {true, false})
    {
        SCOPED_TRACE(pressSeen ? "a frame saw the press" : "press and release between two frames");
        const int32 before = s.settings.pause;
        m_shell->OnPassiveMotion(x, y);
        Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        if (pressSeen)
            Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
        m_shell->OnPassiveMotion(int(away.x), int(away.y));
        Frames(4);
        EXPECT_EQ(s.settings.pause, 1 - before) << "the click was lost";
        EXPECT_EQ(ImGui::GetIO().MousePos.x, away.x);
        EXPECT_EQ(ImGui::GetIO().MousePos.y, away.y);
        EXPECT_NE(GImGui->HoveredId, IdIn(pause.window, "Pause")) << "the pointer stayed on the button";
    }
}

// The frame in which the panel sees a button's release acts on it before its step, as a
// callback at event time would have.
TEST_F(PanelTest, SingleStepWhileRunningStepsOnceAndStaysPausedUntilPause)
{
    ShellState& s = State();
    Frames(3);
    ASSERT_EQ(s.settings.pause, 0);

    // Press and release one at a time, so the steps can be counted across the click.
    auto clickCounting = [&](const char* label)
    {
        const Control c = Find(label);
        const int x = m_panelLeft + k_probeInset, y = c.CenterY();
        m_shell->OnPassiveMotion(x, y);
        Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        Frames();
        const int32 beforeRelease = s.test->m_stepCount;
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
        Frames();
        return beforeRelease;
    };
    ASSERT_TRUE(Find("Single Step").found);
    const int32 steps = clickCounting("Single Step");
    EXPECT_EQ(s.test->m_stepCount, steps + 1) << "the frame of the click";
    Frames(6);
    EXPECT_EQ(s.settings.pause, 1);
    EXPECT_EQ(s.settings.singleStep, 0);
    EXPECT_EQ(s.test->m_stepCount, steps + 1);
    const b2Vec2 carAfterStep = Demo()->m_carBody->GetPosition();
    Frames(3);
    EXPECT_EQ(Demo()->m_carBody->GetPosition(), carAfterStep) << "the world moved while paused";

    // Paused, a single step is one step too.
    const int32 pausedSteps = clickCounting("Single Step");
    EXPECT_EQ(pausedSteps, steps + 1);
    Frames(3);
    EXPECT_EQ(s.test->m_stepCount, steps + 2);

    ClickControl("Pause");
    EXPECT_EQ(s.settings.pause, 0);
    const int32 resumed = s.test->m_stepCount;
    Frames(4);
    EXPECT_EQ(s.test->m_stepCount, resumed + 4);

    // Pause while running: not a single step more, not even in the frame of the click.
    const int32 running = clickCounting("Pause");
    EXPECT_EQ(s.settings.pause, 1);
    EXPECT_EQ(s.test->m_stepCount, running);
    Frames(4);
    EXPECT_EQ(s.test->m_stepCount, running);
}

// A tap whose press and release both arrive between two frames still clicks the button.
TEST_F(PanelTest, QuickClickBetweenTwoFramesStillPressesTheButton)
{
    ShellState& s = State();
    const Control pause = Find("Pause");
    ASSERT_TRUE(pause.found);
    const int x = m_panelLeft + k_probeInset;
    const int y = pause.CenterY();
    m_shell->OnPassiveMotion(x, y);
    Frames();

    for (int32 expected : {1, 0, 1})
    {
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
        Frames(3);
        EXPECT_EQ(s.settings.pause, expected);
    }
}

// Keys that ImGui reads as held or not, once a frame, are not lost when both the press and
// the release come between two frames.
TEST_F(PanelTest, QuickKeyTapsBetweenTwoFramesReachTheField)
{
    ShellState& s = State();
    auto tap = [this](unsigned char key)
    {
        m_shell->OnKeyboard(key, 0, 0);
        m_shell->OnKeyboardUp(key, 0, 0);
        Frames();
    };
    ClickControl("Hertz");
    ASSERT_TRUE(m_shell->Panel().PanelEditsText());
    // "45" typed, then a quick Backspace and a quick Left and Delete before the "5": "4" is left.
    tap('4');
    tap('5');
    tap(8);
    tap('7');
    m_shell->RouteSpecial(GLUT_KEY_LEFT, 0, 0, 0);
    m_shell->OnSpecialUp(GLUT_KEY_LEFT, 0, 0);
    Frames();
    tap(127);
    tap(k_enter);
    Frames(2);
    EXPECT_FALSE(m_shell->Panel().PanelEditsText()) << "a quick Enter did not end the editing";
    EXPECT_EQ(s.settingsHz, 5.0f) << "the field did not read \"4\" (clamped to 5)";

    // A quick Escape cancels the edit and keeps the value.
    ClickControl("Hertz");
    ASSERT_TRUE(m_shell->Panel().PanelEditsText());
    tap('9');
    tap(k_escapeKey);
    Frames(2);
    EXPECT_FALSE(m_shell->Panel().PanelEditsText()) << "a quick Escape did not end the editing";
    EXPECT_EQ(s.settingsHz, 5.0f);
}

TEST_F(PanelTest, EscapeWithTheListOpenClosesIt)
{
    ClickControl("##Tests");
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active) << "the list did not open";
    // Were Escape to quit here, the process would end with this test unfinished.
    m_shell->OnKeyboard(k_escapeKey, 0, 0);
    m_shell->OnKeyboardUp(k_escapeKey, 0, 0);
    Frames(2);
    EXPECT_FALSE(popup->Active) << "Escape left the list open";
    EXPECT_FALSE(m_shell->Panel().PanelClosePopup()) << "nothing left to close";
}

TEST_F(PanelTest, AControlIsNoLongerLitOnceThePointerLeavesTheWindow)
{
    const Control pause = Find("Pause");
    ASSERT_TRUE(pause.found);
    const Hover over = HoverAt(m_panelLeft + k_probeInset, pause.CenterY());
    ASSERT_EQ(over.id, IdIn(over.window, "Pause"));
    m_shell->OnEntry(GLUT_LEFT);
    Frames();
    EXPECT_EQ(GImGui->HoveredId, 0u) << "the button stays lit";
    EXPECT_EQ(GImGui->HoveredWindow, nullptr);
    m_shell->OnEntry(GLUT_ENTERED);
    m_shell->OnPassiveMotion(m_panelLeft + k_probeInset, pause.CenterY());
    Frames();
    EXPECT_EQ(GImGui->HoveredId, over.id) << "back in the window";
}

// A desktop server's repeats of a held drive key, each a release and a press between two
// frames, never let the motor go for a frame; the real release does, by the next frame.
TEST_F(PanelTest, HeldDriveKeysKeepTheMotorThroughTheRepeats)
{
    zandrel_PhysicsDrivenParticles* demo = Demo();
    struct Case
    {
        unsigned char key;
        float rearSpeed;
    };
    const Case cases[] = {{'d', -zandrel_PhysicsDrivenParticles::k_driveSpeed},
                          {'a', zandrel_PhysicsDrivenParticles::k_driveSpeed},
                          {'s', 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("key ") + char(c.key));
        m_shell->OnKeyboard(c.key, 0, 0);
        for (int frame = 0; frame < 30; ++frame)
        {
            // Every other frame a repeat; every fourth one has a frame between its halves.
            if (frame % 4 == 1)
            {
                m_shell->OnKeyboardUp(c.key, 0, 0);
                m_shell->OnKeyboard(c.key, 0, 0);
            }
            else if (frame % 4 == 2)
            {
                m_shell->OnKeyboardUp(c.key, 0, 0);
            }
            else if (frame % 4 == 3)
            {
                m_shell->OnKeyboard(c.key, 0, 0);
            }
            Frames();
            ASSERT_TRUE(demo->m_rearWheelJoint->IsMotorEnabled()) << "frame " << frame;
            ASSERT_EQ(demo->m_rearWheelJoint->GetMotorSpeed(), c.rearSpeed) << "frame " << frame;
        }
        m_shell->OnKeyboardUp(c.key, 0, 0);
        Frames(2);
        EXPECT_FALSE(demo->m_rearWheelJoint->IsMotorEnabled()) << "the release did not reach the car";
        EXPECT_EQ(demo->m_controlState, 0);
    }
}

// While the camera follows the car the panel says why the view will not move; f takes the note
// away with the camera.
TEST_F(PanelTest, ANoteUnderTheControlsExplainsTheFollowCamera)
{
    ASSERT_TRUE(g_followCar);
    ASSERT_NE(Demo()->PanelNote(), nullptr);
    EXPECT_NE(std::string(Demo()->PanelNote()).find("Home"), std::string::npos);
    Frames(2);
    // The note's first line, read back from what the panel drew, just below "Quit"; more of
    // the panel follows further down.
    const Control quit = Find("Quit");
    ASSERT_TRUE(quit.found);
    auto noteTop = []
    {
        for (const check::TextLine& line : check::PanelTextLines())
            if (line.text.rfind("Follow car is on", 0) == 0)
                return line.y;
        return -1.0f;
    };
    const float top = noteTop();
    EXPECT_GT(top, float(quit.bottom)) << "no note below \"Quit\"";
    EXPECT_LT(top, float(quit.bottom) + 3.0f * ImGui::GetTextLineHeight())
        << "the note is not right below \"Quit\"";

    m_shell->Keyboard('f', 0, 0);
    Frames(2);
    EXPECT_EQ(Demo()->PanelNote(), nullptr);
    EXPECT_LT(noteTop(), 0.0f) << "the note stays";
}

// Every value the panel sets, with a value away from its default.
void SetAwayFromDefaults(ShellState& s)
{
    s.settings.velocityIterations = 42;
    s.settings.positionIterations = 0;
    s.settingsHz = 30.0f;
    for (const SwitchCase& c : k_switches)
        s.settings.*c.field = s.settings.*c.field ? 0 : 1;
    // Drawing every contact and the profile each frame would only slow the test.
    s.settings.drawContactPoints = 0;
}

void ExpectSameValues(const ShellState& s, const Settings& want, float wantHz)
{
    EXPECT_EQ(s.settings.velocityIterations, want.velocityIterations);
    EXPECT_EQ(s.settings.positionIterations, want.positionIterations);
    EXPECT_EQ(s.settingsHz, wantHz);
    EXPECT_EQ(s.settings.pause, want.pause);
    for (const SwitchCase& c : k_switches)
        EXPECT_EQ(s.settings.*c.field, want.*c.field) << c.label;
}

TEST_F(PanelTest, RestartKeepsEveryPanelValueAndTheView)
{
    ShellState& s = State();
    SetAwayFromDefaults(s);
    s.viewZoom = 0.5f;
    Frames(5);
    const Settings want = s.settings;
    ASSERT_GE(s.test->m_stepCount, 5);

    ClickControl("Restart");
    // A new test: its step count starts again (the frame after the click stepped it once).
    EXPECT_LE(s.test->m_stepCount, 1);
    ExpectSameValues(s, want, 30.0f);
    EXPECT_EQ(s.viewZoom, 0.5f);
    Frames(2);
    ExpectSameValues(s, want, 30.0f);
}

TEST_F(PanelTest, TheListHoldsTheOneTestAndChoosingItSwitchesNothing)
{
    ShellState& s = State();
    SetAwayFromDefaults(s);
    Frames(3);
    const Settings want = s.settings;
    const int32 steps = s.test->m_stepCount;

    ClickControl("##Tests");
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active) << "the list did not open";
    // The list sizes and places itself over its first frames.
    Frames(2);

    const int x = int(popup->Pos.x) + k_probeInset;
    const auto items = ScanColumn(x, int(popup->Pos.y), int(popup->Pos.y + popup->Size.y));
    ASSERT_EQ(items.size(), 1u);
    const auto& [id, item] = *items.begin();
    EXPECT_EQ(id, IdIn(popup, "Physics driven particles"));
    // One row, not two items of the same name.
    EXPECT_LT(item.bottom - item.top, int(2 * ImGui::GetTextLineHeightWithSpacing()) - k_probeStep);

    Click(x, item.CenterY());
    EXPECT_EQ(s.testSelection, 0);
    Frames(2);
    EXPECT_FALSE(popup->Active) << "choosing did not close the list";
    EXPECT_EQ(s.testIndex, 0);
    // The same test object ran on, and the view was not reset as on a switch.
    EXPECT_GT(s.test->m_stepCount, steps);
    EXPECT_EQ(s.viewZoom, 0.25f);
    ExpectSameValues(s, want, 30.0f);
}

// Overlay lines found in the back buffer: light red ink on the rows above a baseline.
std::vector<int> OverlayBaselines(int lastBaseline)
{
    constexpr int k_columns = 250;
    std::vector<unsigned char> rgb(3 * k_columns * k_height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_columns, k_height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());

    std::vector<int> found;
    for (int baseline = 50; baseline <= lastBaseline; baseline += 25)
    {
        int ink = 0;
        for (int row = baseline - 14; row < baseline; ++row)
            for (int x = 0; x < k_columns; ++x)
            {
                const unsigned char* p = &rgb[3 * ((k_height - 1 - row) * k_columns + x)];
                if (std::abs(p[0] - 230) <= 8 && std::abs(p[1] - 153) <= 8 && std::abs(p[2] - 153) <= 8)
                    ++ink;
            }
        if (ink >= 20)
            found.push_back(baseline);
    }
    return found;
}

TEST_F(PanelTest, StatisticsAndProfileLinesPushTheHelpLinesDown)
{
    ShellState& s = State();
    struct Case
    {
        bool stats, profile;
        int lines; // text lines the step writes below the title
    };
    // Two statistics lines, eight profile lines, then the demo's two help lines.
    const Case cases[] = {{false, false, 2}, {true, false, 4}, {false, true, 10}, {true, true, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("stats ") + (c.stats ? "on" : "off") + ", profile " +
                     (c.profile ? "on" : "off"));
        if ((s.settings.drawStats != 0) != c.stats)
            ClickControl("Statistics");
        if ((s.settings.drawProfile != 0) != c.profile)
            ClickControl("Profile");
        ASSERT_EQ(s.settings.drawStats, c.stats ? 1 : 0);
        ASSERT_EQ(s.settings.drawProfile, c.profile ? 1 : 0);

        // One step of the test as the frame runs it, read back before any swap.
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_EQ(s.test->m_textLine, 50);
        s.test->Step(&s.settings);
        EXPECT_EQ(s.test->m_textLine, 50 + 25 * c.lines);

        std::vector<int> want;
        for (int i = 0; i < c.lines; ++i)
            want.push_back(50 + 25 * i);
        EXPECT_EQ(OverlayBaselines(50 + 25 * 13), want);
        Frames();
    }
}

TEST_F(PanelTest, KeyPressesGoToTheFieldBeingEditedReleasesStillReachTheTest)
{
    ShellState& s = State();
    // Held down from before the editing starts: the car is steered left.
    m_shell->OnKeyboard('a', 0, 0);
    Frames();
    ASSERT_NE(Demo()->m_controlState, 0);

    ClickControl("Vel Iters");
    ASSERT_TRUE(m_shell->Panel().PanelEditsText());

    struct State
    {
        float zoom;
        b2Vec2 center, car;
        int32 pause, controlState, fourWheelDrive, stepCount;
        bool followCar, bomb;
    };
    auto now = [this, &s]()
    {
        zandrel_PhysicsDrivenParticles* d = Demo();
        return State{s.viewZoom,       s.settings.viewCenter, d->m_carBody->GetPosition(),
                     s.settings.pause, d->m_controlState,     d->m_fourWheelDrive,
                     d->m_stepCount,   g_followCar,           d->m_bomb != nullptr};
    };
    auto expectUnchanged = [](const State& a, const State& b, const std::string& key)
    {
        SCOPED_TRACE("key " + key);
        EXPECT_EQ(a.zoom, b.zoom);
        EXPECT_EQ(a.center, b.center);
        EXPECT_EQ(a.car, b.car);
        EXPECT_EQ(a.pause, b.pause);
        EXPECT_EQ(a.controlState, b.controlState);
        EXPECT_EQ(a.fourWheelDrive, b.fourWheelDrive);
        EXPECT_EQ(a.stepCount, b.stepCount);
        EXPECT_EQ(a.followCar, b.followCar);
        EXPECT_EQ(a.bomb, b.bomb);
    };

    // The field's text was selected by the click: '4' replaces it.
    const unsigned char keys[] = {'4', 'd', 's', 'z', 'x', 'p', ' ', 'r', 'f'};
    for (unsigned char key : keys)
    {
        const State before = now();
        m_shell->OnKeyboard(key, 0, 0);
        // Checked at once: the next frame's step would move the car and the camera anyway.
        expectUnchanged(before, now(), std::string(1, char(key)));
        Frames();
        m_shell->OnKeyboardUp(key, 0, 0);
        Frames();
    }
    const struct
    {
        int key;
        int modifiers;
        const char* name;
    } specials[] = {{GLUT_KEY_LEFT, 0, "left"},
                    {GLUT_KEY_UP, 0, "up"},
                    {GLUT_KEY_DOWN, 0, "down"},
                    {GLUT_KEY_RIGHT, GLUT_ACTIVE_CTRL, "ctrl+right"},
                    {GLUT_KEY_HOME, 0, "home"}};
    for (const auto& k : specials)
    {
        const State before = now();
        m_shell->RouteSpecial(k.key, 0, 0, k.modifiers);
        expectUnchanged(before, now(), k.name);
        Frames();
        m_shell->OnSpecialUp(k.key, 0, 0);
        Frames();
    }
    EXPECT_TRUE(m_shell->Panel().PanelEditsText());

    // The release of the key held from before the editing reaches the test, once no
    // repeat's press can follow it.
    m_shell->OnKeyboardUp('a', 0, 0);
    Frames(2);
    EXPECT_EQ(Demo()->m_controlState, 0);
    EXPECT_FALSE(Demo()->m_rearWheelJoint->IsMotorEnabled());

    // The digits went into the field: "4" at the start (Home moved there), "2" typed now.
    Key('2');
    Key(k_enter);
    EXPECT_EQ(s.settings.velocityIterations, 24);
}

TEST_F(PanelTest, KeysFollowTheEditingFromTheFrameThatStartsOrEndsIt)
{
    ShellState& s = State();
    const Control field = Find("Pos Iters");
    ASSERT_TRUE(field.found);
    const int x = m_panelLeft + k_probeInset, y = field.CenterY();
    m_shell->OnPassiveMotion(x, y);
    Frames();
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
    Frames(); // the frame in which the press starts the editing
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->CarryOutRequests();
    ASSERT_EQ(s.settings.pause, 0) << "a key right after the click still reached the shell";
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
    m_shell->OnKeyboardUp('p', 0, 0);
    Frames();

    m_shell->OnKeyboard(k_enter, 0, 0);
    Frames(); // the frame in which Enter ends it
    m_shell->OnKeyboardUp(k_enter, 0, 0);
    m_shell->OnKeyboard('p', 0, 0);
    m_shell->CarryOutRequests();
    EXPECT_EQ(s.settings.pause, 1) << "a key right after Enter still went to the field";
    m_shell->OnKeyboardUp('p', 0, 0);
    Frames();
}

TEST_F(PanelTest, ClickingTheWorldWithAnyButtonTakesTheKeysBackFromTheField)
{
    ShellState& s = State();
    const struct
    {
        int button;
        const char* name;
    } buttons[] = {{GLUT_LEFT_BUTTON, "left"}, {GLUT_MIDDLE_BUTTON, "middle"}, {GLUT_RIGHT_BUTTON, "right"}};
    for (const auto& b : buttons)
    {
        SCOPED_TRACE(std::string(b.name) + " button");
        ClickControl("Pos Iters");
        ASSERT_TRUE(m_shell->Panel().PanelEditsText());
        const int32 pause = s.settings.pause;
        Key('p');
        ASSERT_EQ(s.settings.pause, pause);

        Click(k_skyX, k_skyY, b.button);
        ASSERT_EQ(s.test->m_mouseJoint, nullptr) << "the click picked a body; choose another sky point";
        EXPECT_FALSE(m_shell->Panel().PanelEditsText());
        Key('p');
        EXPECT_NE(s.settings.pause, pause);
        const float zoom = s.viewZoom;
        Key('z');
        EXPECT_GT(s.viewZoom, zoom);
    }
}

TEST_F(PanelTest, EveryLabelFitsThePanelWidth)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float box = ImGui::GetFrameHeight();
    auto width = [](const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; };

    // Check boxes: square, inner spacing, label, all inside their window's work area.
    for (const SwitchCase& c : k_switches)
    {
        const Control ctl = Find(c.label);
        ASSERT_TRUE(ctl.found) << c.label;
        const ImRect& work = ctl.window->WorkRect;
        const float right = work.Min.x + box + style.ItemInnerSpacing.x + width(c.label);
        EXPECT_LE(right, work.Max.x) << c.label;
    }

    // Spinners: the label follows the "+" button.
    for (const char* label : {"Vel Iters", "Pos Iters", "Hertz"})
    {
        const Control field = Find(label);
        ASSERT_TRUE(field.found) << label;
        const Control plus = ScanRow(field.CenterY(), ImHashStr("+", 0, IdIn(field.window, label)));
        ASSERT_TRUE(plus.found) << label;
        const float right = float(plus.right + 1) + style.ItemInnerSpacing.x + width(label);
        EXPECT_LE(right, m_panel->WorkRect.Max.x) << label;
    }

    // Buttons: the label inside the frame padding.
    for (const char* label : {"Pause", "Single Step", "Restart", "Quit"})
    {
        const Control ctl = Find(label);
        ASSERT_TRUE(ctl.found) << label;
        const Control row = ScanRow(ctl.CenterY(), IdIn(m_panel, label));
        EXPECT_LE(width(label) + 2.0f * style.FramePadding.x, float(row.right - row.left + 1)) << label;
    }

    // The list: the test's name between the frame padding and the arrow button; ImGui clips a
    // preview that reaches the arrow.
    const Control list = Find("##Tests");
    ASSERT_TRUE(list.found);
    const Control frame = ScanRow(list.CenterY(), IdIn(m_panel, "##Tests"));
    const float preview = float(frame.right - frame.left + 1) - box - style.FramePadding.x;
    EXPECT_LT(width(g_testEntries[0].name), preview)
        << "\"" << g_testEntries[0].name << "\" needs " << width(g_testEntries[0].name)
        << " px, the list shows " << preview;

    // Nothing asks for more room than the panel has: no horizontal overflow anywhere.
    for (const ImGuiWindow* window : {m_panel, Find("Shapes").window})
    {
        EXPECT_LE(window->ContentSize.x, window->WorkRect.GetWidth()) << window->Name;
        EXPECT_FALSE(window->ScrollbarX) << window->Name;
        EXPECT_FALSE(window->ScrollbarY) << window->Name;
    }
    EXPECT_LE(width("Tests"), m_panel->WorkRect.GetWidth());
    EXPECT_LE(width("Draw"), Find("Shapes").window->WorkRect.GetWidth());
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// ImGui's context is the panel's: a shell's end takes it along, and the next shell's panel starts
// from one of its own.
TEST_F(PanelTest, AShellsEndTakesImGuisContextWithIt)
{
    ClickControl("AABBs");
    ASSERT_EQ(State().settings.drawAABBs, 1);
    ImGuiContext* const first = ImGui::GetCurrentContext();
    ASSERT_NE(first, nullptr);
    m_shell.reset();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "the context outlived its shell";

    MakeShell(k_width, k_height);
    m_shell->CreateFirstTest();
    EXPECT_FALSE(m_shell->Panel().PanelExists());
    m_shell->Panel().CreatePanel();
    ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(ImGui::FindWindowByName("Panel"), nullptr) << "the new context knew the old panel";
    EXPECT_FALSE(m_shell->Panel().PanelEditsText());
}

TEST_F(PanelTest, WritesNoFileNotEvenWhenImGuiShutsDown)
{
    check::ScratchFolder folder("check_panel");
    ASSERT_TRUE(folder.Enter());
    const std::string dir = folder.Path();

    // Everything a user does with the panel, then ImGui's own shutdown with the shell's end,
    // which saves settings.
    ClickControl("AABBs");
    TypeInto("Hertz", "50");
    ClickControl("##Tests");
    Click(k_skyX, k_skyY);
    Frames(10);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});

    m_shell.reset();
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});
    ASSERT_TRUE(folder.Leave());
}

// Every paused frame is journalled, so the journal grows under a still, paused world; the frame
// controls must not follow its length, or the panel's strip changes from one paused frame to
// the next (an integer slider sizes its grab to one frame of the range, which shrinks while the
// journal is short).
TEST_F(PanelTest, PausedLiveRunDrawsTheSamePanelWhileItsJournalGrows)
{
    State().ReplaceTest(State().entry);
    m_shell->Session().BeginJournal();
    Frames(1);
    Key('p');
    ASSERT_EQ(State().settings.pause, 1);
    ASSERT_TRUE(m_shell->Session().CanSeek()) << "no frame controls while paused";
    Frames(2);
    const check::Frame first = check::Frame::Read(k_width, k_height);
    const int64_t journalled = m_shell->Session().SessionFrameCount();
    constexpr int k_pausedFrames = 20;
    for (int i = 0; i < k_pausedFrames; ++i)
    {
        Frames(1);
        const check::Frame now = check::Frame::Read(k_width, k_height);
        int differing = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = m_panelLeft; x < k_width; ++x)
                differing += now.At(x, y) == first.At(x, y) ? 0 : 1;
        ASSERT_EQ(differing, 0) << "panel pixels changed with " << m_shell->Session().SessionFrameCount()
                                << " frames journalled";
    }
    // The journal did grow meanwhile, and the controls were there all along.
    EXPECT_EQ(m_shell->Session().SessionFrameCount(), journalled + k_pausedFrames);
    EXPECT_TRUE(m_shell->Session().CanSeek());
    Key('p');
    EXPECT_EQ(State().settings.pause, 0);
}

// Dragging the frame slider shows the frame under the pointer on every frame of the drag, live
// while paused and in a replay of the same run, each landing on its recorded hash.
TEST_F(PanelTest, TheFrameSliderShowsTheFrameUnderItWhileItIsDragged)
{
    State().ReplaceTest(State().entry);
    m_shell->Session().BeginJournal();
    m_shell->OnKeyboard('d', 0, 0);
    Frames(400);
    Key('p');
    // Looking into the journal, which then stops growing with the paused frames.
    m_shell->Session().SeekToFrame(1);
    const Journal journal = m_shell->Session().CurrentSession();
    for (const bool replay : {false, true})
    {
        SCOPED_TRACE(replay ? "in a replay" : "live, paused");
        if (replay)
            m_shell->Session().StartReplay(journal);
        Frames(1);
        m_controls.clear();
        m_rows.clear();
        // The slider's row starts with the jump to the input before.
        const Control first = Find("<i");
        ASSERT_TRUE(first.found) << "no frame slider's row";
        const Control slider = ScanRow(first.CenterY(), IdIn(first.window, "##Frame"));
        ASSERT_TRUE(slider.found) << "no frame slider";
        const int x0 = slider.left + 10;
        m_shell->Session().SetReplayPlaying(false);
        m_shell->OnPassiveMotion(x0, slider.top);
        Frames();
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x0, slider.top, 0);
        Frames();
        std::set<int64_t> shown;
        int64_t before = m_shell->Session().CurrentFrame();
        for (int x = x0 + 2; x < slider.right - 10; x += 2)
        {
            m_shell->OnMotion(x, slider.top);
            Frames();
            const int64_t now = m_shell->Session().CurrentFrame();
            EXPECT_GT(now, before) << "the picture did not follow the drag to x " << x;
            ASSERT_GT(now, 0);
            EXPECT_EQ(m_shell->Session().CurrentStateHash(), journal.hashes[size_t(now - 1)])
                << "frame " << now;
            shown.insert(now);
            before = now;
        }
        m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, slider.right - 10, slider.top, 0);
        Frames();
        EXPECT_GE(shown.size(), 20u) << "a drag too short to tell";
    }
}

// The session controls ask for what they do, as the keys do: what a key and a click of one frame
// ask for is carried out at the frame's one point, in the order asked. Looking along a paused
// run's journal, a step back by key and then the jump to the input before by button land on the
// input before the frame one step back, not one step back from the input before.
TEST_F(PanelTest, ASessionButtonAndAKeyOfOneFrameActInTheOrderAsked)
{
    State().ReplaceTest(State().entry);
    m_shell->Session().BeginJournal();
    m_shell->OnKeyboard('d', 0, 0);
    Frames(100);
    m_shell->OnKeyboardUp('d', 0, 0);
    Frames(200);
    Key('p');
    m_shell->Session().SeekToFrame(200);
    Frames();
    ASSERT_EQ(m_shell->Session().CurrentFrame(), 200);
    const int64_t back = m_shell->Session().FrameOfStepBack();
    const std::vector<int64_t>& inputs = m_shell->Session().InputFrames();
    const auto before = std::lower_bound(inputs.begin(), inputs.end(), back);
    ASSERT_NE(before, inputs.begin()) << "no input before frame " << back;
    const int64_t expected = *(before - 1);
    ASSERT_LT(expected + 1, back) << "the two orders would land alike";

    m_controls.clear();
    m_rows.clear();
    const Control jump = Find("<i");
    ASSERT_TRUE(jump.found) << "no jump to the input before";
    const int x = jump.left + 2, y = jump.CenterY();
    m_shell->OnPassiveMotion(x, y);
    Frames();
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
    Frames();
    ASSERT_EQ(m_shell->Session().CurrentFrame(), 200);
    m_shell->OnKeyboard(',', 0, 0);
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
    Frames();
    m_shell->OnKeyboardUp(',', 0, 0);
    EXPECT_EQ(m_shell->Session().CurrentFrame(), expected);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(),
              m_shell->Session().CurrentSession().hashes[size_t(m_shell->Session().CurrentFrame() - 1)]);
}

TEST_F(PanelTest, SaveSessionWritesTheJournalAndPausedBackAndForwardStepThroughIt)
{
    check::ScratchFolder folder("check_panel_session");
    ASSERT_TRUE(folder.Enter());

    // The fixture sets the follow camera behind the journal's back: the journal starts here,
    // where a test starts.
    State().ReplaceTest(State().entry);
    m_shell->Session().BeginJournal();
    Frames(30);
    // A panel change is journalled as a setting record.
    ClickControl("AABBs");
    testing::internal::CaptureStdout();
    ClickControl("Save session");
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string prefix = "Session saved to sessions/";
    ASSERT_EQ(said.compare(0, prefix.size(), prefix), 0) << said;
    const std::string path = said.substr(std::string("Session saved to ").size(), said.size() - 18);
    // Named as screenshots are, with the test's name and no space.
    const std::string name = path.substr(std::string("sessions/").size());
    EXPECT_EQ(name.size(), std::string("2026-01-31_23-59-59.123Z-physics-driven-particles.session").size())
        << name;
    EXPECT_EQ(name.find(' '), std::string::npos) << name;
    EXPECT_EQ(name.substr(24), "-" + FileNameTag(g_testEntries[0].name) + ".session") << name;
    EXPECT_EQ(name[10], '_') << name;
    EXPECT_EQ(name[23], 'Z') << name;
    // The window says it too.
    const std::vector<std::string> shown = State().messages.Lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Session saved to " + path), shown.end());
    Journal saved;
    const SessionReadResult read =
        ReadSessionFile(path, {g_testEntries[0].name}, LinkedBox2dVersion(), &saved);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_GE(saved.FrameCount(), 30);
    const auto aabbs = std::find_if(saved.records.begin(), saved.records.end(), [](const InputRecord& r) {
        return r.kind == RecordKind::Setting && k_settingRows[r.code].name == std::string("drawAABBs");
    });
    ASSERT_NE(aabbs, saved.records.end()) << "the check box's change is not in the journal";
    EXPECT_EQ(aabbs->value, 1.0);
    ASSERT_TRUE(folder.Leave());

    // Paused, the back button shows the frame before; forward returns to where the run stands.
    Key('p');
    m_controls.clear(); // the frame buttons are there only now
    const Control first = Find("<i");
    ASSERT_TRUE(first.found) << "no frame buttons while paused";
    const Control back = ScanRow(first.CenterY(), IdIn(first.window, "<"));
    const Control forward = ScanRow(first.CenterY(), IdIn(first.window, ">"));
    ASSERT_TRUE(back.found && forward.found);
    EXPECT_LT(back.right, forward.left);
    Click((back.left + back.right) / 2, first.CenterY());
    EXPECT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Browsing);
    // One step back passes over the paused frames: it shows the frame before the pause's.
    const std::vector<InputRecord>& records = m_shell->Session().CurrentSession().records;
    const auto pausing = std::find_if(records.rbegin(), records.rend(),
                                      [](const InputRecord& r)
                                      {
                                          return r.kind == RecordKind::Setting &&
                                                 k_settingRows[r.code].name == std::string("pause") &&
                                                 r.value == 1.0;
                                      });
    ASSERT_NE(pausing, records.rend());
    EXPECT_EQ(m_shell->Session().CurrentFrame(), pausing->frame - 1);
    EXPECT_EQ(m_shell->Session().CurrentStateHash(),
              m_shell->Session().CurrentSession().hashes[size_t(m_shell->Session().CurrentFrame() - 1)]);
    Click((forward.left + forward.right) / 2, first.CenterY());
    EXPECT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Live);
    EXPECT_EQ(m_shell->Session().CurrentFrame(), m_shell->Session().SessionFrameCount());
    Key('p');
    EXPECT_EQ(State().settings.pause, 0);
}

// F5 saves the session as "Save session" does and F6 starts and stops a video as "Record video"
// does, each once a press however long the desktop repeats it.
TEST_F(PanelTest, F5SavesTheSessionAndF6StartsAndStopsAVideoOnceAPress)
{
    check::ScratchFolder folder("check_panel_keys");
    ASSERT_TRUE(folder.Enter());
    Frames(10);
    // A desktop's repeat: a release followed at once by a press of the same key.
    auto pressHeld = [&](int key)
    {
        m_shell->RouteSpecial(key, 0, 0, 0);
        Frames();
        for (int i = 0; i < 3; ++i)
        {
            m_shell->OnSpecialUp(key, 0, 0);
            m_shell->RouteSpecial(key, 0, 0, 0);
            Frames();
        }
        m_shell->OnSpecialUp(key, 0, 0);
        Frames(3);
    };
    pressHeld(GLUT_KEY_F5);
    const std::vector<std::string> sessions = Entries("sessions");
    ASSERT_EQ(sessions.size(), 1u) << "F5 did not save one session";
    Journal saved;
    const SessionReadResult read =
        ReadSessionFile("sessions/" + sessions[0], {g_testEntries[0].name}, LinkedBox2dVersion(), &saved);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_GE(saved.FrameCount(), 10);

    pressHeld(GLUT_KEY_F6);
    EXPECT_TRUE(m_shell->Video().VideoRecording()) << "F6 started no video";
    EXPECT_EQ(check::PanelLineStartingWith("Stop video"), "Stop video");
    Frames(10);
    pressHeld(GLUT_KEY_F6);
    EXPECT_FALSE(m_shell->Video().VideoRecording()) << "the second F6 did not stop the video";
    const std::vector<std::string> videos = Entries("videos");
    ASSERT_FALSE(videos.empty()) << "nothing under videos/";
    for (const std::string& name : videos)
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    ASSERT_TRUE(folder.Leave());
}

// Live, the overlay's last line names the frame as the run goes, with the speed when it is
// slowed. Paused, frames still count in the journal, but the overlay and the slider name the frame
// that made the state shown (the pause's own), which stays while the picture does.
TEST_F(PanelTest, ALiveRunNamesItsFrameInTheOverlayAndPausedInTheSlider)
{
    State().ReplaceTest(State().entry);
    m_shell->Session().BeginJournal();
    Frames(30);
    EXPECT_TRUE(OverlayLineReads(check::Frame::Read(k_width, k_height), "live: frame 30"));
    Key('-');
    Frames(3);
    const int64_t slowed = m_shell->Session().CurrentFrame();
    EXPECT_TRUE(OverlayLineReads(check::Frame::Read(k_width, k_height),
                                 "live: frame " + std::to_string(slowed) + ", 1/2x"));
    Key('=');

    Key('p');
    Frames(40);
    const std::vector<InputRecord>& records = m_shell->Session().CurrentSession().records;
    const auto pausing = std::find_if(records.rbegin(), records.rend(),
                                      [](const InputRecord& r)
                                      {
                                          return r.kind == RecordKind::Setting &&
                                                 k_settingRows[r.code].name == std::string("pause") &&
                                                 r.value == 1.0;
                                      });
    ASSERT_NE(pausing, records.rend());
    const std::string made = std::to_string(pausing->frame);
    ASSERT_GT(m_shell->Session().CurrentFrame(), pausing->frame + 30);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(SliderFrame(), made);
        // Below the pause's own line.
        EXPECT_TRUE(OverlayLineReads(check::Frame::Read(k_width, k_height), "live: frame " + made, 125))
            << "paused: the overlay does not say frame " << made;
        Frames(20);
    }
    Key('p');
}

// A replay of a short drive, played in the panel's shell. The design's controls keep their places
// in a replay, so they are found once, live.
class ReplayPanelTest : public PanelTest
{
  protected:
    static constexpr int64_t k_recordedFrames = 240;
    // The recording zooms out here, with the key.
    static constexpr int64_t k_zoomFrame = 150;

    void SetUp() override
    {
        PanelTest::SetUp();
        for (const char* label : {"Vel Iters", "Sleep", "Warm Starting", "AABBs", "Contact Points", "Pause",
                                  "Single Step", "Restart", "Quit"})
            ASSERT_TRUE(Find(label).found) << label;
        // Driving right the whole run: the wheels touch the ground, the car moves.
        State().ReplaceTest(State().entry);
        m_shell->Session().BeginJournal();
        m_shell->OnKeyboard('d', 0, 0);
        while (m_shell->Session().CurrentFrame() < k_recordedFrames)
        {
            if (m_shell->Session().CurrentFrame() + 1 == k_zoomFrame)
            {
                m_shell->OnKeyboard('z', 0, 0);
                m_shell->OnKeyboardUp('z', 0, 0);
            }
            Frames();
        }
        m_shell->OnKeyboardUp('d', 0, 0);
        m_recorded = m_shell->Session().CurrentSession();
        m_shell->Session().StartReplay(m_recorded);
        m_shell->OnPassiveMotion(10, k_height - 10);
        ASSERT_EQ(m_shell->Session().CurrentSessionMode(), SessionMode::Replay);
    }

    void TearDown() override
    {
        g_replayFollowCar = -1;
        PanelTest::TearDown();
    }

    int64_t Shown() { return m_shell->Session().CurrentFrame(); }

    // The state after the frame shown is the recorded one.
    void ExpectRecordedState()
    {
        ASSERT_GT(Shown(), 0);
        EXPECT_EQ(m_shell->Session().CurrentStateHash(), m_recorded.hashes[size_t(Shown() - 1)])
            << "frame " << Shown() << " left the recording";
    }

    // Pixels of the world area that differ between two pictures.
    int WorldDifferences(const check::Frame& a, const check::Frame& b) const
    {
        int differ = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < m_panelLeft; ++x)
                differ += a.At(x, y) == b.At(x, y) ? 0 : 1;
        return differ;
    }

    // The overlay's replay line as it must read for frame `frame`.
    bool FrameLineReads(const check::Frame& drawn, const std::string& frame)
    {
        return OverlayLineReads(drawn, "replay: frame " + frame + " of " + std::to_string(k_recordedFrames));
    }

    Journal m_recorded;
};

struct DrawSwitchCase
{
    const char* label;
    int32 Settings::*field;
    int pixels; // at least this many pixels of the world change
};

TEST_F(ReplayPanelTest, DrawingSwitchesChangeThePictureAndNotTheRun)
{
    const DrawSwitchCase cases[] = {
        // The boxes round the ground and the car; the wheels' few points on the ground.
        {"AABBs", &Settings::drawAABBs, 1000},
        {"Contact Points", &Settings::drawContactPoints, 20},
    };
    Frames(100);
    for (const DrawSwitchCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        Key('p');
        ASSERT_FALSE(m_shell->Session().ReplayPlaying());
        Frames(2);
        const check::Frame off = check::Frame::Read(k_width, k_height);
        ClickControl(c.label);
        EXPECT_EQ(State().settings.*c.field, 1);
        Frames(2);
        EXPECT_EQ(State().settings.*c.field, 1) << "the replay took the switch back";
        EXPECT_GE(WorldDifferences(off, check::Frame::Read(k_width, k_height)), c.pixels)
            << "the picture did not change";
        // Playing on with the switch on, every frame stays the recorded one.
        Key('p');
        for (int i = 0; i < 20; ++i)
        {
            Frames();
            ExpectRecordedState();
        }
        EXPECT_EQ(State().settings.*c.field, 1);
    }
}

TEST_F(ReplayPanelTest, PAndPausePauseAndResumeTheReplay)
{
    Frames(10);
    for (const bool byKey : {true, false})
    {
        SCOPED_TRACE(byKey ? "p" : "\"Pause\"");
        auto press = [&] { byKey ? Key('p') : ClickControl("Pause"); };
        press();
        EXPECT_FALSE(m_shell->Session().ReplayPlaying());
        const int64_t paused = Shown();
        Frames(2);
        const check::Frame still = check::Frame::Read(k_width, k_height);
        Frames(5);
        EXPECT_EQ(Shown(), paused);
        EXPECT_EQ(WorldDifferences(still, check::Frame::Read(k_width, k_height)), 0) << "the picture moved";
        // The recorded run's own pause setting is not the replay's.
        EXPECT_EQ(State().settings.pause, 0);
        press();
        EXPECT_TRUE(m_shell->Session().ReplayPlaying());
        Frames(5);
        EXPECT_GE(Shown(), paused + 5);
        ExpectRecordedState();
    }
}

TEST_F(ReplayPanelTest, ControlsThatWouldChangeTheRunAreDisabledAndSayWhy)
{
    Frames(20);
    Key('p');
    // Disabled, they keep the places they have live.
    const std::map<ImGuiID, Control> live = m_controls;
    m_controls.clear();
    for (const char* label :
         {"##Tests", "Vel Iters", "Sleep", "Sub-Stepping", "AABBs", "Pause", "Restart", "Quit"})
    {
        const Control c = Find(label);
        ASSERT_TRUE(c.found) << label;
        const auto was = live.find(IdIn(c.window, label));
        ASSERT_NE(was, live.end()) << label;
        EXPECT_EQ(c.top, was->second.top) << label;
        EXPECT_EQ(c.bottom, was->second.bottom) << label;
    }
    const Settings before = State().settings;
    const float hz = State().settingsHz;
    const ::Test* test = State().test;
    const int64_t shown = Shown();
    for (const char* label : {"Vel Iters", "Sleep", "Warm Starting", "Single Step", "Restart"})
    {
        SCOPED_TRACE(label);
        ClickControl(label);
        Frames(2);
        EXPECT_EQ(State().settings.velocityIterations, before.velocityIterations);
        EXPECT_EQ(State().settings.enableSleep, before.enableSleep);
        EXPECT_EQ(State().settings.enableWarmStarting, before.enableWarmStarting);
        EXPECT_EQ(State().settings.pause, before.pause);
        EXPECT_EQ(State().settingsHz, hz);
        EXPECT_EQ(State().test, test) << "the test was made anew";
        EXPECT_EQ(Shown(), shown);
        EXPECT_FALSE(m_shell->Panel().PanelEditsText()) << "the field took the click";
        ExpectRecordedState();
        // Resting on it, the pointer is told why.
        const Control c = Find(label);
        m_shell->OnPassiveMotion(m_panelLeft + k_probeInset, c.CenterY());
        Frames(2);
        EXPECT_FALSE(check::PanelLineStartingWith("A replay").empty()) << "no tooltip saying why";
        EXPECT_EQ(GImGui->HoveredId, IdIn(c.window, label));
        EXPECT_TRUE(GImGui->HoveredIdDisabled) << "the control is not disabled";
    }
    // The drawing switches, "Pause" and "Quit" are live, and say nothing of the replay.
    for (const char* label : {"AABBs", "Pause", "Quit"})
    {
        const Control c = Find(label);
        m_shell->OnPassiveMotion(m_panelLeft + k_probeInset, c.CenterY());
        Frames(2);
        EXPECT_TRUE(check::PanelLineStartingWith("A replay").empty()) << label;
        EXPECT_EQ(GImGui->HoveredId, IdIn(c.window, label)) << label;
        EXPECT_FALSE(GImGui->HoveredIdDisabled) << label;
    }
}

TEST_F(ReplayPanelTest, TheFrameLineAndTheSliderNameTheSameFrame)
{
    // Empty sky behind the overlay's lines: the person's own view, the camera off the car.
    Key(k_followCarKey);
    State().settings.viewCenter.Set(0.0f, 5000.0f);
    State().ReloadView();
    for (int i = 0; i < 8; ++i)
    {
        Frames();
        const std::string slider = SliderFrame();
        EXPECT_EQ(slider, std::to_string(Shown()));
        EXPECT_TRUE(FrameLineReads(check::Frame::Read(k_width, k_height), slider))
            << "playing: the overlay does not say frame " << slider;
    }
    // Paused, then one frame back and one forward with the replay's own buttons.
    Key('p');
    m_controls.clear();
    const Control start = Find("|<");
    ASSERT_TRUE(start.found) << "no replay buttons";
    const Control back = ScanRow(start.CenterY(), IdIn(start.window, "<"));
    const Control forward = ScanRow(start.CenterY(), IdIn(start.window, ">"));
    ASSERT_TRUE(back.found && forward.found);
    const int64_t paused = Shown();
    for (const auto& [button, frame] : {std::pair{back, paused - 1}, std::pair{forward, paused},
                                        std::pair{forward, paused + 1}, std::pair{start, int64_t(0)}})
    {
        Click((button.left + button.right) / 2, start.CenterY());
        ASSERT_EQ(Shown(), frame);
        const std::string slider = SliderFrame();
        EXPECT_EQ(slider, std::to_string(frame));
        EXPECT_TRUE(FrameLineReads(check::Frame::Read(k_width, k_height), slider))
            << "after a seek: the overlay does not say frame " << slider;
    }
}

TEST_F(ReplayPanelTest, FrameZeroShowsTheCarWhereTheTestStarts)
{
    Frames(30);
    Key('p');
    m_shell->Session().SeekToFrame(0);
    Frames(2);
    ASSERT_EQ(Shown(), 0);
    const check::Frame frame = check::Frame::Read(k_width, k_height);
    // The car's red outline, round the middle of the world area where the follow camera puts it.
    const check::Box car =
        check::Measure(frame, 0, 0, m_panelLeft, k_height, check::NearTo(check::Stored(1, 0, 0)));
    ASSERT_TRUE(car.found) << "no car at frame 0";
    EXPECT_NEAR((car.left + car.right) / 2, m_panelLeft / 2, 60) << check::ToString(car);
    EXPECT_NEAR((car.bottom + car.top) / 2, k_height / 2, 60) << check::ToString(car);
    // The concrete it stands on.
    EXPECT_GT(
        check::Measure(frame, 0, 0, m_panelLeft, k_height / 2, check::NearTo(check::Stored(0.9f, 0.9f, 0.9f)))
            .count,
        100);
}

TEST_F(ReplayPanelTest, TheViewIsTheRecordingsUntilThePersonMovesIt)
{
    const float startZoom = State().viewZoom;
    while (Shown() < k_zoomFrame + 5)
        Frames();
    EXPECT_GT(State().viewZoom, startZoom) << "the recorded zoom did not play";

    // Zoomed in by the person, the recording's zoom no longer applies, seeks included.
    m_shell->Session().SeekToFrame(20);
    Key('x');
    const float own = State().viewZoom;
    EXPECT_LT(own, startZoom);
    while (Shown() < k_zoomFrame + 5)
        Frames();
    EXPECT_EQ(State().viewZoom, own);
    m_shell->Session().SeekToFrame(10);
    Frames();
    EXPECT_EQ(State().viewZoom, own);

    // f points the camera: off the car, the view stays put; on, back on the car. The run's own
    // follow, which its state hash covers, stays as recorded.
    Key(k_followCarKey);
    EXPECT_FALSE(CameraFollowsCar());
    EXPECT_TRUE(g_followCar);
    const b2Vec2 center = State().settings.viewCenter;
    Frames(10);
    EXPECT_EQ(State().settings.viewCenter, center);
    ExpectRecordedState();
    Key(k_followCarKey);
    EXPECT_TRUE(CameraFollowsCar());
    Frames(2);
    EXPECT_EQ(State().settings.viewCenter, Demo()->m_carBody->GetPosition());
    ExpectRecordedState();
}

TEST_F(PanelTest, WhatFollowsTheNoteStaysWhereItIsWhenTheNoteComesAndGoes)
{
    ASSERT_NE(Demo()->PanelNote(), nullptr);
    const Control withNote = Find("Save session");
    ASSERT_TRUE(withNote.found);
    const Control quit = Find("Quit");
    Key(k_followCarKey);
    ASSERT_EQ(Demo()->PanelNote(), nullptr);
    m_controls.clear();
    const Control without = Find("Save session");
    ASSERT_TRUE(without.found);
    EXPECT_EQ(without.top, withNote.top);
    EXPECT_EQ(without.bottom, withNote.bottom);
    EXPECT_EQ(Find("Quit").top, quit.top);
    Key(k_followCarKey);
}
} // namespace

namespace
{
// The tools window over the world is the panel's as the strip is: a wheel turned over it zooms
// nothing and a press there reaches no world, while beside it both reach the world; closed with
// F2, its place is the world's again.
TEST_F(PanelTest, PointerEventsOverTheToolsWindowBelongToThePanel)
{
    ASSERT_TRUE(State().toolsOpen) << "the tools window does not open at 1280 x 720";
    const PixelRect tools = State().toolsArea;
    ASSERT_GT(tools.width, 300);
    ASSERT_GT(tools.height, 100);
    ASSERT_LT(tools.x + tools.width, m_panelLeft);
    const int x = tools.x + tools.width / 2, y = tools.y + tools.height - 4;
    const int besideX = tools.x - 4;

    const float zoom = State().viewZoom;
    m_shell->OnMouseWheel(0, 1, x, y);
    Frames();
    EXPECT_EQ(State().viewZoom, zoom) << "the wheel over the tools window zoomed the view";
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
    EXPECT_FALSE(State().leftDownInWorld) << "a press over the tools window reached the world";
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);
    Frames(2);

    m_shell->OnMouseWheel(0, 1, besideX, y);
    EXPECT_NE(State().viewZoom, zoom) << "the wheel beside the tools window zoomed nothing";
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, besideX, y, 0);
    EXPECT_TRUE(State().leftDownInWorld);
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, besideX, y, 0);
    Frames(2);

    m_shell->RouteSpecial(GLUT_KEY_F2, 0, 0, 0);
    Frames();
    EXPECT_FALSE(State().toolsOpen);
    EXPECT_EQ(State().toolsArea.width, 0);
    const float before = State().viewZoom;
    m_shell->OnMouseWheel(0, 1, x, y);
    EXPECT_NE(State().viewZoom, before) << "the closed tools window's place still took the wheel";
    m_shell->RouteSpecial(GLUT_KEY_F2, 0, 0, 0);
    Frames(2);
    EXPECT_TRUE(State().toolsOpen);
    EXPECT_GT(State().toolsArea.width, 300);
}
} // namespace

namespace
{
// F1 shows every binding over the world, each row of the table --help prints, and hides them
// again; the list takes no input, so the world under it keeps the pointer.
TEST_F(PanelTest, F1ShowsAndHidesTheKeysOfTheHelpTable)
{
    auto shown = [](const KeyLine& row)
    { return check::PanelLineStartingWith(std::string(row.keys) + " " + row.action) != ""; };
    for (const KeyLine& row : Keys())
        ASSERT_FALSE(shown(row)) << row.keys << " listed before F1";

    m_shell->RouteSpecial(GLUT_KEY_F1, 0, 0, 0);
    Frames(2);
    FILE* usage = std::tmpfile();
    ASSERT_NE(usage, nullptr);
    PrintUsage(usage);
    std::rewind(usage);
    std::string printed;
    for (int c; (c = std::fgetc(usage)) != EOF;)
        printed += char(c);
    std::fclose(usage);
    size_t rows = 0;
    for (const KeyLine& row : Keys())
    {
        ++rows;
        EXPECT_TRUE(shown(row)) << row.keys << " is not in the window's key help";
        EXPECT_NE(printed.find(row.action), std::string::npos) << row.keys << " is not in --help";
    }
    EXPECT_GE(rows, 13u);
    const int x = (k_width - k_panelWidth) / 2, y = k_height / 2;
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, 0);
    EXPECT_TRUE(State().leftDownInWorld) << "a press on the key help did not reach the world";
    m_shell->RouteMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y, 0);

    m_shell->RouteSpecial(GLUT_KEY_F1, 0, 0, 0);
    Frames(2);
    for (const KeyLine& row : Keys())
        EXPECT_FALSE(shown(row)) << row.keys << " still listed after the second F1";
}
} // namespace

namespace
{
// Every control of the strip and of the tools window says what it does when the pointer rests
// on it. The session section's controls are left to the session panel itself.
TEST_F(PanelTest, EveryControlHasATooltip)
{
    const ImGuiWindow* tools = ImGui::FindWindowByName("Tools (F2)###Tools");
    ASSERT_NE(tools, nullptr);
    std::map<ImGuiID, Control> controls = ScanColumn(m_panelLeft + k_probeInset, 0, k_height);
    const size_t inStrip = controls.size();
    controls.merge(ScanColumn(int(tools->Pos.x) + k_probeInset, int(tools->Pos.y) + 24,
                              int(tools->Pos.y + tools->Size.y)));
    EXPECT_GE(inStrip, 22u) << "controls met down the strip";
    EXPECT_GE(controls.size(), inStrip + 6) << "controls met down the tools window";
    auto tooltipShown = []
    {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (std::strncmp(w->Name, "##Tooltip_", 10) == 0 && w->Active)
                return true;
        return false;
    };
    int checked = 0;
    for (const auto& [id, c] : controls)
    {
        // The title bar's own buttons (collapse, close) are ImGui's.
        if (c.window == tools && c.top < int(tools->Pos.y) + 22)
            continue;
        const Hover h = HoverAt(c.left, c.CenterY());
        ASSERT_EQ(h.id, id);
        // A tooltip waits until the pointer has rested on its control for half a second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!tooltipShown() && std::chrono::steady_clock::now() < deadline)
            Frames();
        EXPECT_TRUE(tooltipShown()) << "no tooltip over the control at (" << c.left << ", " << c.CenterY()
                                    << ")";
        ++checked;
    }
    EXPECT_GE(checked, 28);
}

// A value typed beyond its range is clamped, and the window says so.
TEST_F(PanelTest, AClampedTypedValueSaysSoInTheWindow)
{
    TypeInto("Vel Iters", "900");
    EXPECT_EQ(State().settings.velocityIterations, 500);
    const std::vector<std::string> shown = State().messages.Lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Vel Iters: 900 lies outside 1 to 500; set to 500"),
              shown.end())
        << (shown.empty() ? "no message" : shown.back());
}
} // namespace

namespace
{
// F1's list fits the window and reads whole at every size from 640 x 480 on, at a larger panel
// scale too: nothing of it lies beyond the window, every row is there uncut, its font is no
// smaller than the unscaled one, and it is opaque, in front of the strip and the tools window.
TEST_F(PanelTest, TheKeyHelpFitsAndReadsAtEverySize)
{
    const struct
    {
        float scale;
        int width, height;
    } cases[] = {{1, 640, 480},  {1, 800, 600},  {1, 1024, 768}, {1, 1280, 720}, {1, 1920, 1080},
                 {1, 640, 1400}, {1, 2560, 480}, {2, 640, 480},  {2, 1280, 720}, {4, 640, 480}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at scale " +
                     std::to_string(c.scale));
        MakeShell(k_width, k_height);
        m_shell->CreateFirstTest();
        m_shell->Panel().SetPanelScale(c.scale);
        m_shell->Panel().CreatePanel();
        m_shell->OnReshape(c.width, c.height);
        m_shell->OnPassiveMotion(10, c.height - 10);
        m_shell->State().toolsOpen = true;
        m_shell->RouteSpecial(GLUT_KEY_F1, 0, 0, 0);
        Frames(3);
        const ImGuiWindow* help = ActiveWindowNamed("Keys");
        ASSERT_NE(help, nullptr) << "F1 showed no key help";
        EXPECT_GE(help->Pos.x, 0.0f);
        EXPECT_GE(help->Pos.y, 0.0f);
        EXPECT_LE(help->Pos.x + help->Size.x, float(c.width));
        EXPECT_LE(help->Pos.y + help->Size.y, float(c.height));
        EXPECT_GE(help->FontWindowScale * ImGui::GetFontSize(), 13.0f - 0.01f) << "too small a font to read";
        const std::string shown = TextOf(help);
        for (const KeyLine& row : Keys())
            EXPECT_NE(shown.find(std::string(row.keys) + " " + row.action), std::string::npos)
                << row.keys << " is not shown whole in: " << shown;
        EXPECT_TRUE(DrawnOpaque(help, ImGuiCol_WindowBg));
        const auto& order = GImGui->Windows;
        const auto at = [&](const ImGuiWindow* w) { return std::find(order.begin(), order.end(), w); };
        for (const char* other : {"Panel", "Tools (F2)###Tools"})
        {
            if (const ImGuiWindow* w = ActiveWindowNamed(other))
            {
                EXPECT_GT(at(help), at(w)) << "drawn beneath " << other;
            }
        }
    }
}

// The dark bands the window's messages stand on, from the foreground draw list, top to bottom.
std::vector<ImRect> MessageBands()
{
    std::vector<ImRect> bands;
    const ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVector<ImDrawVert>& v = list->VtxBuffer;
    for (int i = 0; i + 4 <= v.Size; ++i)
    {
        if (v[i].col != IM_COL32(0, 0, 0, 190))
            continue;
        ImRect band(v[i].pos, v[i].pos);
        for (int k = 1; k < 4; ++k)
            band.Add(v[i + k].pos);
        bands.push_back(band);
        i += 3;
    }
    std::sort(bands.begin(), bands.end(), [](const ImRect& a, const ImRect& b) { return a.Min.y < b.Min.y; });
    return bands;
}

// The window's messages take the room nothing else holds: left of the strip, below the overlay's
// lines, clear of the tools window and of the key help. A message too long for the room wraps and
// shows whole; those that find no room are left out, the newest staying.
TEST_F(PanelTest, MessagesStandInTheRoomNothingElseHolds)
{
    const std::string longest =
        "new input at frame 151: the 52 recorded frames after it are dropped; the run "
        "goes on from there";
    const struct
    {
        const char* name;
        int width, height;
        bool tools, keyHelp, statistics, profile;
        int lasting;      // lasting lines, besides the timed ones
        bool newestShown; // there is room for the newest message
    } cases[] = {
        {"640 x 480", 640, 480, false, false, false, false, 0, true},
        {"640 x 480, the tools open", 640, 480, true, false, false, false, 0, false},
        {"640 x 480, F1", 640, 480, false, true, false, false, 0, false},
        {"900 x 300, statistics and a full queue", 900, 300, false, false, true, false, 2, true},
        {"900 x 300, statistics and profile", 900, 300, false, false, true, true, 0, false},
        {"1280 x 720, the tools open and F1", 1280, 720, true, true, false, false, 1, true},
        {"1280 x 720, statistics and profile", 1280, 720, true, false, true, true, 2, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeShell(k_width, k_height);
        m_shell->CreateFirstTest();
        m_shell->Panel().CreatePanel();
        m_shell->OnReshape(c.width, c.height);
        m_shell->OnPassiveMotion(10, 10);
        ShellState& s = State();
        s.toolsOpen = c.tools;
        s.keyHelpShown = c.keyHelp;
        s.settings.drawStats = c.statistics ? 1 : 0;
        s.settings.drawProfile = c.profile ? 1 : 0;
        for (int i = 0; i < c.lasting; ++i)
            s.messages.BeginLasting("line " + std::to_string(i), "recording the session to a.session");
        for (size_t i = 0; i + 1 < Messages::k_mostShown; ++i)
            s.messages.Post("Screenshot written to screenshots/2026-12-25_21-00-00.12" + std::to_string(i) +
                            "Z.png");
        s.messages.Post(longest);
        Frames(3);

        const int worldWidth = c.width - k_panelWidth;
        const ImGuiWindow* help = ActiveWindowNamed("Keys");
        ASSERT_EQ(help != nullptr, c.keyHelp);
        const std::vector<ImRect> bands = MessageBands();
        for (const ImRect& band : bands)
        {
            EXPECT_GE(band.Min.x, 0.0f);
            EXPECT_LE(band.Max.x, float(worldWidth)) << "a message over the strip";
            EXPECT_GE(band.Min.y, float(s.overlayBottom)) << "a message over the overlay's lines";
            EXPECT_LE(band.Max.y, float(c.height));
            const PixelRect& t = s.toolsArea;
            const ImRect tools(float(t.x), float(t.y), float(t.x + t.width), float(t.y + t.height));
            EXPECT_FALSE(t.width > 0 && band.Overlaps(tools)) << "a message over the tools window";
            EXPECT_FALSE(help && band.Overlaps(help->Rect())) << "a message over the key help";
        }
        if (!c.newestShown)
            continue;
        ASSERT_FALSE(bands.empty()) << "no message shows";
        const ImRect& newest = bands.back();
        EXPECT_EQ(TextWithin(ImGui::GetForegroundDrawList(), newest.Min.x, newest.Min.y, newest.Max.x,
                             newest.Max.y),
                  longest);
    }
}

// The overlay's lines, as the window shows them, end above the room the messages take.
TEST_F(PanelTest, TheMessagesRoomStartsBelowTheOverlaysLastLine)
{
    ShellState& s = State();
    for (const bool statistics : {false, true})
    {
        SCOPED_TRACE(statistics ? "with statistics and profile" : "without");
        s.settings.drawStats = s.settings.drawProfile = statistics ? 1 : 0;
        Frames(2);
        const std::vector<int> lines = OverlayBaselines(50 + 25 * 13);
        ASSERT_FALSE(lines.empty());
        // Helvetica 18 reaches 6 pixels below its baseline; the next line's room is that far.
        EXPECT_GE(s.overlayBottom, lines.back() + 6);
        EXPECT_LE(s.overlayBottom, lines.back() + 25 + 6);
    }
}

// Every tooltip is opaque, a disabled control's in a replay too: nothing beneath shows through.
TEST_F(ReplayPanelTest, EveryTooltipIsOpaque)
{
    Frames(20);
    Key('p');
    for (const char* label : {"Vel Iters", "Sleep", "Restart", "##Tests", "Pause", "AABBs"})
    {
        SCOPED_TRACE(label);
        const Control c = Find(label);
        ASSERT_TRUE(c.found);
        const ImGuiWindow* tip = TooltipOver(c);
        ASSERT_NE(tip, nullptr) << "no tooltip";
        EXPECT_TRUE(DrawnOpaque(tip, ImGuiCol_PopupBg));
    }
}

// Every spinner's tooltip names the range the spinner keeps: typed below it or above it, the
// value goes to the limit the tooltip names.
TEST_F(PanelTest, EverySpinnersTooltipNamesTheRangeItKeeps)
{
    for (const char* label : {"Vel Iters", "Pos Iters", "Hertz"})
    {
        SCOPED_TRACE(label);
        const Control c = Find(label);
        ASSERT_TRUE(c.found);
        const ImGuiWindow* tip = TooltipOver(c);
        ASSERT_NE(tip, nullptr) << "no tooltip";
        const std::string text = TextOf(tip);
        double low = 0.0, high = 0.0;
        const size_t open = text.find('(');
        ASSERT_NE(open, std::string::npos) << text;
        ASSERT_EQ(std::sscanf(text.c_str() + open, "(%lf to %lf)", &low, &high), 2) << text;
        TypeInto(label, "-99999999");
        EXPECT_EQ(SpinnerValue(label), low) << text;
        TypeInto(label, "99999999");
        EXPECT_EQ(SpinnerValue(label), high) << text;
    }
}
} // namespace
