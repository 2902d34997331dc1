/*
 * Fills the work area with one dark colour and carries a change of work mode from the document on
 * to the frame's bars and title.
 */
#include "slicer_view.h"

#include "main_frame.h"
#include "slicer_doc.h"

#include <QPainter>

CQSlicerView::CQSlicerView(QWidget* parent) : CView(parent) {
    setMinimumSize(200, 150);
}

CQSlicerDoc* CQSlicerView::GetSlicerDoc() const {
    return dynamic_cast<CQSlicerDoc*>(GetDocument());
}

void CQSlicerView::SetWorkMode(int mode) {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc || doc->DocImage().GetFrameCount() <= 0) return;
    if (mode < kWorkModeSlicer || mode > kWorkModeOptimizer || mode == doc->GetWorkMode()) return;
    // The old mode is read before the document takes the new one, because SaveBarsForMode is given
    // both.
    const int oldMode = doc->GetWorkMode();
    doc->SetWorkModeValue(mode);
    if (CMainFrame* frame = dynamic_cast<CMainFrame*>(GetParentFrame())) {
        frame->SaveBarsForMode(mode, oldMode, TRUE);
        // The title names the work mode.
        frame->SetWindowText("");
    }
    update();
}

void CQSlicerView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
}

void FreeDisplayBuffer() {}
