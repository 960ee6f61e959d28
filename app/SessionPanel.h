// The panel section of sessions, built at the end of the panel's controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SessionControl;
struct ImVec2;

// The pixel columns of the slider's input ticks, left to right: one for each column that holds
// a frame of `frames` (ascending) of a run of `last`, frame f standing at from + span * f / last.
std::vector<float> InputTickColumns(const std::vector<int64_t>& frames, int64_t last, float from, float span);

class SessionPanel
{
  public:
    void BuildSessionControls(SessionControl& session);

  private:
    void FrameSlider(SessionControl& session, float width, const char* format);
    void FrameButtons(SessionControl& session);
    void FrameStepper(SessionControl& session);
    void InputTicks(SessionControl& session);
    void BuiltAheadLine(SessionControl& session);
    void ReplaySlider(SessionControl& session);
    void SpeedControl(SessionControl& session);
    // A button that says whether it is held down this frame.
    static bool HeldButton(const char* label, const ImVec2& size);

    // The slider's value while it is held; below 0 while it is not.
    double m_dragged = -1.0;
    // What the input ticks were last found for, and their columns.
    struct TickPlace
    {
        uint64_t generation = 0;
        size_t inputFrames = 0;
        int64_t last = -1;
        float from = 0.0f;
        float span = 0.0f;
        bool operator==(const TickPlace& o) const
        {
            return generation == o.generation && inputFrames == o.inputFrames && last == o.last &&
                   from == o.from && span == o.span;
        }
    };
    TickPlace m_tickPlace;
    std::vector<float> m_tickColumns;
};
