// The control panel: a Dear ImGui window docked at the right edge of the main window, full
// height and of fixed width; the world is drawn in the area left of it.
#pragma once

#include "app/ShellState.h"

// Scale of the panel's font, widgets and strip (1 unless --ui-scale says otherwise); set it
// before CreatePanel.
void SetPanelScale(float scale);
float PanelScale();
// The strip's width in window pixels at the scale in force.
int PanelWidth();

// True when window pixel column x lies in the panel strip of a window `width` wide.
bool InPanelStrip(int x, int width);

// Creates the ImGui context and back ends; needs the main window's GL context.
void CreatePanel();
bool PanelExists();

// Start of every frame, before the step: the panel is built and its actions taken. Rendering
// comes just before the swap. Both do nothing while no panel exists, so the frame also runs
// without one.
void PanelBeginFrame();
void PanelRender();

// Closes the panel's open list, if one is open; false when none was.
bool PanelClosePopup();

// A text field of the panel is being edited: key presses belong to it.
bool PanelEditsText();
