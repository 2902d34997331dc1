// CCropFrameWnd: the crop dialog's preview, a zoom preview with the crop
// rectangle and its eight handles, edited by mouse and arrow keys, kept at
// least 4 x 4 pixels and inside the image, scrolling the view while a drag
// goes beyond it.
#pragma once

#include "zoom_preview.h"

#include <QTimer>

class QPainter;

namespace qlm::util {

// Hit codes: bits of the sides (1 right, 2 bottom, 4 left, 8 top), 0 the
// inside, kHitNone outside.
constexpr int kHitRight = 1;
constexpr int kHitBottom = 2;
constexpr int kHitLeft = 4;
constexpr int kHitTop = 8;
constexpr int kHitNone = 4096;

// Tracker flags.
constexpr int kTrackerOutline = 1;
constexpr int kTrackerHandles = 2;

// Draws the tracker of a rectangle in client coordinates: the outline
// (bit 0) and the handles (bit 1) are painted from state, so this
// invalidates the edge strips and handle boxes (grown by 2 pixels) of the
// window; flags 0 erases them the same way.
void DrawCropTracker(QWidget* window, int left, int top, int right, int bottom, int flags);
// Paints the tracker in a paint event: each edge white, then inverted with a
// halftone pattern (a dotted line); handles are 5 x 5 blue boxes.
void PaintCropTracker(QPainter& painter, const RECT& client, int flags);

// The default crop rectangle's right (or bottom) for an image side.
int DefaultCropSide(int side);

class CCropFrameWnd final : public CZoomPreviewWnd {
public:
    explicit CCropFrameWnd(QWidget* parent = nullptr, int id = 0);

    // Sets the image and the default rectangle.
    void SetImage(int flags, BOOL is24Bit, const BYTE* pixels, int width, int height,
                  HPALETTE palette) override;
    // Normalises, keeps the limits, repaints and tells the parent (5).
    void SetCropRect(int left, int top, int right, int bottom);
    CRect GetCropRect() const { return m_crop; }
    // The image point under the last mouse point; TRUE inside the image
    // with both bounds counted.
    BOOL GetMouseImagePoint(POINT* out) const;
    // The hit code of a client point.
    int HitTest(POINT client) const;
    bool Dragging() const { return m_dragging; }

protected:
    void PaintOverlay(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The resize rule for the drag code and an image point; true when the
    // rectangle changed.
    bool ResizeRule(int code, int x, int y, CRect* rect) const;
    CRect KeptInside(CRect rect) const;
    CRect TrackerClientRect() const;
    void UpdateCursor(int hit);
    void AutoScrollStep();
    void ScrollIntoView(POINT image);

    CRect m_crop;
    int m_dragCode = kHitNone;
    POINT m_anchor{0, 0};
    bool m_dragging = false;
    POINT m_lastMouse{-1, -1};
    int m_beyondX = 0; // -1 left, 1 right of the view while dragging
    int m_beyondY = 0;
    QTimer m_autoScroll;
};

} // namespace qlm::util
