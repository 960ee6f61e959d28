// Panel set-up, layout and controls; every control is bound to a live shell or settings
// variable and writes it in the frame it acts (a number field when its editing ends), so that
// frame's step reads it. The buttons leave requests, which the frame loop carries out before
// this frame's step.
#include "app/ControlPanel.h"

#include "app/InputBindings.h"
#include "app/Options.h"
#include "app/session/SessionControl.h"
#include "framework/DebugDraw.h"

#include <GL/freeglut.h>
#include <algorithm>
#include <backends/imgui_impl_glut.h>
#include <backends/imgui_impl_opengl2.h>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

ControlPanel::ControlPanel(ShellState& shell, SessionControl& session, InputBindings& input)
    : m_shell(shell), m_session(session), m_input(input)
{
}

ControlPanel::~ControlPanel()
{
    DestroyPanel();
}

void ControlPanel::SetPanelScale(float scale)
{
    m_scale = scale;
    m_shell.stripWidth = PanelWidth();
}

int ControlPanel::PanelWidth() const
{
    return int(std::lround(float(k_panelWidth) * m_scale));
}

void ControlPanel::CreatePanel()
{
    IMGUI_CHECKVERSION();
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // The system writes no files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;

    ImGui::StyleColorsDark();
    // Opaque, so the strip reads as the panel and not as the black world behind it; tooltips and
    // lists too, so that nothing beneath shows through them.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.13f, 0.14f, 0.16f, 1.0f);
    ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w = 1.0f;
    if (m_scale != 1.0f)
    {
        // The built-in font drawn at the larger size stays sharp, where a stretched one blurs.
        ImFontConfig font;
        font.SizePixels = std::round(13.0f * m_scale);
        io.Fonts->AddFontDefault(&font);
        ImGui::GetStyle().ScaleAllSizes(m_scale);
    }

    ImGui_ImplGLUT_Init();
    ImGui_ImplOpenGL2_Init();

    ImGui_ImplGLUT_ReshapeFunc(m_shell.width, m_shell.height);
    m_layout = ToolsLayout{};
    m_layout.fromRight = m_layout.fromTop = int(std::lround(float(k_toolsMargin) * m_scale));
    ReadToolsLayout(m_layoutPath, &m_layout);
    m_layoutWritten = m_layout;
    m_keptSectionsApplied = false;
    OpenToolsWhereTheyFit();
}

// The tools window opens at start where it stands clear of the overlay's lines at the left of
// the world; in a narrower world (640 x 480, a large scale) it would cover them, so there it
// waits for F2 or the strip's button, and a message says so.
void ControlPanel::OpenToolsWhereTheyFit()
{
    const int overlay = k_overlayTextWidth * DebugDraw::TextScale();
    const int tools = int(std::lround(float(k_toolsWidth + 2 * k_toolsMargin) * m_scale));
    m_shell.toolsOpen = m_shell.width - PanelWidth() >= overlay + tools;
    if (!m_shell.toolsOpen)
        m_shell.messages.Post("F2 or \"Show tools\" in the strip opens the tools window", 10.0);
}

void ControlPanel::DestroyPanel()
{
    if (!m_context)
        return;
    ImGui::SetCurrentContext(m_context);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGLUT_Shutdown();
    ImGui::DestroyContext(m_context);
    m_context = nullptr;
}

