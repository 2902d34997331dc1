// What the page update and the preview pages need beside the document: the
// page writer they call (replaceable, so tests can drive both with a fixed
// table block) and the hand-over of a saved page to the web-page editor.
#pragma once

#include "wintypes.h"

#include <string>

class CQSlicerDoc;

namespace qlm {

// The two writer entries the update and the previews call.
class IPageOutput {
public:
    virtual ~IPageOutput() = default;
    virtual BOOL BuildTableHtml(CQSlicerDoc& doc, std::string* out, int kind,
                                const char* pagePath) = 0;
    virtual BOOL SaveHtml(CQSlicerDoc& doc, const char* path, int kind, BOOL onlyBuild) = 0;
};

// Installs a writer (not owned); null restores the document's own.
void SetPageOutput(IPageOutput* output);

// Hands the saved page to the web-page editor: inserts it into the editor's
// current page. Shows 20095 when no editor can be reached and 20098 when it
// refuses the page; FALSE then.
BOOL HandPageToWebEditor(const std::string& savedPath);

} // namespace qlm
