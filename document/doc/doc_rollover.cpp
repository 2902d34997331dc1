// Rollover operations of the document: the program-wide event state, the
// target lists of the current cell's entry, rollover images of the chosen
// target and the page-size state images cut into cell pieces.
#include "slicer_doc.h"

#include "codepage.h"
#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "rollover_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Edits what a document's cells show on rollover events. The event being edited is program-wide
// state, and most methods start from the current cell's entry for it. With single-cell rollover, a
// chosen target cell gets an image file of its own, held by that entry. Otherwise one image per
// event is scaled to the document size, kept in m_rolloverOutputs and cut along the cell
// rectangles into each cell's own image. That output must be stored before the pieces are cut,
// since GetRolloverSourceImage reads it from there.
constexpr int kModule = 3009;
constexpr UINT kNoMemory = 1001;        // common library
constexpr UINT kCannotLoad = 4005;      // common library
constexpr UINT kFileNotFound = 20062;
constexpr UINT kNoRolloverCell = 61301;

// Guards each use of an event as an index into the entries and the per-event arrays; callers treat
// a failing event as "no entry".
bool ValidEvent(int event) { return event >= 0 && event < kRolloverEventCount; }

// The absolute differences make the corner order irrelevant: (50,40)-(10,10) gives 40 x 30, as
// (10,10)-(50,40) does.
SIZE RectSize(const RECT& rect) {
    return SIZE{std::abs(rect.right - rect.left), std::abs(rect.bottom - rect.top)};
}

RECT Normalised(const RECT& rect) {
    return RECT{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
}

// The current cell's entry for the current event, or null.
CRolloverState* CurrentEntry(const CQSlicerDoc& doc) {
    CCell* cell = doc.GetCell(doc.GetCurrentCell());
    const int event = qlm::CurrentRolloverEvent();
    return cell && ValidEvent(event) ? &cell->Java().Entry(event) : nullptr;
}

// Without a path the last argument depends on the id: 1001 and 4005 lie below 20000 and pass TRUE,
// 61301 passes FALSE. With a path it is FALSE and the path follows as the message's text argument.
void Show(UINT id, int sub, int step, const char* path = nullptr) {
    if (path)
        ShowMessageBox(nullptr, id, 0, 0, kModule, sub, step, FALSE, path);
    else
        ShowMessageBox(nullptr, id, 0, 0, kModule, sub, step, id < 20000 ? TRUE : FALSE);
}

// Copies the part of the frame inside `rect` (canvas coordinates; the frame
// covers the canvas from its corner) into a new frame of the rectangle's
// size. What lies outside the frame stays black and, when the frame has a
// mask, transparent.
bool CutFrame(const ImageFrame& source, const RECT& rect, ImageFrame* out, int* failedStep) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    *out = source;
    // The struct copy above also took the source's buffer and mask pointers. They are cleared
    // before anything can fail, so a half-made frame never leads to the source's pixels being
    // freed.
    out->width = w;
    out->height = h;
    out->left = 0;
    out->top = 0;
    out->buffer = 0;
    out->mask = nullptr;
    out->maskNotOwned = 0;
    out->paletteOwned = 0; // shared with the state image
    // Holds the new buffer until Release at the end, so every early return frees it and leaves
    // out->buffer at 0.
    qlm::ScopedBuf buffer;
    if (!buf32Alloc(buffer.Out(), 24, w, h, kBufKindPlain, nullptr)) {
        *failedStep = 10;
        return false;
    }
    const RECT frameRect{source.left, source.top, source.left + source.width,
                         source.top + source.height};
    // The shared area in canvas coordinates. With a frame covering x 0 to 120 and a cell from 100
    // to 160, part runs from 100 to 120: 20 columns are read at source x 100 and written at x 0,
    // and the other 40 keep their initial value.
    CRect part;
    const bool overlap = part.IntersectRect(frameRect, rect);
    if (overlap) {
        qlm::ScopedBuf pixels(Frame24Copy(source));
        if (!pixels || !buf32MergeBuf(pixels.Get(), part.left - source.left,
                                      part.top - source.top, part.right - part.left,
                                      part.bottom - part.top, buffer.Get(),
                                      part.left - rect.left, part.top - rect.top)) {
            *failedStep = 10;
            return false;
        }
    }
    if (source.mask) {
        // One byte per pixel in rows of exactly w bytes. The zeroes from calloc are what makes the
        // area outside the source frame transparent, so a plain malloc would not do.
        auto* mask = static_cast<BYTE*>(std::calloc(std::size_t(w) * std::size_t(h), 1));
        if (!mask) {
            *failedStep = 50;
            return false;
        }
        if (overlap) {
            const int partWidth = part.right - part.left;
            for (int y = part.top; y < part.bottom; ++y) {
                // Both offsets are relative to their own frame: the source row starts at
                // source.top and spans source.width bytes, the target row starts at rect.top and
                // spans w bytes.
                const BYTE* from = source.mask + std::size_t(y - source.top) * source.width +
                                   std::size_t(part.left - source.left);
                BYTE* to =
                    mask + std::size_t(y - rect.top) * w + std::size_t(part.left - rect.left);
                std::memcpy(to, from, std::size_t(partWidth));
            }
        }
        out->mask = mask;
    }
    out->buffer = buffer.Release();
    return true;
}

