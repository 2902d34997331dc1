// The navigator's queries: which image, settings, rectangle, size,
// transparent colour and backdrop belong to a cell for the optimiser, by the
// image type chosen in the bar. Images are made once and kept in the
// holders of their cell, source or document; later queries return them.
#include "cell_navigator.h"

#include "aik_image.h"
#include "cell.h"
#include "message.h"
#include "q32base.h"
#include "slicer_doc.h"
#include "ui_settings.h"

#include <QListWidget>

namespace {

// Message id that Record hands to ReportError for each failure in these queries, whatever its
// cause; the sub and step numbers tell the places apart.
constexpr UINT kNoMemory = 1001;
constexpr int kModule = 9999;

// A sub of 0 keeps a failure silent, which is how queries probe for a source that may rightly be
// missing.
void Record(int sub, int step) {
    if (sub) ReportError(kNoMemory, kModule, sub, step);
}

// Gives null for a null holder, for an empty one and for an object of another class, since
// dynamic_cast of a null pointer is null. The holder keeps ownership, so callers must not delete
// the result.
CQAikImage* Held(const COwnedPtr* holder) {
    if (!holder) return nullptr;
    CObject* object = nullptr;
    holder->Get(&object);
    return dynamic_cast<CQAikImage*>(object);
}

RECT SizeRect(int width, int height) { return RECT{0, 0, width, height}; }

// A 24-bit single-frame image whose every pixel is the page colour.
CQAikImage* MakePageColourImage(CQSlicerDoc& doc, int width, int height) {
    // A source without a size arrives here as 0 x 0 and ends as null, which callers take as
    // failure to make the image.
    if (width <= 0 || height <= 0) return nullptr;
    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    // The frame is allocated with no size; its buffer, width and height are filled in below.
    if (!image || !image->AllocFrames(1, 0, 0, 24)) return nullptr;
    BYTE colour[3] = {0, 0, 0};
    doc.PageBackground().GetColor(&colour[0], &colour[1], &colour[2]);
    ImageFrame* frame = image->GetFrame(0);
    if (!buf32Alloc(&frame->buffer, 24, width, height, kBufKindFilled, colour)) return nullptr;
    // The buffer was allocated directly, so the frame's size and the canvas have to be brought in
    // line with it by hand.
    frame->width = width;
    frame->height = height;
    image->GrowCanvas(width, height);
    return image.release();
}

// A null source gives 0 x 0, so callers need no check of their own.
SIZE SourceSize(const CCellImageSource* source) {
    SIZE size{0, 0};
    if (source) source->GetImageSize(&size);
    return size;
}

} // namespace

// The answer of FindSource: pointers into the document's objects, none of them owned. When empty
// is set the pointers are still null, so callers test it before they follow one.
struct CCellNavigator::Source {
    CCellOpti* settings = nullptr;
    CCellImageHolder* file = nullptr;
    COwnedPtr* image = nullptr;
    COwnedPtr* backdrop = nullptr;
    CLMEArea* area = nullptr;
    CCellImageSource* source = nullptr; // null: the document image under the cell
    CLMBaseImage* base = nullptr;
    int cell = -1;         // the cell the document piece is cut for
    bool cut = false;      // base is a whole-page image; the entry shows cell's part
    // Can differ from cell: a single-cell rollover leaves cell at -1 and puts the rollover target
    // here.
    int backdropCell = -1; // the cell whose backdrop MakeCellImage builds
    bool empty = false;    // a cell of kind 2
    // The backdrop is a plain image in the page colour, as large as the source, and backdropCell
    // stays -1.
    bool pageColour = false;
    int step = 0; // of a missing source, for the caller's record
};

CQSlicerDoc* CCellNavigator::Doc() const { return CQSlicerDoc::GetActive(); }

// Decides per entry whether the rollover image or the cell's normal image answers. With target 3,
// optimiser mode 0 and the cell-mode flag clear, entry 3 stays a rollover while entry 5 falls back
// to its cell image.
int CCellNavigator::QueryType(int i) const {
    if (m_imageType == kSourceRollover &&
        !(i == m_rolloverTarget || m_optimizerMode != 0 || (UiFlags & kUiCellMode)))
        return kSourceCellImage;
    return m_imageType;
}

