// The previews of the image history window: an image display control that
// the left button drags around.
#pragma once

#include "image_display_ctrl.h"

class CDragScrollPane : public CImageDisplayCtrl {
    Q_OBJECT

public:
    using CImageDisplayCtrl::CImageDisplayCtrl;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Scrolls by the distance from the last point and tells the parent.
    void DragTo(const QPoint& point);

    POINT m_lastDrag{};
    bool m_dragging = false;
};
