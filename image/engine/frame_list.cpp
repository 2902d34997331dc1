/*
 * Holds the optimiser's entries and carries each from source image to written output file. An
 * entry mostly borrows its objects: a provider, the bar, supplies settings and images through the
 * Init methods, and a write fails until they are there. A write has three steps: the job
 * preparation drops the held file and names a temporary one, a writer fills it, and LoadResult
 * reads it back into the file holder. The list owns the entries, tracks the current one and runs
 * saves and reloads over them in order.
 */
#include "frame_list.h"

#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_image_provider.h"
#include "cell_opti.h"
#include "colour_reduce.h"
#include "files.h"
#include "message.h"
#include "optimized_writer.h"
#include "owned_ptr.h"
#include "q32base.h"
#include "size_search.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The image stays the holder's. An object of another class gives null through the dynamic_cast,
// just like a missing holder, so callers need only one check.
CQAikImage* HeldImage(const COwnedPtr* holder) {
    if (!holder)
        return nullptr;
    CObject* object = nullptr;
    holder->Get(&object);
    return dynamic_cast<CQAikImage*>(object);
}

// Hands a new image to an empty holder; a holder the bar could not fill
// stays empty, so a later fill tries again. The bar is asked only for an
// empty holder: its images are new copies.
template <typename Make> void FillIfEmpty(COwnedPtr* holder, Make make) {
    if (!holder || !holder->IsEmpty())
        return;
    if (std::unique_ptr<CQAikImage> image = make())
        holder->Attach(image.release());
}

// Some frame has a mask: its pixels need the piece as their backdrop.
bool AnyFrameMasked(const CQAikImage* image) {
    // The null test sits in the loop condition, so a missing image simply counts as having no
    // mask.
    for (int i = 0; image && i < image->GetFrameCount(); ++i)
        if (image->GetFrame(i) && image->GetFrame(i)->mask)
            return true;
    return false;
}

// The error_code overload does not throw, so a file that is already gone or cannot be deleted is
// passed over and the caller's own failure result stands.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove(path, ec);
}

} // namespace

// CFrameItem ---------------------------------------------------------------

CFrameItem::CFrameItem() = default;

CFrameItem::~CFrameItem() {
    ForgetObjects();
}

// Only the pointers are dropped, nothing is deleted. Afterwards IsIncomplete is TRUE. The emphasis
// area is not among them, which is why the Init methods clear m_area themselves.
void CFrameItem::ForgetObjects() {
    m_settings = nullptr;
    m_file = nullptr;
    m_sourceImage = nullptr;
    m_sourcePiece = nullptr;
}

// Fills the entry through the bar's source calls. The bar supplies all the holders here, and an
// entry it leaves without one of them gives FALSE.
BOOL CFrameItem::InitFromBar(CellImageProvider* bar, int entry) {
    if (!bar)
        return FALSE;
    m_bar = bar;
    m_entryIndex = entry;
    ForgetObjects();
    m_area = nullptr;
    bar->GetSourceImageSet(entry, &m_settings, &m_file, &m_sourceImage, &m_sourcePiece, &m_area, 0);
    bar->GetSourceRect(&m_layoutRect, entry);
    m_writeRect = m_layoutRect;
    m_inPlace = bar->UsesDocumentImage(entry) ? 1 : 0;
    return FinishInit(FALSE, FALSE);
}

// Only the settings pointer comes from the bar; the three holders stay the caller's and must
// outlive the entry's use of them. An entry with missing objects still returns TRUE when its
// rectangle is not empty, so callers have to ask IsIncomplete as well.
BOOL CFrameItem::InitFromBarWith(CellImageProvider* bar, int cell, CCellImageHolder* file,
                                 COwnedPtr* sourceImage, COwnedPtr* sourcePiece) {
    if (!bar)
        return FALSE;
    m_bar = bar;
    m_entryIndex = cell;
    ForgetObjects();
    m_area = nullptr;
    m_file = file;
    m_sourceImage = sourceImage;
    m_sourcePiece = sourcePiece;
    bar->GetCellImages(cell, &m_settings, sourceImage, sourcePiece);
    bar->GetCellRect(&m_layoutRect, cell);
    m_writeRect = m_layoutRect;
    m_inPlace = bar->HasNoOwnImage(cell) ? 1 : 0;
    return FinishInit(TRUE, TRUE);
}

