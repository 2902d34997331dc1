// The images the document derives from the loaded image: the current-frame
// image, the work image the view shows, the per-cell background images and
// the pieces cut for one cell. Each is built on demand and dropped only when
// what it was made from changes.
#include "slicer_doc.h"

#include "doc_image_stats.h"
#include "image_probe.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "rollover_state.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr UINT kNoMemory = 1001; // the common library's out-of-memory text
constexpr UINT kCannotImportImage = 20048;
constexpr UINT kCannotImportLines = 20049;
constexpr UINT kCannotImportMask = 20050;

constexpr int kModuleDocImage = 3004;
constexpr int kSubWorkImage = 200;
constexpr int kSubImport = 600;
constexpr int kSubImportMask = 700;
constexpr int kSubLoadFile = 100;
constexpr UINT kCauseNotAnImage = 20151;
constexpr UINT kCauseDamaged = 20152;
constexpr int kModuleCellSource = 3006;
constexpr int kSubCellSource = 800;
constexpr int kModuleDoc = 3001;
constexpr int kSubRolloverImages = 7010;
constexpr int kSubBackgroundFill = 8099;

// The build mode of the image sources' frame images.
constexpr int kSourceBuildMode = 2;

qlm::DocImageStats g_stats;

int RectWidth(const RECT& r) { return r.right - r.left; }
int RectHeight(const RECT& r) { return r.bottom - r.top; }

// Right and bottom are exclusive: a rectangle from 0 to 100 fits an image 100 wide. Empty and
// inverted rectangles are refused, so callers can rely on a positive width and height afterwards.
bool RectInside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
           r.right <= width && r.bottom <= height;
}

// Accepts the -1 that m_currentFrame holds while there is no image, and answers null for it.
const ImageFrame* FrameAt(const CQAikImage* image, int frame) {
    if (!image || frame < 0 || frame >= image->GetFrameCount()) return nullptr;
    return image->GetFrame(frame);
}

// The holder keeps ownership. Null means either an empty holder or one that holds another type of
// object.
CQAikImage* ImageIn(const COwnedPtr& holder) {
    CObject* object = nullptr;
    holder.Get(&object);
    return dynamic_cast<CQAikImage*>(object);
}

void ClearHolder(CCellImageHolder* holder) {
    if (holder) holder->Clear(TRUE);
}

// What a source composed over the document goes: the picture under it and
// the file written from the composition.
void DropSourceBackground(CCellImageSource* source) {
    if (!source) return;
    source->SetBackgroundPicture(nullptr);
    ClearHolder(source->GetHolder());
}

// The source's own image changed (masks, emphasis area, frames or timing).
BOOL RebuildSource(CCellImageSource& source) {
    ClearHolder(source.GetHolder());
    // A source handed over in memory has no frames of its own: its picture
    // is the image itself and stays.
    if (source.SourceImage().GetFrameCount() > 0) source.ResetSourcePicture();
    // Counted before the build, so a failed attempt is counted too.
    ++g_stats.sourceBuilds;
    return source.BuildImage(nullptr);
}

// Replaces the first frame's pixels by a copy of its own.
bool OwnPixels(CQAikImage& image) {
    ImageFrame* frame = image.GetFrame(0);
    HBUF copy = 0;
    // The copy is made before the old buffer is let go, so a failure leaves the image with the
    // pixels it had.
    if (!frame || !buf32DupBuf(frame->buffer, &copy)) return false;
    buf32Free(frame->buffer);
    frame->buffer = copy;
    return true;
}

// Compares addresses: a copy with the same pixels does not match.
bool IsSourceOf(const CCellImageSource* source, const CQAikImage* image) {
    return source && image == &source->SourceImage();
}

// Why a document image did not load, in the user's words: no reader took the
// file, one took it and found it damaged or cut short, or what the loader
// recorded (its size, memory). A system error text left over from a
// reader's probing is no cause.
UINT LoadFailureCause(int loaded, const char* path) {
    // The sign of loaded selects the case. Above 0 the file was read but the frame or work image
    // could not be made, so memory is the default cause. Below 0 a reader took the file and
    // failed. With 0 no reader took it, and the probe below decides between damaged and not an
    // image.
    const DllErrInfo info = c32GetDLLErrInfo();
    const UINT recorded = info.set ? info.id : 0;
    if (loaded > 0) return recorded ? recorded : kNoMemory;
    if (loaded < 0) {
        // No recorded code, or one of these, is reported as damage. Another recorded code is
        // passed on unchanged, so a more exact cause is not lost.
        const bool damaged = recorded == 0 || recorded == 4005 || recorded == 4006 ||
                             recorded == 4020 || recorded == 4028;
        return damaged ? kCauseDamaged : recorded;
    }
    // A header some reader knows, and still no image: the rest is missing.
    for (const qlm::ProbeKind kind :
         {qlm::ProbeKind::Gif, qlm::ProbeKind::Png, qlm::ProbeKind::Jpeg, qlm::ProbeKind::Other})
        if (path && qlm::ProbeImage(path, kind).known) return kCauseDamaged;
    return kCauseNotAnImage;
}

} // namespace