// Works on a partly filled array as well, because calloc left the unused slots with buffer 0 and a
// null mask. Palettes are left alone, since the cut frames only share them.
void FreeCutFrames(ImageFrame* frames, int count) {
    for (int i = 0; i < count; ++i) {
        if (frames[i].buffer)
            buf32Free(frames[i].buffer);
        std::free(frames[i].mask);
    }
    std::free(frames);
}

} // namespace

int CQSlicerDoc::GetRolloverState() const {
    return qlm::CurrentRolloverEvent();
}

void CQSlicerDoc::SetRolloverState(int event) {
    // Entries are indexed by the event: anything else would address none.
    if (ValidEvent(event))
        qlm::SetCurrentRolloverEvent(event);
}

int CQSlicerDoc::IsStateEnabled(int event) const {
    return qlm::RolloverEventEnabled(event);
}

// Any positive value enables the current event; zero and negative values disable it.
void CQSlicerDoc::EnableCurrentState(int value) {
    const int event = qlm::CurrentRolloverEvent();
    if (ValidEvent(event))
        qlm::SetRolloverEventEnabled(event, value > 0 ? 1 : 0);
}

// Looks the target up without changing the entry: a missing entry or a chosen index outside its
// lists falls back to the current cell. The result is also noted in m_rolloverTargetCell, which
// some callers want more than the returned pointer.
CCell* CQSlicerDoc::GetRolloverTargetCell() {
    const CRolloverState* entry = CurrentEntry(*this);
    int target = entry ? entry->m_chosenTarget : -1;
    if (!entry || target < 0 || target >= entry->GetTargetCount())
        target = m_currentCell;
    m_rolloverTargetCell = target;
    return GetCell(target);
}

// Unlike GetRolloverTargetCell, this searches the entry for its first target when the chosen index
// is unusable. Only when the search finds none is the entry itself changed, to the current cell.
int CQSlicerDoc::GetRolloverCellIndex() {
    CRolloverState* entry = CurrentEntry(*this);
    if (!entry) {
        m_rolloverTargetCell = m_currentCell;
        return m_currentCell;
    }
    int target = entry->m_chosenTarget;
    // A stored index outside the lists (a pasted or older entry) means none.
    if (target < 0 || target >= entry->GetTargetCount()) {
        target = entry->FindFirstTarget(GetCellCount());
        if (target < 0) {
            target = m_currentCell;
            entry->m_chosenTarget = target;
        }
    }
    m_rolloverTargetCell = target;
    return target;
}

