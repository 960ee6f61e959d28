// The panel's session controls, below the design's own: in a live run "Save session" and the
// playback speed and, while paused, the jump to the input before, one step back, a frame slider,
// one step forward and the jump to the input after on one row; in a replay the speed, the
// start, back, play/pause, forward and end buttons, and the slider between the jumps. Ticks at
// the slider's foot mark the frames that hold input.
#include "app/SessionPanel.h"

#include "app/Requests.h"
#include "app/TestPanel.h"
#include "app/session/SessionControl.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <imgui.h>
#include <string>

namespace
{
const char* const k_stepBackTip = "One step of the simulation back (,); held, plays backwards";
const char* const k_stepForwardTip = "One step of the simulation forward (.); held, plays forwards";
const char* const k_previousInputTip = "To the frame before this one that holds input (Page Up)";
const char* const k_nextInputTip = "To the frame after this one that holds input (Page Down)";
} // namespace

// The slider seeks as it is dragged: each frame of the drag shows the frame under it. It is a
// slider of doubles, whose grab keeps one size whatever the range: an integer slider sizes its
// grab to one frame of the range, and live the range grows with every paused frame, so its grab
// would shrink from frame to frame of a still picture while the journal is short.
void SessionPanel::FrameSlider(const SessionControl& session, float width, const char* format)
{
    double frame = m_dragged >= 0.0 ? m_dragged : double(m_asked >= 0 ? m_asked : session.FrameAskedFor());
    const double first = 0.0;
    const double last = double(session.SessionFrameCount());
    ImGui::SetNextItemWidth(width);
    const bool moved = ImGui::SliderScalar("##Frame", ImGuiDataType_Double, &frame, &first, &last, format,
                                           ImGuiSliderFlags_AlwaysClamp);
    ControlTooltip("The frame shown: drag to look along the run, frame by frame as the slider moves; ticks "
                   "mark the frames that hold input. A replay just opened prepares its frames for quick "
                   "seeking while it waits: a line along the top shows how far it has come");
    // At a paused run's own end the range grows every frame: ticks there would move under a
    // still picture, so they are drawn once the journal is looked into.
    if (session.CurrentSessionMode() != SessionMode::Live)
        InputTicks(session);
    if (session.CurrentSessionMode() == SessionMode::Replay)
        BuiltAheadLine(session);
    m_dragged = ImGui::IsItemActive() ? frame : -1.0;
    if (moved || ImGui::IsItemDeactivatedAfterEdit())
        AskSeek(std::llround(frame));
}

std::vector<float> InputTickColumns(const std::vector<int64_t>& frames, int64_t last, float from, float span)
{
    std::vector<float> columns;
    if (last <= 0 || span < 0.0f)
        return columns;
    // Never smaller for a later frame, so each column's last frame is found by halving: the
    // cost follows the columns drawn, not the frames, of which a long run has millions.
    const auto column = [&](int64_t f) { return std::floor(from + span * float(double(f) / double(last))); };
    for (auto f = frames.begin(); f != frames.end();)
    {
        const float x = column(*f);
        columns.push_back(x);
        f = std::partition_point(f, frames.end(), [&](int64_t g) { return column(g) <= x; });
    }
    return columns;
}

// A tick at the foot of the slider for every pixel column that holds a frame with input, where
// the grab's centre stands at that frame (ImGui's slider keeps the grab's half and two pixels
// clear at either end). The columns are found again only when the input frames, the run's
// length or the slider's place change: a search over millions of frames misses the cache.
void SessionPanel::InputTicks(const SessionControl& session)
{
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float grab = ImGui::GetStyle().GrabMinSize;
    const std::vector<int64_t>& frames = session.InputFrames();
    const TickPlace place{session.InputFramesGeneration(), frames.size(), session.SessionFrameCount(),
                          min.x + 2.0f + grab * 0.5f, (max.x - min.x) - 4.0f - grab};
    if (!(place == m_tickPlace))
    {
        m_tickColumns = InputTickColumns(frames, place.last, place.from, place.span);
        m_tickPlace = place;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    for (float x : m_tickColumns)
        draw->AddLine(ImVec2(x + 0.5f, max.y - 4.0f), ImVec2(x + 0.5f, max.y), colour);
}

// While a replay is still building its keyframes ahead, a line along the top of the slider up
// to where seeking is quick already; beyond it a seek steps on from there.
void SessionPanel::BuiltAheadLine(const SessionControl& session)
{
    const int64_t last = session.SessionFrameCount();
    const int64_t built = session.KeyframesBuiltTo();
    if (last <= 0 || built >= last)
        return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float end = min.x + (max.x - min.x) * float(double(built) / double(last));
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, min.y), ImVec2(end, min.y + 2.0f),
                                              ImGui::GetColorU32(ImGuiCol_PlotHistogram));
}

void SessionPanel::AskMove(int move, int64_t to)
{
    m_requests->Ask(RequestKind::Timeline, move);
    if (to >= 0)
        m_asked = to;
}

void SessionPanel::AskSeek(int64_t frame)
{
    m_requests->AskSeek(frame);
    m_asked = frame;
}

void SessionPanel::AskHold(const SessionControl& session, int direction)
{
    const bool moves = session.HoldStepWouldMove(direction);
    AskMove(direction < 0 ? k_holdBack : k_holdForward, !moves          ? -1
                                                        : direction < 0 ? session.FrameOfStepBack()
                                                                        : session.FrameOfStepForward());
}

// Held, the buttons play: a step a frame after a short hold.
bool SessionPanel::HeldButton(const char* label, const ImVec2& size)
{
    ImGui::Button(label, size);
    return ImGui::IsItemActive();
}