namespace qlm {
DocImageStats& DocImageCounters() { return g_stats; }
} // namespace qlm

// Loading ---------------------------------------------------------------------------

BOOL CQSlicerDoc::LoadImageFile(const char* path) {
    // Set before the images are built, because BuildWorkImage composes the frame with this number.
    // On failure it goes back to -1, for which FrameAt finds no frame.
    m_currentFrame = 0;
    // Without this, LoadFailureCause could pick up a code recorded by an earlier operation.
    c32ResetDLLErrInfo();
    const int loaded = path ? m_docImage.LoadChecked(path) : 0;
    // The order matters: the work image is composed from the frame image, which is made from the
    // loaded frames.
    if (loaded > 0 && MakeFrameImage() && BuildWorkImage()) return TRUE;
    m_currentFrame = -1;
    const UINT cause = LoadFailureCause(loaded, path);
    c32SetDLLErrCause(0);
    ReportError(cause, kModuleDocImage, kSubLoadFile, loaded < 0 ? 20 : 10);
    return FALSE;
}

BOOL CQSlicerDoc::ImportImageBuffer(ImageFrame* frames, int count,
                                    std::unique_ptr<CSLineMgr> lines, int loopCount,
                                    BOOL showErrors) {
    // Both branches report the same id and step; showErrors chooses between a message box and a
    // silent report. The errorInfo argument has an effect in the message box branch alone.
    auto tell = [showErrors](UINT id, int step, BOOL errorInfo) {
        if (showErrors)
            ShowMessageBox(nullptr, id, 0, MB_OK, kModuleDocImage, kSubImport, step, errorInfo);
        else
            ReportError(id, kModuleDocImage, kSubImport, step);
    };
    auto fail = [&](UINT id, int step) {
        SetModifiedFlag(FALSE);
        tell(id, step, FALSE);
        return FALSE;
    };

    // Masks, scale and named masks of the previous image do not apply.
    m_docImage.Clear();
    if (!m_docImage.AttachFrames(frames, count, loopCount)) return fail(kCannotImportImage, 10);
    m_docImage.ResetScaleCrop();
    m_currentFrame = 0;
    if (!MakeFrameImage() || !BuildWorkImage()) {
        m_currentFrame = -1;
        return fail(kNoMemory, 20);
    }
    // One cell over the whole image is the starting state, and it is also what remains when no
    // lines are given.
    if (!MakeEvenGrid(1, 1, TRUE)) return fail(kNoMemory, 30);
    if (lines) {
        // Lines drawn for another size would cut cells outside the image.
        int size[2] = {0, 0};
        m_docImage.GetOutputSize(size);
        const bool fits = lines->IsInitialised() && lines->GetWidth() == size[0] &&
                          lines->GetHeight() == size[1];
        // Removes the single-cell grid made above before the imported lines take its place.
        DeleteLinesAndCells(TRUE, TRUE);
        InstallLines(std::move(lines));
        // Lines of another size are refused before cells are derived from them: lines for 800 x
        // 600 on a 640 x 480 image end here. The user is told, the grid goes back to one cell and
        // the import still succeeds, because the image itself is good.
        if (!fits || !UpdateCellsFromLines(kCellsDefaults)) {
            tell(kCannotImportLines, 40, TRUE);
            DeleteLinesAndCells(TRUE, TRUE);
            if (!MakeEvenGrid(1, 1, TRUE)) return fail(kNoMemory, 30);
        }
    }

    m_pageBackground.LoadFromPreferences();
    // The work image above was composed before the page background of the
    // preferences was known and before the cells existed.
    BuildWorkImage();
    SetModifiedFlag(TRUE);
    IDocHost& host = qlm::DocHost();
    host.ShowModeTabs(TRUE);
    m_slicerZoom = 1;
    m_optimizerZoom = 1;
    host.UpdateCellNavigator(2, 2);
    host.UpdateRolloverBar(2, 1);
    host.UpdatePropertyBar();
    // The mode is switched after the image, cells, zooms and bars are set up, so the host's mode
    // change finds a complete document.
    const int mode = LaunchMode == kLaunchPlain ? PreferSettings.plainStartWorkMode
                                                : PreferSettings.hostedStartWorkMode;
    host.SetWorkMode(*this, mode);
    return TRUE;
}

BOOL CQSlicerDoc::ImportMask(const BYTE* mask, int size, BOOL showErrors, const char* name) {
    if (!mask) return FALSE;
    // The mask must cover the canvas: fewer bytes would be read past their end.
    const long long needed = (long long)m_docImage.Width() * m_docImage.Height();
    if (needed <= 0 || size < needed || !m_docImage.ImportMask(mask, name && *name ? name : nullptr)) {
        if (showErrors)
            ShowMessageBox(nullptr, kCannotImportMask, 0, MB_OK, kModuleDocImage, kSubImportMask,
                           10, TRUE);
        return FALSE;
    }
    return TRUE;
}

// Frames ------------------------------------------------------------------------------

