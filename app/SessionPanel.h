// The panel section of sessions, built at the end of the panel's controls.
#pragma once

class SessionControl;

class SessionPanel
{
  public:
    void BuildSessionControls(SessionControl& session);

  private:
    void FrameSlider(SessionControl& session, float width, const char* format);
    void FrameButtons(SessionControl& session);
    void FrameStepper(SessionControl& session);

    // The slider's value while it is held; below 0 while it is not.
    double m_dragged = -1.0;
};
