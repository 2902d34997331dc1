// CZoomPreviewWnd: a scrollable, zoomable view of one image held by the
// caller (zoom 1 actual size, 2 to 8 enlarged, -2 to -8 reduced), centring an
// image smaller than the window and painting through the display queue in
// tiles. It tells its parent where the mouse is and when it scrolled.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <QAbstractScrollArea>

namespace qlm::util {

// Display flags.
constexpr int kPreviewReportMouse = 1;
constexpr int kPreviewCentre = 64;

// Notifications to the parent (command code; the control id is the preview's).
constexpr UINT kNotifyMouseOverImage = 1;
constexpr UINT kNotifyMouseOutside = 2;
constexpr UINT kNotifyScrolled = 4;
constexpr UINT kNotifyCropChanged = 5;

class CZoomPreviewWnd : public QAbstractScrollArea {
public:
    explicit CZoomPreviewWnd(QWidget* parent = nullptr, int id = 0);
    ~CZoomPreviewWnd() override;

    // Pixels are not owned: the top row first, rows without padding, 3 bytes
    // a pixel (is24Bit) or 1 with the palette. Zoom and scrolling are kept.
    virtual void SetImage(int flags, BOOL is24Bit, const BYTE* pixels, int width, int height,
                          HPALETTE palette);
    void ZoomIn();
    void ZoomOut();
    void ZoomActual();
    int GetZoom() const { return m_zoom; }
    bool HasImage() const { return m_pixels != nullptr; }
    int ImageWidth() const { return m_width; }
    int ImageHeight() const { return m_height; }

    // The zoomed size of the image.
    SIZE ZoomedSize() const;
    // The image rectangle in client (viewport) coordinates.
    CRect ImageClientRect() const;
    // Mapping between client and image coordinates (see the definitions).
    POINT ClientToImage(POINT client) const;
    POINT ImageToClient(POINT image) const;
    CRect ClientToImageRect(const RECT& client) const;
    CRect ImageToClientRect(const RECT& image) const;

    // The image point and pixel value of the last reported mouse position.
    POINT MouseImagePoint() const { return m_mouseImage; }
    DWORD MousePixelValue() const { return m_mouseValue; }

    // Scrolls the view by a number of client pixels (kept in range).
    void ScrollBy(int dx, int dy);
    // The client rectangle, as the static control's client area.
    CRect ClientRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Painted after the image (the crop frame's tracker).
    virtual void PaintOverlay(class QPainter& painter) { (void)painter; }
    // Sends a notification to the parent.
    void Notify(UINT code, bool post = false);
    void UpdateMousePoint(POINT client);

private:
    void Relayout();
    void ChangeZoom(int zoom);
    static int TileCallback(int code, int reserved, RECT* tile, void* userData);
    int DrawTile(int code, const RECT& tile);

    int m_flags = 0;
    BOOL m_is24Bit = TRUE;
    const BYTE* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    HPALETTE m_palette = 0;
    int m_zoom = 1;
    int m_originX = 0; // the scroll position, or minus the centring offset
    int m_originY = 0;
    bool m_inLayout = false;
    POINT m_mouseImage{0, 0};
    DWORD m_mouseValue = 0;
};

} // namespace qlm::util