BOOL CQSlicerDoc::SelectFrame(int frame) {
    // Frames can be chosen in the modes numbered from kWorkModeSlicer to kWorkModeOptimizer;
    // elsewhere the call changes nothing.
    if (frame < 0 || frame >= GetFrameCount() || m_workMode < kWorkModeSlicer ||
        m_workMode > kWorkModeOptimizer)
        return FALSE;
    if (frame == m_currentFrame) return TRUE;
    IDocHost& host = qlm::DocHost();
    // The optimiser is told before the frame number changes and again after the work image and
    // view have followed, so the first call still sees the old frame.
    TellOptimizer(FALSE);
    m_currentFrame = frame;
    BuildWorkImage();
    host.UpdateCellNavigator(1, 0);
    host.UpdateRolloverBar(0, 1);
    host.RefreshView(FALSE);
    TellOptimizer(TRUE);
    return TRUE;
}

BOOL CQSlicerDoc::MakeFrameImage() {
    // Dropped first, so that a failure leaves no frame image instead of an outdated one;
    // BuildWorkImage then returns FALSE.
    m_frameImage.reset();
    if (m_docImage.GetFrameCount() <= 0) return FALSE;
    // The frame image is only read: it may share the document image's pixels.
    m_frameImage.reset(m_docImage.BuildOutputImage(-1, true));
    if (!m_frameImage) return FALSE;
    ++g_stats.frameImageBuilds;
    return TRUE;
}

CQAikImage* CQSlicerDoc::GetFrameImageCopy(int frame) const {
    // The result is a new image that the caller must delete. It is built from the document image,
    // so m_frameImage need not exist.
    if (frame < 0 || frame >= m_docImage.GetFrameCount()) return nullptr;
    return m_docImage.BuildOutputImage(frame);
}

// The work image ------------------------------------------------------------------------

BOOL CQSlicerDoc::BuildWorkImage(CQAikImage* target) {
    // With a target, the composition goes there and the members that describe m_workImage stay
    // untouched; without one they are updated along the way.
    CQAikImage& out = target ? *target : m_workImage;
    const ImageFrame* frame = FrameAt(m_frameImage.get(), m_currentFrame);
    if (!frame || frame->width <= 0 || frame->height <= 0) return FALSE;
    const int width = frame->width;
    const int height = frame->height;
    if (!target) m_workFrameStamp = 0; // not valid until composed again

    // Without a mask the work image shows the frame's own pixels until a
    // cell is composed over them.
    const bool shared = !target && !frame->mask && out.SetFromFrameShared(*frame);
    if (!target) m_workShared = shared;
    if (!shared) {
        // Reached with a mask, for a given target, or when sharing failed. The page background is
        // needed just in the first case, to show through the masked pixels.
        qlm::ScopedBuf background;
        if (frame->mask) {
            if (!buf32Alloc(background.Out(), 24, width, height, kBufKindPlain, nullptr))
                return WorkImageFailed(10);
            // This lock ends with the block, before the same buffer is locked again for reading.
            qlm::BufLock lock(background.Get(), kLockWriteWhole);
            if (!lock) return WorkImageFailed(10);
            if (!m_pageBackground.FillBuffer(width, height, nullptr, lock.Pixels())) return FALSE;
        }
        qlm::BufLock lock(background.Get(), kLockRead);
        // Without a mask there is no buffer to lock, so a failed lock counts as an error only when
        // a background was allocated.
        if (background && !lock) return WorkImageFailed(20);
        if (!out.SetFromFrameBlended(*frame, lock.Pixels(), frame->mask, width, height))
            return WorkImageFailed(20);
    }
    ++g_stats.workImageBuilds;
    bool composed = false;
    if (!ComposeCellsOver(out, width, height, &composed)) return FALSE;
    if (!target) {
        // Recorded after the cells' pass succeeded. An early return leaves the stamp at 0, which
        // makes RefreshWorkImage build everything again.
        m_workFrameStamp = m_frameImage->GetStamp();
        m_workFrame = m_currentFrame;
        m_workComposed = composed;
    }
    return TRUE;
}

BOOL CQSlicerDoc::RefreshWorkImage() {
    const ImageFrame* frame = FrameAt(m_frameImage.get(), m_currentFrame);
    // True while the work image still shows exactly the current frame: no mask, no cell composed,
    // same frame image, number and size. Then the cells' pass alone is enough. Once a cell has
    // been composed, its old pixels are in the work image, so the next refresh has to start from
    // the frame again.
    const bool plainCopy = frame && !frame->mask && !m_workComposed && m_workFrameStamp != 0 &&
                           m_workFrameStamp == m_frameImage->GetStamp() &&
                           m_workFrame == m_currentFrame && m_workImage.GetFrameCount() == 1 &&
                           m_workImage.Width() == frame->width &&
                           m_workImage.Height() == frame->height;
    if (!plainCopy) return BuildWorkImage();
    bool composed = false;
    // Cleared during the pass: if it fails partway, the half-composed image is not taken for a
    // plain copy later.
    m_workFrameStamp = 0;
    if (!ComposeCellsOver(m_workImage, frame->width, frame->height, &composed)) return FALSE;
    m_workFrameStamp = m_frameImage->GetStamp();
    m_workComposed = composed;
    return TRUE;
}