// Stores the index unchecked; GetRolloverTargetCell and GetRolloverCellIndex test it against the
// target lists when they read it.
void CQSlicerDoc::SetRolloverCellIndex(int cell) {
    if (CRolloverState* entry = CurrentEntry(*this))
        entry->m_chosenTarget = cell;
    m_rolloverTargetCell = cell;
}

void CQSlicerDoc::ToggleRolloverTarget(int cell) {
    CRolloverState* entry = CurrentEntry(*this);
    // Leaves before the first TellOptimizer call, so that the FALSE and TRUE calls below stay
    // paired.
    if (!entry || cell < 0 || cell >= entry->GetTargetCount())
        return;
    TellOptimizer(FALSE);
    entry->SetTargetFlag(cell, entry->GetTargetFlag(cell) ? 0 : 1);
    // The cell becomes the chosen one even when its flag was just switched off.
    entry->m_chosenTarget = cell;
    m_rolloverTargetCell = cell;
    TellOptimizer(TRUE);
}

// Loads the file into the chosen target of the current cell's entry, optionally snaps the target
// cell to the picture's size, then builds the image at the final cell size over the cell's own
// picture as backdrop. Each failure shows a message and gives FALSE.
BOOL CQSlicerDoc::SetRolloverImageFile(const char* path) {
    constexpr int kSub = 1990;
    if (!path || !*path || !FileExists(path)) {
        Show(kFileNotFound, kSub, 10, path ? path : "");
        return FALSE;
    }
    // Called for its side effect: it sets m_rolloverTargetCell, read on the next line.
    GetRolloverTargetCell();
    const int target = m_rolloverTargetCell;
    CRolloverState* entry = CurrentEntry(*this);
    if (!entry || !GetCell(target) || !entry->GetTargetFlag(target)) {
        Show(kNoRolloverCell, kSub, 20);
        return FALSE;
    }
    // The file is loaded into a separate source first, so a failed load leaves the target's
    // previous image in place.
    std::unique_ptr<CCellImageSource> source(new (std::nothrow) CCellImageSource);
    if (!source) {
        Show(kNoMemory, kSub, 30);
        return FALSE;
    }
    if (!source->LoadFile(path)) {
        Show(kCannotLoad, kSub, 40);
        return FALSE;
    }
    SIZE imageSize{};
    source->GetImageSize(&imageSize);
    // Event and current cell are noted here because the entry has to be found again by these
    // numbers after snapping.
    const int event = qlm::CurrentRolloverEvent();
    const int current = m_currentCell;
    // The entry owns the source from here on, so source is empty afterwards and later failures
    // leave the new image in the entry.
    entry->SetTargetImage(target, std::move(source));

    if (PreferFlags & kPreferSnapToImage)
        SnapCellToSize(target, imageSize.cx, imageSize.cy);

    // Snapping derives the cells again: look everything up anew.
    CCell* owner = GetCell(current);
    CCell* targetCell = GetCell(target);
    CCellImageSource* image =
        owner && ValidEvent(event) ? owner->Java().Entry(event).GetTargetImage(target) : nullptr;
    if (!targetCell || !image) {
        Show(kNoMemory, kSub, 50);
        return FALSE;
    }
    // Measured after snapping, so the image is built for the size the cell really ended up with.
    const SIZE cellSize = RectSize(targetCell->GetRect());
    image->SetTargetSize(cellSize.cx, cellSize.cy);
    std::unique_ptr<CQAikImage> backdrop(MakeCellImage(target));
    if (!backdrop) {
        Show(kNoMemory, kSub, 50);
        return FALSE;
    }
    image->SetBackgroundPicture(std::move(backdrop));
    if (!image->BuildImage(nullptr)) {
        Show(kNoMemory, kSub, 60);
        return FALSE;
    }
    return TRUE;
}

