// The optimiser's modes: 0 normal optimisation, 1 emphasis area, 2
// transparency mask. A mode decides which pane tools may be used and
// prepares the working data the original pane shows in it; it owns its
// tools.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <memory>
#include <vector>

class CPaneTool;

class COptMode {
public:
    COptMode();
    virtual ~COptMode();
    COptMode(const COptMode&) = delete;
    COptMode& operator=(const COptMode&) = delete;

    // Prepares the working data; FALSE when the mode cannot be used.
    virtual BOOL Enter() { return TRUE; }
    virtual BOOL Leave() { return TRUE; }
    // The working data no longer belongs to the bar's current image.
    virtual BOOL IsStale() const { return FALSE; }
    // The working data is present.
    virtual BOOL IsReady() const { return TRUE; }
    // The eyedropper (32789) and the hand (32798).
    virtual BOOL IsToolAllowed(int tool) const;
    // The rectangle of the shape being edited, for the status bar; FALSE
    // when the mode edits no shapes.
    virtual BOOL GetCurrentShapeRect(RECT* rect) const { (void)rect; return FALSE; }

    // The mode becomes the tool's owner.
    void AddTool(std::unique_ptr<CPaneTool> tool);
    int GetToolCount() const { return static_cast<int>(m_tools.size()); }
    CPaneTool* GetTool(int i) const;

private:
    std::vector<std::unique_ptr<CPaneTool>> m_tools;
};

class CNormalOptMode final : public COptMode {};

class CQSlicerDoc;
// The document's current tool id (the eyedropper without a document).
int GetCurrentToolId(CQSlicerDoc* doc);
// Stores the id in the document; returns the document.
CQSlicerDoc* SetCurrentTool(CQSlicerDoc* doc, int id);
