/*
 * Records, undoes and redoes document changes with snapshots of the cells and slice lines, and
 * recovers when a step fails. A snapshot holds the cells as archive data that name their image
 * sources by id, while the sources themselves stay alive in memory. A restore therefore reads
 * everything from the archive first, then detaches the sources from the present cells and lets the
 * read cells claim them by id. Whatever can fail comes before the old cells are destroyed, so a
 * throw during a commit is answered by putting lines and sources back.
 */
#include "slicer_doc.h"

#include "archive.h"
#include "cell_owner.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "format.h"
#include "message.h"

#include <cstdint>

namespace {

constexpr UINT kNoMemory = 1001; // common library

// While a cell array is read back, the cells' rollover data is checked
// against the cell count of the snapshot, not the document's present one.
class SnapshotCellOwner : public ICellOwner {
public:
    SnapshotCellOwner(CQSlicerDoc& doc, int count) : m_doc(doc), m_count(count) {}
    std::string GetTableKey() const override { return m_doc.GetTableKey(); }
    int GetCellCount() const override { return m_count; }
    void SetModifiedFlag(BOOL modified) override { m_doc.SetModifiedFlag(modified); }
    BOOL IsBlankTable() const override { return m_doc.IsBlankTable(); }
    BOOL IsSingleCellRollover() const override { return m_doc.IsSingleCellRollover(); }

private:
    CQSlicerDoc& m_doc;
    int m_count;
};

// Source ids are never reused within a run, so the id alone tells a live
// source from one that was deleted since the snapshot.
template <typename List> std::unique_ptr<CCellImageSource> TakeById(List& list, DWORD id) {
    if (!id)
        return nullptr;
    // Moving the source out leaves its entry empty, so a second cell that names the same id gets
    // nullptr and no source gets two owners.
    for (auto& entry : list)
        if (entry.source && SourceReference(entry.source.get()) == id)
            return std::move(entry.source);
    return nullptr;
}

// The slice lines' rectangles, row by row.
struct CellPlace {
    int row;
    int column;
    RECT rect;
};

// The order matters: entry i of the result is the place that ReattachCellSources gives to cell i.
std::vector<CellPlace> CollectPlaces(const CSLineMgr& lines) {
    std::vector<CellPlace> places;
    for (int row = 0; row < lines.GetRowCount(); ++row) {
        const int count = lines.GetCellCountInRow(row);
        for (int column = 0; column < count; ++column) {
            RECT rect{};
            int rowSpan = 0, colSpan = 0;
            if (!lines.GetCell(row, column, &rect, &rowSpan, &colSpan))
                qlm::ThrowArchiveException();
            places.push_back(CellPlace{row, column, rect});
        }
    }
    return places;
}

} // namespace

void CQSlicerDoc::RecordUndo(int action, void* arg) {
    const bool recorded = (action >= kUndoClearMap && action <= kUndoAreaAlt) ||
                          (action >= kUndoEvenSlice && action <= kUndoMoveSliceLine) ||
                          (action >= kUndoPasteCellProps && action <= kUndoCellAlt) ||
                          (action >= kUndoTransparency && action <= kUndoEmphasisArea);
    if (!recorded)
        return;
    // arg is taken for a CLMBaseImage without a check, so callers must pass that type or null.
    std::unique_ptr<CQDoItem> item =
        CQDoItem::Create(this, action, static_cast<CLMBaseImage*>(arg));
    if (item && m_undo.AddItem(std::move(item)))
        return;
    // No later undo may apply to a state that was never recorded.
    m_undo.Clear();
    ShowMessageBox(nullptr, 20085, kNoMemory, MB_OK, 3003, 100, 10, FALSE);
}

void CQSlicerDoc::OnEditUndo() {
    if (m_undo.GetUndoCount() <= 0)
        return;
    // Set before the step runs, so the document counts as modified even when the step fails
    // halfway.
    SetModifiedFlag(TRUE);
    if (m_undo.Undo(0))
        return;
    // The other snapshots belong to a sequence of states that a half-done step has broken, so none
    // of them may be applied later.
    m_undo.Clear();
    RecoverAfterFailedUndo();
    ShowMessageBox(qlm::DocHost().MainWindow(), 20086, kNoMemory, MB_OK, 3007, 100, 10, FALSE);
}