namespace
{
// A drawing switch of the settings is an int32 that the check box keeps at 0 or 1, set at once:
// it changes only the picture.
void SwitchBox(const char* label, int32* value, const char* tip)
{
    bool on = *value != 0;
    if (ImGui::Checkbox(label, &on))
        *value = on ? 1 : 0;
    ControlTooltip(tip);
}

// A setting of the world: the box edits a copy, and the change is asked for (Requests.h).
void WorldSwitch(Requests& requests, const char* label, int32 value, const char* setting, const char* tip)
{
    bool on = value != 0;
    if (ImGui::Checkbox(label, &on))
        requests.AskSetting(SettingRowNamed(setting), on ? 1.0 : 0.0);
    ControlTooltip(tip);
}

// The tooltip of a spinner: what it sets and its range.
void SpinnerTip(const char* what, double low, double high)
{
    const std::string tip = std::string(what) + " (" + RangeText(low, high) +
                            "); type a value and press Enter, or step by 1 with the - and + buttons, "
                            "with Control by 10";
    ControlTooltip(tip.c_str());
}

// The spinners of the world's settings edit a copy too: what the editing ends with is asked for.
// The field clamps to the range of the journal's row (SettingRowNamed) and its tooltip names it,
// so the two and a session file's reader always agree.
void IntSpinner(NumberFields& fields, Requests& requests, const char* label, int32 value, const char* setting,
                const char* what, Messages& messages)
{
    const int index = SettingRowNamed(setting);
    const SettingRow& row = k_settingRows[index];
    if (fields.IntSpinner(label, &value, int(row.low), int(row.high), messages))
        requests.AskSetting(index, double(value));
    SpinnerTip(what, row.low, row.high);
}

void FloatSpinner(NumberFields& fields, Requests& requests, const char* label, float value,
                  const char* setting, const char* what, Messages& messages)
{
    const int index = SettingRowNamed(setting);
    const SettingRow& row = k_settingRows[index];
    if (fields.FloatSpinner(label, &value, float(row.low), float(row.high), messages))
        requests.AskSetting(index, double(value));
    SpinnerTip(what, row.low, row.high);
}

void TestList(int* selection)
{
    const char* current = g_testEntries[*selection].name;
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool open = ImGui::BeginCombo("##Tests", current);
    ControlTooltip(
        "The test that runs; another chosen here starts in its place ([ and ] step through the list)");
    if (!open)
        return;
    for (int i = 0; g_testEntries[i].create != nullptr; ++i)
    {
        if (ImGui::Selectable(g_testEntries[i].name, i == *selection))
            *selection = i;
    }
    ImGui::EndCombo();
}

void DrawSwitches(Settings& settings)
{
    struct Row
    {
        const char* label;
        int32 Settings::*field;
        const char* tip;
    };
    static const Row rows[] = {
        {"Shapes", &Settings::drawShapes, "Draws every body's shapes"},
        {"Joints", &Settings::drawJoints, "Draws the joints: anchors, axes and the lines between them"},
        {"AABBs", &Settings::drawAABBs, "Draws each shape's bounding box as the broad phase keeps it"},
        {"Contact Points", &Settings::drawContactPoints,
         "Marks each contact point: new, persisting or added"},
        {"Contact Normals", &Settings::drawContactNormals, "Draws each contact's normal"},
        {"Contact Impulses", &Settings::drawContactImpulse, "Draws each contact's normal impulse"},
        {"Friction Impulses", &Settings::drawFrictionImpulse, "Draws each contact's friction impulse"},
        {"Center of Masses", &Settings::drawCOMs, "Draws each body's centre of mass and axes"},
        {"Statistics", &Settings::drawStats, "Adds the world's counts to the overlay's lines"},
        {"Profile", &Settings::drawProfile,
         "Adds Box2D's step times to the overlay's lines and opens the graphs in the tools window"},
    };

    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetTextLineHeightWithSpacing() +
                         ImGui::GetFrameHeightWithSpacing() * (sizeof(rows) / sizeof(rows[0])) +
                         2.0f * style.WindowPadding.y;
    ImGui::BeginChild("Draw", ImVec2(0.0f, height), true);
    ImGui::TextUnformatted("Draw");
    for (const Row& row : rows)
        SwitchBox(row.label, &(settings.*row.field), row.tip);
    ImGui::EndChild();
}

// In a replay "Pause" pauses and resumes the replay itself; the buttons that would change the
// recorded run say instead where the replay's own controls are.
void Buttons(Requests& requests, bool replaying)
{
    struct Row
    {
        const char* label;
        RequestKind request;
        const char* tip;
        const char* inReplay; // why it is disabled in a replay; null: it works there
    };
    static const Row rows[] = {
        {"Pause", RequestKind::Pause, "Pauses or resumes the simulation (p)", nullptr},
        {"Single Step", RequestKind::SingleStep, "Pauses after exactly one more step",
         "A replay steps with its own frame buttons below: a single step would change the recorded run."},
        {"Restart", RequestKind::Restart, "Starts the test afresh; the view stays (r)",
         "A replay goes back to its start with its own |< button: a restart would change the recorded run."},
        {"Quit", RequestKind::Quit, "Ends the application (Escape)", nullptr},
    };
    for (const Row& row : rows)
    {
        const bool locked = replaying && row.inReplay != nullptr;
        BeginRecordedRunLock(locked);
        if (ImGui::Button(row.label, ImVec2(-1.0f, 0.0f)))
            requests.Ask(row.request, 0);
        if (locked)
            EndRecordedRunLock(locked, row.inReplay);
        else
            ControlTooltip(row.tip);
    }
}

// The tools window's capture section: a picture or a video of the window, or of the world alone.
void CaptureButtons(Requests& requests, bool videoRecording, bool* worldOnly)
{
    if (ImGui::Button("Screenshot", ImVec2(-1.0f, 0.0f)))
        requests.Ask(RequestKind::Screenshot);
    ControlTooltip("Writes the window as it is to screenshots/<UTC date and time>.png (F12)");
    if (ImGui::Button(videoRecording ? "Stop video" : "Record video", ImVec2(-1.0f, 0.0f)))
        requests.Ask(RequestKind::ToggleVideo);
    ControlTooltip(videoRecording
                       ? "Ends the video and writes it under its name (F6)"
                       : "Records the window to videos/<UTC date and time>.mp4 at 60 frames a second "
                         "until pressed again (F6)");
    ImGui::Checkbox("World alone", worldOnly);
    ControlTooltip("Screenshots and the videos started from now on hold the world alone, left of the strip: "
                   "no panel, tools window or messages (--world-only ticks it at start)");
}

// The room of the test's longest note stays while the note is away, so that what lies below does
// not move under the pointer when the note comes and goes.
void TestNote(const Test* test)
{
    const char* note = test ? test->PanelNote() : nullptr;
    const char* longest = test ? test->LongestPanelNote() : nullptr;
    if (note == nullptr && longest == nullptr)
        return;
    ImGui::Separator();
    const float top = ImGui::GetCursorPosY();
    if (note)
        ImGui::TextWrapped("%s", note);
    if (longest == nullptr)
        return;
    // TextWrapped wraps at the right edge of the window's work area, which is this width.
    const float room = ImGui::CalcTextSize(longest, nullptr, false, ImGui::GetContentRegionAvail().x).y;
    // Where what follows starts after the longest note: an empty item ends the room there.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float end = top + room + spacing;
    if (ImGui::GetCursorPosY() >= end)
        return;
    ImGui::SetCursorPosY(end - spacing);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Room for messages: window pixels, from the top left.
struct MessageRoom
{
    float left, top, right, bottom;
};

bool Overlaps(const PixelRect& r, float left, float top, float right, float bottom)
{
    return r.width > 0 && r.height > 0 && float(r.x)<right&& float(r.x + r.width)> left &&
           float(r.y)<bottom&& float(r.y + r.height)> top;
}

// The window's messages at the bottom left of the world area, the newest lowest, each on a dark
// band so that it reads over any picture. They take the room nothing else holds: below the
// overlay's lines, which run from the top left, and left of the strip, each wrapped to fit and,
// where the tools window or the key help stands beside it, kept left of that. What finds no
// room is left out (the terminal has every line that reports a result).
void DrawMessages(const std::vector<std::string>& lines, const MessageRoom& room,
                  const std::vector<PixelRect>& taken, float scale)
{
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const float pad = 3.0f * scale;
    const float gap = 8.0f * scale;
    const float narrowest = 20.0f * ImGui::CalcTextSize("m").x;
    float bottom = room.bottom;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    {
        const char* text = line->c_str();
        float right = room.right;
        ImVec2 size;
        float wrap = 0.0f;
        bool placed = false;
        while (!placed)
        {
            wrap = right - room.left - 2.0f * pad;
            if (wrap < narrowest)
                return;
            size = ImGui::CalcTextSize(text, nullptr, false, wrap);
            placed = true;
            for (const PixelRect& r : taken)
            {
                if (Overlaps(r, room.left, bottom - size.y - 2.0f * pad, room.left + size.x + 2.0f * pad,
                             bottom))
                {
                    right = std::min(right, float(r.x) - gap);
                    placed = false;
                }
            }
        }
        const float top = bottom - size.y - 2.0f * pad;
        if (top < room.top)
            return;
        draw->AddRectFilled(ImVec2(room.left, top), ImVec2(room.left + size.x + 2.0f * pad, bottom),
                            IM_COL32(0, 0, 0, 190));
        draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(room.left + pad, top + pad),
                      IM_COL32(255, 230, 140, 255), text, nullptr, wrap);
        bottom = top;
    }
}

} // namespace

