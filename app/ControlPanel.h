// The control panel: a Dear ImGui window docked at the right edge of the main window, full
// height and of fixed width, the strip; the world is drawn in the area left of it. Over the world
// beside the strip floats the tools window with what lies beyond the strip's controls: capture,
// the session controls, the profile graphs and the test's section. The panel owns ImGui's
// context, made when the window exists and destroyed with the panel, and the parts of the panel:
// the session controls, the test's section, the profile graphs and the kept picture of the strip.
// Its controls write the shell's state; its buttons leave requests for the frame loop.
#pragma once

#include "app/PanelPicture.h"
#include "app/ProfileGraphs.h"
#include "app/SessionPanel.h"
#include "app/ShellState.h"
#include "app/TestPanel.h"
#include "app/ToolsLayout.h"

#include <string>

// The tools window's width at scale 1 (the profile graphs get 300 pixels and more) and its
// distance from the strip and the window's top.
constexpr int k_toolsWidth = 340;
constexpr int k_toolsMargin = 8;
// Room the overlay's lines take at the world's left at text scale 1: its longest line, the
// demo's keys, with a little to spare.
constexpr int k_overlayTextWidth = 570;

class InputBindings;
class SessionControl;
struct ImGuiContext;

class ControlPanel
{
  public:
    ControlPanel(ShellState& shell, SessionControl& session, InputBindings& input);
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // Scale of the panel's font, widgets and strip (1 unless --ui-scale says otherwise); set it
    // before CreatePanel. It sets the strip's width in the shell's state.
    void SetPanelScale(float scale);
    // The strip's width in window pixels at the scale in force.
    int PanelWidth() const;

    // Keeps the tools window's place beside the strip, its collapse and its open sections in the
    // file at `path` (ToolsLayoutPath): read when the panel is made, written whenever the person
    // has changed them and let go of the mouse. Empty, the default, keeps nothing: the window
    // opens as at first. Call it before CreatePanel.
    void KeepToolsLayoutIn(const std::string& path) { m_layoutPath = path; }
    // Creates the ImGui context and back ends; needs the main window's GL context.
    void CreatePanel();
    bool PanelExists() const { return m_context != nullptr; }

    // Start of every frame, before the step: the panel is built and its actions taken. Rendering
    // comes just before the swap. Both do nothing while no panel exists, so the frame also runs
    // without one.
    void PanelBeginFrame();
    void PanelRender();

    // Closes the panel's open list, if one is open; false when none was.
    bool PanelClosePopup();

    // A text field of the panel is being edited: key presses belong to it.
    bool PanelEditsText() const;

    // Whether the "Record video" button reads "Stop video".
    void SetVideoRecording(bool recording) { m_videoRecording = recording; }

    ProfileGraphs& Profile() { return m_profile; }
    PanelPicture& Picture() { return m_picture; }
    TestPanel& Section() { return m_section; }

  private:
    // ImGui's own shutdown of the back ends and the context; the panel no longer exists.
    void DestroyPanel();
    void OpenToolsWhereTheyFit();
    void BuildPanelWindow();
    void BuildControls();
    // A session file is being replayed: what would change the recorded run is shown disabled.
    bool Replaying() const;
    void BuildToolsButton();
    void BuildToolsWindow();
    // The kept layout's sections put in place, once, in the tools window being built; then, every
    // frame, what the window shows now taken into the layout, and the file written when it
    // changed.
    void ApplyKeptSections();
    void NoteToolsLayout(float worldWidth);
    void KeepToolsLayout();
    void BuildToolsSections();
    void BuildKeyHelp();

    ShellState& m_shell;
    SessionControl& m_session;
    InputBindings& m_input;
    float m_scale = 1.0f;
    ImGuiContext* m_context = nullptr;
    bool m_videoRecording = false;
    // "Profile" as the last frame had it: ticking it opens the graphs' section.
    bool m_profileWasOn = false;
    // The main window's size when the tools window was last placed.
    int m_toolsPlacedFor[2] = {0, 0};
    // Where the tools window stands and what of it is open, as the person left it (at first, or
    // read from m_layoutPath), and as it was last written there.
    std::string m_layoutPath;
    ToolsLayout m_layout;
    ToolsLayout m_layoutWritten;
    bool m_keptSectionsApplied = false;
    bool m_layoutFailureSaid = false;
    // Where the key help stands this frame; empty while it is hidden.
    PixelRect m_keyHelpArea;
    SessionPanel m_sessionControls;
    NumberFields m_fields;
    TestPanel m_section;
    ProfileGraphs m_profile;
    PanelPicture m_picture;
};
