// The profile history and its graphs, plotted straight from the ring with ImGui's strided
// PlotLines and the ring's oldest index as offset: nothing is shifted as frames go by.
#include "app/ProfileGraphs.h"

#include "app/Panel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <imgui.h>

namespace
{
using Clock = std::chrono::steady_clock;

ProfileHistory history;
Clock::time_point frameStart;
bool frameTimed = false; // a frame has been timed since the last recording
float lastFrameMs = 0.0f;
bool graphsShown = true;

const char* const k_channelNames[k_profileChannels] = {"step", "collide", "solve", "solve TOI", "frame"};
constexpr float k_graphHeight = 36.0f;
} // namespace

void ProfileHistory::Add(const ProfileSample& sample)
{
    m_samples[m_next] = sample;
    m_next = (m_next + 1) % k_profileHistory;
    m_count = std::min(m_count + 1, k_profileHistory);
}

void ProfileHistory::Clear()
{
    m_next = 0;
    m_count = 0;
}

const ProfileSample& ProfileHistory::Latest() const
{
    return m_samples[(m_next + k_profileHistory - 1) % k_profileHistory];
}

float ProfileHistory::Largest(int channel) const
{
    float largest = 0.0f;
    const float* values = Values(channel);
    for (int i = 0; i < m_count; ++i)
        largest = std::max(largest, values[i * k_profileChannels]);
    return largest;
}

ProfileHistory& TheProfileHistory()
{
    return history;
}

void BeginFrameProfile(const b2World* world)
{
    if (frameTimed && world)
    {
        const b2Profile& p = world->GetProfile();
        history.Add({p.step, p.collide, p.solve, p.solveTOI, lastFrameMs});
    }
    frameTimed = false;
    frameStart = Clock::now();
}

void EndFrameProfile()
{
    lastFrameMs = std::chrono::duration<float, std::milli>(Clock::now() - frameStart).count();
    frameTimed = true;
}

void SetProfileGraphsShown(bool shown)
{
    graphsShown = shown;
}

bool ProfileGraphsShown()
{
    return graphsShown;
}

void BuildProfileGraphs()
{
    if (!graphsShown || history.Count() == 0)
        return;
    const ProfileSample& latest = history.Latest();
    const float* latestValues = &latest.step;
    const float scale = PanelScale();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float rowHeight =
        ImGui::GetTextLineHeightWithSpacing() + k_graphHeight * scale + style.ItemSpacing.y;
    // A child of its own, so the graphs' area is one rectangle of the panel.
    ImGui::BeginChild("Profile graphs", ImVec2(0.0f, k_profileChannels * rowHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    for (int c = 0; c < k_profileChannels; ++c)
    {
        const float largest = history.Largest(c);
        ImGui::Text("%s %.2f ms", k_channelNames[c], double(latestValues[c]));
        char overlay[32];
        std::snprintf(overlay, sizeof(overlay), "max %.2f", double(largest));
        ImGui::PushID(c);
        // A flat line of zeros still gets a scale to be drawn against. PlotLines takes no
        // negative width for "the rest of the row".
        ImGui::PlotLines("##graph", history.Values(c), history.Count(), history.Oldest(), overlay, 0.0f,
                         std::max(largest, 1e-3f),
                         ImVec2(ImGui::GetContentRegionAvail().x, k_graphHeight * scale),
                         int(sizeof(ProfileSample)));
        ImGui::PopID();
    }
    ImGui::EndChild();
}
