// The panel's session controls, below the design's own: in a live run "Save session" and, while
// paused, one frame back, a frame slider and one frame forward on one row; in a replay the
// start, back, play/pause, forward and end buttons above the slider.
#include "app/SessionPanel.h"

#include "app/Session.h"

#include <cinttypes>
#include <cmath>
#include <imgui.h>

// The slider only seeks when it is let go: every seek backwards re-runs the journal. It is a
// slider of doubles, whose grab keeps one size whatever the range: an integer slider sizes its
// grab to one frame of the range, and live the range grows with every paused frame, so its grab
// would shrink from frame to frame of a still picture while the journal is short.
void SessionPanel::FrameSlider(SessionControl& session, float width, const char* format)
{
    double frame = m_dragged >= 0.0 ? m_dragged : double(session.CurrentFrame());
    const double first = 0.0;
    const double last = double(session.SessionFrameCount());
    ImGui::SetNextItemWidth(width);
    ImGui::SliderScalar("##Frame", ImGuiDataType_Double, &frame, &first, &last, format,
                        ImGuiSliderFlags_AlwaysClamp);
    m_dragged = ImGui::IsItemActive() ? frame : -1.0;
    if (ImGui::IsItemDeactivatedAfterEdit())
        session.SeekToFrame(std::llround(frame));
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
    if (ImGui::Button("<", size))
        session.SeekToFrame(session.CurrentFrame() - 1);
    ImGui::SameLine();
    if (ImGui::Button(session.ReplayPlaying() ? "||###play" : "|>###play", size))
        session.SetReplayPlaying(!session.ReplayPlaying());
    ImGui::SameLine();
    if (ImGui::Button(">", size))
        session.SeekToFrame(session.CurrentFrame() + 1);
    ImGui::SameLine();
    if (ImGui::Button(">|", size))
        session.SeekToFrame(session.SessionFrameCount());
}

// Live, one row, so the panel keeps room for the test's note below.
void SessionPanel::FrameStepper(SessionControl& session)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize("<").x + 2.0f * style.FramePadding.x + 4.0f;
    if (ImGui::Button("<", ImVec2(button, 0.0f)))
        session.SeekToFrame(session.CurrentFrame() - 1);
    ImGui::SameLine();
    // Paused frames still count, so at the run's own end the number would change every frame
    // of a paused, still picture; there it just says so.
    const char* format = session.CurrentSessionMode() == SessionMode::Live ? "paused run" : "frame %.0f";
    FrameSlider(session, ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x, format);
    ImGui::SameLine();
    if (ImGui::Button(">", ImVec2(button, 0.0f)))
        session.SeekToFrame(session.CurrentFrame() + 1);
}

void SessionPanel::BuildSessionControls(SessionControl& session)
{
    ImGui::Separator();
    if (session.CurrentSessionMode() == SessionMode::Replay)
    {
        ImGui::TextUnformatted("Replay");
        FrameButtons(session);
        FrameSlider(session, -1.0f, "frame %.0f");
        return;
    }
    if (ImGui::Button("Save session", ImVec2(-1.0f, 0.0f)))
        session.SaveSession();
    // Live, the journal so far can be stepped through while the run is paused.
    if (session.CanSeek())
        FrameStepper(session);
}
