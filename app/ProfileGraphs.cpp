// The profile history and its graphs. A graph is narrower than the ring is long, so it plots
// the largest value of each few frames, oldest first: a one-frame spike still shows, and ImGui
// draws about half the line segments it draws for a point a frame at the panel's width.
#include "app/ProfileGraphs.h"

#include "framework/DebugDraw.h"

#include <algorithm>
#include <cstdio>
#include <imgui.h>
#include <imgui_internal.h>

namespace
{
const char* const k_channelNames[k_profileChannels] = {"step", "collide", "solve", "solve TOI", "frame"};
// What each graph measures, for the read-out under the pointer.
const char* const k_channelMeanings[k_profileChannels] = {
    "Box2D's whole step", "Box2D's collision (broad and narrow phase)", "Box2D's solver",
    "Box2D's time-of-impact solver", "the whole frame as the application timed it"};
constexpr float k_graphHeight = 36.0f;
constexpr int k_graphPoints = 100;
// The graph's top stands this much above its largest value.
constexpr float k_headroom = 1.25f;

int FramesAPoint(int count)
{
    return std::max(1, (count + k_graphPoints - 1) / k_graphPoints);
}
} // namespace

std::string FormatMilliseconds(double ms)
{
    char text[32];
    if (ms * 1000.0 < 999.5)
        std::snprintf(text, sizeof(text), "%.0f \xC2\xB5s", ms * 1000.0);
    else if (ms < 9.995)
        std::snprintf(text, sizeof(text), "%.2f ms", ms);
    else
        std::snprintf(text, sizeof(text), "%.1f ms", ms);
    return text;
}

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

// The channel's largest value of each run of frames, oldest first, runs as short as fit
// k_graphPoints points (a point a frame until the ring holds more); the number of points.
int ProfileGraphs::GraphPoints(int channel, float* points) const
{
    const float* values = m_history.Values(channel);
    const int count = m_history.Count();
    const int framesAPoint = FramesAPoint(count);
    int n = 0;
    for (int first = 0; first < count; first += framesAPoint, ++n)
    {
        float largest = 0.0f;
        for (int i = first; i < std::min(first + framesAPoint, count); ++i)
            largest =
                std::max(largest, values[((m_history.Oldest() + i) % k_profileHistory) * k_profileChannels]);
        points[n] = largest;
    }
    return n;
}

void ProfileGraphs::BeginFrameProfile(const b2World* world)
{
    if (m_frameTimed && world)
    {
        const b2Profile& p = world->GetProfile();
        m_history.Add({p.step, p.collide, p.solve, p.solveTOI, m_lastFrameMs});
    }
    m_frameTimed = false;
    m_frameTimer.Reset();
}

void ProfileGraphs::EndFrameProfile()
{
    m_lastFrameMs = m_frameTimer.GetMilliseconds();
    m_frameTimed = true;
}

void ProfileGraphs::PointFrames(int point, int* newest, int* oldest) const
{
    const int count = m_history.Count();
    const int framesAPoint = FramesAPoint(count);
    const int first = point * framesAPoint;
    const int last = std::min(first + framesAPoint, count) - 1;
    *oldest = count - 1 - first;
    *newest = count - 1 - last;
}

void ProfileGraphs::HoverReadOut(int channel, const float* points, int n) const
{
    if (n == 0 || !ImGui::IsItemHovered())
        return;
    const float left = ImGui::GetItemRectMin().x;
    const float width = std::max(ImGui::GetItemRectSize().x, 1.0f);
    const float at = (ImGui::GetIO().MousePos.x - left) / width;
    const int point = std::clamp(int(at * float(n)), 0, n - 1);
    int newest = 0, oldest = 0;
    PointFrames(point, &newest, &oldest);
    const std::string value = FormatMilliseconds(double(points[point]));
    if (newest == oldest)
        ImGui::SetTooltip("%s: %s, %d frames ago", k_channelMeanings[channel], value.c_str(), newest);
    else
        ImGui::SetTooltip("%s: at most %s in the frames %d to %d ago", k_channelMeanings[channel],
                          value.c_str(), newest, oldest);
}

// One graph's row and its graph. With `stillFirst` what stays from frame to frame, the name and
// the graph's frame, goes to the draw list's first channel and the rest to the second.
void ProfileGraphs::Graph(int channel, float scale, bool stillFirst)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float largest = m_history.Largest(channel);
    if (stillFirst)
        draw->ChannelsSetCurrent(0);
    ImGui::TextUnformatted(k_channelNames[channel]);
    if (stillFirst)
        draw->ChannelsSetCurrent(1);
    ImGui::SameLine();
    ImGui::TextUnformatted(FormatMilliseconds(double((&m_history.Latest().step)[channel])).c_str());
    // The largest at the row's right, above the graph and so clear of its line.
    const std::string most = "max " + FormatMilliseconds(double(largest));
    ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - ImGui::CalcTextSize(most.c_str()).x, 0.0f));
    ImGui::TextUnformatted(most.c_str());
    ImGui::PushID(channel);
    // A flat line of zeros still gets a scale to be drawn against. PlotLines takes no negative
    // width for "the rest of the row".
    float points[k_graphPoints];
    const int n = GraphPoints(channel, points);
    const ImVec2 size(ImGui::GetContentRegionAvail().x, k_graphHeight * scale);
    if (stillFirst)
    {
        // The frame PlotLines would draw, where it would draw it; it then draws none of its own.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        draw->ChannelsSetCurrent(0);
        ImGui::RenderFrame(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg),
                           true, ImGui::GetStyle().FrameRounding);
        draw->ChannelsSetCurrent(1);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    }
    ImGui::PlotLines("##graph", points, n, 0, nullptr, 0.0f, std::max(largest * k_headroom, 1e-3f), size);
    if (stillFirst)
        ImGui::PopStyleColor();
    // Said after the plot's own tooltip, which it takes the place of.
    HoverReadOut(channel, points, n);
    ImGui::PopID();
}

void ProfileGraphs::BuildProfileGraphs(float scale)
{
    if (!m_shown || m_history.Count() == 0)
        return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float rowHeight =
        ImGui::GetTextLineHeightWithSpacing() + k_graphHeight * scale + style.ItemSpacing.y;
    // A child of its own, so the graphs' area is one rectangle of the panel.
    ImGui::BeginChild("Profile graphs", ImVec2(0.0f, k_profileChannels * rowHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The fast drawing puts what stays from frame to frame before the figures and lines, which
    // change every frame, so that the panel's kept picture holds it. Each pixel is drawn over by
    // the same things in the same order as in the plain drawing: the names and the frames lie
    // clear of every other row's figures.
    const bool stillFirst = DebugDraw::Fast();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (stillFirst)
        draw->ChannelsSplit(2);
    for (int c = 0; c < k_profileChannels; ++c)
        Graph(c, scale, stillFirst);
    if (stillFirst)
        draw->ChannelsMerge();
    ImGui::EndChild();
}
