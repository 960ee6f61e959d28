// The panel's drawing, kept as a picture while it does not change. Where the panel's draw data
// fills a rectangle with an opaque colour (the strip's background, the tools window's title bar
// and background), what that rectangle shows once part of the data is drawn depends on that part
// alone; while the data's leading triangles are the same as the frame before's, the pixels of
// those rectangles as they stood after them are copied back instead of drawing them again, what
// the same triangles draw beside them is drawn afresh over the world (before the copies, which
// cover whatever it drew inside them), and only the rest of the data is drawn. Live figures low
// in the panel so cost only their own rows and what comes after them.
#pragma once

#include "app/ShellState.h"

#include <memory>
#include <vector>

struct ImDrawData;

class PanelPicture
{
  public:
    PanelPicture();
    // Lets go of the picture's textures while the GL context they live in is current.
    ~PanelPicture();
    PanelPicture(const PanelPicture&) = delete;
    PanelPicture& operator=(const PanelPicture&) = delete;

    // Draws the panel's draw data into a window `width` x `height` whose panel strip is `strip`
    // pixels wide: the plain back end in the reference drawing, the kept picture where it still
    // holds in the fast drawing.
    void DrawPanelData(ImDrawData* data, int width, int height, int strip);

    // Whether the last DrawPanelData showed the kept picture for the whole of the data.
    bool PanelPictureShown() const { return m_shownLast; }

    // The share of the data's index elements the kept picture stood in for in the last
    // DrawPanelData: 1 when it was shown for the whole, 0 when the data was drawn from its start.
    double PanelPictureShare() const { return m_shownShare; }

    // The rectangles of the window, top left origin, that the last DrawPanelData copied back
    // from the picture; none when it drew the data from its start.
    const std::vector<PixelRect>& PanelPictureRects() const { return m_shownRects; }

  private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
    bool m_shownLast = false;
    double m_shownShare = 0.0;
    std::vector<PixelRect> m_shownRects;
};
