/*
 * Derives the document's cells from its slice lines and answers questions about them. MakeEvenGrid
 * and UpdateCellsFromLines put new cells into m_cells in row-major order, so that GetCellIndex can
 * compute an index from the lines alone. m_lines, m_cells and m_currentCell belong together: code
 * that replaces one through the Install and Take methods has to bring the others into step.
 * Stepping to the previous or next cell also updates the host's bars and the cell frame.
 */
#include "slicer_doc.h"

#include "archive.h"
#include "cell_template.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "message.h"
#include "ui_settings.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

constexpr UINT kNoMemory = 1001; // common library
constexpr int kModule = 3006;
constexpr int kSubEvenGrid = 700;
constexpr int kSubColumnsPerRow = 600;
constexpr int kSubDerive = 1300;
constexpr int kSubClear = 1400;
constexpr UINT kCannotClearTable = 20028;

// UiFlags bit: the optimiser pane re-optimises when the cell changes.
constexpr DWORD kUiOptimizeOnCellChange = 0x20;

// A copy of the lines through their snapshot form; null when it fails.
std::unique_ptr<CSLineMgr> CopyLines(CSLineMgr& lines) {
    try {
        std::vector<BYTE> bytes;
        {
            CArchive out(&bytes);
            lines.Serialize(out);
        }
        auto copy = std::make_unique<CSLineMgr>();
        CArchive in{std::span<const BYTE>(bytes)};
        copy->Serialize(in);
        return copy;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Drops what a cell's output was made from: the written file, both cached
// images and, when asked, the external source's file and backdrop.
void DropDerivedImages(CCell& cell, bool external) {
    cell.Holder().Clear(TRUE);
    cell.FirstCache().Reset();
    cell.SecondCache().Reset();
    if (!external || cell.GetKind() != kCellExternalImage)
        return;
    if (CCellImageSource* source = cell.GetExternalSource()) {
        if (CCellImageHolder* holder = source->GetHolder())
            holder->Clear(TRUE);
        source->SetBackgroundPicture(nullptr);
    }
}

// column counts the cells of the row, not grid columns, so the cell after one that spans several
// columns simply has the next number.
struct NewCellRect {
    int row;
    int column;
    RECT rect;
};

} // namespace

// With wholeImage the lines and cells are made anew over the whole work image; without it only the
// current cell is divided and the other lines stay. A count below 1 is no error and changes
// nothing.
BOOL CQSlicerDoc::MakeEvenGrid(int rows, int columns, BOOL wholeImage) {
    if (rows < 1 || columns < 1)
        return TRUE;

    if (!wholeImage) {
        const CCell* cell = GetCell(m_currentCell);
        if (!cell || !m_lines) {
            ReportError(kNoMemory, kModule, kSubEvenGrid, 10);
            return FALSE;
        }
        // The lines are cut in a copy so that a failed addition leaves them as they were.
        std::unique_ptr<CSLineMgr> lines = CopyLines(*m_lines);
        if (!lines) {
            ReportError(kNoMemory, kModule, kSubEvenGrid, 10);
            return FALSE;
        }
        const RECT r = cell->GetRect();
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        // Starts at 1 because the cell's top edge exists already: 4 rows need 3 new lines.
        for (int i = 1; i < rows; ++i) {
            if (!lines->AddSegment(EvenGridLine(r.top, h, i, rows), r.left, r.right, FALSE)) {
                ReportError(kNoMemory, kModule, kSubEvenGrid, 20);
                return FALSE;
            }
        }
        for (int i = 1; i < columns; ++i) {
            if (!lines->AddSegment(EvenGridLine(r.left, w, i, columns), r.top, r.bottom, TRUE)) {
                ReportError(kNoMemory, kModule, kSubEvenGrid, 30);
                return FALSE;
            }
        }
        m_lines = std::move(lines);
        if (!UpdateCellsFromLines(kCellsFromLines))
            return FALSE;
        SetModifiedFlag(TRUE);
        return TRUE;
    }

    // step is the sub-code of the operation in progress and goes back to 0 when it succeeds. A
    // value other than 0 therefore stops the loops below, survives a bad_alloc and names the
    // failed operation in the report.
    int step = 0;
    std::unique_ptr<CSLineMgr> lines;
    std::vector<std::unique_ptr<CCell>> cells;
    try {
        int width = 0;
        int height = 0;
        if (!m_workImage.GetSize(&width, &height) || width < 1 || height < 1) {
            step = 10;
        } else {
            // Limits the grid to one row or column for every two pixels: 9 pixels of height allow
            // 4 rows at most, and an image 1 pixel high still gets 1.
            rows = std::min(rows, std::max(1, height / 2));
            columns = std::min(columns, std::max(1, width / 2));
            step = 10;
            lines = std::make_unique<CSLineMgr>();
            if (lines->Init(width, height))
                step = 0;
        }
        for (int i = 1; i < rows && !step; ++i) {
            step = 20;
            if (lines->AddSegment(EvenGridLine(0, height, i, rows), 0, width, FALSE))
                step = 0;
        }
        for (int i = 1; i < columns && !step; ++i) {
            step = 30;
            if (lines->AddSegment(EvenGridLine(0, width, i, columns), 0, height, TRUE))
                step = 0;
        }
        // Stays valid through the loop because the old cells are deleted only after all new ones
        // are made.
        CCell* from = GetCell(m_currentCell);
        // lines can still be null after a failure, so the row count is asked for only without one.
        const int rowCount = step ? 0 : lines->GetRowCount();
        for (int row = 0; row < rowCount && !step; ++row) {
            const int count = lines->GetCellCountInRow(row);
            for (int k = 0; k < count && !step; ++k) {
                RECT rect{};
                int rowSpan = 0;
                int colSpan = 0;
                step = 40;
                if (!lines->GetCell(row, k, &rect, &rowSpan, &colSpan))
                    break;
                step = 50;
                auto cell = std::make_unique<CCell>();
                cell->Init(row, k, &rect, from);
                DropDerivedImages(*cell, false);
                if (cell->GetKind() == kCellExternalImage) {
                    if (CCellImageSource* source = cell->GetExternalSource()) {
                        source->SetTargetSize(rect.right - rect.left, rect.bottom - rect.top);
                        if (CCellImageHolder* holder = source->GetHolder())
                            holder->Clear(TRUE);
                        source->SetBackgroundPicture(nullptr);
                    }
                } else if (m_blankTable) {
                    cell->SetKind(kCellNoImage);
                }
                step = 60;
                cells.push_back(std::move(cell));
                step = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        if (!step)
            step = 60;
    }
    if (step) {
        ReportError(kNoMemory, kModule, kSubEvenGrid, step);
        return FALSE;
    }

    // The document's lines and cells are untouched up to here. The call also deletes the cell that
    // from points to and sets the current cell to -1, so the new index is assigned after it.
    DeleteLinesAndCells(TRUE, TRUE);
    m_lines = std::move(lines);
    m_cells = std::move(cells);
    m_currentCell = 0;
    ResetRolloverTargets(TRUE);

    if (!RefreshWorkImage()) {
        ReportError(kNoMemory, kModule, kSubEvenGrid, 70);
        return FALSE;
    }
    SetModifiedFlag(TRUE);
    return TRUE;
}

// kCellsRectsOnly and kCellsDropImages keep the cell objects and their settings; the other modes
// build new cells, each from the template that CellTemplateChooser picks. Both ways take the
// rectangles from m_lines, which must be initialised.
BOOL CQSlicerDoc::UpdateCellsFromLines(int mode, const void* arg) {
    const bool reuse = mode == kCellsRectsOnly || mode == kCellsDropImages;
    const int oldCount = int(m_cells.size());
    std::vector<std::unique_ptr<CCell>> fresh;
    int step = 0;
    try {
        // The new rectangles first: nothing changes until the walk has succeeded.
        CellTemplateMode templateMode;
        templateMode.mode = mode;
        if (mode < kCellsFromLines || mode > kCellsDropImages) {
            step = 10;
        } else if (mode == kCellsAfterCrop) {
            if (!arg) {
                step = 10;
            } else {
                // arg is untyped: this mode reads two ints, x and y of the crop origin, and a
                // resize reads two doubles, the factors across and down.
                const int* origin = static_cast<const int*>(arg);
                templateMode.cropOrigin = POINT{origin[0], origin[1]};
            }
        } else if (mode == kCellsAfterResize) {
            if (!arg) {
                step = 10;
            } else {
                const double* factors = static_cast<const double*>(arg);
                templateMode.scaleX = factors[0];
                templateMode.scaleY = factors[1];
            }
        }

        std::vector<NewCellRect> rects;
        if (!step) {
            step = 20;
            if (m_lines && m_lines->IsInitialised()) {
                step = 0;
                const int rowCount = m_lines->GetRowCount();
                for (int row = 0; row < rowCount && !step; ++row) {
                    const int count = m_lines->GetCellCountInRow(row);
                    for (int k = 0; k < count; ++k) {
                        RECT rect{};
                        int rowSpan = 0;
                        int colSpan = 0;
                        if (!m_lines->GetCell(row, k, &rect, &rowSpan, &colSpan)) {
                            step = 20;
                            break;
                        }
                        // Rows and the cells in them are walked in ascending order, so a position
                        // in rects is also the index of the cell.
                        rects.push_back(NewCellRect{row, k, rect});
                    }
                }
                if (!step && rects.empty())
                    step = 20;
                // Reusing the cells needs them to line up one to one.
                if (!step && reuse && int(rects.size()) != oldCount)
                    step = 20;
            }
        }

        if (!step && reuse) {
            for (int s = 0; s < oldCount; ++s) {
                CCell& cell = *m_cells[std::size_t(s)];
                const RECT& rect = rects[std::size_t(s)].rect;
                if (mode == kCellsDropImages) {
                    DropDerivedImages(cell, false);
                } else if (!(cell.GetRect() == rect)) {
                    // A cell whose rectangle is the same keeps its images. For a changed one the
                    // external source's backdrop is cleared too, which makes the loop further down
                    // build a new one.
                    cell.SetRect(rect);
                    DropDerivedImages(cell, true);
                }
            }
        } else if (!step) {
            std::vector<RECT> oldRects;
            oldRects.reserve(m_cells.size());
            for (const auto& cell : m_cells)
                oldRects.push_back(cell->GetRect());
            // Takes the current cell before it is reset, and hands out indexes into m_cells, which
            // therefore has to stay complete until the last new cell is made.
            CellTemplateChooser chooser(std::move(oldRects), m_currentCell, templateMode);
            for (std::size_t s = 0; s < rects.size() && !step; ++s) {
                step = 30;
                auto cell = std::make_unique<CCell>();
                if (m_blankTable)
                    cell->SetKind(kCellNoImage);
                const int chosen = chooser.Choose(rects[s].rect, int(s));
                CCell* from = chosen >= 0 ? m_cells[std::size_t(chosen)].get() : nullptr;
                cell->Init(rects[s].row, rects[s].column, &rects[s].rect, from);
                // Only a template can bring along images that show its old rectangle.
                if (from)
                    DropDerivedImages(*cell, true);
                step = 40;
                fresh.push_back(std::move(cell));
                step = 0;
            }
            if (!step) {
                // The lines stay, as the new cells were read from them. The deletion sets the
                // current cell to -1, so the chooser's answer is stored afterwards.
                DeleteLinesAndCells(FALSE, TRUE);
                m_cells = std::move(fresh);
                m_currentCell = chooser.GetNewCurrent();
                if (m_currentCell >= int(m_cells.size()))
                    m_currentCell = 0;
                ResetRolloverTargets(TRUE);
            }
        }

        for (std::size_t i = 0; i < m_cells.size() && !step; ++i) {
            CCell& cell = *m_cells[i];
            const RECT& rect = cell.GetRect();
            const int w = rect.right - rect.left;
            const int h = rect.bottom - rect.top;
            if (cell.GetKind() == kCellNoImage)
                continue;
            if (cell.GetKind() == kCellExternalImage) {
                CCellImageSource* source = cell.GetExternalSource();
                if (!source)
                    continue;
                // A backdrop of the right size is kept; a cleared one or a changed target size
                // leads to a new one.
                if (source->GetBackgroundPicture() && source->GetTargetWidth() == w &&
                    source->GetTargetHeight() == h)
                    continue;
                std::unique_ptr<CQAikImage> image(MakeCellImage(int(i)));
                if (!image) {
                    step = 50;
                    break;
                }
                source->SetBackgroundPicture(std::move(image));
                source->SetTargetSize(w, h);
                source->BuildImage(nullptr);
            }
            // A document cell's backdrop is made when something needs it: an
            // image with transparency saved, a background composed over it.
        }
    } catch (const std::bad_alloc&) {
        if (!step)
            step = 40;
    }
    if (step) {
        fresh.clear();
        ReportError(kNoMemory, kModule, kSubDerive, step);
        return FALSE;
    }

    // The lines do not change the frame image: it is made only when missing.
    if ((!m_frameImage && !MakeFrameImage()) || !RefreshWorkImage())
        return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}

// Replaces all lines by a grid of 1 by 1 over the whole image; the cell that is left is set up
// from the current one. With a single cell there is nothing to do.
BOOL CQSlicerDoc::ClearSliceLines() {
    if (m_cells.size() == 1)
        return TRUE;
    if (m_workMode < kWorkModeSlicer || m_workMode > kWorkModeImageMap)
        qlm::DocHost().SetWorkMode(*this, kWorkModeSlicer);
    if (!MakeEvenGrid(1, 1, TRUE)) {
        ShowMessageBox(qlm::DocHost().MainWindow(), kCannotClearTable, 0, MB_OK, kModule, kSubClear,
                       10, FALSE);
        return FALSE;
    }
    return TRUE;
}

// Callers that install new cells have to set the current cell after this call, which leaves it at
// -1. The return value is always TRUE.
int CQSlicerDoc::DeleteLinesAndCells(BOOL lines, BOOL cells) {
    if (lines)
        m_lines.reset();
    if (cells) {
        m_cells.clear();
        m_currentCell = -1;
    }
    return TRUE;
}

// The optimiser pane is called with FALSE while the old cell is still current and with TRUE once
// the new one is. The index is not checked here, so callers test it first, as OnCellPrevNext does
// with GetCell.
void CQSlicerDoc::SetCurrentCell(int cell) {
    IDocHost& host = qlm::DocHost();
    const bool tell =
        m_workMode == kWorkModeOptimizer && host.HasView() && host.NavigatorImageSourceType() == 0;
    const bool refresh = (UiFlags & kUiOptimizeOnCellChange) != 0;
    if (tell) {
        if (refresh)
            host.OptimizerRefresh(FALSE);
        else
            host.OptimizerOnCellChanged(FALSE);
    }
    m_currentCell = cell;
    if (tell) {
        if (refresh)
            host.OptimizerRefresh(TRUE);
        else
            host.OptimizerOnCellChanged(TRUE);
    }
}

BOOL CQSlicerDoc::GetCellRowColumn(int cell, int* row, int* column) const {
    const CCell* c = GetCell(cell);
    if (!c)
        return FALSE;
    if (row)
        *row = c->GetRow();
    if (column)
        *column = c->GetColumn();
    return TRUE;
}

// Adds the cells of the rows above to the column: with 3, 2 and 4 cells in the rows, row 2 and
// column 1 give 1 + 3 + 2 = 6.
int CQSlicerDoc::GetCellIndex(int row, int column) const {
    if (!m_lines || row < 0 || column < 0 || row >= m_lines->GetRowCount())
        return -1;
    if (column >= m_lines->GetCellCountInRow(row))
        return -1;
    int index = column;
    for (int r = 0; r < row; ++r)
        index += m_lines->GetCellCountInRow(r);
    return index;
}

BOOL CQSlicerDoc::GetColumnsPerRow(std::vector<int>* out) const {
    if (!out)
        return FALSE;
    out->clear();
    if (!m_lines)
        return TRUE;
    try {
        const int rows = m_lines->GetRowCount();
        for (int r = 0; r < rows; ++r)
            out->push_back(m_lines->GetCellCountInRow(r));
    } catch (const std::bad_alloc&) {
        out->clear();
        ReportError(kNoMemory, kModule, kSubColumnsPerRow, 10);
        return FALSE;
    }
    return TRUE;
}

BOOL CQSlicerDoc::GetCellSize(int cell, SIZE* out) const {
    const CCell* c = GetCell(cell);
    if (!c) {
        if (out)
            *out = SIZE{0, 0};
        return FALSE;
    }
    const RECT& r = c->GetRect();
    if (out)
        *out = SIZE{r.right - r.left, r.bottom - r.top};
    return TRUE;
}

int CQSlicerDoc::CellFromPoint(POINT point) const {
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const RECT& r = m_cells[i]->GetRect();
        // The right and bottom edges are left out, so a point on a shared edge belongs to one cell
        // only: with cells at 0..50 and 50..100, x = 50 is in the second.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return int(i);
    }
    return -1;
}

void CQSlicerDoc::InstallLines(std::unique_ptr<CSLineMgr> lines) {
    m_lines = std::move(lines);
}

std::unique_ptr<CSLineMgr> CQSlicerDoc::TakeLines() {
    return std::move(m_lines);
}

void CQSlicerDoc::InstallCells(std::vector<std::unique_ptr<CCell>> cells) {
    m_cells = std::move(cells);
    // Keeps the current index when it still fits: 7 becomes 4 in a list of 5 cells, and -1 becomes
    // 0.
    if (m_cells.empty())
        m_currentCell = -1;
    else
        m_currentCell = std::clamp(m_currentCell, 0, int(m_cells.size()) - 1);
}

// m_currentCell is left alone, so that InstallCells can go on with it when cells are put back.
std::vector<std::unique_ptr<CCell>> CQSlicerDoc::TakeCells() {
    return std::move(m_cells);
}

void CQSlicerDoc::OnCellPrevNext(UINT id) {
    if (!HasImage() || m_workMode == kWorkModePreview || m_workMode == kWorkModeNoImage)
        return;
    const int target = id == kCmdPrevCell ? m_currentCell - 1 : m_currentCell + 1;
    // The command can arrive without its update handler (accelerators).
    if (!GetCell(target))
        return;
    IDocHost& host = qlm::DocHost();
    // The frame is inverted once over the old cell to remove it and, after the change, once over
    // the new one to show it, so the two calls must stay on either side of SetCurrentCell.
    host.InvertCellFrame();
    SetCurrentCell(target);
    host.InvertCellFrame();
    host.UpdateCellNavigator(0, 1);
    host.UpdateRolloverBar(1, 1);
    host.UpdatePropertyBar();
}

void CQSlicerDoc::OnUpdateCellPrevNext(CCmdUI& ui) {
    const bool mode = m_workMode == kWorkModeSlicer || m_workMode == kWorkModeJavaScript ||
                      m_workMode == kWorkModeOptimizer;
    bool enable = HasImage() && mode;
    // For the next cell the size is turned into int before 1 is taken off, so an empty list gives
    // -1 and disables the command instead of wrapping to a huge number.
    if (ui.GetId() == kCmdPrevCell)
        enable = enable && m_currentCell > 0;
    else
        enable = enable && m_currentCell < int(m_cells.size()) - 1;
    ui.Enable(enable ? TRUE : FALSE);
}

void CQSlicerDoc::RegisterCellCommands() {
    OnCommandRange(kCmdPrevCell, kCmdNextCell, [this](UINT id) { OnCellPrevNext(id); });
    OnUpdateRange(kCmdPrevCell, kCmdNextCell, [this](CCmdUI& ui) { OnUpdateCellPrevNext(ui); });
}
