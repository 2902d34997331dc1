// A view: the widget that shows a document inside a frame. It takes part in
// command routing before its document.
#pragma once

#include "cmd_target.h"

#include <QWidget>

class CDocument;
class CFrameWnd;

class CView : public QWidget, public CCmdTarget {
public:
    explicit CView(QWidget* parent = nullptr);
    ~CView() override;

    CDocument* GetDocument() const { return m_document; }
    // Attaches the view to its document (null detaches).
    void SetDocument(CDocument* document);
    CFrameWnd* GetParentFrame() const;

    // Once after the frame and document are joined; by default OnUpdate.
    virtual void OnInitialUpdate();
    // The document changed; by default a repaint.
    virtual void OnUpdate(CView* sender, long hint);

private:
    CDocument* m_document = nullptr;
};