// Returns FALSE so that callers can return its result directly. The step tells the places apart:
// 10 and 20 come from the base image, 30 to 80 from the cells' pass.
BOOL CQSlicerDoc::WorkImageFailed(int step) {
    ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, MB_OK, kModuleDocImage,
                   kSubWorkImage, step, FALSE);
    return FALSE;
}

// The cells' pass of the work image: external sources get their backdrop,
// cells with a background image are composed over the work image.
BOOL CQSlicerDoc::ComposeCellsOver(CQAikImage& out, int width, int height, bool* composed) {
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        CCell& cell = *m_cells[i];
        const RECT rect = cell.GetRect();
        // Cells left from an image of another size are skipped, not failed:
        // the next derivation of the cells replaces them.
        if (!RectInside(rect, width, height)) continue;
        const int kind = cell.GetKind();
        if (kind == kCellNoImage) continue;
        if (kind == kCellExternalImage) {
            CCellImageSource* external = cell.GetExternalSource();
            // A background picture marks a source that was already built. DropSourceBackground
            // removes it, and that makes the next pass build the source again.
            if (!external || external->GetBackgroundPicture()) continue;
            std::unique_ptr<CQAikImage> picture(MakeCellImage(int(i)));
            if (!picture) return WorkImageFailed(30);
            // The composition needs the source at the size of the picture.
            external->SetTargetSize(RectWidth(rect), RectHeight(rect));
            external->SetBackgroundPicture(std::move(picture));
            ++g_stats.sourceBuilds;
            if (!external->BuildImage(nullptr)) {
                // The source is removed and the cell's kind changed, so later passes do not fail
                // on it again. In a blank table the cell becomes one without an image, otherwise
                // it shows the document image. The external pointer must not be used after this.
                cell.TakeExternalSource();
                cell.SetKind(m_blankTable ? kCellNoImage : kCellDocumentImage);
                return WorkImageFailed(40);
            }
            continue;
        }
        const CCellImageSource* own = cell.GetBackgroundSource();
        // The cell's own background or the table's is enough. With neither, the frame's pixels in
        // the work image are already right for this cell.
        if (!(own && own->m_enabled) && !m_tableBackground.m_enabled) continue;

        *composed = true;
        // The piece is cut from the frame image, not from the work image, so an earlier
        // composition cannot leak into it.
        std::unique_ptr<CQAikImage> source(GetCellSourceImage(int(i)));
        if (!source) return WorkImageFailed(60);
        // The backdrop stays in the cell's second cache until DropCellImages resets it; later
        // passes then just repeat the merge.
        CQAikImage* under = ImageIn(cell.SecondCache());
        if (!under) {
            under = MakeCellImage(int(i));
            if (!under) return WorkImageFailed(70);
            cell.SecondCache().Attach(under);
        }
        const ImageFrame* piece = FrameAt(source.get(), m_currentFrame);
        CQAikImage combined;
        if (!piece || !combined.SetFromFrameOver(*piece, under)) return WorkImageFailed(80);
        // Copy on first write: m_workImage may share its buffer with the frame image, and merging
        // into it would change the frame as well. The flag is cleared after the copy, so three
        // composed cells cost one duplicate. A given target is not shared and skips this.
        if (&out == &m_workImage && m_workShared) {
            // The frame's pixels stay as they are: the work image takes a copy.
            if (!OwnPixels(out)) return WorkImageFailed(80);
            m_workShared = false;
        }
        // The combined piece has the size of the cell, so it is copied from 0, 0 to the cell's top
        // left corner.
        if (!buf32MergeBuf(combined.GetFrame(0)->buffer, 0, 0, RectWidth(rect), RectHeight(rect),
                           out.GetFrame(0)->buffer, rect.left, rect.top))
            return WorkImageFailed(80);
    }
    return TRUE;
}

// Cell images ----------------------------------------------------------------------------

CQAikImage* CQSlicerDoc::MakeCellImage(int cell) {
    // Makes the backdrop of a cell as a new one-frame, 24-bit image. The caller owns it, often by
    // attaching it to a cache. An unknown cell or an empty rectangle gives null.
    const CCell* c = GetCell(cell);
    if (!c) return nullptr;
    const RECT rect = c->GetRect();
    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    if (width <= 0 || height <= 0) return nullptr;
    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    if (!image || !image->AllocFrames(1, width, height, 24)) return nullptr;
    image->SetLoopCount(1);
    {
        // The inner scope releases the lock before the image is handed out, and before it is
        // destroyed on a failed fill.
        qlm::BufLock lock(image->GetFrame(0)->buffer, kLockWriteWhole);
        if (!lock) return nullptr;
        CCellImageSource* own = c->GetBackgroundSource();
        BOOL filled;
        // The nearest enabled background wins: the cell's own, then the table's, then the page's.
        // The table and page fills receive the cell's rectangle, which places the cell within
        // them; the cell's own fill receives no position.
        if (own && own->m_enabled)
            filled = own->FillBuffer(width, height, lock.Pixels(), nullptr);
        else if (m_tableBackground.m_enabled)
            filled = m_tableBackground.FillBuffer(width, height, lock.Pixels(), &rect);
        else
            filled = FillCellFromPageBackground(cell, lock.Pixels(), nullptr);
        if (!filled) return nullptr;
    }
    ++g_stats.cellImagesMade;
    return image.release();
}