void SessionPanel::FrameButtons(const SessionControl& session)
{
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const int count = 5;
    const float width = (ImGui::GetContentRegionAvail().x - spacing * float(count - 1)) / float(count);
    const ImVec2 size(width, 0.0f);
    if (ImGui::Button("|<", size))
        AskSeek(0);
    ControlTooltip("To the replay's first frame");
    ImGui::SameLine();
    if (HeldButton("<", size))
        AskHold(session, -1);
    ControlTooltip(k_stepBackTip);
    ImGui::SameLine();
    if (ImGui::Button(session.ReplayPlaying() ? "||###play" : "|>###play", size))
        m_requests->Ask(RequestKind::Pause);
    ControlTooltip("Plays or pauses the replay at the speed above (p)");
    ImGui::SameLine();
    if (HeldButton(">", size))
        AskHold(session, +1);
    ControlTooltip(k_stepForwardTip);
    ImGui::SameLine();
    if (ImGui::Button(">|", size))
        AskSeek(session.SessionFrameCount());
    ControlTooltip("To the replay's last frame");
}

// Live, one row, so the panel keeps room for the test's note below: the jumps to the input
// before and after, one step back, the slider, one step forward.
void SessionPanel::FrameStepper(const SessionControl& session)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize("<").x + 2.0f * style.FramePadding.x + 4.0f;
    const float jump = ImGui::CalcTextSize("<i").x + 2.0f * style.FramePadding.x;
    if (ImGui::Button("<i", ImVec2(jump, 0.0f)))
        AskMove(k_previousInput, session.FrameOfPreviousInput());
    ControlTooltip(k_previousInputTip);
    ImGui::SameLine();
    if (HeldButton("<", ImVec2(button, 0.0f)))
        AskHold(session, -1);
    ControlTooltip(k_stepBackTip);
    ImGui::SameLine();
    // Paused frames still count, so at the run's own end the frame shown would change every
    // frame of a paused, still picture: there the slider names the frame that made the state,
    // which stays while the picture does.
    const std::string live = "frame " + std::to_string(session.FrameThatMadeTheStateShown());
    const char* format = session.CurrentSessionMode() == SessionMode::Live ? live.c_str() : "frame %.0f";
    const float right = button + jump + 2.0f * style.ItemSpacing.x;
    FrameSlider(session, ImGui::GetContentRegionAvail().x - right, format);
    ImGui::SameLine();
    if (HeldButton(">", ImVec2(button, 0.0f)))
        AskHold(session, +1);
    ControlTooltip(k_stepForwardTip);
    ImGui::SameLine();
    if (ImGui::Button("i>", ImVec2(jump, 0.0f)))
        AskMove(k_nextInput, session.FrameOfNextInput());
    ControlTooltip(k_nextInputTip);
}

// A replay's slider between the jumps to the input before and after.
void SessionPanel::ReplaySlider(const SessionControl& session)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float jump = ImGui::CalcTextSize("<i").x + 2.0f * style.FramePadding.x;
    if (ImGui::Button("<i", ImVec2(jump, 0.0f)))
        AskMove(k_previousInput, session.FrameOfPreviousInput());
    ControlTooltip(k_previousInputTip);
    ImGui::SameLine();
    FrameSlider(session, ImGui::GetContentRegionAvail().x - jump - style.ItemSpacing.x, "frame %.0f");
    ImGui::SameLine();
    if (ImGui::Button("i>", ImVec2(jump, 0.0f)))
        AskMove(k_nextInput, session.FrameOfNextInput());
    ControlTooltip(k_nextInputTip);
}

// The speed as one slider from 8x backwards to 8x forwards, its text the speed itself, filling
// the rest of the row.
void SessionPanel::SpeedControl(const SessionControl& session)
{
    const int steps = SessionControl::k_fastestSpeed - SessionControl::k_slowestSpeed + 1;
    // Backwards 8x at 0, through 1/8x backwards and 1/8x forwards, to 8x forwards.
    int position = session.Backwards() ? SessionControl::k_fastestSpeed - session.SpeedExponent()
                                       : steps + session.SpeedExponent() - SessionControl::k_slowestSpeed;
    const std::string text = session.SpeedText();
    ImGui::SetNextItemWidth(-1.0f);
    const bool moved =
        ImGui::SliderInt("##Speed", &position, 0, 2 * steps - 1, text.c_str(), ImGuiSliderFlags_AlwaysClamp);
    ControlTooltip("Playback speed, 8x backwards to 8x forwards (- / = slower / faster, / turns it round); a "
                   "live run only slows, one step every 2, 4 or 8 ticks");
    if (!moved)
        return;
    if (position < steps)
        m_requests->AskSpeed(SessionControl::k_fastestSpeed - position, true);
    else
        m_requests->AskSpeed(position - steps + SessionControl::k_slowestSpeed, false);
}

void SessionPanel::BuildSessionControls(const SessionControl& session, Requests& requests)
{
    m_requests = &requests;
    m_asked = -1;
    ImGui::Separator();
    if (session.CurrentSessionMode() == SessionMode::Replay)
    {
        ImGui::TextUnformatted("Replay");
        ImGui::SameLine();
        SpeedControl(session);
        FrameButtons(session);
        ReplaySlider(session);
        return;
    }
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    if (ImGui::Button("Save session", ImVec2(half, 0.0f)))
        m_requests->Ask(RequestKind::SaveSession);
    ControlTooltip("Writes the journal so far to sessions/<UTC date and time>-<test name>.session (F5)");
    ImGui::SameLine();
    SpeedControl(session);
    // Live, the journal so far can be stepped through while the run is paused.
    if (session.CanSeek())
        FrameStepper(session);
}
