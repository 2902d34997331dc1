/*
 * Resizes a cell to the pixel size of an image by moving slice lines: the current cell to its own
 * external image, or a rollover's target cell to the image assigned to it. Both commands measure
 * their image and end in SnapCellToSize, which moves one vertical and then one horizontal line and
 * updates the cells after each. A snapshot taken before the first move makes the two moves one
 * undo step and takes the width back when the height does not fit.
 */
#include "slicer_doc.h"

#include "cmd_ui.h"
#include "command_ids.h"
#include "message.h"
#include "rollover_state.h"

#include <memory>

namespace {

constexpr UINT kCmdSnapRolloverCell = 32986;

constexpr UINT kCannotSnapWidth = 61268;
constexpr UINT kCannotSnapHeight = 61269;

// The line to move, and where, so that a cell's extent along the other axis
// becomes `size`: the far side (right or bottom) when it keeps clear of its
// neighbours, else the near one. Lines stay more than two pixels from their
// neighbours, so a snap never merges lines.
bool FindSideMove(CSLineMgr& lines, BOOL vertical, int nearPos, int farPos, int from, int to,
                  int size, int* oldPos, int* newPos) {
    int prev = -1;
    int next = -1;
    const CSLineSeg* seg = lines.FindSegmentCovering(farPos, vertical, from, to);
    // With the near side at 100, the far side at 200 and neighbours at 100 and 300, sizes from 3
    // to 197 pass, so 150 moves the line from 200 to 250.
    if (seg && lines.GetNeighbourLines(seg, &prev, &next) && prev - nearPos + 2 < size &&
        size < next - nearPos - 2) {
        *oldPos = farPos;
        *newPos = nearPos + size;
        return true;
    }
    seg = lines.FindSegmentCovering(nearPos, vertical, from, to);
    // The same test seen from the far side: newPos must land between prev + 2 and next - 2. For a
    // cell from 300 to 400 with prev 100 and next 400, size 180 moves the line from 300 to 220.
    if (seg && lines.GetNeighbourLines(seg, &prev, &next) && farPos - next + 2 < size &&
        size < farPos - prev - 2) {
        *oldPos = nearPos;
        *newPos = farPos - size;
        return true;
    }
    return false;
}

} // namespace

void CQSlicerDoc::SnapCellToSize(int cell, int width, int height) {
    const CCell* target = GetCell(cell);
    if (!target || !m_lines)
        return;
    // Without a snapshot a failed height step could not take the width back.
    std::unique_ptr<CQDoItem> item = CQDoItem::Create(this, kUndoMoveSliceLine, nullptr);
    if (!item || !item->Apply(TRUE))
        return;

    IDocHost& host = qlm::DocHost();
    RECT r = target->GetRect();
    int oldPos = 0;
    int newPos = 0;
    BOOL merged = FALSE;
    // Nothing has moved yet when this fails, so the snapshot is dropped without being applied.
    if (!FindSideMove(*m_lines, TRUE, r.left, r.right, r.top, r.bottom, width, &oldPos, &newPos)) {
        ShowMessageBox(host.MainWindow(), kCannotSnapWidth, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    m_lines->MoveLine(oldPos, newPos, TRUE, &merged);
    UpdateCellsFromLines(merged ? kCellsFromLinesToo : kCellsRectsOnly);

    // The width step may have replaced the cells, so the pointer and rectangle from before it are
    // fetched again.
    target = GetCell(cell);
    if (target)
        r = target->GetRect();
    if (!target || !m_lines ||
        !FindSideMove(*m_lines, FALSE, r.top, r.bottom, r.left, r.right, height, &oldPos,
                      &newPos)) {
        ShowMessageBox(host.MainWindow(), kCannotSnapHeight, 0, 0, 0, 0, 0, FALSE);
        item->Apply(FALSE);
        item.reset();
        host.RefreshView(TRUE);
        return;
    }
    // The item joins the undo list only here, when both moves are known to be possible; it still
    // holds the state from before the width move.
    UndoManager().AddItem(std::move(item));
    merged = FALSE;
    m_lines->MoveLine(oldPos, newPos, FALSE, &merged);
    UpdateCellsFromLines(merged ? kCellsFromLinesToo : kCellsRectsOnly);
    host.RefreshView(FALSE);
}

void CQSlicerDoc::OnSnapCellToImage() {
    const CCell* cell = GetCell(m_currentCell);
    if (!cell || cell->GetKind() != kCellExternalImage || !cell->GetExternalSource())
        return;
    SIZE size{};
    cell->GetExternalSource()->GetImageSize(&size);
    SnapCellToSize(m_currentCell, size.cx, size.cy);
}

void CQSlicerDoc::OnUpdateSnapCellToImage(CCmdUI& ui) {
    const CCell* cell = GetCell(m_currentCell);
    ui.Enable(cell && cell->GetKind() == kCellExternalImage ? TRUE : FALSE);
}

void CQSlicerDoc::SnapCellToRolloverImage() {
    CCell* cell = GetCell(m_currentCell);
    const int event = qlm::CurrentRolloverEvent();
    if (!cell || event < 0 || event >= kRolloverEventCount)
        return;
    // The cell to resize is the rollover's target, not the current cell, which only supplies the
    // entry that holds the image.
    const int target = GetRolloverCellIndex();
    const CCellImageSource* image = cell->Java().Entry(event).GetTargetImage(target);
    if (!image || !GetCell(target))
        return;
    SIZE size{};
    image->GetImageSize(&size);
    SnapCellToSize(target, size.cx, size.cy);
}

void CQSlicerDoc::OnSnapRolloverCell() {
    SnapCellToRolloverImage();
}

void CQSlicerDoc::OnUpdateSnapRolloverCell(CCmdUI& ui) {
    const CCell* cell = GetCell(m_currentCell);
    const int event = qlm::CurrentRolloverEvent();
    // The range test on event must come before Entry(event) is reached; enable carries it into the
    // next block.
    bool enable = cell && event >= 0 && event < kRolloverEventCount && m_multiCellRollover == 0;
    if (enable) {
        const CRolloverState& entry = cell->Java().Entry(event);
        const int target = entry.m_chosenTarget;
        enable = target >= 0 && entry.GetTargetFlag(target) != 0 &&
                 entry.GetTargetImage(target) != nullptr;
    }
    ui.Enable(enable ? TRUE : FALSE);
}

void CQSlicerDoc::RegisterSnapCommands() {
    OnCommand(kCmdSnapCellToImage, [this] { OnSnapCellToImage(); });
    OnUpdate(kCmdSnapCellToImage, [this](CCmdUI& ui) { OnUpdateSnapCellToImage(ui); });
    OnCommand(kCmdSnapRolloverCell, [this] { OnSnapRolloverCell(); });
    OnUpdate(kCmdSnapRolloverCell, [this](CCmdUI& ui) { OnUpdateSnapRolloverCell(ui); });
}