CQAikImage* CQSlicerDoc::GetCellSourceImage(int cell) const {
    const CQAikImage* frames = m_frameImage.get();
    const CCell* c = GetCell(cell);
    if (!frames || !c || frames->GetFrameCount() <= 0) return nullptr;
    const RECT rect = c->GetRect();
    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    auto fail = [](int step) -> CQAikImage* {
        ReportError(kNoMemory, kModuleCellSource, kSubCellSource, step);
        return nullptr;
    };
    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    // The frames start without a size or pixels; the loop gives each one its buffer, and
    // GrowCanvas sets the canvas at the end.
    if (!image || !image->AllocFrames(frames->GetFrameCount(), 0, 0, 24)) return fail(10);
    image->SetLoopCount(frames->GetLoopCount());
    image->SetSourceFormat(frames->GetSourceFormat());
    for (int k = 0; k < frames->GetFrameCount(); ++k) {
        const ImageFrame& from = *frames->GetFrame(k);
        if (!RectInside(rect, from.width, from.height)) return fail(10);
        ImageFrame& to = *image->GetFrame(k);
        // The plain copy takes over timing and other settings, but also the buffer and mask of the
        // source frame. Those are cleared at once, before anything can fail, so that destroying a
        // half-made result does not free pixels of the frame image.
        to = from;
        to.buffer = 0;
        to.mask = nullptr;
        to.maskNotOwned = 0;
        to.paletteOwned = 0; // shared with the frame image
        to.left = 0;
        to.top = 0;
        to.width = width;
        to.height = height;
        // A cell over the whole frame shares its pixels; nothing writes to a
        // cell's source image.
        int bufferWidth = 0, bufferHeight = 0;
        // Compared with the real buffer size as well as the origin, since sharing hands over the
        // buffer as a whole.
        const bool whole = rect.left == 0 && rect.top == 0 &&
                           buf32GetWHU(from.buffer, &bufferWidth, &bufferHeight, nullptr) &&
                           width == bufferWidth && height == bufferHeight;
        if (!(whole ? buf32ShareBuf(from.buffer, &to.buffer)
                    : buf32GetBuf(from.buffer, rect.left, rect.top, width, height, &to.buffer)))
            return fail(10);
        if (from.mask) {
            // The mask is cut to the same rectangle, one byte per pixel, with the source frame's
            // width as the row length. The new block belongs to the result, because maskNotOwned
            // was set to 0.
            to.mask = static_cast<BYTE*>(std::malloc(std::size_t(width) * std::size_t(height)));
            if (!to.mask ||
                !mem32GetMem(from.mask, rect.left, rect.top, width, height, 1, from.width, to.mask))
                return fail(50);
        }
    }
    image->GrowCanvas(width, height);
    {
        // Pages cut their cells on worker threads.
        static std::mutex counting;
        const std::lock_guard lock(counting);
        ++g_stats.cellSourcesCut;
    }
    return image.release();
}

BOOL CQSlicerDoc::FillCellFromPageBackground(int cell, BYTE* rgb, const RECT* part) {
    const CCell* c = GetCell(cell);
    if (!c || !rgb) return FALSE;
    // A given part replaces the cell's rectangle and is in the same image coordinates, not
    // relative to the cell. The buffer at rgb must have room for the part's width and height.
    const RECT rect = part ? *part : c->GetRect();
    return m_pageBackground.FillBuffer(RectWidth(rect), RectHeight(rect), &rect, rgb);
}

// The picture a background image file is written over: the page colour at the
// size of the fitted image, kept in the source until the page background changes.
static CQAikImage* MakeBackgroundFill(CCellImageSource& source, CPageBackground& page) {
    // The source owns the picture, here and when it is newly made. The pointer callers get is
    // valid until the source's background picture is replaced or cleared.
    if (const CQAikImage* kept = source.GetBackgroundPicture())
        return const_cast<CQAikImage*>(kept);
    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    if (!image) {
        ReportError(kNoMemory, kModuleDoc, kSubBackgroundFill, 10);
        return nullptr;
    }
    int size[2] = {0, 0};
    source.SourceImage().GetOutputSize(size);
    BYTE colour[3] = {0, 0, 0};
    page.GetColor(&colour[0], &colour[1], &colour[2]);
    ImageFrame* frame = image->AllocFrames(1, 0, 0, 24) ? image->GetFrame(0) : nullptr;
    // A source image without an output size is handled like a failed allocation, so no empty
    // picture is stored in the source.
    if (!frame || size[0] <= 0 || size[1] <= 0 ||
        !buf32Alloc(&frame->buffer, 24, size[0], size[1], kBufKindFilled, colour)) {
        ReportError(kNoMemory, kModuleDoc, kSubBackgroundFill, 15);
        return nullptr;
    }
    frame->width = size[0];
    frame->height = size[1];
    image->GrowCanvas(size[0], size[1]);
    // Taken before the move, which leaves the unique_ptr empty.
    CQAikImage* result = image.get();
    source.SetBackgroundPicture(std::move(image));
    return result;
}

