// Drawing a test's section: switches as check boxes that send their key through the shell's
// key binding, figures as label and value lines, tuning values as clamped number fields under
// a header with the "Defaults" button.
#include "app/TestPanel.h"

#include "app/Input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <imgui.h>

namespace
{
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

void TestPanel::Switches(InputBindings& input)
{
    for (const SectionSwitch& row : m_section.switches)
    {
        bool on = row.on;
        // The key does the change, so a box and its key can never disagree.
        if (ImGui::Checkbox(row.label, &on) && on != row.on)
            input.Keyboard(row.key, 0, 0);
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

void TestPanel::Tuning(float scale)
{
    if (m_section.tuning.empty() || !ImGui::CollapsingHeader("Tuning"))
        return;
    if (ImGui::Button("Defaults", ImVec2(-1.0f, 0.0f)))
        RestoreStandardValues(m_section);
    const char* group = nullptr;
    ImGui::PushItemWidth(-104.0f * scale);
    for (size_t i = 0; i < m_section.tuning.size(); ++i)
    {
        const SectionTuning& row = m_section.tuning[i];
        if (NewGroup(row.group, &group))
            Heading(row.group);
        ImGui::PushID(int(i));
        const double before = *row.value;
        ImGui::InputDouble(row.label, row.value, 0.0, 0.0, "%.4g");
        // Out-of-range values, typed ones too, go to the nearer limit, as the spinners do; a
        // value that is no number at all leaves the old one.
        *row.value = std::isnan(*row.value) ? before : std::clamp(*row.value, row.low, row.high);
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
}

void TestPanel::DescribeTestSection(Test* test)
{
    m_section.Clear();
    if (test)
        test->DescribeSection(&m_section);
}

void TestPanel::BuildTestSection(Test* test, InputBindings& input, float scale)
{
    DescribeTestSection(test);
    if (m_section.Empty())
        return;
    ImGui::Separator();
    Switches(input);
    Figures();
    Tuning(scale);
}

void RestoreStandardValues(const TestSection& rows)
{
    for (const SectionTuning& row : rows.tuning)
        *row.value = row.standard;
}