void CQSlicerDoc::OnEditRedo() {
    if (m_undo.GetRedoCount() <= 0)
        return;
    SetModifiedFlag(TRUE);
    if (m_undo.Redo(0))
        return;
    m_undo.Clear();
    RecoverAfterFailedUndo();
    ShowMessageBox(qlm::DocHost().MainWindow(), 20088, kNoMemory, MB_OK, 3007, 200, 10, FALSE);
}

void CQSlicerDoc::OnUpdateEditUndo(CCmdUI& ui) {
    std::string name;
    // Index 0 is also what OnEditUndo passes to Undo, so the menu text names the step that would
    // run.
    m_undo.GetUndoName(&name, 0);
    const char* text = qlm::LoadOwnString(10082);
    ui.SetText(qlm::FormatTemplate(text ? text : "", qlm::MakeFmtArgs(name)));
    ui.Enable(m_undo.GetUndoCount() > 0 && HasImage() && m_workMode != kWorkModePreview);
}

void CQSlicerDoc::OnUpdateEditRedo(CCmdUI& ui) {
    std::string name;
    m_undo.GetRedoName(&name, 0);
    const char* text = qlm::LoadOwnString(10110);
    ui.SetText(qlm::FormatTemplate(text ? text : "", qlm::MakeFmtArgs(name)));
    ui.Enable(m_undo.GetRedoCount() > 0 && HasImage() && m_workMode != kWorkModePreview);
}

void CQSlicerDoc::StoreCellArray(CArchive& ar) {
    // The rollover data stores the targets below the active owner's count.
    ScopedActiveCellOwner owner(this);
    // The count goes ahead of the cells because LoadCellArray needs it before the first cell is
    // read, to set up the owner they are checked against.
    ar.WriteCount(DWORD(m_cells.size()));
    for (const auto& cell : m_cells) {
        if (!cell)
            qlm::ThrowArchiveException();
        ar.WriteObject(cell.get());
    }
}

std::vector<std::unique_ptr<CCell>> CQSlicerDoc::LoadCellArray(CArchive& ar) {
    const DWORD count = ar.ReadCount();
    ar.EnsureAvailable(count, 2); // every cell has at least its tag
    // Declared before the scoped owner that points to it, so that it is destroyed after it.
    SnapshotCellOwner snapshotOwner(*this, int(count));
    ScopedActiveCellOwner owner(&snapshotOwner);
    std::vector<std::unique_ptr<CCell>> cells;
    cells.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<CCell> cell = ar.ReadOwnedObject<CCell>();
        if (!cell)
            qlm::ThrowArchiveException(CArchiveException::badIndex);
        cells.push_back(std::move(cell));
    }
    return cells;
}

void CQSlicerDoc::DetachCellSources() {
    // Leftovers of an earlier detach are deleted here, so the lists hold sources of the present
    // cells only.
    ClearDetachedSources();
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        CCell* cell = m_cells[i].get();
        if (!cell)
            continue;
        const int index = int(i);
        if (std::unique_ptr<CCellImageSource> source = cell->TakeExternalSource()) {
            // The stamp is read into a local first: the initialisers in the braces below run left
            // to right, and moving source out would leave a null pointer to ask.
            const DWORD stamp = source->GetStamp();
            // Records the cell's kind before the next line changes it; RestoreDetachedSources puts
            // the old kind back.
            m_detachedExternal.push_back({std::move(source), stamp, index, cell->GetKind(), -1});
            cell->SetKind(m_blankTable ? kCellNoImage : kCellDocumentImage);
        }
        if (std::unique_ptr<CCellImageSource> source = cell->TakeBackgroundSource()) {
            const DWORD stamp = source->GetStamp();
            m_detachedBackground.push_back({std::move(source), stamp, index, 0, -1});
        }
        for (int event = 0; event < kRolloverEventCount; ++event) {
            CRolloverState& entry = cell->Java().Entry(event);
            if (std::unique_ptr<CCellImageSource> source = entry.TakeOwnImage()) {
                const DWORD stamp = source->GetStamp();
                // In this list the fourth field is the event, and a target of -1 marks the entry's
                // own image as opposed to one of its target images.
                m_detachedRollover.push_back({std::move(source), stamp, index, event, -1});
            }
            for (int target = 0; target < entry.GetTargetCount(); ++target) {
                if (std::unique_ptr<CCellImageSource> source = entry.TakeTargetImage(target)) {
                    const DWORD stamp = source->GetStamp();
                    m_detachedRollover.push_back({std::move(source), stamp, index, event, target});
                }
            }
        }
    }
}