// Maps an entry and an image type to the holders and settings behind it, without making an image.
// TRUE with empty set means that the cell exists but has no image; FALSE leaves the pointers null
// and the reason in step, which is also reported unless sub is 0.
BOOL CCellNavigator::FindSource(int i, int type, Source* out, int sub) {
    *out = Source{};
    CQSlicerDoc* doc = Doc();
    auto fail = [&](int step) {
        out->step = step;
        Record(sub, step);
        return FALSE;
    };
    if (!doc) return fail(10);
    // Takes holders, settings and base from one source object. It leaves cell, backdropCell and
    // cut alone, so a case may set those before or after the call.
    auto fromSource = [&](CCellImageSource* source) {
        out->source = source;
        out->settings = source->GetSettings();
        out->file = source->GetHolder();
        out->image = &source->SourceHolder();
        out->backdrop = &source->BackdropHolder();
        out->area = &source->Area();
        out->base = &source->SourceImage();
    };
    switch (type) {
    case kSourceCellImage: {
        CCell* cell = doc->GetCell(i);
        if (!cell) return fail(10);
        out->cell = out->backdropCell = i;
        // Returns before a holder is set: a cell without an image is a valid answer, not an error.
        if (cell->GetKind() == kCellNoImage) {
            out->empty = true;
            return TRUE;
        }
        // The image comes from the cell's own source, but backdropCell is already i, so the
        // backdrop is still the one made for the cell.
        if (cell->GetKind() == kCellExternalImage) {
            if (!cell->GetExternalSource()) return fail(20);
            fromSource(cell->GetExternalSource());
            return TRUE;
        }
        // The source stays null here, which tells callers to cut the image from the document with
        // GetCellSourceImage. Both holders belong to the cell, while area and base are the
        // document's.
        out->settings = &cell->Opti();
        out->file = &cell->Holder();
        out->image = &cell->FirstCache();
        out->backdrop = &cell->SecondCache();
        out->area = &doc->EmphasisArea();
        out->base = &doc->DocImage();
        out->cut = true;
        return TRUE;
    }
    case kSourceCellBackground: {
        CCell* cell = doc->GetCell(i);
        CCellImageSource* background = cell ? cell->GetBackgroundSource() : nullptr;
        // Only a background that comes from a file counts; whether it is enabled is not looked at
        // here.
        if (!background || !background->m_isFile) return fail(30);
        fromSource(background);
        out->pageColour = true;
        return TRUE;
    }
    // The table has one background, so i plays no part.
    case kSourceTableBackground:
        if (!doc->TableBackground().m_isFile) return fail(40);
        fromSource(&doc->TableBackground());
        out->pageColour = true;
        return TRUE;
    // Every type not handled above is treated as the rollover image.
    default:
        break;
    }
    const int event = m_rolloverEvent;
    // In this mode the picture belongs to the current cell's entry for the event, looked up by
    // m_rolloverTarget; i is ignored.
    if (doc->IsSingleCellRollover()) {
        CCell* current = doc->GetCell(doc->GetCurrentCell());
        CCellImageSource* target =
            current ? current->Java().Entry(event).GetTargetImage(m_rolloverTarget) : nullptr;
        if (!target) return fail(50);
        fromSource(target);
        out->backdropCell = m_rolloverTarget;
        return TRUE;
    }
    CCell* cell = doc->GetCell(i);
    CCellImageSource* piece = cell ? cell->Java().Entry(event).GetOwnImage() : nullptr;
    if (!piece) return fail(60);
    fromSource(piece);
    // These must follow fromSource, which has just set base and area to the piece's own. The
    // holders stay with the piece, while the base is the image of the whole page in this rollover
    // state.
    out->base = &doc->RolloverStateImage(event);
    out->area = &doc->RolloverEmphasisArea(event);
    out->cell = out->backdropCell = i;
    out->cut = true;
    return TRUE;
}