// The strip's button that opens and closes the tools window, below the strip's own controls and
// the test's note.
void ControlPanel::BuildToolsButton()
{
    ImGui::Separator();
    bool& open = m_shell.toolsOpen;
    if (ImGui::Button(open ? "Hide tools (F2)" : "Show tools (F2)", ImVec2(-1.0f, 0.0f)))
        open = !open;
    ControlTooltip("Shows or hides the tools window over the world: capture, session, graphs and the test's "
                   "own section (F2)");
}

// The tools window's sections. The graphs' section opens when "Profile" is ticked, so that
// ticking it shows them at once.
void ControlPanel::BuildToolsSections()
{
    const bool capture = ImGui::CollapsingHeader("Capture", ImGuiTreeNodeFlags_DefaultOpen);
    ControlTooltip("Pictures and videos of the window");
    if (capture)
        CaptureButtons(m_shell.requests, m_videoRecording, &m_shell.captureWorldOnly);
    const bool replay = Replaying();
    const bool session = ImGui::CollapsingHeader(replay ? "Replay###Session" : "Session###Session",
                                                 ImGuiTreeNodeFlags_DefaultOpen);
    ControlTooltip(replay ? "Moving through the session being replayed"
                          : "The run's journal: saved to a file, and while paused stepped through");
    if (session)
        m_sessionControls.BuildSessionControls(m_session, m_shell.requests);

    const bool profile = m_shell.settings.drawProfile != 0;
    if (profile && !m_profileWasOn)
        ImGui::SetNextItemOpen(true);
    m_profileWasOn = profile;
    const bool graphs = ImGui::CollapsingHeader("Profile graphs");
    ControlTooltip(
        "Rolling graphs of the last 300 frames' step and frame times, while \"Profile\" is ticked");
    if (graphs)
    {
        if (profile)
            m_profile.BuildProfileGraphs(m_scale);
        else
            ImGui::TextWrapped("Tick \"Profile\" in the Draw group to see the graphs.");
    }

    // Folded at start: its live figures change every frame, and drawing them over the world
    // would cost the frame more than the whole strip does. Folded, its rows are still asked for;
    // a test that describes none has no header over nothing.
    m_section.DescribeTestSection(m_shell.test);
    if (m_section.LastTestSection().Empty())
        return;
    const char* name = m_shell.entry ? m_shell.entry->name : "Test";
    const bool section = ImGui::CollapsingHeader(name);
    ControlTooltip("The running test's own switches, figures and tuning");
    if (section)
        m_section.BuildTestSection(m_shell.test, m_input, m_fields, m_scale, m_shell.messages, Replaying(),
                                   m_shell.requests);
}