CQAikImage* CQSlicerDoc::MakeTableBackgroundFill() {
    // Null here means that no fill is needed, because the background is off or not a file, as well
    // as that making one failed.
    if (!m_tableBackground.m_enabled || !m_tableBackground.m_isFile) return nullptr;
    return MakeBackgroundFill(m_tableBackground, m_pageBackground);
}

CQAikImage* CQSlicerDoc::MakeCellBackgroundFill(int cell) {
    const CCell* c = GetCell(cell);
    CCellImageSource* own = c ? c->GetBackgroundSource() : nullptr;
    if (!own || !own->m_enabled || !own->m_isFile) return nullptr;
    return MakeBackgroundFill(*own, m_pageBackground);
}

// Invalidation ----------------------------------------------------------------------------

BOOL CQSlicerDoc::OnImageChanged(const CQAikImage* image) {
    // Finds the owner of the image by its address and refreshes what was made from it: the
    // document image first, then the table background, the cells' sources and the rollover state
    // images. FALSE means that no owner was found, or that the output of a rollover state could
    // not be built.
    if (!image) return FALSE;
    if (image == &m_docImage) {
        DocDisplayCache().Reset();
        // Frames may have been removed: the current one stays within them.
        if (m_currentFrame >= m_docImage.GetFrameCount())
            m_currentFrame = m_docImage.GetFrameCount() - 1;
        // The work image comes last because it reads both the new frame image and the cells'
        // caches, which must be empty by then.
        MakeFrameImage();
        for (auto& cell : m_cells) DropCellImages(*cell);
        BuildWorkImage();
        return TRUE;
    }
    if (m_tableBackground.m_enabled && m_tableBackground.m_isFile &&
        IsSourceOf(&m_tableBackground, image)) {
        // Cells without a background of their own are filled from the table's, so their images go
        // too. The work image is not built here; InvalidateImages does that after this call.
        RebuildSource(m_tableBackground);
        for (auto& cell : m_cells) DropCellImages(*cell);
        return TRUE;
    }
    for (auto& cell : m_cells) {
        CCellImageSource* external = cell->GetExternalSource();
        if (cell->GetKind() == kCellExternalImage && IsSourceOf(external, image)) {
            RebuildSource(*external);
            return TRUE;
        }
        CCellImageSource* own = cell->GetBackgroundSource();
        if (own && own->m_enabled && own->m_isFile && IsSourceOf(own, image)) {
            RebuildSource(*own);
            DropCellImages(*cell);
            return TRUE;
        }
        // Rollover targets are searched in the single-cell mode alone, and below just those whose
        // flag is set.
        if (!IsSingleCellRollover()) continue;
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = cell->Java().Entry(event);
            for (int k = 0; k < entry.GetTargetCount(); ++k) {
                CCellImageSource* target = entry.GetTargetImage(k);
                if (entry.GetTargetFlag(k) && IsSourceOf(target, image)) {
                    RebuildSource(*target);
                    return TRUE;
                }
            }
        }
    }

    int event = 0;
    while (event < kRolloverEventCount && image != &m_rolloverStateImages[std::size_t(event)])
        ++event;
    if (event == kRolloverEventCount) return FALSE;
    const CLMBaseImage& state = m_rolloverStateImages[std::size_t(event)];
    // GetRolloverSourceImage is given a cell but no event, so the program-wide event is switched
    // for the rebuild. Both exits that follow must put the old one back.
    const int previousEvent = qlm::CurrentRolloverEvent();
    qlm::SetCurrentRolloverEvent(event);
    RolloverDisplayCache(event).Reset();
    std::unique_ptr<CQAikImage>& output = m_rolloverOutputs[std::size_t(event)];
    output.reset(state.BuildOutputImage(-1));
    if (!output) {
        qlm::SetCurrentRolloverEvent(previousEvent);
        return FALSE;
    }
    const CLMEArea& area = m_rolloverAreas[std::size_t(event)];
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        CCell& cell = *m_cells[i];
        CRolloverState& entry = cell.Java().Entry(event);
        // A cell that had no image for this event gets an empty source here and is filled like the
        // others.
        if (!entry.GetOwnImage()) entry.SetOwnImage(std::make_unique<CCellImageSource>());
        CCellImageSource* own = entry.GetOwnImage();
        const RECT rect = cell.GetRect();
        own->SetTargetSize(RectWidth(rect), RectHeight(rect));
        own->SetImage(std::unique_ptr<CQAikImage>(GetRolloverSourceImage(int(i))),
                      &state.OriginalFormat(), &state.Comment());
        own->Area().Assign(area);
        if (CCellOpti* settings = own->GetSettings()) settings->SetMaskRegion(&own->Area(), &rect);
        // The picture under the source and the output written from it belong to the old image, so
        // they are dropped and made again when needed.
        DropSourceBackground(own);
    }
    qlm::SetCurrentRolloverEvent(previousEvent);
    return TRUE;
}