// Hands out the holders of an entry with the source image already in place. The pointers lead to
// the document's own holders, so the caller must neither free nor keep them beyond the document.
// On failure all five are null.
BOOL CCellNavigator::GetSourceImageSet(int i, CCellOpti** settings, CCellImageHolder** file,
                                       COwnedPtr** source, COwnedPtr** backdrop,
                                       CLMEArea** area) {
    // The remembered size belongs to the last image queried, so it is cleared before a lookup that
    // may fail.
    m_cachedWidth = m_cachedHeight = 0;
    const int type = QueryType(i);
    int index = i;
    // A rollover shared by several cells is answered with the target's piece in optimiser mode 0,
    // even if the cell-mode flag let another entry through as a rollover.
    if (type == kSourceRollover && Doc() && !Doc()->IsSingleCellRollover() && m_optimizerMode == 0)
        index = m_rolloverTarget;
    Source s;
    auto none = [&] {
        *settings = nullptr, *file = nullptr, *source = nullptr, *backdrop = nullptr;
        *area = nullptr;
        return FALSE;
    };
    if (!FindSource(index, type, &s, 210)) return none();
    if (s.empty) return TRUE;
    *settings = s.settings, *file = s.file, *source = s.image, *backdrop = s.backdrop;
    *area = s.area;
    // The image is made on the first query only; afterwards the holder has it.
    if (s.image->IsEmpty()) {
        CQAikImage* image = s.source ? s.source->GetFrameImage(0)
                                     : Doc()->GetCellSourceImage(s.cell);
        if (!image) {
            Record(210, s.step ? s.step : (s.source ? 20 : 10));
            return none();
        }
        s.image->Attach(image);
    }
    // Read back through the holder, so an image kept from before and one just made are treated
    // alike.
    if (const CQAikImage* image = Held(s.image)) {
        m_cachedWidth = image->Width();
        m_cachedHeight = image->Height();
    }
    // The backdrop of an opaque image is made when the frame list asks for it.
    bool masked = false;
    // One frame with a mask is enough, and the loop stops there. Frame pointers may be null and
    // are skipped.
    if (const CQAikImage* image = Held(s.image))
        for (int f = 0; f < image->GetFrameCount() && !masked; ++f)
            masked = image->GetFrame(f) && image->GetFrame(f)->mask;
    // The result is not needed, because GetSourcePiece attaches it to the same backdrop holder. It
    // works out the type again from index and reaches the same source, as the rollover target
    // always passes QueryType as a rollover.
    if (masked && s.backdrop->IsEmpty()) GetSourcePiece(index, true);
    return TRUE;
}

// Returns the image kept in the entry's holder, making it if needed; it stays the holder's. As a
// side effect the size is remembered for GetSourceRect and GetSourceSize.
CQAikImage* CCellNavigator::GetSourceImage(int i) {
    Source s;
    const int type = QueryType(i);
    // Kind 2 and missing backgrounds give null without an error.
    const int sub = type == kSourceCellBackground || type == kSourceTableBackground ? 0 : 211;
    if (!FindSource(i, type, &s, sub) || s.empty) return nullptr;
    if (s.image->IsEmpty()) {
        CQAikImage* image = s.source ? s.source->GetFrameImage(0)
                                     : Doc()->GetCellSourceImage(s.cell);
        if (!image) {
            Record(211, s.source ? 20 : 10);
            return nullptr;
        }
        s.image->Attach(image);
    }
    // Null if the holder has an object that is not a CQAikImage; the remembered size is then left
    // as it was.
    CQAikImage* image = Held(s.image);
    if (image) {
        m_cachedWidth = image->Width();
        m_cachedHeight = image->Height();
    }
    return image;
}