// Rebuilds the current event's page-size image from the path in the current cell's entry and hands
// every cell its piece. The old image and output are dropped first, so an empty path simply means
// no state image and counts as success.
BOOL CQSlicerDoc::LoadStateImage() {
    constexpr int kSub = 2100;
    const int event = qlm::CurrentRolloverEvent();
    if (!ValidEvent(event))
        return FALSE;
    CLMBaseImage& state = m_rolloverStateImages[std::size_t(event)];
    state.Clear();
    m_rolloverOutputs[std::size_t(event)].reset();
    ReleaseTemporaryRolloverSlot();

    std::string path;
    GetStateImagePath(&path);
    if (path.empty())
        return TRUE;
    if (!FileExists(path)) {
        Show(kFileNotFound, kSub, 10, path.c_str());
        return FALSE;
    }
    if (state.LoadChecked(path.c_str()) <= 0) {
        state.Clear();
        Show(kCannotLoad, kSub, 20);
        return FALSE;
    }

    int docSize[2] = {};
    m_docImage.GetOutputSize(docSize);
    std::unique_ptr<CQAikImage> output;
    // The fitting factor multiplies the present scale: a 200 pixel wide image in a 300 pixel wide
    // document has ScaleX raised by about 1.5. An empty document size or a failed resize leaves
    // output null and ends in the shared failure branch below.
    if (docSize[0] > 0 && docSize[1] > 0) {
        // FitScale lands the rounded output size exactly on the document's.
        state.SetScaleCrop(state.ScaleX() * qlm::FitScale(state.Width(), docSize[0]),
                           state.ScaleY() * qlm::FitScale(state.Height(), docSize[1]), RECT{});
        if (state.ResizeMasks(docSize[0], docSize[1], FALSE))
            output.reset(state.BuildOutputImage(-1));
    }
    if (!output) {
        state.Clear();
        Show(kNoMemory, kSub, 30);
        return FALSE;
    }
    // Must come before the loop, because GetRolloverSourceImage cuts its pieces from this stored
    // output.
    m_rolloverOutputs[std::size_t(event)] = std::move(output);

    for (int i = 0; i < GetCellCount(); ++i) {
        CCell* cell = GetCell(i);
        CRolloverState& entry = cell->Java().Entry(event);
        // An existing own image object is reused and only gets new contents; a new one is made
        // just for cells that have none for this event.
        if (!entry.GetOwnImage()) {
            std::unique_ptr<CCellImageSource> own(new (std::nothrow) CCellImageSource);
            if (!own) {
                Show(kNoMemory, kSub, 40);
                return FALSE;
            }
            entry.SetOwnImage(std::move(own));
        }
        CCellImageSource* own = entry.GetOwnImage();
        const SIZE size = RectSize(cell->GetRect());
        own->SetTargetSize(size.cx, size.cy);
        std::unique_ptr<CQAikImage> piece(GetRolloverSourceImage(i));
        std::unique_ptr<CQAikImage> backdrop(MakeCellImage(i));
        // A cell with an empty rectangle has no piece either and ends the load here. Cells handled
        // before it keep the pieces they already received.
        if (!piece || !backdrop) {
            Show(kNoMemory, kSub, 40);
            return FALSE;
        }
        own->SetImage(std::move(piece), &state.OriginalFormat(), &state.Comment());
        own->SetBackgroundPicture(std::move(backdrop));
    }
    return TRUE;
}