namespace
{
// The tools window's headers whose state is kept: the label each is kept under and the label
// ImGui knows it by; the running test's own section is kept under the test's name. The graphs'
// section is not: it opens when "Profile" is ticked, which no start keeps.
struct KeptSection
{
    const char* keptAs;
    const char* label;
};
const KeptSection k_keptSections[] = {
    {"Capture", "Capture"},
    {"Session", "###Session"},
    {"Tuning", "Tuning"},
};
} // namespace

void ControlPanel::ApplyKeptSections()
{
    if (m_keptSectionsApplied)
        return;
    m_keptSectionsApplied = true;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    for (const KeptSection& kept : k_keptSections)
    {
        const auto open = m_layout.sections.find(kept.keptAs);
        if (open != m_layout.sections.end())
            storage->SetInt(ImGui::GetID(kept.label), open->second ? 1 : 0);
    }
    if (m_shell.entry)
    {
        const auto open = m_layout.sections.find(m_shell.entry->name);
        if (open != m_layout.sections.end())
            storage->SetInt(ImGui::GetID(m_shell.entry->name), open->second ? 1 : 0);
    }
}

// The place is taken while the person drags the window by its title bar: one the shell gave it
// (after a resize, beside the strip of a window too narrow for it) stays the person's own.
void ControlPanel::NoteToolsLayout(float worldWidth)
{
    const ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (g.MovingWindow == window)
    {
        m_layout.fromRight = int(std::lround(worldWidth - window->Pos.x - window->Size.x));
        m_layout.fromTop = int(std::lround(window->Pos.y));
    }
    m_layout.collapsed = window->Collapsed;
    const ImGuiStorage* storage = ImGui::GetStateStorage();
    auto note = [&](const char* keptAs, const char* label)
    {
        const int open = storage->GetInt(ImGui::GetID(label), -1);
        if (open >= 0)
            m_layout.sections[keptAs] = open != 0;
    };
    for (const KeptSection& kept : k_keptSections)
        note(kept.keptAs, kept.label);
    if (m_shell.entry)
        note(m_shell.entry->name, m_shell.entry->name);
}

