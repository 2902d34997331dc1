/*
 * Ties a widget to at most one document and keeps the document's view list in step, from
 * attachment to destruction.
 */
#include "view.h"

#include "document.h"
#include "frame_wnd.h"

CView::CView(QWidget* parent) : QWidget(parent) {}

CView::~CView() { SetDocument(nullptr); }

void CView::SetDocument(CDocument* document) {
    if (m_document == document) return;
    // The old document drops the view before the pointer changes, so it is not left registered
    // with both.
    if (m_document) m_document->RemoveView(this);
    m_document = document;
    if (m_document) m_document->AddView(this);
}

CFrameWnd* CView::GetParentFrame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
    }
    return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0); }

void CView::OnUpdate(CView* sender, long hint) {
    (void)sender;
    (void)hint;
    update();
}
