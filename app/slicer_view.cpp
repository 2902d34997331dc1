#include "slicer_view.h"

#include "slicer_doc.h"

#include <QPainter>

CQSlicerView::CQSlicerView(QWidget* parent) : CView(parent) {
    setMinimumSize(200, 150);
}

CQSlicerDoc* CQSlicerView::GetSlicerDoc() const {
    return dynamic_cast<CQSlicerDoc*>(GetDocument());
}

void CQSlicerView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
}

void FreeDisplayBuffer() {}