void ControlPanel::KeepToolsLayout()
{
    if (m_layoutPath.empty() || m_layout == m_layoutWritten || ImGui::IsMouseDown(ImGuiMouseButton_Left))
        return;
    m_layoutWritten = m_layout;
    std::string error;
    if (WriteToolsLayout(m_layoutPath, m_layout, &error) || m_layoutFailureSaid)
        return;
    m_layoutFailureSaid = true;
    Tell(&m_shell.messages, stderr, "harness: cannot keep the tools window's place: " + error);
}

namespace
{
constexpr const char* k_keyHelpTitle = "Keys and mouse (F1 hides this)";
// A column of actions narrower than this many widths of "m" wraps too often to read well.
constexpr float k_narrowestActions = 28.0f;
// The smallest font the key help shrinks to in a window too short for it: the unscaled one.
constexpr float k_smallestFontSize = 13.0f;

// The key help's rows laid out at the font scale in force: the keys' column as wide as its
// widest entry, the actions' column at most `actionsWidth`, each action wrapped to it.
struct KeyHelpLayout
{
    float keysWidth = 0.0f;
    float actionsWidth = 0.0f;
    float width = 0.0f;  // of the window, padding included
    float height = 0.0f; // likewise

    static KeyHelpLayout For(float actionsWidth)
    {
        const ImGuiStyle& style = ImGui::GetStyle();
        KeyHelpLayout layout;
        float widestAction = 0.0f;
        for (const KeyLine& row : Keys())
        {
            layout.keysWidth = std::max(layout.keysWidth, ImGui::CalcTextSize(row.keys).x);
            widestAction = std::max(widestAction, ImGui::CalcTextSize(row.action).x);
        }
        layout.actionsWidth = std::min(widestAction, actionsWidth);
        float rows = ImGui::GetTextLineHeightWithSpacing() + 2.0f * style.ItemSpacing.y;
        for (const KeyLine& row : Keys())
            rows +=
                ImGui::CalcTextSize(row.action, nullptr, false, layout.actionsWidth).y + style.ItemSpacing.y;
        layout.width = std::max(layout.keysWidth + style.ItemSpacing.x * 2.0f + layout.actionsWidth,
                                ImGui::CalcTextSize(k_keyHelpTitle).x) +
                       2.0f * style.WindowPadding.x;
        layout.height = rows + 2.0f * style.WindowPadding.y;
        return layout;
    }

    // Laid out within `room` pixels across and down: wrapped as it needs to, and not too narrow.
    static bool FitsIn(float roomWidth, float roomHeight, KeyHelpLayout* layout)
    {
        const ImGuiStyle& style = ImGui::GetStyle();
        float keys = 0.0f;
        for (const KeyLine& row : Keys())
            keys = std::max(keys, ImGui::CalcTextSize(row.keys).x);
        const float actions = roomWidth - 2.0f * style.WindowPadding.x - keys - style.ItemSpacing.x * 2.0f;
        if (actions < k_narrowestActions * ImGui::CalcTextSize("m").x)
            return false;
        *layout = For(actions);
        return layout->width <= roomWidth && layout->height <= roomHeight;
    }
};
} // namespace

