// The panel section of sessions, built at the end of the panel's controls. It reads the session
// and asks for what its controls do (Requests.h): nothing changes while the panel is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Requests;
class SessionControl;
struct ImVec2;

// The pixel columns of the slider's input ticks, left to right: one for each column that holds
// a frame of `frames` (ascending) of a run of `last`, frame f standing at from + span * f / last.
std::vector<float> InputTickColumns(const std::vector<int64_t>& frames, int64_t last, float from, float span);

class SessionPanel
{
  public:
    void BuildSessionControls(const SessionControl& session, Requests& requests);

  private:
    void FrameSlider(const SessionControl& session, float width, const char* format);
    void FrameButtons(const SessionControl& session);
    void FrameStepper(const SessionControl& session);
    void InputTicks(const SessionControl& session);
    void BuiltAheadLine(const SessionControl& session);
    void ReplaySlider(const SessionControl& session);
    void SpeedControl(const SessionControl& session);
    // A button that says whether it is held down this frame.
    static bool HeldButton(const char* label, const ImVec2& size);
    // Asks for a move along the timeline; the slider built after it in this frame names the
    // frame it goes to (`to`, -1 for none), as the picture of this frame will.
    void AskMove(int move, int64_t to);
    void AskSeek(int64_t frame);
    void AskHold(const SessionControl& session, int direction);

    // Where the controls' requests go, while they are built.
    Requests* m_requests = nullptr;
    // The frame this build of the controls asked to go to; -1 for none.
    int64_t m_asked = -1;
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
