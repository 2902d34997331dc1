/*
 * Creates the document and its frame on first use and keeps reusing them, so a later open loads
 * into the same pair. OpenDocumentFile settles unsaved changes, makes what is missing, runs the
 * document's new or open step and finally lets the frame show the result. When a step fails, a
 * frame made in the same call is destroyed again.
 */
#include "doc_template.h"

#include "afx_ids.h"
#include "afx_prompts.h"
#include "document.h"
#include "frame_wnd.h"
#include "resource_set.h"
#include "view.h"
#include "win_app.h"

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory newDocument,
                                       FrameFactory newFrame, ViewFactory newView)
    : m_resourceId(resourceId), m_newDocument(std::move(newDocument)),
      m_newFrame(std::move(newFrame)), m_newView(std::move(newView)) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAll(); }

std::string CSingleDocTemplate::GetDocString(int index) const {
    const std::string* docString = qlm::FindDocString(m_resourceId);
    return docString ? qlm::DocStringPart(*docString, index) : std::string();
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* document) {
    if (document) document->SetTitle(qlm::LoadString(kStrUntitled));
}

CFrameWnd* CSingleDocTemplate::CreateNewFrame(CDocument* document) {
    CFrameWnd* frame = m_newFrame ? m_newFrame() : nullptr;
    if (!frame) return nullptr;
    CCreateContext context;
    context.document = document;
    context.newView = m_newView;
    // A frame that fails to load is still owned here and has to be deleted.
    if (!frame->LoadFrame(m_resourceId, &context)) {
        delete frame;
        return nullptr;
    }
    return frame;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
    bool created = false;
    bool wasModified = false;
    if (m_document) {
        // Only opening a path asks about unsaved changes; a null path goes on without asking.
        if (path && !m_document->SaveModified()) return nullptr;
    } else {
        m_document = m_newDocument ? m_newDocument() : nullptr;
        if (!m_document) return nullptr;
        m_document->SetDocTemplate(this);
        created = true;
    }
    CDocument* document = m_document.get();

    bool frameCreated = false;
    if (!m_frame) {
        m_frame = CreateNewFrame(document);
        if (!m_frame) {
            if (created) m_document.reset();
            return nullptr;
        }
        frameCreated = true;
        if (CWinApp* app = CWinApp::Current(); app && !app->GetMainWnd()) app->SetMainWnd(m_frame);
    }

    if (!path) {
        SetDefaultTitle(document);
        if (!document->OnNewDocument()) {
            if (frameCreated) {
                m_frame->DestroyWindow();
                // Deleting the frame clears the guarded pointer, so the next call builds a new
                // frame.
                delete m_frame.data();
            }
            return nullptr;
        }
    } else {
        wasModified = document->IsModified() != 0;
        // Cleared before the open, so that after a failure a set flag means the reading itself
        // changed the document.
        document->SetModifiedFlag(FALSE);
        if (!document->OnOpenDocument(path)) {
            if (frameCreated) {
                m_frame->DestroyWindow();
                delete m_frame.data();
            } else if (!document->IsModified()) {
                // The document was left as it was.
                document->SetModifiedFlag(wasModified);
            } else {
                // The failed open changed it: start again empty.
                SetDefaultTitle(document);
                document->OnNewDocument();
            }
            return nullptr;
        }
        document->SetPathName(path);
    }
    m_frame->InitialUpdateFrame(document, makeVisible);
    return document;
}

void CSingleDocTemplate::CloseAll() {
    if (m_frame) {
        // The frame goes first, so its view is destroyed while the document still exists.
        CFrameWnd* frame = m_frame;
        frame->DestroyWindow();
        delete frame;
    }
    m_document.reset();
}
