#include "slicer_doc.h"

#include "message.h"

CQSlicerDoc::CQSlicerDoc() = default;

BOOL CQSlicerDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return FALSE;
    m_workMode = kWorkModeNoImage;
    m_zoom = 1;
    return TRUE;
}

BOOL CQSlicerDoc::OnOpenDocument(const std::string& path) {
    // No image model yet: every image is refused the way a broken one is.
    ShowMessageBox(nullptr, 20004, 0, 0, 0, 0, 0, FALSE, path.c_str());
    return FALSE;
}

void CQSlicerDoc::SetPathName(const std::string& path, BOOL addToMru) {
    (void)addToMru;
    CDocument::SetPathName(path, FALSE);
}

BOOL CQSlicerDoc::GetColumnsPerRow(std::vector<int>* columns) const {
    if (columns) columns->clear();
    return TRUE;
}