// The page-colour backdrop of a background is kept as well when keep is
// false, so that no caller has to free what the query made.
CQAikImage* CCellNavigator::GetSourcePiece(int i, bool keep) {
    (void)keep;
    Source s;
    // A missing source is silent here; only a backdrop that could not be made is reported, under
    // sub 500.
    if (!FindSource(i, QueryType(i), &s, 0) || s.empty) return nullptr;
    // Once made, the backdrop is returned from its holder and not built again.
    if (CQAikImage* held = Held(s.backdrop)) return held;
    CQAikImage* image = nullptr;
    if (s.pageColour) {
        const SIZE size = SourceSize(s.source);
        image = MakePageColourImage(*Doc(), size.cx, size.cy);
        if (!image) {
            Record(500, 10);
            return nullptr;
        }
    } else {
        // Covers cells and rollovers alike, since FindSource has already chosen the cell whose
        // backdrop is wanted.
        image = Doc()->MakeCellImage(s.backdropCell);
        if (!image) {
            Record(500, s.source ? 50 : 20);
            return nullptr;
        }
    }
    // The holder owns the image from here on, and the caller gets a borrowed pointer.
    s.backdrop->Attach(image);
    return image;
}

// Works from m_imageType itself, not from QueryType, so the fallback to the cell image does not
// apply. On failure the rectangle is all zero.
void CCellNavigator::GetSourceRect(RECT* out, int i) {
    *out = RECT{};
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(i) : nullptr;
    switch (m_imageType) {
    case kSourceCellImage:
        if (!cell) return Record(550, 10);
        *out = cell->GetRect();
        return;
    case kSourceCellBackground:
    case kSourceTableBackground: {
        if (m_imageType == kSourceCellBackground && !cell) return Record(550, 20);
        Source s;
        if (!FindSource(i, m_imageType, &s, 0)) return Record(550, 30);
        // The size remembered from the last image query comes first; the source is asked only if
        // either side is missing.
        if (m_cachedWidth > 0 && m_cachedHeight > 0) {
            *out = SizeRect(m_cachedWidth, m_cachedHeight);
        } else {
            const SIZE size = SourceSize(s.source);
            *out = SizeRect(size.cx, size.cy);
        }
        return;
    }
    default:
        break;
    }
    if (!doc || !doc->GetCell(doc->GetCurrentCell())) return Record(550, 40);
    Source s;
    // The target's source has to exist even if the answer turns out to be the cell's rectangle.
    if (!FindSource(m_rolloverTarget, kSourceRollover, &s, 0)) return Record(550, 50);
    const bool single = doc->IsSingleCellRollover() != 0;
    // The source's size counts for a single-cell rollover in a non-zero optimiser mode, and in
    // mode 0 if the cell-mode flag is set. A shared rollover in a non-zero mode, or mode 0 without
    // the flag, gives the rectangle of cell i.
    if ((m_optimizerMode != 0 || (UiFlags & kUiCellMode)) && (single || m_optimizerMode == 0)) {
        const SIZE size = SourceSize(s.source);
        *out = SizeRect(size.cx, size.cy);
    } else if (cell) {
        *out = cell->GetRect();
    } else {
        Record(550, 10);
    }
}

// A remembered size answers at once and i is then not looked at. Otherwise GetSourceImage loads
// the image and remembers its size, so the next call takes the short way.
void CCellNavigator::GetSourceSize(SIZE* out, int i) {
    if (m_cachedWidth > 0 || m_cachedHeight > 0) {
        *out = SIZE{m_cachedWidth, m_cachedHeight};
        return;
    }
    if (const CQAikImage* image = GetSourceImage(i)) {
        *out = SIZE{image->Width(), image->Height()};
        return;
    }
    *out = SIZE{0, 0};
    Record(555, 10);
}

// The size is -1 for a missing source or an empty cell. A piece cut from the document reports the
// size of the document's file, not a share of it.
void CCellNavigator::GetSourceFileSize(int entry, int* out) {
    *out = -1;
    Source s;
    if (!FindSource(entry, QueryType(entry), &s, 0) || s.empty) return;
    *out = s.source ? s.source->GetFileSize() : Doc()->GetSourceFileSize();
}

