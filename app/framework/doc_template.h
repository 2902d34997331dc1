// The single-document template: one document, one frame and its view, made
// by the factories it is given, and the class library's steps of a new and
// an opened document.
#pragma once

#include "wintypes.h"

#include <functional>
#include <memory>
#include <string>

#include <QPointer>

class CDocument;
class CFrameWnd;
class CView;

class CSingleDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<CFrameWnd*()>;
    using ViewFactory = std::function<CView*()>;

    CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument, FrameFactory newFrame,
                       ViewFactory newView);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    UINT GetResourceId() const { return m_resourceId; }
    // The n-th part of the document string of the resource set.
    std::string GetDocString(int index) const;

    CDocument* GetDocument() const { return m_document.get(); }
    CFrameWnd* GetFrame() const { return m_frame; }

    // Null path: a new empty document (the frame and document are made the
    // first time). Otherwise the current document is offered for saving and
    // the file is opened into it. Null when refused or failed.
    CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE);
    void SetDefaultTitle(CDocument* document);
    // Destroys the frame and the document.
    void CloseAll();

private:
    CFrameWnd* CreateNewFrame(CDocument* document);

    UINT m_resourceId;
    DocumentFactory m_newDocument;
    FrameFactory m_newFrame;
    ViewFactory m_newView;
    std::unique_ptr<CDocument> m_document;
    QPointer<CFrameWnd> m_frame;
};
