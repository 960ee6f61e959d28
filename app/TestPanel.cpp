// Drawing a test's section: switches as check boxes that send their key through the shell's
// key binding, figures as label and value lines, tuning values as clamped number fields under
// a header with the "Defaults" button.
#include "app/TestPanel.h"

#include "app/InputBindings.h"
#include "app/Messages.h"
#include "app/Requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

namespace
{
constexpr float k_tooltipDelaySeconds = 0.5f;

// Group headings in a colour of their own: the disabled grey would say they cannot be used.
const ImVec4 k_headingColour(0.55f, 0.75f, 1.0f, 1.0f);

void Heading(const char* text)
{
    ImGui::TextColored(k_headingColour, "%s", text);
}

// A group name above the first row of each group.
bool NewGroup(const char* group, const char** current)
{
    if (*current && std::strcmp(*current, group) == 0)
        return false;
    *current = group;
    return true;
}
} // namespace

void ControlTooltip(const char* text)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    // Only once the pointer has rested on the control a moment: no tooltip flashes over the
    // world while the pointer passes over the panel or right after a click.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.HoveredId != 0 && g.HoveredIdTimer < k_tooltipDelaySeconds)
        return;
    // A tooltip begun for a control shown disabled would be faded as the control is, and the
    // controls beneath would show through it.
    const bool disabled = g.DisabledStackSize > 0;
    if (disabled)
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, g.DisabledAlphaBackup);
    ImGui::SetTooltip("%s", text);
    if (disabled)
        ImGui::PopStyleVar();
}

std::string RangeText(double low, double high)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g to %g", low, high);
    return text;
}

double ClampTyped(const char* label, double value, double low, double high, Messages& messages)
{
    const double clamped = std::clamp(value, low, high);
    if (clamped != value)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s: %g lies outside %s; set to %g", label, value,
                      RangeText(low, high).c_str(), clamped);
        Tell(&messages, stdout, text);
    }
    return clamped;
}

namespace
{
// ImGui restores the text it started from on Escape and ends the editing in the same frame.
bool EscapePressed()
{
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

// The identifier of a spinner's step button, as ImGui makes it under the field's label.
ImGuiID StepButtonId(const char* label, const char* button)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    return ImHashStr(button, 0, window->GetIDNoKeepAlive(label));
}
} // namespace

template <typename T>
bool NumberFields::Field(const char* label, int dataType, T* value, const T* step, const T* fastStep,
                         const char* format, double low, double high, Messages& messages)
{
    // The identifier of the text field itself, with step buttons or without; ImGui::GetID would
    // keep the field alive before it is drawn, which ImGui's own check of its group then trips.
    const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label);
    const int frame = ImGui::GetFrameCount();
    const bool wasEdited = m_editedId == id && m_editedFrame == frame - 1;
    T shown = wasEdited ? T(m_typed) : *value;
    // Numbers with a fraction may be typed as 1e-3, as ImGui's own float and double fields take them.
    const ImGuiInputTextFlags flags = dataType == ImGuiDataType_S32 ? 0 : ImGuiInputTextFlags_CharsScientific;
    const bool changed = ImGui::InputScalar(label, dataType, &shown, step, fastStep, format, flags);
    const ImGuiID active = ImGui::GetActiveID();
    if (active == id)
    {
        if (changed || !wasEdited)
            m_typed = double(changed ? shown : *value);
        m_editedId = id;
        m_editedFrame = frame;
        return false;
    }
    if (wasEdited)
        m_editedId = 0;
    if (EscapePressed() || (!wasEdited && !changed))
        return false;
    T next = *value;
    const bool stepped = !wasEdited && step != nullptr && active != 0 &&
                         (active == StepButtonId(label, "-") || active == StepButtonId(label, "+"));
    if (stepped)
    {
        // The buttons stop at the limits.
        next = T(std::clamp(double(shown), low, high));
    }
    else
    {
        // The editing ended (a quick one may begin and end in one frame): what was typed
        // takes effect.
        const double typed = changed ? double(shown) : m_typed;
        if (std::isnan(typed))
            return false;
        next = T(ClampTyped(label, typed, low, high, messages));
    }
    if (next == *value)
        return false;
    *value = next;
    return true;
}

bool NumberFields::IntSpinner(const char* label, int* value, int low, int high, Messages& messages)
{
    const int step = 1, fastStep = 10;
    return Field(label, ImGuiDataType_S32, value, &step, &fastStep, "%d", low, high, messages);
}