// The return value and the colour are separate answers: TRUE can come with COLORREF(-1), meaning
// no colour was found, so callers have to look at both.
BOOL CCellNavigator::GetTransparentColor(int i, COLORREF* out) {
    *out = COLORREF(-1);
    CQSlicerDoc* doc = Doc();
    if (!doc) return FALSE;
    // Only the first frame is asked; an image without frames gives COLORREF(-1).
    auto colourOf = [](const CQAikImage& image) {
        const ImageFrame* frame = image.GetFrameCount() > 0 ? image.GetFrame(0) : nullptr;
        return frame ? frame->transparentColour : COLORREF(-1);
    };
    const CCell* current = doc->GetCell(doc->GetCurrentCell());
    switch (m_imageType) {
    case kSourceCellImage: {
        const CCell* cell = doc->GetCell(i);
        if (cell && cell->GetKind() == kCellExternalImage && cell->GetExternalSource()) {
            *out = colourOf(cell->GetExternalSource()->SourceImage());
            return TRUE;
        }
        // The document's own colour is offered only while the document is a single cell. The
        // current frame is raised to at least 0, and a frame past the end gives COLORREF(-1).
        if (doc->GetCellCount() == 1 &&
            !(current && current->GetKind() == kCellExternalImage)) {
            const int frame = std::max(0, doc->GetCurrentFrame());
            const ImageFrame* f =
                frame < doc->DocImage().GetFrameCount() ? doc->DocImage().GetFrame(frame) : nullptr;
            *out = f ? f->transparentColour : COLORREF(-1);
            return TRUE;
        }
        return FALSE;
    }
    case kSourceCellBackground: {
        // The background is that of the current cell, not of cell i.
        const CCellImageSource* background = current ? current->GetBackgroundSource() : nullptr;
        if (!background || !background->m_enabled || !background->m_isFile) return FALSE;
        *out = colourOf(background->SourceImage());
        return TRUE;
    }
    case kSourceTableBackground:
        if (!doc->TableBackground().m_enabled || !doc->TableBackground().m_isFile) return FALSE;
        *out = colourOf(doc->TableBackground().SourceImage());
        return TRUE;
    default:
        break;
    }
    // A shared rollover skips this and returns TRUE with COLORREF(-1). For a single-cell rollover
    // a successful FindSource has always set source, so it is used without a test.
    if (doc->IsSingleCellRollover()) {
        Source s;
        if (FindSource(m_rolloverTarget, kSourceRollover, &s, 0))
            *out = colourOf(s.source->SourceImage());
    }
    return TRUE;
}

