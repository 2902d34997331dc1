/*
 * Paints one frame of a borrowed image: Show stores pointer and frame and schedules a repaint, and
 * paintEvent reads them later, so the image must outlive its display.
 */
#include "frame_preview.h"

#include "aik_image.h"
#include "control_command.h"
#include "display_queue.h"
#include "widget_services.h"

#include <QPainter>

CFramePreview::CFramePreview(QWidget* parent, int id) : QWidget(parent) {
    qlm::SetDlgCtrlID(this, id);
    setMinimumSize(160, 120);
}

void CFramePreview::Show(const CQAikImage* image, int frame) {
    m_image = image;
    m_frame = frame;
    update();
}

void CFramePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // With no image, just the background is painted.
    if (!m_image) return;
    const HWND window = qlm::HwndFromWidget(this);
    qlm::PainterDc dc(painter, window);
    m_image->DrawFramePreview(window, m_frame);
    d32IsInQueue(window, 1);
}