// The entry's ordinary pointers are aimed at holders kept in its own members, so the other methods
// work the same whoever owns the holders.
BOOL CFrameItem::InitFromBarOwned(CellImageProvider* bar, int cell) {
    m_ownFile = std::make_unique<CCellImageHolder>(false);
    m_ownSourceImage = std::make_unique<COwnedPtr>();
    m_ownSourcePiece = std::make_unique<COwnedPtr>();
    return InitFromBarWith(bar, cell, m_ownFile.get(), m_ownSourceImage.get(),
                           m_ownSourcePiece.get());
}

// Shared end of the Init methods. cells picks which family of bar calls is used, and
// incompleteResult is what an entry with missing objects returns, provided its rectangle is not
// empty.
BOOL CFrameItem::FinishInit(BOOL cells, BOOL incompleteResult) {
    if (IsIncomplete()) {
        m_width = m_height = 0;
        m_sourceFileSize = -1;
        return incompleteResult && !m_layoutRect.IsRectEmpty();
    }
    SIZE size;
    if (cells)
        m_bar->GetCellImageSize(&size, m_entryIndex);
    else
        m_bar->GetSourceSize(&size, m_entryIndex);
    m_width = size.cx;
    m_height = size.cy;
    // An entry without a place of its own gets one from its image size: 120 by 80 pixels give the
    // rectangle 0,0,120,80 for both layout and writing.
    if (m_layoutRect.IsRectEmpty() && m_width > 0 && m_height > 0) {
        m_layoutRect.SetRect(0, 0, m_width, m_height);
        m_writeRect = m_layoutRect;
    }
    // With neither a rectangle nor an image size there is nothing to write. Forgetting the objects
    // makes the entry incomplete, so SaveAll skips it.
    if (m_layoutRect.IsRectEmpty()) {
        ForgetObjects();
        return FALSE;
    }
    m_sourceFileSize = -1;
    if (!cells)
        m_bar->GetSourceFileSize(m_entryIndex, &m_sourceFileSize);
    CellImageProvider* bar = m_bar;
    const int i = m_entryIndex;
    // Set before the images are filled, because FillPiece reads it to choose between the cell and
    // the source calls.
    m_cells = cells;
    if (cells)
        FillIfEmpty(m_sourceImage, [&] { return bar->GetCellImage(i, m_sourceImage); });
    else
        FillIfEmpty(m_sourceImage, [&] { return bar->GetSourceImage(i, 0); });
    // The piece of an opaque image is made when it is asked for.
    if (AnyFrameMasked(HeldImage(m_sourceImage)))
        FillPiece();
    return TRUE;
}

// Const because it changes the borrowed holder and not the entry, which lets GetSourcePiece make
// the piece on demand. Repeated calls cost little: a filled holder is left alone.
void CFrameItem::FillPiece() const {
    if (!m_bar)
        return;
    CellImageProvider* bar = m_bar;
    const int i = m_entryIndex;
    if (m_cells)
        FillIfEmpty(m_sourcePiece, [&] { return bar->GetCellPiece(i, m_sourcePiece); });
    else
        FillIfEmpty(m_sourcePiece, [&] { return bar->GetSourcePiece(i, 1); });
}

// All four objects are needed; the emphasis area may be null in a complete entry.
BOOL CFrameItem::IsIncomplete() const {
    return !(m_settings && m_file && m_sourceImage && m_sourcePiece);
}

BOOL CFrameItem::GetOriginalImage(CQAikImage** out) const {
    *out = HeldImage(m_sourceImage);
    return *out != nullptr;
}

