#include "slicer_doc.h"

// The page writer lives with the host until the page output is built here.

BOOL CQSlicerDoc::SaveHtml(const char* path, int kind, BOOL imagesOnly) {
    if (!path || kind != kHtmlPage) return FALSE;
    return qlm::DocHost().SaveHtml(*this, path, imagesOnly);
}

BOOL CQSlicerDoc::BuildTableHtml(std::string* out, int kind, const char* path) {
    if (!out || kind != kHtmlClipboard) return FALSE;
    return qlm::DocHost().BuildTableHtml(*this, out, path ? path : "");
}
