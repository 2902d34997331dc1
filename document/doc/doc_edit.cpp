/*
 * Runs the document's edit commands. A cell's link and output settings travel through a registered
 * clipboard format, the table HTML goes out as text, and slice lines and the image map are cleared
 * behind an undo item. RegisterEditCommands ties each command id to a handler and to an update
 * handler that enables it. The cell format has to be registered first, since copy and paste return
 * while its id is 0. The two copy commands sync the property bar before reading the document.
 */
#include "slicer_doc.h"

#include "archive.h"
#include "clipboard.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "message.h"
#include "rollover_state.h"

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace {

// Stays 0 until registration succeeds, and 0 makes the cell commands unavailable.
UINT g_cellPropsFormat = 0;

// Reading a cell's rollover data also loads the program-wide event and
// enable flags; a properties-only paste must leave them as they were.
class RolloverStateGuard {
public:
    RolloverStateGuard() : m_event(qlm::CurrentRolloverEvent()) {
        for (int e = 0; e < kRolloverEventCount; ++e) m_enabled[e] = qlm::RolloverEventEnabled(e);
    }
    // Runs while an exception unwinds too, so a read that fails halfway still puts the event and
    // flags back.
    ~RolloverStateGuard() {
        qlm::SetCurrentRolloverEvent(m_event);
        for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, m_enabled[e]);
    }
    RolloverStateGuard(const RolloverStateGuard&) = delete;
    RolloverStateGuard& operator=(const RolloverStateGuard&) = delete;

private:
    int m_event;
    int m_enabled[kRolloverEventCount] = {};
};

// Reads a properties-only snapshot into the cell: only its link and output
// settings change. Throws what the archive or the cell throws.
void ReadCellProps(CCell& cell, std::span<const BYTE> bytes) {
    // Declared first and so destroyed last: the flags come back after the archive and the
    // properties-only switch are gone.
    RolloverStateGuard keepRolloverState;
    // A destructor resets the switch because Serialize may throw; a cell left in this mode would
    // handle its next full save or load as properties only.
    struct PropertiesOnly {
        CCell& cell;
        explicit PropertiesOnly(CCell& c) : cell(c) { cell.SetPropertiesOnly(1); }
        ~PropertiesOnly() { cell.SetPropertiesOnly(0); }
    } propertiesOnly(cell);
    CArchive ar(bytes);
    cell.Serialize(ar);
}

void CopyOutputSettings(OutputFormatSettings& to, const OutputFormatSettings& from) {
    to = from;
}

bool IsCellMode(int mode) { return mode == kWorkModeSlicer || mode == kWorkModeJavaScript; }

// Excludes just two modes, so the optimiser mode counts as an edit mode here although IsCellMode
// refuses it.
bool IsEditMode(int mode) { return mode != kWorkModePreview && mode != kWorkModeNoImage; }

} // namespace

namespace qlm {

UINT CellPropsClipboardFormat() { return g_cellPropsFormat; }

UINT RegisterCellPropsClipboardFormat() {
    // Repeated calls return the stored id. A result of 0 is not remembered as a failure: the next
    // call tries again.
    if (!g_cellPropsFormat)
        g_cellPropsFormat = qlm::RegisterClipboardFormat("Quenra Lumivo Pro 3.0") & 0xFFFF;
    return g_cellPropsFormat;
}

} // namespace qlm

void CQSlicerDoc::OnEditCopyCellProps() {
    const UINT format = qlm::CellPropsClipboardFormat();
    if (!format || !GetCell(m_currentCell)) return;
    qlm::DocHost().SyncPropertyBar();
    // Looked up again because the host's bar code ran in between and may have changed the cells.
    CCell* cell = GetCell(m_currentCell);
    if (!cell) return;
    // The copy carries what a kind-1 cell really uses: its image's settings.
    const CCellImageSource* external = cell->GetExternalSource();
    if (cell->GetKind() == kCellExternalImage && external && external->GetSettings())
        CopyOutputSettings(cell->Opti(), *external->GetSettings());

    std::vector<BYTE> bytes;
    try {
        CArchive ar(&bytes);
        cell->SetPropertiesOnly(1);
        cell->Serialize(ar);
        cell->SetPropertiesOnly(0);
    } catch (const std::exception& e) {
        // The reset in the try block was skipped by the exception, so it is repeated here.
        cell->SetPropertiesOnly(0);
        ReportSaveLoadException(nullptr, &e, TRUE, 0);
        return;
    }
    if (!qlm::SetClipboardData(format, bytes))
        ShowMessageBox(nullptr, 1001, 0, MB_OK, 3007, 300, 20, FALSE);
}