BOOL CQSlicerDoc::InvalidateImages(int what, CCell* cell) {
    // The number sets the reach. 1 also drops the table background's picture, which
    // MakeBackgroundFill filled with the page colour; 2 drops the images of all cells but keeps
    // that picture; 3 drops those of the given cell. Each of these clears the page display cache
    // as well, so TableImage composes again.
    switch (what) {
    case 1:
        PageDisplayCache().Reset();
        if (m_tableBackground.m_enabled) {
            m_tableBackground.SetBackgroundPicture(nullptr);
            if (m_tableBackground.m_isFile) ClearHolder(m_tableBackground.GetHolder());
        }
        for (auto& c : m_cells) DropCellImages(*c);
        BuildWorkImage();
        return TRUE;
    case 2:
        PageDisplayCache().Reset();
        for (auto& c : m_cells) DropCellImages(*c);
        BuildWorkImage();
        return TRUE;
    case 3:
        PageDisplayCache().Reset();
        if (cell) DropCellImages(*cell);
        BuildWorkImage();
        return TRUE;
    // With a null image OnImageChanged finds no owner, so these codes build the work image and
    // return FALSE.
    case 4:
    case 5:
    case 6:
        // A cell carries no changed image.
        return InvalidateImages(what, static_cast<const CQAikImage*>(nullptr));
    default:
        BuildWorkImage();
        return FALSE;
    }
}

BOOL CQSlicerDoc::InvalidateImages(int what, const CQAikImage* image) {
    // The overloads pass codes to each other: 4 to 6 are handled here, others by the cell version.
    // The ranges do not overlap, so the calls cannot go in circles.
    if (what < 4 || what > 6) return InvalidateImages(what, static_cast<CCell*>(nullptr));
    const BOOL changed = OnImageChanged(image);
    BuildWorkImage();
    return changed;
}

BOOL CQSlicerDoc::OwnsImage(const CQAikImage* image, DWORD stamp) const {
    if (!image) return FALSE;
    auto ownedBy = [&](const CCellImageSource* source) {
        // Asks IsSame with the stamp, where FindEmphasisArea and OnImageChanged compare the
        // address alone.
        return source && source->SourceImage().IsSame(image, stamp);
    };
    if (m_docImage.IsSame(image, stamp) || ownedBy(&m_tableBackground)) return TRUE;
    for (const auto& cell : m_cells) {
        if (ownedBy(cell->GetBackgroundSource()) || ownedBy(cell->GetExternalSource()))
            return TRUE;
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = cell->Java().Entry(event);
            // Targets count here whatever their flag and the rollover mode, unlike in
            // OnImageChanged.
            for (int k = 0; k < entry.GetTargetCount(); ++k)
                if (ownedBy(entry.GetTargetImage(k))) return TRUE;
        }
    }
    for (int event = 0; event < kRolloverEventCount; ++event) {
        const CLMBaseImage& state = m_rolloverStateImages[std::size_t(event)];
        if (state.GetFrameCount() > 0 && state.IsSame(image, stamp)) return TRUE;
    }
    return FALSE;
}

CLMEArea* CQSlicerDoc::FindEmphasisArea(const CQAikImage* image) {
    if (!image) return nullptr;
    // The area found belongs to the document or to one of its sources, so the pointer is valid as
    // long as that owner exists. A null result means that the image is none of theirs.
    if (image == &m_docImage) return &m_emphasisArea;
    if (IsSourceOf(&m_tableBackground, image)) return &m_tableBackground.Area();
    for (auto& cell : m_cells) {
        if (CCellImageSource* own = cell->GetBackgroundSource(); IsSourceOf(own, image))
            return &own->Area();
        if (CCellImageSource* external = cell->GetExternalSource(); IsSourceOf(external, image))
            return &external->Area();
    }
    for (int event = 0; event < kRolloverEventCount; ++event) {
        const CLMBaseImage& state = m_rolloverStateImages[std::size_t(event)];
        // A state image without frames counts as absent, although its object exists for every
        // event.
        if (image == &state && state.GetFrameCount() > 0)
            return &m_rolloverAreas[std::size_t(event)];
    }
    for (auto& cell : m_cells) {
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = cell->Java().Entry(event);
            for (int k = 0; k < entry.GetTargetCount(); ++k)
                if (CCellImageSource* target = entry.GetTargetImage(k); IsSourceOf(target, image))
                    return &target->Area();
        }
    }
    return nullptr;
}