// Every key and mouse binding, from the table --help prints, in the middle of the world; where
// the world is too narrow for it, in the middle of the window, over the strip. Its actions wrap
// to the room there, and in a window too short even so its font shrinks, down to the unscaled
// one. Opaque and in front of the panel's other windows, so that nothing shows through it; it
// takes no input: the pointer over it still reaches the world.
void ControlPanel::BuildKeyHelp()
{
    const ShellState& s = m_shell;
    const float margin = float(k_toolsMargin) * m_scale;
    const float worldWidth = float(s.width - PanelWidth());
    const float height = float(s.height) - 2.0f * margin;
    KeyHelpLayout layout;
    ImVec2 centre(0.5f * worldWidth, 0.5f * float(s.height));
    // In a window too short for it, the help shrinks whole, its spacing with its font.
    float fontScale = 1.0f;
    if (!KeyHelpLayout::FitsIn(worldWidth - 2.0f * margin, height, &layout))
    {
        centre.x = 0.5f * float(s.width);
        const float smallest = std::min(1.0f, k_smallestFontSize / ImGui::GetFontSize());
        const float width = float(s.width) - 2.0f * margin;
        while (!KeyHelpLayout::FitsIn(width / fontScale, height / fontScale, &layout))
        {
            if (fontScale <= smallest)
            {
                // Too short a window even so: the lines as they fit across, the last ones cut.
                if (!KeyHelpLayout::FitsIn(width / fontScale, FLT_MAX, &layout))
                    layout = KeyHelpLayout::For(FLT_MAX);
                break;
            }
            fontScale = std::max(smallest, fontScale * 0.9f);
        }
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(style.WindowPadding.x * fontScale, style.WindowPadding.y * fontScale));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(style.ItemSpacing.x * fontScale, style.ItemSpacing.y * fontScale));
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("Keys", nullptr, flags))
    {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::SetWindowFontScale(fontScale);
        const float keysWidth = layout.keysWidth * fontScale;
        const float actionsWidth = layout.actionsWidth * fontScale;
        const float actionsAt = ImGui::GetCursorPosX() + keysWidth + ImGui::GetStyle().ItemSpacing.x * 2.0f;
        ImGui::TextColored(ImVec4(0.55f, 0.75f, 1.0f, 1.0f), "%s", k_keyHelpTitle);
        ImGui::Separator();
        for (const KeyLine& row : Keys())
        {
            ImGui::TextUnformatted(row.keys);
            ImGui::SameLine(actionsAt);
            ImGui::PushTextWrapPos(actionsAt + actionsWidth);
            ImGui::TextUnformatted(row.action);
            ImGui::PopTextWrapPos();
        }
    }
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    m_keyHelpArea = {int(std::floor(at.x)), int(std::floor(at.y)), int(std::ceil(size.x)),
                     int(std::ceil(size.y))};
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// Over the world at its top right, beside the strip and clear of the overlay text at the left:
// placed when it opens and when the main window changes size, movable by its title bar and
// collapsible. Its height follows what it holds up to the window's, and beyond that it scrolls.
void ControlPanel::BuildToolsWindow()
{
    ShellState& s = m_shell;
    s.toolsArea = PixelRect{};
    if (!s.toolsOpen)
        return;
    const float margin = float(k_toolsMargin) * m_scale;
    const float width = std::round(float(k_toolsWidth) * m_scale);
    const float worldWidth = float(s.width - PanelWidth());
    const bool resized = s.width != m_toolsPlacedFor[0] || s.height != m_toolsPlacedFor[1];
    m_toolsPlacedFor[0] = s.width;
    m_toolsPlacedFor[1] = s.height;
    // Beside the strip as the person left it, and never so far out that its title bar could not
    // be taken hold of again.
    const float grip = 2.0f * ImGui::GetFrameHeight();
    const float x =
        std::min(worldWidth - width - float(m_layout.fromRight), std::max(worldWidth - grip, 0.0f));
    const float y = std::min(float(m_layout.fromTop), std::max(float(s.height) - grip, margin));
    ImGui::SetNextWindowPos(ImVec2(std::max(x, 0.0f), std::max(y, 0.0f)),
                            resized ? ImGuiCond_Always : ImGuiCond_Appearing);
    if (!m_keptSectionsApplied)
        ImGui::SetNextWindowCollapsed(m_layout.collapsed);
    const float tallest = std::max(float(s.height) - 2.0f * margin, ImGui::GetFrameHeight());
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, tallest));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    const bool expanded = ImGui::Begin("Tools (F2)###Tools", &s.toolsOpen, flags);
    ApplyKeptSections();
    if (expanded)
        BuildToolsSections();
    NoteToolsLayout(worldWidth);
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::End();
    KeepToolsLayout();
    if (s.toolsOpen)
        s.toolsArea = PixelRect{int(std::floor(at.x)), int(std::floor(at.y)), int(std::ceil(size.x)),
                                int(std::ceil(size.y))};
}