void CQSlicerDoc::OnEditPasteCellProps() {
    const UINT format = qlm::CellPropsClipboardFormat();
    if (!format || !GetCell(m_currentCell)) return;
    const std::optional<std::vector<BYTE>> block = qlm::GetClipboardData(format);
    if (block) {
        // Spans the undo recording and the bar updates as well as both reads.
        RolloverStateGuard keepRolloverState;
        // The block may come from any program: it is read once into a
        // scratch cell, so that a malformed one is refused before anything
        // (the undo store included) changes.
        try {
            CCell scratch;
            ReadCellProps(scratch, *block);
        } catch (const std::exception& e) {
            ReportSaveLoadException(nullptr, &e, FALSE, 0);
            return;
        }

        CCell* cell = GetCell(m_currentCell);
        const int kind = cell->GetKind();
        // Kept to tell, if the second read fails, whether RecordUndo really added an item.
        const int undoBefore = m_undo.GetUndoCount();
        RecordUndo(kUndoPasteCellProps);
        cell = GetCell(m_currentCell);
        if (!cell) return;
        try {
            // A properties-only read leaves the cell's kind and sources alone.
            ReadCellProps(*cell, *block);
        } catch (const std::exception& e) {
            cell->SetKind(kind);
            const int undoAfter = m_undo.GetUndoCount();
            // A grown count means an item was added. A full store keeps its count when the oldest
            // item makes room: with a limit of 20, going from 20 to 20 still discards the last
            // item, while 5 to 5 means nothing was recorded and nothing is discarded.
            if (undoAfter > 0 && (undoAfter != undoBefore || undoBefore >= m_undo.GetLimit()))
                m_undo.DiscardLast();
            ReportSaveLoadException(nullptr, &e, FALSE, 0);
            return;
        }
        cell->SetKind(kind);
        CCellImageSource* external = cell->GetExternalSource();
        // The reverse of the copy: the read filled the cell's own settings, but a cell with an
        // external image uses those of its image.
        if (external && external->GetSettings())
            CopyOutputSettings(*external->GetSettings(), cell->Opti());
        qlm::DocHost().UpdatePropertyBar();
        // The cell's held result was made with the old settings. It is cleared between the two
        // refreshes, so the second one optimises with the pasted ones.
        if (m_workMode == kWorkModeOptimizer) {
            qlm::DocHost().OptimizerRefresh(FALSE);
            cell->Holder().Clear(FALSE);
            qlm::DocHost().OptimizerRefresh(TRUE);
        }
    }
    SetModifiedFlag(TRUE);
}

void CQSlicerDoc::OnCopyTableHtml() {
    qlm::DocHost().SyncPropertyBar();
    std::string text;
    if (!BuildTableHtml(&text, kHtmlClipboard, GetPathName().c_str())) return;
    std::vector<BYTE> block;
    try {
        // CF_TEXT data ends with a zero byte: 5 characters need a block of 6. The copy below
        // leaves that last zero in place.
        block.assign(text.size() + 1, 0);
    } catch (const std::bad_alloc&) {
        ShowMessageBox(nullptr, 1001, 0, MB_OK, 3007, 300, 10, FALSE);
        return;
    }
    std::memcpy(block.data(), text.data(), text.size());
    if (!qlm::SetClipboardData(CF_TEXT, block))
        ShowMessageBox(nullptr, 1001, 0, MB_OK, 3007, 300, 20, FALSE);
}

void CQSlicerDoc::OnClearSliceLines() {
    // With one cell there is nothing to erase, and no undo item for it.
    if (!HasImage() || GetCellCount() <= 1) return;
    RecordUndo(kUndoClearSliceLines);
    ClearSliceLines();
    IDocHost& host = qlm::DocHost();
    host.UpdatePropertyBar();
    host.UpdateCellNavigator(0, 2);
    host.UpdateRolloverBar(2, 1);
    host.RefreshView(FALSE);
}