// Gives the holders of the picture to show and of what lies behind it. Document cells and shared
// rollovers are shown as the whole page, everything else as the single source. Both pointers stay
// null on failure.
BOOL CCellNavigator::GetDisplayImages(COwnedPtr** image, COwnedPtr** backdrop) {
    *image = *backdrop = nullptr;
    CQSlicerDoc* doc = Doc();
    if (!doc) return FALSE;
    const int currentIndex = doc->GetCurrentCell();
    const CCell* current = doc->GetCell(currentIndex);
    CQAikImage* shown = nullptr;
    const bool multi = m_imageType == kSourceRollover && !doc->IsSingleCellRollover();
    if ((m_imageType == kSourceCellImage && current && current->GetKind() == kCellDocumentImage) ||
        multi) {
        // A shared rollover has one page image per event, apart from the page image of the normal
        // state.
        COwnedPtr& whole =
            multi ? doc->RolloverDisplayCache(m_rolloverEvent) : doc->DocDisplayCache();
        if (whole.IsEmpty()) {
            CQAikImage* made =
                multi ? doc->RolloverStateImage(m_rolloverEvent).BuildOutputImage(-1)
                      : doc->GetFrameImageCopy(std::max(0, doc->GetCurrentFrame()));
            if (!made) {
                Record(220, multi ? 90 : 10);
                return FALSE;
            }
            whole.Attach(made);
        }
        COwnedPtr& table = doc->PageDisplayCache();
        // BuildDisplayImage is called only if the holder is empty, and its result is merely
        // tested; what is handed out is the holder itself.
        if (table.IsEmpty() && !BuildDisplayImage()) {
            Record(220, multi ? 100 : 20);
            return FALSE;
        }
        *image = &whole;
        *backdrop = &table;
        shown = Held(&whole);
    } else {
        Source s;
        // The rollover is looked up by its target, every other type by the current cell.
        const int index = m_imageType == kSourceRollover ? m_rolloverTarget : currentIndex;
        if (!FindSource(index, m_imageType, &s, 220) || s.empty) return FALSE;
        // GetSourceImage normally fills the holder that s.image points to; the branch runs only if
        // there is still no image in it.
        if (!GetSourceImage(index) && !Held(s.image)) {
            // the rollover target's picture: made from its own source
            if (CQAikImage* made = s.source ? s.source->GetFrameImage(0) : nullptr)
                s.image->Attach(made);
        }
        // A backdrop that cannot be made does not fail the query, so the caller must be ready for
        // an empty holder.
        if (s.backdrop->IsEmpty()) {
            CQAikImage* made =
                s.pageColour ? MakePageColourImage(*doc, SourceSize(s.source).cx,
                                                   SourceSize(s.source).cy)
                             : doc->MakeCellImage(s.backdropCell);
            if (made) s.backdrop->Attach(made);
        }
        *image = s.image;
        *backdrop = s.backdrop;
        shown = Held(s.image);
    }
    // The remembered size is now that of the picture shown, which is the whole page in the first
    // branch.
    if (shown) {
        m_cachedWidth = shown->Width();
        m_cachedHeight = shown->Height();
    }
    return TRUE;
}

// The source of the bar's current entry: the rollover target's for the
// rollover image, else the current cell's; FALSE for none or an empty cell.
BOOL CCellNavigator::FindCurrentSource(Source* out) {
    CQSlicerDoc* doc = Doc();
    if (!doc) return FALSE;
    const int index =
        m_imageType == kSourceRollover ? m_rolloverTarget : doc->GetCurrentCell();
    // Silent lookup. The empty flag is read only after FindSource has succeeded.
    return FindSource(index, m_imageType, out, 0) && !out->empty;
}

// For a document piece the image is the whole page, not the cell's part; GetSourcePart tells which
// rectangle of it belongs to the entry.
BOOL CCellNavigator::GetSourceImageAndSettings(CLMBaseImage** image, CLMEArea** area) {
    *image = nullptr;
    *area = nullptr;
    Source s;
    if (!FindCurrentSource(&s) || !s.base) return FALSE;
    *image = s.base;
    *area = s.area;
    return TRUE;
}

// FALSE means that the base image belongs to the entry as a whole, or that there is no source; the
// rectangle is then zero.
BOOL CCellNavigator::GetSourcePart(RECT* out) {
    *out = RECT{};
    Source s;
    const CCell* cell = FindCurrentSource(&s) && s.cut ? Doc()->GetCell(s.cell) : nullptr;
    if (!cell) return FALSE;
    *out = cell->GetRect();
    return TRUE;
}

// Returns an image that the caller does not own. Backgrounds have no such image and give null
// without a report.
CQAikImage* CCellNavigator::BuildDisplayImage() {
    CQSlicerDoc* doc = Doc();
    if (!doc) return nullptr;
    if (m_imageType == kSourceCellBackground || m_imageType == kSourceTableBackground)
        return nullptr;
    if (m_imageType == kSourceRollover && doc->IsSingleCellRollover()) {
        Source s;
        if (!FindSource(m_rolloverTarget, kSourceRollover, &s, 0)) return nullptr;
        // Shares the backdrop holder with GetSourcePiece and GetDisplayImages, so whichever comes
        // first makes the image for all.
        if (CQAikImage* held = Held(s.backdrop)) return held;
        CQAikImage* made = doc->MakeCellImage(m_rolloverTarget);
        if (!made) {
            Record(600, 110);
            return nullptr;
        }
        s.backdrop->Attach(made);
        return made;
    }
    int step = 0;
    // TableImage passes back the step at which it failed, which goes into the report unchanged.
    CQAikImage* table = doc->TableImage(&step);
    if (!table) Record(600, step);
    return table;
}