// Refreshes the rollover state after another cell was chosen. With single-cell rollover it
// rebuilds the chosen target's image and keeps a copy as preview; otherwise it only works out the
// target cell. A failure leaves the previous preview standing.
BOOL CQSlicerDoc::OnRolloverCellChosen() {
    constexpr int kSub = 2000;
    ReleaseTemporaryRolloverSlot();
    if (IsSingleCellRollover()) {
        std::string path;
        GetRolloverImagePath(&path);
        if (path.empty()) {
            m_rolloverPreview.reset();
        } else {
            if (!FileExists(path)) {
                Show(kCannotLoad, kSub, 10);
                return FALSE;
            }
            const CRolloverState* entry = CurrentEntry(*this);
            const int target = entry ? entry->m_chosenTarget : -1;
            CCellImageSource* image = entry ? entry->GetTargetImage(target) : nullptr;
            const CCell* cell = GetCell(target);
            if (!image || !cell)
                return FALSE;
            const SIZE size = RectSize(cell->GetRect());
            image->SetTargetSize(size.cx, size.cy);
            if (!image->BuildImage(nullptr) || !image->GetOutputImage())
                return FALSE;
            // The preview is a clone because the image's output belongs to the entry and may be
            // rebuilt or replaced there.
            std::unique_ptr<CQAikImage> preview(image->GetOutputImage()->CloneFullCanvas());
            if (!preview)
                return FALSE;
            m_rolloverPreview = std::move(preview);
        }
        // Called for its side effects on m_rolloverTargetCell and, when there is no target at all,
        // on the entry's chosen index.
        GetRolloverCellIndex();
    } else {
        GetRolloverTargetCell();
    }
    return TRUE;
}

// Cuts every frame of the current event's output down to one cell's rectangle, keeping loop count
// and source format. The caller owns the returned image; null means no output, no such cell, an
// empty rectangle or no memory, and only the last is reported.
CQAikImage* CQSlicerDoc::GetRolloverSourceImage(int cell) const {
    constexpr int kSub = 2900;
    const int event = qlm::CurrentRolloverEvent();
    const CQAikImage* state =
        ValidEvent(event) ? m_rolloverOutputs[std::size_t(event)].get() : nullptr;
    const CCell* target = GetCell(cell);
    if (!state || state->GetFrameCount() <= 0 || !target)
        return nullptr;
    const RECT rect = Normalised(target->GetRect());
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return nullptr;

    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    const int count = state->GetFrameCount();
    auto* frames = static_cast<ImageFrame*>(std::calloc(std::size_t(count), sizeof(ImageFrame)));
    if (!image || !frames) {
        std::free(frames);
        ReportError(kNoMemory, kModule, kSub, 10);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        int step = 0;
        if (!CutFrame(*state->GetFrame(i), rect, &frames[i], &step)) {
            // CutFrame began by copying the source frame into this slot. Zero buffer and mask make
            // sure FreeCutFrames releases only the frames finished before this one.
            frames[i].buffer = 0;
            frames[i].mask = nullptr;
            FreeCutFrames(frames, count);
            ReportError(kNoMemory, kModule, kSub, step);
            return nullptr;
        }
    }
    // On success the image takes over the frame array; on failure it is still ours to free.
    if (!image->AttachFrames(frames, count, state->GetLoopCount())) {
        FreeCutFrames(frames, count);
        ReportError(kNoMemory, kModule, kSub, 10);
        return nullptr;
    }
    image->SetSourceFormat(state->GetSourceFormat());
    return image.release();
}

// Resets the target lists of every cell for every event to the present cell count. When one reset
// fails, all cells are dropped and the document falls back to a one-cell grid.
void CQSlicerDoc::ResetRolloverTargets(BOOL deleteImages) {
    // Entries own their images, so nothing else could take them over:
    // they are deleted either way.
    (void)deleteImages;
    const int count = GetCellCount();
    for (int i = 0; i < count; ++i) {
        CCellJava& java = m_cells[std::size_t(i)]->Java();
        for (int event = 0; event < kRolloverEventCount; ++event) {
            if (java.Entry(event).ResetTargets(count, i))
                continue;
            // Stops endless recursion: should making the grid lead back here and fail again, the
            // inner call clears the cells but starts no further grid.
            static bool s_resetting = false;
            ShowMessageBox(nullptr, kNoMemory, 0, 0, kModule, 2020, 10, TRUE);
            m_cells.clear();
            if (!s_resetting) {
                s_resetting = true;
                MakeEvenGrid(1, 1, TRUE);
                s_resetting = false;
            }
            // The cells are gone or replaced, so java and count no longer describe anything and
            // the loops must not go on.
            return;
        }
    }
}