void CQSlicerDoc::OnClearImageMap() {
    if (!HasImage() || m_imageMap.GetCount() == 0) return;
    // Must come before ClearImageMap, which removes the areas without recording an undo item
    // itself.
    RecordUndo(kUndoClearMap);
    ClearImageMap();
    qlm::DocHost().UpdatePropertyBar();
    qlm::DocHost().RefreshView(FALSE);
}

void CQSlicerDoc::OnRepeatCellProps() { qlm::DocHost().RunRepeatCellPropsDialog(*this); }

void CQSlicerDoc::OnUpdateEditCopyCellProps(CCmdUI& ui) {
    ui.Enable(HasImage() && GetCell(m_currentCell) && qlm::CellPropsClipboardFormat() &&
              IsCellMode(m_workMode));
}

void CQSlicerDoc::OnUpdateEditPasteCellProps(CCmdUI& ui) {
    const UINT format = qlm::CellPropsClipboardFormat();
    ui.Enable(HasImage() && GetCell(m_currentCell) && format && IsCellMode(m_workMode) &&
              qlm::IsClipboardFormatAvailable(format));
}

void CQSlicerDoc::OnUpdateCopyTableHtml(CCmdUI& ui) { ui.Enable(HasImage()); }

void CQSlicerDoc::OnUpdateClearSliceLines(CCmdUI& ui) {
    // Repeats the handler's tests and adds the work mode, which the handler does not check.
    ui.Enable(HasImage() && IsEditMode(m_workMode) && GetCellCount() > 1);
}

void CQSlicerDoc::OnUpdateClearImageMap(CCmdUI& ui) {
    ui.Enable(HasImage() && IsEditMode(m_workMode) && m_imageMap.GetCount() > 0);
}

void CQSlicerDoc::OnUpdateRepeatCellProps(CCmdUI& ui) {
    ui.Enable(HasImage() && IsCellMode(m_workMode) && GetCellCount() >= 2);
}

void CQSlicerDoc::ClearImageMap() {
    if (m_imageMap.GetCount() == 0) return;
    // The mode is switched while the areas still exist. Modes numbered up to kWorkModeImageMap
    // stay as they are.
    if (m_workMode > kWorkModeImageMap) qlm::DocHost().SetWorkMode(*this, kWorkModeImageMap);
    SetModifiedFlag(TRUE);
    m_imageMap.RemoveAll();
    qlm::DocHost().UpdatePropertyBar();
}

// The lambdas capture this, so they must not be called once the document is destroyed.
void CQSlicerDoc::RegisterEditCommands() {
    OnCommand(kCmdCopyCellProps, [this] { OnEditCopyCellProps(); });
    OnCommand(kCmdPasteCellProps, [this] { OnEditPasteCellProps(); });
    OnCommand(kCmdCopyHtml, [this] { OnCopyTableHtml(); });
    OnCommand(kCmdClearSliceLines, [this] { OnClearSliceLines(); });
    OnCommand(kCmdClearImageMap, [this] { OnClearImageMap(); });
    OnCommand(kCmdRepeatCellProps, [this] { OnRepeatCellProps(); });
    OnUpdate(kCmdCopyCellProps, [this](CCmdUI& ui) { OnUpdateEditCopyCellProps(ui); });
    OnUpdate(kCmdPasteCellProps, [this](CCmdUI& ui) { OnUpdateEditPasteCellProps(ui); });
    OnUpdate(kCmdCopyHtml, [this](CCmdUI& ui) { OnUpdateCopyTableHtml(ui); });
    OnUpdate(kCmdClearSliceLines, [this](CCmdUI& ui) { OnUpdateClearSliceLines(ui); });
    OnUpdate(kCmdClearImageMap, [this](CCmdUI& ui) { OnUpdateClearImageMap(ui); });
    OnUpdate(kCmdRepeatCellProps, [this](CCmdUI& ui) { OnUpdateRepeatCellProps(ui); });
}