void CQSlicerDoc::RefreshRolloverImages() {
    for (auto& cell : m_cells) {
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = cell->Java().Entry(event);
            for (int k = 0; k < entry.GetTargetCount(); ++k) {
                CCellImageSource* target = entry.GetTargetImage(k);
                // The target's number is also the number of the cell it appears over. Its size and
                // backdrop therefore come from cell k, not from the cell that carries the
                // rollover; numbers without a cell are skipped.
                const CCell* under = GetCell(k);
                if (!target || !under) continue;
                const RECT rect = under->GetRect();
                target->SetTargetSize(RectWidth(rect), RectHeight(rect));
                std::unique_ptr<CQAikImage> picture(MakeCellImage(k));
                if (!picture) {
                    ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, MB_OK, kModuleDoc,
                                   kSubRolloverImages, 10, FALSE);
                    // Stops at the first failure: later targets keep their old pictures, and
                    // LoadStateImage is not called.
                    return;
                }
                // The size and the picture must both be set before BuildImage, which composes the
                // source over that picture.
                target->SetBackgroundPicture(std::move(picture));
                ++g_stats.sourceBuilds;
                target->BuildImage(nullptr);
            }
        }
    }
    LoadStateImage();
}

void CQSlicerDoc::DropCellImages(CCell& cell) {
    if (CCellImageSource* own = cell.GetBackgroundSource(); own && own->m_enabled) {
        own->SetBackgroundPicture(nullptr);
        if (own->m_isFile) ClearHolder(own->GetHolder());
    }
    // The second cache holds the backdrop from MakeCellImage. While it is filled, ComposeCellsOver
    // uses it unchecked, so a change of background must come through here to be seen.
    cell.FirstCache().Reset();
    cell.SecondCache().Reset();
    cell.Holder().Clear(TRUE);
    if (cell.GetKind() == kCellExternalImage) DropSourceBackground(cell.GetExternalSource());
    // Rollover images are composed over cell backdrops too, so the pictures of all events are
    // dropped, whether an event is in use or not.
    for (int event = 0; event < kRolloverEventCount; ++event) {
        const CRolloverState& entry = cell.Java().Entry(event);
        DropSourceBackground(entry.GetOwnImage());
        for (int k = 0; k < entry.GetTargetCount(); ++k)
            DropSourceBackground(entry.GetTargetImage(k));
    }
}

namespace {

CQAikImage* HeldImage(const COwnedPtr& holder) {
    CObject* object = nullptr;
    holder.Get(&object);
    return dynamic_cast<CQAikImage*>(object);
}

} // namespace

CQAikImage* CQSlicerDoc::TableImage(int* step) {
    *step = 0;
    // The composed table is kept in the page display cache, which owns it. Callers must not delete
    // the result, and it is gone after the next reset of that cache. On failure the result is null
    // and step says where: 10 for the size, 20 for memory, 30 for copying a cell.
    COwnedPtr& table = PageDisplayCache();
    if (CQAikImage* held = HeldImage(table)) return held;
    SIZE size{0, 0};
    if (!GetImageSize(&size) || size.cx <= 0 || size.cy <= 0) {
        *step = 10;
        return nullptr;
    }
    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    const BYTE black[3] = {0, 0, 0};
    // Starts black, so places that no cell backdrop covers stay black.
    if (!image || !image->AllocFrames(1, 0, 0, 24) ||
        !buf32Alloc(&image->GetFrame(0)->buffer, 24, size.cx, size.cy, kBufKindFilled, black)) {
        *step = 20;
        return nullptr;
    }
    image->GetFrame(0)->width = size.cx;
    image->GetFrame(0)->height = size.cy;
    image->GrowCanvas(size.cx, size.cy);
    const HBUF target = image->GetFrame(0)->buffer;
    for (int i = 0; i < GetCellCount(); ++i) {
        CCell* cell = GetCell(i);
        // The backdrop of an external image is held by its source, that of other cells by the
        // second cache. The choice here decides which holder is filled when it is empty.
        COwnedPtr* holder = &cell->SecondCache();
        if (cell->GetKind() == kCellExternalImage && cell->GetExternalSource())
            holder = &cell->GetExternalSource()->BackdropHolder();
        if (holder->IsEmpty()) {
            CQAikImage* made = MakeCellImage(i);
            if (!made) continue; // an empty cell rectangle has no backdrop
            holder->Attach(made);
        }
        const CQAikImage* backdrop = HeldImage(*holder);
        const RECT r = cell->GetRect();
        if (!backdrop || backdrop->GetFrameCount() <= 0) continue;
        const ImageFrame* piece = backdrop->GetFrame(0);
        // Clipped to the smaller of picture and cell: a backdrop 120 wide in a cell 100 wide
        // copies 100 columns and does not run into the next cell.
        const int w = std::min<int>(piece->width, r.right - r.left);
        const int h = std::min<int>(piece->height, r.bottom - r.top);
        if (w > 0 && h > 0 && !buf32MergeBuf(piece->buffer, 0, 0, w, h, target, r.left, r.top)) {
            *step = 30;
            return nullptr;
        }
    }
    CQAikImage* result = image.release();
    // Stored after all cells were merged, so a failed attempt leaves the cache empty and the next
    // call starts over.
    table.Attach(result);
    return result;
}
