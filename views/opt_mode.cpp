/*
 * Keeps a mode's owned tools and says which tool ids it admits, with two helpers that read or set
 * the document's current tool and accept a null document.
 */
#include "opt_mode.h"

#include "command_ids.h"
#include "pane_tool.h"
#include "slicer_doc.h"

COptMode::COptMode() = default;
COptMode::~COptMode() = default;

BOOL COptMode::IsToolAllowed(int tool) const {
    return tool == int(kCmdToolSelect) || tool == int(kCmdToolHand);
}

void COptMode::AddTool(std::unique_ptr<CPaneTool> tool) {
    if (!tool)
        return;
    // The back pointer is set while the local pointer still holds the tool; the move on the next
    // line empties it.
    tool->SetMode(this);
    m_tools.push_back(std::move(tool));
}

CPaneTool* COptMode::GetTool(int i) const {
    return i >= 0 && i < GetToolCount() ? m_tools[std::size_t(i)].get() : nullptr;
}

int GetCurrentToolId(CQSlicerDoc* doc) {
    return doc ? doc->GetCurrentTool() : int(kCmdToolSelect);
}

CQSlicerDoc* SetCurrentTool(CQSlicerDoc* doc, int id) {
    if (doc)
        doc->SetCurrentTool(id);
    return doc;
}
