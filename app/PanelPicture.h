// The panel's drawing, kept as a picture while it does not change. The panel strip is covered
// first by the panel window's opaque background, so what the strip shows once part of the
// panel's draw data is drawn depends on that part alone; while the data's leading triangles are
// the same as the frame before's, the strip's pixels as they stood after them are copied back
// instead of drawing them again, and only the rest is drawn. Live figures low in the panel so
// cost only their own rows and what comes after them.
#pragma once

#include <memory>

struct ImDrawData;

class PanelPicture
{
  public:
    PanelPicture();
    // Lets go of the picture's texture while the GL context it lives in is current.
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

  private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
    bool m_shownLast = false;
    double m_shownShare = 0.0;
};