BOOL CFrameItem::GetSourcePiece(CQAikImage** out) const {
    if (!IsIncomplete())
        FillPiece();
    *out = HeldImage(m_sourcePiece);
    return *out != nullptr;
}

BOOL CFrameItem::GetFileImage(CQAikImage** out) const {
    *out = nullptr;
    if (m_file)
        m_file->GetImage(out);
    return *out != nullptr;
}

// A write rectangle of 40,30,140,90 becomes 0,0,100,60 unless the entry is in place, where the
// offset is kept.
void CFrameItem::GetDisplayRect(RECT* out) const {
    CRect rect = m_writeRect;
    if (!m_inPlace)
        rect.OffsetRect(-rect.left, -rect.top);
    *out = rect;
}

// The part remains owned by the file holder, so the pointer must not be deleted or kept past a
// change of the holder's parts.
BOOL CFrameItem::GetPart(int i, CObject** out) const {
    *out = nullptr;
    if (!m_file || i < 0 || i >= static_cast<int>(m_file->Parts().size()))
        return FALSE;
    *out = m_file->Parts()[static_cast<std::size_t>(i)].get();
    return TRUE;
}

BOOL CFrameItem::GetParts(std::vector<std::unique_ptr<CObject>>** out) const {
    *out = m_file ? &m_file->Parts() : nullptr;
    return *out != nullptr;
}

BOOL CFrameItem::GetFilePath(std::string* out) const {
    if (IsFileEmpty()) {
        out->clear();
        return FALSE;
    }
    *out = m_file->GetPath();
    return TRUE;
}

BOOL CFrameItem::IsFileEmpty() const {
    return !m_file || m_file->IsEmpty();
}

// Returns -1 both when no file is held and when the held path no longer exists on disk.
int CFrameItem::GetFileSize() const {
    std::string path;
    DWORD size = 0;
    if (!GetFilePath(&path) || !FileExists(path, &size))
        return -1;
    return static_cast<int>(size);
}

BOOL CFrameItem::GetOriginalSize(int* width, int* height) const {
    CQAikImage* image = nullptr;
    if (IsIncomplete() || !GetOriginalImage(&image))
        return FALSE;
    *width = image->Width();
    *height = image->Height();
    return TRUE;
}

// An entry whose original size is unknown is never large enough, so LoadResult also rejects a
// result in that case.
BOOL CFrameItem::IsAtLeast(int width, int height) const {
    int w = 0, h = 0;
    return GetOriginalSize(&w, &h) && w >= width && h >= height;
}

BOOL CFrameItem::SetFormat(int format) {
    if (m_settings)
        m_settings->format = format;
    return TRUE;
}

// The image is taken over in any case: without a file holder it is destroyed on return.
void CFrameItem::SetFile(const char* path, int kept, std::unique_ptr<CQAikImage> image) {
    if (m_file)
        m_file->Load(path, kept, std::move(image));
}

// A held file counts as done whatever the settings say now. To write again after a change of
// settings, call Optimize.
BOOL CFrameItem::Save() {
    if (IsIncomplete())
        return FALSE;
    if (m_file->IsEmpty())
        return Optimize();
    return TRUE;
}

BOOL CFrameItem::PrepareJob(CSaveJob* job) {
    return PrepareJobAs(job, m_settings ? m_settings->GetExtension() : nullptr);
}

// The images and settings are checked before the old file is released, so a failure there keeps
// the previous result. If no temporary name can be made, the old file is already gone and the
// entry is left empty. For an opaque image job->source may be null on success.
BOOL CFrameItem::PrepareJobAs(CSaveJob* job, const char* extension) {
    job->image = HeldImage(m_sourceImage);
    // Only masked pixels are written over the piece.
    job->source = nullptr;
    const bool masked = AnyFrameMasked(job->image);
    if (masked)
        GetSourcePiece(&job->source);
    else
        job->source = HeldImage(m_sourcePiece);
    job->path.clear();
    if (!job->image || (!job->source && masked) || !m_file || !m_settings) {
        ReportError(1001, 0, 0, 0);
        return FALSE;
    }
    m_file->Release();
    job->path = MakeTempFileName(extension);
    if (job->path.empty()) {
        ReportError(4010, 0, 0, 1);
        return FALSE;
    }
    return TRUE;
}