// Writes the page-size state image's path, which GetStateImagePath reads for the current cell.
// GetRolloverImagePath does not use this field: it takes its path from the target's loaded image.
void CQSlicerDoc::SetRolloverImagePath(int cell, const std::string& path) {
    CCell* target = GetCell(cell);
    const int event = qlm::CurrentRolloverEvent();
    if (!target || !ValidEvent(event))
        return;
    // The stored field holds 259 bytes in the system code page; cut on a
    // whole character.
    target->Java().Entry(event).SetStateImagePath(
        qlm::CutToGb18030Bytes(path, std::size_t(CRolloverState::kPathBytes - 1)));
}

void CQSlicerDoc::GetRolloverImagePath(std::string* out) {
    out->clear();
    CRolloverState* entry = CurrentEntry(*this);
    if (!entry)
        return;
    // Lists that were never set up are created on this first query, which is why the method is not
    // const. The reset may replace all cells and with them entry, so it returns at once with an
    // empty path.
    if (entry->GetTargetCount() == 0) {
        ResetRolloverTargets(TRUE);
        return;
    }
    const int target = entry->m_chosenTarget;
    if (!entry->GetTargetFlag(target))
        return;
    if (const CCellImageSource* image = entry->GetTargetImage(target))
        *out = image->GetPath();
}

void CQSlicerDoc::GetStateImagePath(std::string* out) const {
    const CRolloverState* entry = CurrentEntry(*this);
    *out = entry ? entry->GetStateImagePath() : std::string();
}

// With single-cell rollover this can also set up the target lists, through GetRolloverImagePath.
BOOL CQSlicerDoc::IsRolloverPathEmpty() {
    std::string path;
    if (IsSingleCellRollover())
        GetRolloverImagePath(&path);
    else
        GetStateImagePath(&path);
    return path.empty() ? TRUE : FALSE;
}

// Tells whether a flagged target of the current entry really has an image for the current event.
// Flags alone do not count.
BOOL CQSlicerDoc::HasRolloverTargets() const {
    const CRolloverState* entry = CurrentEntry(*this);
    if (!entry)
        return FALSE;
    const int event = qlm::CurrentRolloverEvent();
    const bool single = IsSingleCellRollover();
    // The lists may be longer or shorter than the cell array: with 5 cells and lists of 3, only 0
    // to 2 are tested. This also keeps GetCell(i) below from being null.
    const int end = std::min(GetCellCount(), entry->GetTargetCount());
    for (int i = 0; i < end; ++i) {
        if (!entry->GetTargetFlag(i))
            continue;
        // With single-cell rollover the image hangs on the current cell's entry, one per target;
        // otherwise it is the target cell's own piece of the state image.
        const CCellImageSource* image =
            single ? entry->GetTargetImage(i) : GetCell(i)->Java().Entry(event).GetOwnImage();
        if (image)
            return TRUE;
    }
    return FALSE;
}

// Covers all cells and all events, enabled or not. A sound counts only when its flag is set and
// its path is not empty.
BOOL CQSlicerDoc::HasRolloverAudio() const {
    for (const auto& cell : m_cells) {
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = cell->Java().Entry(event);
            if (entry.m_soundFlag && !entry.GetSoundPath().empty())
                return TRUE;
        }
    }
    return FALSE;
}

// The document keeps ownership. The pointer goes stale when LoadStateImage runs again for that
// event, so callers should not hold on to it.
CQAikImage* CQSlicerDoc::GetRolloverOutputImage(int event) const {
    return ValidEvent(event) ? m_rolloverOutputs[std::size_t(event)].get() : nullptr;
}

void CQSlicerDoc::ReleaseTemporaryRolloverSlot() {
    m_rolloverTemporary.reset();
}
