// The panel's drawing, kept as a picture while it does not change. The panel strip is covered
// first by the panel window's opaque background, so what the strip shows after the panel is
// drawn depends on the panel's draw data alone; while that data is the same as the frame
// before, the strip's pixels are copied back instead of drawing the data again.
#pragma once

struct ImDrawData;

// Draws the panel's draw data into a window `width` x `height`: the plain back end in the
// reference drawing, the kept picture where it still holds in the fast drawing.
void DrawPanelData(ImDrawData* data, int width, int height);

// Whether the last DrawPanelData showed the kept picture rather than drawing the data.
bool PanelPictureShown();
