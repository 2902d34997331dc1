// A control that shows one 24-bit image at a zoom factor, optionally over a
// background through an 8-bit mask, with its own scroll bars, a 3-D frame
// around the image, mouse feedback to its parent and a context menu. It
// paints through the tiled display queue into one program-wide work buffer.
//
// Zoom: 1 shows the image as it is, 2..8 enlarge, -2..-8 reduce by the
// absolute value. Client coordinates start at the top-left of the client
// area (inside the sunken edge, beside the bars).
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <QWidget>

#include <functional>

class QScrollBar;

class CImageDisplayCtrl : public QWidget {
    Q_OBJECT

public:
    // Display flags.
    static constexpr DWORD kCentreX = 0x1;
    static constexpr DWORD kLeft = 0x2;
    static constexpr DWORD kRight = 0x4;
    static constexpr DWORD kCentreY = 0x10;
    static constexpr DWORD kTop = 0x20;
    static constexpr DWORD kBottom = 0x40;
    static constexpr DWORD kReportMouse = 0x1000;
    static constexpr DWORD kDefaultFlags = 0x1011;

    // Notification codes of Notify.
    static constexpr int kNotifyMouseOver = 1;
    static constexpr int kNotifyMouseOutside = 2;
    static constexpr int kNotifyScrolled = 4;

    // Pixels scrolled by one line of the bars.
    static constexpr int kLineStep = 4;

    explicit CImageDisplayCtrl(QWidget* parent = nullptr);
    ~CImageDisplayCtrl() override;

    // The sub-menu of a registered menu that the context menu pops up; menu
    // 0 leaves the context menu to the parent.
    void SetContextMenu(UINT menuId, int subMenu);

    // The caller owns the three blocks and keeps them alive while shown:
    // pixels packed 24-bit rows (R, G, B), background the same (or null),
    // mask a byte a pixel, 255 opaque (or null).
    void SetImage(int width, int height, const BYTE* pixels, const BYTE* background,
                  const BYTE* mask);
    void SetImageWithFlags(DWORD flags, int width, int height, const BYTE* pixels,
                           const BYTE* background, const BYTE* mask);
    void SetMask(const BYTE* mask);
    void SetDisplayFlags(DWORD flags);
    DWORD GetDisplayFlags() const { return m_flags; }
    // While busy nothing is painted and GetPixelColor answers 0.
    void SetBusy(BOOL busy);
    BOOL IsBusy() const { return m_busy; }

    // The colour last reported with code 1 (-1 for none) and its image point.
    LONG GetLastPixel(POINT* point) const;
    // The scroll position, or on an axis where the zoomed image is smaller
    // than the client area the alignment offset: a client point c shows the
    // zoomed image at c + origin.
    void GetOrigin(int* x, int* y) const;
    // Scrolls to the position; a negative value leaves that axis.
    void ScrollTo(int x, int y);

    int GetZoom() const { return m_zoom; }
    // Outside -8..8 beeps and changes nothing.
    void SetZoom(int zoom, BOOL updateNow);
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();

    virtual SIZE GetZoomedSize() const;
    virtual BOOL IsEmpty() const;
    virtual void ImageRectToClient(RECT* rect) const;
    virtual void ImagePointToClient(POINT* point) const;
    // 0 while busy, -1 without pixels or outside the image, else
    // R | G << 8 | B << 16 of the image pixel.
    virtual LONG GetPixelColor(int x, int y) const;
    virtual void GetImageClientRect(RECT* rect) const;
    virtual void ClientRectToImage(RECT* rect) const;
    virtual void ClientPointToImage(POINT* point) const;

    // The client area in widget coordinates.
    QRect ClientArea() const;
    QScrollBar* HorizontalBar() const { return m_hbar; }
    QScrollBar* VerticalBar() const { return m_vbar; }

    // Sees every image tile the control draws, after its alignment to the
    // reduction factor (for tests).
    static void SetTileObserver(std::function<void(const RECT&)> observer);

signals:
    // The control id and code 1, 2 or 4 for the parent.
    void Notify(int id, int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Paints the image part of the client area within clip (client
    // coordinates); the painter's origin is the client origin.
    virtual void PaintImage(QPainter& painter, const RECT& clip);
    // The 3-D frame one pixel outside the image: grey top and left, white
    // bottom and right.
    void DrawImageFrame(QPainter& painter) const;
    // The asterisk beep of the limits.
    virtual void Beep();

    // Fits the bars and positions to the image and client sizes.
    void Layout();
    // Sets the positions without telling the parent; updates when moved.
    void SetScrollPositions(int x, int y);
    // Code to the parent: sent at once, or posted through the event loop.
    void NotifyParent(int code, bool post);
    // Client point of a widget point.
    QPoint ToClient(const QPoint& widgetPoint) const;

    int m_menuId = 0;
    int m_subMenu = 0;
    DWORD m_flags = kDefaultFlags;
    bool m_busy = false;
    const BYTE* m_pixels = nullptr;
    const BYTE* m_background = nullptr;
    const BYTE* m_mask = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_zoom = 1;
    LONG m_lastColour = -1;
    POINT m_lastPoint{};

private:
    static int TileCallback(int code, int reserved, RECT* tile, void* control);
    int DrawTile(int code, RECT* tile);
    void OnBarMoved();

    QScrollBar* m_hbar;
    QScrollBar* m_vbar;
    bool m_settingBars = false;
};

// Frees the display buffer shared by all image display controls (at program
// exit); the next paint allocates it again.
void FreeDisplayBuffer();

namespace qlm {
// Bytes the display buffer holds now; 0 when it is not allocated.
std::size_t DisplayBufferCapacity();
} // namespace qlm