void ControlPanel::BuildControls()
{
    ShellState& s = m_shell;
    Settings& settings = s.settings;

    ImGui::TextUnformatted("Tests");
    BeginRecordedRunLock(Replaying());
    TestList(&s.testSelection);
    ImGui::Separator();

    ImGui::PushItemWidth(-72.0f * m_scale);
    Messages& said = s.messages;
    Requests& asked = s.requests;
    IntSpinner(m_fields, asked, "Vel Iters", settings.velocityIterations, "velocityIterations",
               "Box2D's velocity iterations a step", said);
    IntSpinner(m_fields, asked, "Pos Iters", settings.positionIterations, "positionIterations",
               "Box2D's position iterations a step", said);
    FloatSpinner(m_fields, asked, "Hertz", s.settingsHz, "hz",
                 "Steps a second: each step moves the world 1/Hertz s", said);
    ImGui::PopItemWidth();

    WorldSwitch(asked, "Sleep", settings.enableSleep, "enableSleep",
                "Lets bodies at rest fall asleep, so that no step moves them");
    WorldSwitch(asked, "Warm Starting", settings.enableWarmStarting, "enableWarmStarting",
                "Starts the solver from the last step's impulses");
    WorldSwitch(asked, "Time of Impact", settings.enableContinuous, "enableContinuous",
                "Continuous collision: fast bodies do not pass through thin ones");
    WorldSwitch(asked, "Sub-Stepping", settings.enableSubStepping, "enableSubStepping",
                "Steps to each time of impact in sub-steps");
    EndRecordedRunLock(Replaying(), "A replay runs the recorded test with the recorded iterations, rate and "
                                    "world switches: these change the simulation. The Draw switches, the "
                                    "view and Pause work.");

    DrawSwitches(settings);
    Buttons(s.requests, Replaying());
    TestNote(s.test);
    BuildToolsButton();
}

bool ControlPanel::Replaying() const
{
    return m_session.CurrentSessionMode() == SessionMode::Replay;
}

void ControlPanel::BuildPanelWindow()
{
    const ShellState& s = m_shell;
    ImGui::SetNextWindowPos(ImVec2(float(s.width - PanelWidth()), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(float(PanelWidth()), float(std::max(s.height, 0))));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Narrow side margins leave the list room for the test's whole name beside its arrow.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(4.0f * m_scale, ImGui::GetStyle().WindowPadding.y));
    ImGui::Begin("Panel", nullptr, flags);
    ImGui::PopStyleVar();
    BuildControls();
    ImGui::End();
}
void ControlPanel::PanelBeginFrame()
{
    if (!PanelExists())
        return;
    ImGui::SetCurrentContext(m_context);
    ImGui_ImplOpenGL2_NewFrame();
    // The GLUT back end starts the ImGui frame itself.
    ImGui_ImplGLUT_NewFrame();
    BuildPanelWindow();
    BuildToolsWindow();
    m_keyHelpArea = PixelRect{};
    if (m_shell.keyHelpShown)
        BuildKeyHelp();
    const float margin = 8.0f * m_scale;
    const MessageRoom room{margin, float(m_shell.overlayBottom), float(m_shell.width - PanelWidth()) - margin,
                           float(m_shell.height) - margin};
    DrawMessages(m_shell.messages.Lines(), room, {m_shell.toolsArea, m_keyHelpArea}, m_scale);
}

void ControlPanel::PanelRender()
{
    if (!PanelExists())
        return;
    ImGui::Render();
    m_picture.DrawPanelData(ImGui::GetDrawData(), m_shell.width, m_shell.height, PanelWidth());
}

bool ControlPanel::PanelClosePopup()
{
    if (!PanelExists() || GImGui->OpenPopupStack.empty())
        return false;
    ImGui::ClosePopupToLevel(0, true);
    return true;
}

// ImGui's own WantTextInput lags the field's activation by one frame and its end by two, so a
// key typed just after the click or just after Enter would go the wrong way.
bool ControlPanel::PanelEditsText() const
{
    if (!PanelExists())
        return false;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}