// Needs DetachCellSources to have run and m_lines to hold the lines that the cells belong to. All
// throws come before m_cells is cleared, which the callers rely on to roll back.
void CQSlicerDoc::ReattachCellSources(std::vector<std::unique_ptr<CCell>> cells) {
    if (!m_lines)
        qlm::ThrowArchiveException();
    const std::vector<CellPlace> places = CollectPlaces(*m_lines);
    if (places.size() > cells.size())
        qlm::ThrowArchiveException(CArchiveException::badIndex);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (!cells[i])
            qlm::ThrowArchiveException(CArchiveException::badIndex);
    // Surplus cells are cut off: with 4 places, 5 read cells lose the last one, while 3 have
    // already thrown above.
    cells.resize(places.size());

    // Nothing below throws: the document's old cells go, the read ones take
    // their places and the live sources they name.
    m_cells.clear();
    for (std::size_t i = 0; i < places.size(); ++i) {
        CCell& cell = *cells[i];
        const CellPlace& place = places[i];
        // Row, column and rectangle come from the lines rather than from the read cell.
        cell.SetRowColumn(place.row, place.column);
        cell.SetRect(place.rect);
        cell.Holder().Clear(TRUE);
        cell.FirstCache().Reset();
        cell.SecondCache().Reset();

        // A source replaced by loading another image into its cell waits in
        // the document's pool, so that the undo of the load gives it back.
        std::unique_ptr<CCellImageSource> external =
            TakeById(m_detachedExternal, cell.GetLoadedExternalRef());
        if (!external)
            external = TakeReplacedSource(cell.GetLoadedExternalRef());
        if (external) {
            const int width = place.rect.right - place.rect.left;
            const int height = place.rect.bottom - place.rect.top;
            // A live source may be fitted to another size by now: one set for 100 by 80 in a place
            // of 120 by 80 gets the new size, loses its background picture and has its holder
            // cleared.
            if (external->GetTargetWidth() != width || external->GetTargetHeight() != height) {
                external->SetTargetSize(width, height);
                external->SetBackgroundPicture(nullptr);
                if (CCellImageHolder* holder = external->GetHolder())
                    holder->Clear(TRUE);
            }
            cell.SetExternalSource(std::move(external));
        } else if (cell.GetKind() == kCellExternalImage) {
            // The named source is in neither the list nor the pool, so the cell falls back to a
            // kind that needs no external source.
            cell.SetKind(m_blankTable ? kCellNoImage : kCellDocumentImage);
        }
        cell.SetBackgroundSource(TakeById(m_detachedBackground, cell.GetLoadedBackgroundRef()));
        for (int event = 0; event < kRolloverEventCount; ++event)
            cell.Java().Entry(event).ResolveReferences(
                [this](DWORD ref) { return TakeById(m_detachedRollover, ref); });
    }
    m_cells = std::move(cells);
    // External images no read cell named join the pool for a later redo;
    // the other sources are deleted.
    for (DetachedSource& entry : m_detachedExternal)
        if (entry.source)
            KeepReplacedSource(std::move(entry.source));
    ClearDetachedSources();
    // An index past the new end falls back to the first cell; CommitCellsAndLines sets its own
    // index afterwards.
    if (m_currentCell < 0 || m_currentCell >= int(m_cells.size()))
        m_currentCell = m_cells.empty() ? -1 : 0;
}

// ReadCellsAndLines expects cells, lines and current cell in this same order, so a change here
// must be made there too.
void CQSlicerDoc::StoreCellsAndLines(CArchive& ar) {
    if (!m_lines)
        qlm::ThrowArchiveException();
    StoreCellArray(ar);
    m_lines->Serialize(ar);
    ar << std::int32_t(m_currentCell);
}

CQSlicerDoc::SnapshotCells CQSlicerDoc::ReadCellsAndLines(CArchive& ar) {
    // Fills only a local state, so a damaged archive throws before the document's cells and lines
    // are touched.
    SnapshotCells state;
    state.cells = LoadCellArray(ar);
    state.lines = std::make_unique<CSLineMgr>();
    state.lines->Serialize(ar);
    std::int32_t current = 0;
    ar >> current;
    state.current = current;
    return state;
}