BOOL CCellNavigator::IsDocumentImageSelected() {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    return m_imageType == kSourceCellImage && cell && cell->GetKind() == kCellDocumentImage;
}

// A cell that does not exist counts as empty.
BOOL CCellNavigator::IsEmptyCell(int i) {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(i) : nullptr;
    return !cell || cell->GetKind() == kCellNoImage;
}

// Unlike IsEmptyCell, this answers FALSE for a missing cell as well as for an external or empty
// one.
BOOL CCellNavigator::HasNoOwnImage(int i) {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(i) : nullptr;
    return cell && cell->GetKind() == kCellDocumentImage;
}

// A rollover uses the document's state image only if it is shared; i matters for the cell image
// type alone.
BOOL CCellNavigator::UsesDocumentImage(int i) {
    CQSlicerDoc* doc = Doc();
    if (!doc) return FALSE;
    if (m_imageType == kSourceCellImage) return HasNoOwnImage(i);
    if (m_imageType == kSourceRollover) return !doc->IsSingleCellRollover();
    return FALSE;
}

BOOL CCellNavigator::IsSharedRolloverSource() {
    CQSlicerDoc* doc = Doc();
    return m_imageType == kSourceRollover && doc && !doc->IsSingleCellRollover();
}

// Gives -1 without a list, the same value QListWidget has for no current row.
int CCellNavigator::GetSelectedCell() {
    if (m_optimizerMode != 0 && m_imageType == kSourceRollover) return m_rolloverTarget;
    return m_cellList ? m_cellList->currentRow() : -1;
}

// TRUE if the current cell's rollover changes some cell other than the selected one. With cell 4
// selected, a single target 4 gives FALSE, a single target 6 gives TRUE, and targets 4 and 6 give
// TRUE through the second test.
BOOL CCellNavigator::IsRolloverImageChanged() {
    CQSlicerDoc* doc = Doc();
    if (m_imageType != kSourceRollover || !doc) return FALSE;
    const int index = doc->GetCurrentCell();
    const CCell* cell = doc->GetCell(index);
    if (!cell) return FALSE;
    const CRolloverState& entry = cell->Java().Entry(m_rolloverEvent);
    const int count = doc->GetCellCount();
    const int first = entry.FindFirstTarget(count);
    if (first < 0) return FALSE;
    return first != GetSelectedCell() || entry.FindNextTarget(count, first) >= 0;
}

// Cells -----------------------------------------------------------------------------------

void CCellNavigator::GetCellImages(int i, CCellOpti** settings, COwnedPtr* source,
                                   COwnedPtr* backdrop) {
    *settings = nullptr;
    // Source and backdrop are both optional; a null pointer skips that half of the work. The
    // settings stay null for a cell without an image.
    CQSlicerDoc* doc = Doc();
    CCell* cell = doc ? doc->GetCell(i) : nullptr;
    if (!cell) return Record(800, 10);
    if (cell->GetKind() == kCellDocumentImage) *settings = &cell->Opti();
    else if (cell->GetKind() == kCellExternalImage && cell->GetExternalSource())
        *settings = cell->GetExternalSource()->GetSettings();
    if (source) {
        if (cell->GetKind() == kCellNoImage) {
            // An empty cell clears the source holder, yet its backdrop is still made below.
            source->Reset();
        } else if (std::unique_ptr<CQAikImage> image = GetCellImage(i, nullptr)) {
            source->Attach(image.release());
        } else {
            // GetCellImage has reported its own cause already; this adds the place. The holder is
            // not touched, so it keeps what it had.
            Record(800, 20);
        }
    }
    if (backdrop) {
        if (CQAikImage* made = doc->MakeCellImage(i)) backdrop->Attach(made);
        else Record(800, 30);
    }
}

void CCellNavigator::GetCellRect(RECT* out, int i) {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(i) : nullptr;
    *out = cell ? cell->GetRect() : RECT{};
    if (!cell) Record(1550, 10);
}

