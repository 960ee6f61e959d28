// The panel's session controls, below the design's own: "Save session" in a live run, and the
// frame controls (slider, one frame back and forward, start and end; play and pause in a
// replay) over the journal of a replay or of a paused live run.
#include "app/SessionPanel.h"

#include "app/Session.h"

#include <cinttypes>
#include <imgui.h>

namespace
{
// The slider only seeks when it is let go: every seek backwards re-runs the journal.
void FrameSlider()
{
    static int dragged = -1;
    int frame = dragged >= 0 ? dragged : int(CurrentFrame());
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::SliderInt("##Frame", &frame, 0, int(SessionFrameCount()), "frame %d",
                     ImGuiSliderFlags_AlwaysClamp);
    dragged = ImGui::IsItemActive() ? frame : -1;
    if (ImGui::IsItemDeactivatedAfterEdit())
        SeekToFrame(frame);
}

void FrameButtons(bool withPlay)
{
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const int count = withPlay ? 5 : 4;
    const float width = (ImGui::GetContentRegionAvail().x - spacing * float(count - 1)) / float(count);
    const ImVec2 size(width, 0.0f);
    if (ImGui::Button("|<", size))
        SeekToFrame(0);
    ImGui::SameLine();
    if (ImGui::Button("<", size))
        SeekToFrame(CurrentFrame() - 1);
    if (withPlay)
    {
        ImGui::SameLine();
        if (ImGui::Button(ReplayPlaying() ? "||###play" : "|>###play", size))
            SetReplayPlaying(!ReplayPlaying());
    }
    ImGui::SameLine();
    if (ImGui::Button(">", size))
        SeekToFrame(CurrentFrame() + 1);
    ImGui::SameLine();
    if (ImGui::Button(">|", size))
        SeekToFrame(SessionFrameCount());
}
} // namespace

void BuildSessionControls()
{
    ImGui::Separator();
    const bool replay = CurrentSessionMode() == SessionMode::Replay;
    if (replay)
    {
        ImGui::TextUnformatted("Replay");
        FrameButtons(true);
        FrameSlider();
        return;
    }
    if (ImGui::Button("Save session", ImVec2(-1.0f, 0.0f)))
        SaveSession();
    // Live, the journal so far can be stepped through while the run is paused.
    if (CanSeek())
    {
        FrameButtons(false);
        FrameSlider();
    }
}
