// The panel section of sessions, built at the end of the panel's controls.
#pragma once

class SessionControl;
struct ImVec2;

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
};