void CCellNavigator::GetCellImageSize(SIZE* out, int i) {
    *out = SIZE{0, 0};
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(i) : nullptr;
    // A missing cell and an empty one are both reported, and the size stays 0 x 0.
    if (!cell || cell->GetKind() == kCellNoImage) return Record(1555, 10);
    if (cell->GetKind() == kCellExternalImage) {
        *out = SourceSize(cell->GetExternalSource());
    } else {
        const RECT& r = cell->GetRect();
        *out = SIZE{r.right - r.left, r.bottom - r.top};
    }
    // Callers get either a usable size or 0 x 0, never half of one: 120 x 0 becomes 0 x 0.
    if (out->cx <= 0 || out->cy <= 0) {
        *out = SIZE{0, 0};
        Record(1555, 20);
    }
}

// Makes a new image on each call and gives it to the caller. The holder never receives the image;
// it is only cleared if the cell has none.
std::unique_ptr<CQAikImage> CCellNavigator::GetCellImage(int i, COwnedPtr* holder) {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(i) : nullptr;
    if (!cell || cell->GetKind() == kCellNoImage) {
        if (holder) holder->Reset();
        return nullptr;
    }
    std::unique_ptr<CQAikImage> image;
    if (cell->GetKind() == kCellDocumentImage) {
        image.reset(doc->GetCellSourceImage(i));
        if (!image) Record(222, 10);
    } else {
        const CCellImageSource* source = cell->GetExternalSource();
        image.reset(source ? source->GetFrameImage(0) : nullptr);
        if (!image) Record(222, 20);
    }
    return image;
}

// Makes the cell's backdrop anew for the caller, past the holders that GetSourcePiece fills. A
// missing document is reported like a failed build.
std::unique_ptr<CQAikImage> CCellNavigator::GetCellPiece(int i, COwnedPtr* holder) {
    (void)holder;
    CQSlicerDoc* doc = Doc();
    std::unique_ptr<CQAikImage> image(doc ? doc->MakeCellImage(i) : nullptr);
    if (!image) Record(700, 10);
    return image;
}

// CellImageProvider: the set query as the navigator answers it; images are
// handed out as new objects.

void CCellNavigator::GetSourceImageSet(int entry, CCellOpti** settings, CCellImageHolder** file,
                                       COwnedPtr** sourceImage, COwnedPtr** sourcePiece,
                                       CLMEArea** area, int reserved) {
    (void)reserved;
    // Six arguments select the member defined above, so this does not call itself. The BOOL is
    // dropped; a failed lookup shows as null pointers.
    GetSourceImageSet(entry, settings, file, sourceImage, sourcePiece, area);
}

// The type of the second argument decides what a caller gets: an int selects the overloads that
// return new images, a bool selects the GetSourcePiece that returns the kept one. This one neither
// reads nor fills the holder and leaves the remembered size alone.
std::unique_ptr<CQAikImage> CCellNavigator::GetSourceImage(int entry, int kind) {
    (void)kind;
    Source s;
    if (!FindSource(entry, QueryType(entry), &s, 211) || s.empty) return nullptr;
    std::unique_ptr<CQAikImage> image(s.source ? s.source->GetFrameImage(0)
                                               : Doc()->GetCellSourceImage(s.cell));
    if (!image) Record(211, s.source ? 20 : 10);
    return image;
}

std::unique_ptr<CQAikImage> CCellNavigator::GetSourcePiece(int entry, int kind) {
    (void)kind;
    // Unlike the query that keeps its backdrop, this one reports a missing source too.
    Source s;
    if (!FindSource(entry, QueryType(entry), &s, 500) || s.empty) return nullptr;
    const SIZE size = SourceSize(s.source);
    std::unique_ptr<CQAikImage> image(s.pageColour
                                          ? MakePageColourImage(*Doc(), size.cx, size.cy)
                                          : Doc()->MakeCellImage(s.backdropCell));
    if (!image) Record(500, s.pageColour ? 10 : 20);
    return image;
}