void CQSlicerDoc::CommitCellsAndLines(SnapshotCells state) {
    if (!state.lines)
        qlm::ThrowArchiveException();
    DetachCellSources();
    std::unique_ptr<CSLineMgr> oldLines = std::move(m_lines);
    // The new lines must be in place before ReattachCellSources runs, because it takes the cells'
    // rectangles from m_lines.
    m_lines = std::move(state.lines);
    try {
        ReattachCellSources(std::move(state.cells));
    } catch (...) {
        m_lines = std::move(oldLines);
        RestoreDetachedSources();
        throw;
    }
    const int count = int(m_cells.size());
    // With 5 cells a stored index of 7 gives 0; with no cells the result is -1.
    m_currentCell = state.current >= 0 && state.current < count ? state.current : (count ? 0 : -1);
}

void CQSlicerDoc::CommitCellArray(std::vector<std::unique_ptr<CCell>> cells) {
    // The lines stay as they are here, so the array must have as many cells as the document has
    // now.
    if (cells.size() != m_cells.size())
        qlm::ThrowArchiveException();
    DetachCellSources();
    try {
        ReattachCellSources(std::move(cells));
    } catch (...) {
        RestoreDetachedSources();
        throw;
    }
}

// Entries find their cells by index, so this is right only while m_cells is still the array they
// were taken from. With empty lists it changes nothing.
void CQSlicerDoc::RestoreDetachedSources() {
    for (DetachedSource& entry : m_detachedExternal) {
        CCell* cell = GetCell(entry.cell);
        if (!cell || !entry.source)
            continue;
        cell->SetExternalSource(std::move(entry.source));
        cell->SetKind(entry.kind);
    }
    for (DetachedSource& entry : m_detachedBackground) {
        CCell* cell = GetCell(entry.cell);
        if (cell && entry.source)
            cell->SetBackgroundSource(std::move(entry.source));
    }
    for (DetachedSource& entry : m_detachedRollover) {
        CCell* cell = GetCell(entry.cell);
        // entry.kind is an event number here and is checked before it indexes the rollover
        // entries.
        if (!cell || !entry.source || entry.kind < 0 || entry.kind >= kRolloverEventCount)
            continue;
        CRolloverState& state = cell->Java().Entry(entry.kind);
        if (entry.target < 0)
            state.SetOwnImage(std::move(entry.source));
        else
            state.SetTargetImage(entry.target, std::move(entry.source));
    }
    ClearDetachedSources();
}

void CQSlicerDoc::ClearDetachedSources() {
    m_detachedExternal.clear();
    m_detachedBackground.clear();
    m_detachedRollover.clear();
}

void CQSlicerDoc::RecoverAfterFailedUndo() {
    // Comes before the cells are updated below, while the recorded indexes still fit.
    RestoreDetachedSources();
    if (m_lines && m_lines->IsInitialised()) {
        // The failed step may have left the image half restored.
        MakeFrameImage();
        // Rows of 2 and 3 cells make 5 rectangles: with 5 cells only the rectangles are renewed,
        // with another number the cells are made from the lines again.
        int rectangles = 0;
        for (int row = 0; row < m_lines->GetRowCount(); ++row)
            rectangles += m_lines->GetCellCountInRow(row);
        // Cells that still match the lines keep everything they hold.
        UpdateCellsFromLines(rectangles == int(m_cells.size()) ? kCellsRectsOnly : kCellsFromLines);
    }
    if (m_currentCell < 0 || m_currentCell >= int(m_cells.size()))
        m_currentCell = m_cells.empty() ? -1 : 0;
    IDocHost& host = qlm::DocHost();
    host.UpdateCellNavigator(2, 2);
    host.UpdatePropertyBar();
    host.UpdateRolloverBar(2, 1);
    host.RefreshView(TRUE);
}

void CQSlicerDoc::RegisterUndoCommands() {
    OnCommand(kCmdEditUndo, [this] { OnEditUndo(); });
    OnCommand(kCmdEditRedo, [this] { OnEditRedo(); });
    OnUpdate(kCmdEditUndo, [this](CCmdUI& ui) { OnUpdateEditUndo(ui); });
    OnUpdate(kCmdEditRedo, [this](CCmdUI& ui) { OnUpdateEditRedo(ui); });
}
