// The panel's session controls, below the design's own: in a live run "Save session" and, while
// paused, one step back, a frame slider and one step forward on one row; in a replay the
// start, back, play/pause, forward and end buttons above the slider. Under the slider, ticks
// mark the frames that hold input, with jumps to the one before and after, and the playback
// speed.
#include "app/SessionPanel.h"

#include "app/Session.h"

#include <cinttypes>
#include <cmath>
#include <imgui.h>
#include <string>

// The slider seeks as it is dragged: each frame of the drag shows the frame under it. It is a
// slider of doubles, whose grab keeps one size whatever the range: an integer slider sizes its
// grab to one frame of the range, and live the range grows with every paused frame, so its grab
// would shrink from frame to frame of a still picture while the journal is short.
void SessionPanel::FrameSlider(SessionControl& session, float width, const char* format)
{
    double frame = m_dragged >= 0.0 ? m_dragged : double(session.CurrentFrame());
    const double first = 0.0;
    const double last = double(session.SessionFrameCount());
    ImGui::SetNextItemWidth(width);
    const bool moved = ImGui::SliderScalar("##Frame", ImGuiDataType_Double, &frame, &first, &last, format,
                                           ImGuiSliderFlags_AlwaysClamp);
    // At a paused run's own end the range grows every frame: ticks there would move under a
    // still picture, so they are drawn once the journal is looked into.
    if (session.CurrentSessionMode() != SessionMode::Live)
        InputTicks(session);
    m_dragged = ImGui::IsItemActive() ? frame : -1.0;
    if (moved || ImGui::IsItemDeactivatedAfterEdit())
        session.SeekToFrame(std::llround(frame));
}

// A tick at the foot of the slider for every pixel column that holds a frame with input, where
// the grab's centre stands at that frame (ImGui's slider keeps the grab's half and two pixels
// clear at either end).
void SessionPanel::InputTicks(SessionControl& session)
{
    const int64_t last = session.SessionFrameCount();
    if (last <= 0)
        return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float grab = ImGui::GetStyle().GrabMinSize;
    const float from = min.x + 2.0f + grab * 0.5f;
    const float span = (max.x - min.x) - 4.0f - grab;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    float drawn = -1.0f;
    for (int64_t f : session.InputFrames())
    {
        const float x = std::floor(from + span * float(double(f) / double(last))) + 0.5f;
        if (x == drawn)
            continue;
        draw->AddLine(ImVec2(x, max.y - 4.0f), ImVec2(x, max.y), colour);
        drawn = x;
    }
}

// Held, the buttons play: a step a frame after a short hold.
bool SessionPanel::HeldButton(const char* label, const ImVec2& size)
{
    ImGui::Button(label, size);
    return ImGui::IsItemActive();
}

void SessionPanel::FrameButtons(SessionControl& session)
{
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const int count = 5;
    const float width = (ImGui::GetContentRegionAvail().x - spacing * float(count - 1)) / float(count);
    const ImVec2 size(width, 0.0f);
    if (ImGui::Button("|<", size))
        session.SeekToFrame(0);
    ImGui::SameLine();
    if (HeldButton("<", size))
        session.HoldStep(-1);
    ImGui::SameLine();
    if (ImGui::Button(session.ReplayPlaying() ? "||###play" : "|>###play", size))
        session.SetReplayPlaying(!session.ReplayPlaying());
    ImGui::SameLine();
    if (HeldButton(">", size))
        session.HoldStep(+1);
    ImGui::SameLine();
    if (ImGui::Button(">|", size))
        session.SeekToFrame(session.SessionFrameCount());
}

// Live, one row, so the panel keeps room for the test's note below.
void SessionPanel::FrameStepper(SessionControl& session)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize("<").x + 2.0f * style.FramePadding.x + 4.0f;
    if (HeldButton("<", ImVec2(button, 0.0f)))
        session.HoldStep(-1);
    ImGui::SameLine();
    // Paused frames still count, so at the run's own end the number would change every frame
    // of a paused, still picture; there it just says so.
    const char* format = session.CurrentSessionMode() == SessionMode::Live ? "paused run" : "frame %.0f";
    FrameSlider(session, ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x, format);
    ImGui::SameLine();
    if (HeldButton(">", ImVec2(button, 0.0f)))
        session.HoldStep(+1);
}

void SessionPanel::InputJumps(SessionControl& session)
{
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 size((ImGui::GetContentRegionAvail().x - spacing) * 0.5f, 0.0f);
    if (ImGui::Button("< input", size))
        session.JumpToPreviousInput();
    ImGui::SameLine();
    if (ImGui::Button("input >", size))
        session.JumpToNextInput();
}

// The speed as a slider of its powers of two, its text the speed itself, and the direction.
void SessionPanel::SpeedControl(SessionControl& session)
{
    int exponent = session.SpeedExponent();
    bool backwards = session.Backwards();
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize("back").x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - box);
    const std::string text = "speed " + session.SpeedText().substr(0, session.SpeedText().find(' '));
    const bool changed =
        ImGui::SliderInt("##Speed", &exponent, SessionControl::k_slowestSpeed, SessionControl::k_fastestSpeed,
                         text.c_str(), ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    const bool turned = ImGui::Checkbox("back", &backwards);
    if (changed || turned)
        session.SetSpeed(exponent, backwards);
}

void SessionPanel::BuildSessionControls(SessionControl& session)
{
    ImGui::Separator();
    if (session.CurrentSessionMode() == SessionMode::Replay)
    {
        ImGui::TextUnformatted("Replay");
        FrameButtons(session);
        FrameSlider(session, -1.0f, "frame %.0f");
        InputJumps(session);
        SpeedControl(session);
        return;
    }
    if (ImGui::Button("Save session", ImVec2(-1.0f, 0.0f)))
        session.SaveSession();
    // Live, the journal so far can be stepped through while the run is paused.
    if (session.CanSeek())
    {
        FrameStepper(session);
        InputJumps(session);
    }
    SpeedControl(session);
}