// The decoder is chosen from the settings' format and not from the file, so the format must
// already match what was written.
BOOL CFrameItem::LoadResult(const CSaveJob* job) {
    if (!m_file || !m_settings || job->path.empty() || !FileExists(job->path)) {
        ReportError(20089, 0, 0, 0);
        return FALSE;
    }
    auto image = std::make_unique<CQAikImage>();
    int loaded = 0;
    switch (m_settings->format) {
    case 0:
        loaded = image->LoadJpeg(job->path.c_str(), TRUE, TRUE);
        break;
    case 2:
        loaded = image->LoadPng(job->path.c_str(), TRUE, TRUE);
        break;
    default:
        loaded = image->LoadGif(job->path.c_str(), TRUE, TRUE);
        // Panes draw every frame over the full canvas.
        if (loaded > 0 && image->GetFrameCount() > 1) {
            std::unique_ptr<CQAikImage> full(image->CloneFullCanvas());
            image = std::move(full);
        }
        break;
    }
    // One null covers a failed load, a clone that came back null and an image without frames.
    const ImageFrame* first =
        (loaded > 0 && image && image->GetFrameCount() > 0) ? image->GetFrame(0) : nullptr;
    // The first frame may not exceed the source image: for a 100 by 80 source, a 101 by 80 result
    // is refused.
    if (!first || !IsAtLeast(first->width, first->height)) {
        // The holder never took the file, so nothing else would remove it.
        RemoveFile(job->path);
        ReportError(20089, 0, 0, 0);
        return FALSE;
    }
    m_file->Load(job->path.c_str(), 1, std::move(image));
    // An empty holder after Load is the sign that it did not take the file, which then has to be
    // removed here.
    if (m_file->IsEmpty()) {
        RemoveFile(job->path);
        ReportError(20089, 0, 0, 0);
        return FALSE;
    }
    return TRUE;
}

BOOL CFrameItem::Optimize() {
    CSaveJob job;
    if (!PrepareJob(&job))
        return FALSE;
    RECT rect;
    GetDisplayRect(&rect);
    if (!qlm::engine::SaveOptimizedImage(m_settings, m_area, &rect, job.image, job.source,
                                         job.path.c_str(), 1)) {
        // A failed write is not read back as a result, and leaves no file.
        RemoveFile(job.path);
        return FALSE;
    }
    return LoadResult(&job);
}

// Unlike Optimize, this needs the source piece even for an opaque image, since its first frame is
// what gets compressed. On failure the format is not switched to JPEG, but the previous file has
// been released by then.
BOOL CFrameItem::CompressJpegToSize(long long target, JpegOptions* out) {
    // The file is a JPEG whatever the entry's format was.
    CSaveJob job;
    if (!PrepareJobAs(&job, CCellOpti::FormatExtension(0)))
        return FALSE;
    // The job preparation leaves the piece null for an opaque image that never needed one, so it
    // is made now.
    if (!job.source)
        GetSourcePiece(&job.source);
    const ImageFrame* frame =
        job.source && job.source->GetFrameCount() > 0 ? job.source->GetFrame(0) : nullptr;
    if (!frame) {
        ReportError(1001, 0, 0, 0);
        return FALSE;
    }
    // The piece is its own backdrop, as in Optimize.
    qlm::engine::Pixels pixels;
    qlm::engine::Backdrop backdrop;
    // The 24-bit copy is a buffer of its own and is freed whether or not reading it worked.
    HBUF copy = Frame24Copy(*frame);
    const bool read = copy && qlm::engine::ReadBuffer(copy, 3, &pixels);
    if (copy)
        buf32Free(copy);
    if (!read) {
        ReportError(1001, 0, 0, 0);
        return FALSE;
    }
    // The backdrop only points at pixels, which must therefore stay alive and unresized until the
    // search returns.
    backdrop.pixels = pixels.data();
    backdrop.width = frame->width;
    backdrop.height = frame->height;
    if (!qlm::engine::CompressJpegToSize(job.path.c_str(), frame, m_settings, &backdrop, target)) {
        RemoveFile(job.path);
        return FALSE;
    }
    // Has to come before LoadResult, which would otherwise open the JPEG with the decoder of the
    // former format.
    m_settings->format = 0;
    if (out)
        *out = m_settings->jpegOptions;
    return LoadResult(&job);
}