bool NumberFields::FloatSpinner(const char* label, float* value, float low, float high, Messages& messages)
{
    const float step = 1.0f, fastStep = 10.0f;
    return Field(label, ImGuiDataType_Float, value, &step, &fastStep, "%.1f", low, high, messages);
}

bool NumberFields::DoubleField(const char* label, double* value, double low, double high, const char* format,
                               Messages& messages)
{
    return Field<double>(label, ImGuiDataType_Double, value, nullptr, nullptr, format, low, high, messages);
}

void TestPanel::Switches(InputBindings& input, bool replaying)
{
    for (const SectionSwitch& row : m_section.switches)
    {
        bool on = row.on;
        const bool locked = replaying && !row.viewOnly;
        BeginRecordedRunLock(locked);
        // The key does the change, so a box and its key can never disagree.
        if (ImGui::Checkbox(row.label, &on) && on != row.on)
            input.Keyboard(row.key, 0, 0);
        if (locked)
        {
            EndRecordedRunLock(locked, "A replay runs as recorded: this switch would change the run.");
            continue;
        }
        char tip[64];
        std::snprintf(tip, sizeof(tip), "%s on or off (key %c)", row.label, row.key);
        ControlTooltip(tip);
    }
}

void TestPanel::Figures()
{
    const char* group = nullptr;
    for (const SectionFigure& row : m_section.figures)
    {
        if (NewGroup(row.group, &group))
            Heading(row.group);
        char value[64];
        std::snprintf(value, sizeof(value), row.format, row.value);
        ImGui::TextUnformatted(row.label);
        const float width = ImGui::CalcTextSize(value).x;
        ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - width, 0.0f));
        ImGui::TextUnformatted(value);
    }
}

void TestPanel::Tuning(NumberFields& fields, float scale, Messages& messages, bool replaying,
                       Requests& requests)
{
    if (m_section.tuning.empty())
        return;
    const bool open = ImGui::CollapsingHeader("Tuning");
    ControlTooltip(
        "The values that shape the test's particles; a change reaches those spawned from the next frame");
    if (!open)
        return;
    BeginRecordedRunLock(replaying);
    if (ImGui::Button("Defaults", ImVec2(-1.0f, 0.0f)))
        AskStandardValues(m_section, requests);
    ControlTooltip("Puts every tuning value back to its standard");
    const char* group = nullptr;
    ImGui::PushItemWidth(-104.0f * scale);
    for (size_t i = 0; i < m_section.tuning.size(); ++i)
    {
        const SectionTuning& row = m_section.tuning[i];
        if (NewGroup(row.group, &group))
            Heading(row.group);
        ImGui::PushID(int(i));
        double value = *row.value;
        if (fields.DoubleField(row.label, &value, row.low, row.high, "%.4g", messages))
            requests.AskTuning(int(i), value);
        char tip[160];
        std::snprintf(tip, sizeof(tip), "%s, %s: %s, standard %g; type a value and press Enter", row.group,
                      row.label, RangeText(row.low, row.high).c_str(), row.standard);
        ControlTooltip(tip);
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    EndRecordedRunLock(replaying, "A replay runs with the recorded tuning: a change would alter the run.");
}

void TestPanel::DescribeTestSection(Test* test)
{
    m_section.Clear();
    if (test)
        test->DescribeSection(&m_section);
}

void TestPanel::BuildTestSection(Test* test, InputBindings& input, NumberFields& fields, float scale,
                                 Messages& messages, bool replaying, Requests& requests)
{
    DescribeTestSection(test);
    if (m_section.Empty())
        return;
    ImGui::Separator();
    Switches(input, replaying);
    Figures();
    Tuning(fields, scale, messages, replaying, requests);
}

// A group, so that one tooltip covers the whole locked block, gaps included.
void BeginRecordedRunLock(bool locked)
{
    if (!locked)
        return;
    ImGui::BeginGroup();
    ImGui::BeginDisabled();
}

void EndRecordedRunLock(bool locked, const char* why)
{
    if (!locked)
        return;
    ImGui::EndDisabled();
    ImGui::EndGroup();
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 22.0f);
    ImGui::TextUnformatted(why);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void AskStandardValues(const TestSection& rows, Requests& requests)
{
    for (size_t i = 0; i < rows.tuning.size(); ++i)
        requests.AskTuning(int(i), rows.tuning[i].standard);
}