// The new options stay in the settings even when the write that follows fails.
BOOL CFrameItem::ApplyOptions(int format, const void* block) {
    if (!m_settings)
        return FALSE;
    qlm::engine::SetFormatOptions(format, block, m_settings);
    return Optimize();
}

// Attaches new images over those already held, where FillIfEmpty would keep them. When the bar
// returns nothing the old image stays. The output file is not touched.
void CFrameItem::Reload() {
    if (IsIncomplete() || !m_bar)
        return;
    if (auto image = m_bar->GetSourceImage(m_entryIndex, 0))
        m_sourceImage->Attach(image.release());
    // An opaque image whose piece was never asked for keeps waiting for the first request.
    if (!AnyFrameMasked(HeldImage(m_sourceImage)) && m_sourcePiece->IsEmpty())
        return;
    if (auto piece = m_bar->GetSourcePiece(m_entryIndex, 1))
        m_sourcePiece->Attach(piece.release());
}

// CFrameList ---------------------------------------------------------------

CFrameList::~CFrameList() = default;

// Null is dropped because the loops below use the items without a check.
void CFrameList::Add(std::unique_ptr<CFrameItem> item) {
    if (item)
        m_items.push_back(std::move(item));
}

void CFrameList::RemoveAll() {
    m_items.clear();
    m_current = -1;
}

CFrameItem* CFrameList::GetItem(int i) const {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_items[static_cast<std::size_t>(i)].get();
}

// With three entries, 7 selects entry 2 and -5 selects none. In an empty list the upper bound is
// itself -1, so the result is always -1.
void CFrameList::SetCurrent(int i) {
    m_current = std::max(-1, std::min(i, GetCount() - 1));
}

BOOL CFrameList::GetCurrentItem(CFrameItem** out) const {
    *out = GetItem(m_current);
    return *out != nullptr;
}

CCellOpti* CFrameList::GetCurrentSettings() const {
    CFrameItem* item = nullptr;
    return GetCurrentItem(&item) ? item->GetSettings() : nullptr;
}

// One failure does not stop the rest; later entries are still written. Incomplete entries are
// skipped and do not turn the result FALSE.
BOOL CFrameList::SaveAll() {
    BOOL all = TRUE;
    for (const auto& item : m_items)
        if (!item->IsIncomplete() && !item->Save())
            all = FALSE;
    return all;
}

// size must have room for two ints. The values date from the last UpdateUnionRect, as adding or
// removing entries does not refresh them.
BOOL CFrameList::GetSize(int* size) const {
    size[0] = m_union.Width();
    size[1] = m_union.Height();
    return TRUE;
}

BOOL CFrameList::AnyFileEmpty() const {
    for (const auto& item : m_items)
        if (item->IsFileEmpty())
            return TRUE;
    return FALSE;
}

// A lone entry at 50,20,150,100 moves to 0,0,100,80. Only its layout rectangle moves; the write
// rectangle keeps its position.
void CFrameList::UpdateUnionRect() {
    if (m_items.size() == 1) {
        CRect rect;
        m_items[0]->GetSourceRect(&rect);
        rect.OffsetRect(-rect.left, -rect.top);
        m_items[0]->SetSourceRect(&rect);
    }
    m_union.SetRectEmpty();
    for (const auto& item : m_items) {
        CRect rect;
        item->GetSourceRect(&rect);
        m_union.UnionRect(m_union, rect);
    }
}

void CFrameList::ReloadAll() {
    for (const auto& item : m_items)
        item->Reload();
}
