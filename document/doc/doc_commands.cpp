/*
 * Runs the document's image and table commands: each handler checks the state, shows a dialog
 * through the host, changes the document and refreshes the views. Crop and resize take a geometry
 * snapshot, record an undo item, call CropDocument or ResizeDocument, and drop the item when the
 * edit failed or changed nothing. Those two rebuild in a fixed order: masks, scale and crop, frame
 * image, slice lines and cells, work image, then image map and emphasis area. A failure before the
 * lines change can be rolled back, while a later one empties the document. The shared batch preset
 * is stored here too, and ApplySlicePreset applies it.
 */
#include "slicer_doc.h"

#include "afx_ids.h"
#include "afx_prompts.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "ui_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>

namespace {

// Owns the one preset shared through the two qlm functions below; null until one is set.
std::unique_ptr<BatchSlicePreset> g_batchPreset;

// Largest side of an image the program handles.
constexpr int kMaxImageSide = 32000;

bool IsEditMode(int mode) { return mode != kWorkModePreview && mode != kWorkModeNoImage; }

// Assigns through OutputFormatSettings references, so when a cell's Opti() is passed in, whatever
// else that object holds stays as it was.
void CopyOutputSettings(OutputFormatSettings& to, const OutputFormatSettings& from) {
    to = from;
}

// Rounds halves up by cutting off the fraction after adding 0.5: 2.5 gives 3 and 2.4 gives 2. It
// is meant for sizes, which are not negative.
int Round(double value) { return int(std::trunc(value + 0.5)); }

// The scale that maps size exactly onto target: starts at target / size and
// moves by whole output pixels until the rounded size is right.
double ExactScale(int size, int target) {
    // One step changes size * scale by exactly one output pixel. With size 300 and target 200 the
    // first guess, 0.6667, already rounds to 200 and neither loop runs. size must not be zero.
    const double step = 1.0 / size;
    double scale = double(target) / size;
    // The cap of 16 steps ends the search even if floating point error kept the rounded size from
    // settling.
    for (int i = 0; i < 16 && Round(size * scale) < target; ++i) scale += step;
    for (int i = 0; i < 16 && Round(size * scale) > target; ++i) scale -= step;
    return scale;
}

// The geometry of the document image and the work image's size: an edit
// that leaves them as they were changed nothing.
struct ImageGeometry {
    double scaleX = 1.0;
    double scaleY = 1.0;
    RECT crop{};
    int width = 0;
    int height = 0;

    // The exact comparison of doubles is deliberate: a scale nobody touched keeps the same bits,
    // and a tolerance would hide a very small resize.
    bool operator==(const ImageGeometry& o) const {
        return scaleX == o.scaleX && scaleY == o.scaleY && crop.left == o.crop.left &&
               crop.top == o.crop.top && crop.right == o.crop.right &&
               crop.bottom == o.crop.bottom && width == o.width && height == o.height;
    }
};

// Returns copies, the crop rectangle included, so a snapshot taken before an edit can still be
// compared after the document has changed.
ImageGeometry GeometryOf(const CQSlicerDoc& doc) {
    ImageGeometry g;
    g.scaleX = doc.DocImage().ScaleX();
    g.scaleY = doc.DocImage().ScaleY();
    g.crop = doc.DocImage().Crop();
    g.width = doc.WorkImage().Width();
    g.height = doc.WorkImage().Height();
    return g;
}

// The refreshes after a crop or a resize.
void RefreshAfterGeometryChange(CQSlicerDoc& doc) {
    // Callers run this after a failed edit as well, since a failure may have rebuilt the images or
    // emptied the document.
    IDocHost& host = qlm::DocHost();
    host.RefreshView(TRUE);
    host.UpdateCellNavigator(0, 2);
    const CCell* cell = doc.GetCell(doc.GetCurrentCell());
    // With no current cell, as in an emptied document, the navigator gets a rectangle of zero
    // size.
    const RECT rect = cell ? cell->GetRect() : RECT{};
    host.NavigatorShowCellRect(rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top);
    host.UpdateRolloverBar(2, 1);
    host.UpdatePropertyBar();
    if (doc.GetWorkMode() == kWorkModeOptimizer) host.OptimizerRefresh(TRUE);
}

// Puts the old geometry back after a failed rebuild; a document whose images
// cannot be rebuilt either is emptied.
void RestoreGeometry(CQSlicerDoc& doc, double scaleX, double scaleY, const RECT& crop) {
    doc.DocImage().SetScaleCrop(scaleX, scaleY, crop);
    // The frame image comes first and the work image second, the order used by every rebuild here;
    // the second is not tried when the first fails.
    if (!doc.MakeFrameImage() || !doc.BuildWorkImage()) doc.OnNewDocument();
}

} // namespace

namespace qlm {

// The preset stays owned here. The pointer is valid only until the next SetBatchSlicePreset, so
// callers must not keep it.
const BatchSlicePreset* GetBatchSlicePreset() { return g_batchPreset.get(); }

// Takes ownership and destroys the preset held before; passing null leaves none set.
void SetBatchSlicePreset(std::unique_ptr<BatchSlicePreset> preset) {
    g_batchPreset = std::move(preset);
}

} // namespace qlm

// Last size of the crop dialog, written by OnCrop together with the same values in UiSettings.
int CQSlicerDoc::s_cropDialogWidth = 0;
int CQSlicerDoc::s_cropDialogHeight = 0;

// True when the document shows its canvas unscaled and uncropped. An all-zero crop rectangle
// stands for no crop, not for an empty image.
bool CQSlicerDoc::IsPlain() const {
    const RECT& crop = m_docImage.Crop();
    return m_docImage.ScaleX() == 1.0 && m_docImage.ScaleY() == 1.0 && crop.left == 0 &&
           crop.top == 0 && crop.right == 0 && crop.bottom == 0;
}

void CQSlicerDoc::OnNewTable() {
    IDocHost& host = qlm::DocHost();
    NewTableValues values;
    // Cancelling leaves here, before the open document is discarded below.
    if (!host.RunNewTableDialog(&values)) return;

    OnNewDocument();
    m_pageBackground.LoadFromPreferences();
    // Set after OnNewDocument and before MakeFrameImage, so that the images are built with frame 0
    // as the current one. The failure path sets it to -1.
    m_currentFrame = 0;
    if (m_docImage.CreateBlank(1, values.width, values.height, 24) <= 0 || !MakeFrameImage() ||
        !BuildWorkImage()) {
        ShowMessageBox(host.MainWindow(), 20010, 0, MB_OK, 3001, 8000, 10, TRUE);
        OnNewDocument();
        m_currentFrame = -1;
        return;
    }
    // A grid of a single cell is laid first and the requested rows and columns then divide it. If
    // even this one fails, the document is emptied again.
    if (!MakeEvenGrid(1, 1, TRUE)) {
        OnNewDocument();
        SetModifiedFlag(FALSE);
        return;
    }
    TellOptimizer(FALSE);
    MakeEvenGrid(values.rows, values.columns, TRUE);
    // The cells of a new table start without pictures, although a blank image lies under them to
    // give the table its size.
    for (const std::unique_ptr<CCell>& cell : m_cells) cell->SetKind(kCellNoImage);

    ShowLoadedDocument();

    // OnUpdateImageCommands reads this flag to keep Crop disabled for a table that has no real
    // image.
    m_blankTable = true;
    const std::string untitled = qlm::LoadString(kStrUntitled);
    SetPathName(untitled, FALSE);
    m_sourcePath = untitled;
    // Cleared after the grid and the path are in place, so a new table counts as unmodified.
    SetModifiedFlag(FALSE);
    SetTitle(untitled);
    host.SetMainWindowText(GetTitle());
    host.ClearRefreshOnFirstUpdate();
}

void CQSlicerDoc::OnCellProperties() {
    IDocHost& host = qlm::DocHost();
    CCell* cell = GetCell(m_currentCell);
    if (!cell) return;
    const CCellImageSource* background = cell->GetBackgroundSource();
    // The path is copied into a string, so the dialog does not depend on the source object; a cell
    // with no background passes an empty path.
    const std::string backgroundPath = background ? background->GetPath() : std::string();
    if (!host.RunCellPropertiesDialog(*this, m_currentCell, backgroundPath)) return;
    // The cell is looked up again, not taken from the earlier pointer, because the dialog was
    // handed the whole document and may have changed its cells.
    InvalidateImages(3, GetCell(m_currentCell));
    UpdateCellsFromLines(kCellsDropImages);
    host.RefreshView(FALSE);
    TellOptimizer(FALSE);
    TellOptimizer(TRUE);
    host.NavigatorSelectCell(m_currentCell);
}

void CQSlicerDoc::OnTableProperties() {
    IDocHost& host = qlm::DocHost();
    if (!host.RunTablePropertiesDialog(*this)) return;
    // The table handler passes 2 and no cell; the cell handler passes 3 with its cell and the page
    // handler 1.
    InvalidateImages(2);
    UpdateCellsFromLines(kCellsDropImages);
    host.RefreshView(FALSE);
    TellOptimizer(FALSE);
    TellOptimizer(TRUE);
}

void CQSlicerDoc::OnPageBackground() {
    IDocHost& host = qlm::DocHost();
    if (!host.RunPageBackgroundDialog(*this)) return;
    TellOptimizer(FALSE);
    InvalidateImages(1);
    UpdateCellsFromLines(kCellsDropImages);
    host.RefreshView(FALSE);
    TellOptimizer(TRUE);
}

void CQSlicerDoc::OnCrop() {
    if (!HasImage()) return;
    IDocHost& host = qlm::DocHost();
    const HWND main = host.MainWindow();
    // Asked only in optimizer mode while the navigator shows an image source type above 0.
    // Answering No leaves everything as it was; otherwise the type is reset before the crop.
    if (m_workMode == kWorkModeOptimizer && host.NavigatorImageSourceType() > 0 &&
        ShowMessageBox(main, 20134, 0, MB_YESNO | MB_ICONQUESTION, 0, 0, 0, FALSE) == IDNO)
        return;
    host.NavigatorResetImageType();

    // What the dialog shows: the current frame on the whole canvas, over the
    // page background where the frame is transparent.
    std::unique_ptr<CQAikImage> full(m_docImage.CloneFullCanvas());
    if (!full || !full->GetFrame(m_currentFrame)) {
        ReportError(1001, 3004, 500, 30);
        ShowMessageBox(main, 20007, 0, MB_OK, 3005, 200, 10, TRUE);
        return;
    }
    // The reference points into full, which therefore has to live until the blended copy has been
    // built.
    const ImageFrame& frame = *full->GetFrame(m_currentFrame);
    auto source = std::make_unique<CQAikImage>();
    bool built = false;
    if (frame.mask) {
        std::vector<BYTE> backdrop;
        try {
            // Three bytes for each pixel. The casts come before the multiplication because an int
            // would overflow: 32000 x 32000 x 3 is 3,072,000,000, above the int limit of
            // 2,147,483,647.
            backdrop.resize(std::size_t(frame.width) * std::size_t(frame.height) * 3);
            built = m_pageBackground.FillBuffer(frame.width, frame.height, nullptr,
                                                backdrop.data()) &&
                    source->SetFromFrameBlended(frame, backdrop.data(), frame.mask, frame.width,
                                                frame.height);
        } catch (const std::bad_alloc&) {
            // Running out of memory joins the ordinary failure path below, so the user gets the
            // same message as for a failed blend.
            built = false;
        }
    } else {
        built = source->SetFromFrameBlended(frame, nullptr, nullptr, frame.width, frame.height);
    }
    if (!built) {
        ReportError(1001, 3004, 500, 40);
        ShowMessageBox(main, 20007, 0, MB_OK, 3005, 200, 10, TRUE);
        return;
    }

    CropRequest request;
    // The request holds plain pointers: source must outlive the dialog call and stays owned by
    // this function.
    request.source = source.get();
    request.work = &m_workImage;
    request.dialogWidth = UiSettings.cropDialogWidth;
    request.dialogHeight = UiSettings.cropDialogHeight;
    const int answer = host.RunCropDialog(&request);
    // Stored before the answer is tested, so a size the user dragged is remembered even when the
    // dialog is cancelled.
    UiSettings.cropDialogWidth = s_cropDialogWidth = request.dialogWidth;
    UiSettings.cropDialogHeight = s_cropDialogHeight = request.dialogHeight;
    if (!answer) return;

    TellOptimizer(FALSE);
    const ImageGeometry before = GeometryOf(*this);
    // Recorded before the edit so that the item describes the old state; the branches below
    // discard it unless something really changed.
    RecordUndo(kUndoCrop);
    if (!CropDocument(&request.rect, request.fromOriginal)) {
        m_undo.DiscardLast();
        ShowMessageBox(main, 20007, 0, MB_OK, 3005, 200, 20, TRUE);
    } else if (GeometryOf(*this) == before) {
        m_undo.DiscardLast(); // the crop kept the whole image
    } else {
        SetModifiedFlag(TRUE);
    }
    RefreshAfterGeometryChange(*this);
}

// Crops to rect, which is in work image pixels, or in pixels of the full unscaled canvas when
// fromOriginal is set. Returns FALSE either with the old geometry put back or with the document
// emptied, so callers must not assume that the old image is still there.
BOOL CQSlicerDoc::CropDocument(const RECT* rect, BOOL fromOriginal) {
    if (!rect || !m_lines) return FALSE;
    const double oldScaleX = m_docImage.ScaleX();
    const double oldScaleY = m_docImage.ScaleY();
    const RECT oldCrop = m_docImage.Crop();
    const bool plain = IsPlain();

    // Done before the scale and crop are touched, so a failure here needs no restoring.
    if (!m_docImage.CropMasks(*rect, fromOriginal)) return FALSE;
    RECT crop = *rect;
    double scaleX = 1.0, scaleY = 1.0;
    // The stored crop is measured on the scaled canvas, so a rectangle on the visible image is
    // shifted by the old corner. With an old crop starting at 100, a new left of 20 and right of
    // 80 become 120 and 180. A crop from the original keeps scale 1 and rect as given.
    if (!fromOriginal && !plain) {
        scaleX = oldScaleX;
        scaleY = oldScaleY;
        crop.left += oldCrop.left;
        crop.right += oldCrop.left;
        crop.top += oldCrop.top;
        crop.bottom += oldCrop.top;
    }
    m_docImage.SetScaleCrop(scaleX, scaleY, crop);
    if (!MakeFrameImage()) {
        RestoreGeometry(*this, oldScaleX, oldScaleY, oldCrop);
        return FALSE;
    }

    int size[2] = {0, 0};
    m_docImage.GetOutputSize(size);
    BOOL ok = FALSE;
    // When rect is in the coordinates of the current lines, they are cropped with it and the cells
    // are told the new corner. A crop from the original of a scaled or cropped document has no
    // such common coordinates, so the lines are stretched to the new output size and the cells get
    // defaults.
    if (!fromOriginal || plain) {
        m_lines->Crop(rect->left, rect->top, rect->right, rect->bottom);
        const int corner[2] = {int(rect->left), int(rect->top)};
        ok = UpdateCellsFromLines(kCellsAfterCrop, corner);
    } else {
        ok = m_lines->Scale(size[0], size[1]) && UpdateCellsFromLines(kCellsDefaults);
    }
    // The lines may have changed by now and RestoreGeometry does not bring them back, so the
    // document is emptied instead of being left with lines that do not match its image.
    if (!ok || !BuildWorkImage()) {
        ReportError(1001, 3004, 900, 10);
        OnNewDocument();
        return FALSE;
    }

    // The same split as for the lines: rect is meaningful to the map and the emphasis area only in
    // current coordinates; otherwise they are limited to the new image's bounds.
    if (fromOriginal && !plain) {
        const RECT whole{0, 0, m_workImage.Width(), m_workImage.Height()};
        m_imageMap.ClipToRect(&whole);
        m_emphasisArea.ClipToRect(&whole);
    } else {
        m_imageMap.ClipToRect(rect);
        m_emphasisArea.ClipToRect(rect);
    }
    return TRUE;
}

void CQSlicerDoc::OnResize() {
    if (!HasImage()) return;
    IDocHost& host = qlm::DocHost();
    const HWND main = host.MainWindow();
    if (m_workMode == kWorkModeOptimizer && host.NavigatorImageSourceType() > 0) {
        if (ShowMessageBox(main, 20135, 0, MB_YESNO | MB_ICONQUESTION, 0, 0, 0, FALSE) == IDNO)
            return;
        host.NavigatorResetImageType();
    }

    ResampleRequest request;
    request.source = &m_docImage;
    request.work = &m_workImage;
    request.quality = UiSettings.resampleQuality;
    if (!host.RunResampleDialog(&request)) return;
    // The quality is kept even if the size is refused just below. Both sides must be 1 to 32000,
    // and each has its own message.
    UiSettings.resampleQuality = request.quality;
    if (request.width < 1 || request.width > kMaxImageSide) {
        ShowMessageBox(main, 20100, 0, MB_OK, 0, 0, 0, FALSE);
        return;
    }
    if (request.height < 1 || request.height > kMaxImageSide) {
        ShowMessageBox(main, 20101, 0, MB_OK, 0, 0, 0, FALSE);
        return;
    }

    TellOptimizer(FALSE);
    const ImageGeometry before = GeometryOf(*this);
    RecordUndo(kUndoResize);
    if (!ResizeDocument(request.width, request.height, request.fromOriginal, request.quality)) {
        m_undo.DiscardLast();
        ShowMessageBox(main, 20009, 0, MB_OK, 3005, 400, 10, TRUE);
    } else if (GeometryOf(*this) == before) {
        m_undo.DiscardLast(); // the same size as before
    } else {
        SetModifiedFlag(TRUE);
    }
    RefreshAfterGeometryChange(*this);
}

// Makes the work image width by height. With fromOriginal the old crop is dropped and the whole
// canvas is scaled; without it an existing crop is scaled along. As with CropDocument, FALSE may
// mean that the document was emptied.
BOOL CQSlicerDoc::ResizeDocument(int width, int height, BOOL fromOriginal, int quality) {
    (void)quality; // the output images take it from the settings
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || !m_lines)
        return FALSE;
    const double oldScaleX = m_docImage.ScaleX();
    const double oldScaleY = m_docImage.ScaleY();
    const RECT oldCrop = m_docImage.Crop();
    const bool plain = IsPlain();
    const int oldWidth = m_workImage.Width();
    const int oldHeight = m_workImage.Height();
    const int canvasWidth = m_docImage.Width();
    const int canvasHeight = m_docImage.Height();
    if (oldWidth <= 0 || oldHeight <= 0 || canvasWidth <= 0 || canvasHeight <= 0) return FALSE;
    // These factors compare the new size with the current work image and serve the crop, cells,
    // map and emphasis area. The scale stored in the document image relates to the whole canvas
    // instead.
    const double fx = double(width) / oldWidth;
    const double fy = double(height) / oldHeight;
    const bool hasCrop = oldCrop.left || oldCrop.top || oldCrop.right || oldCrop.bottom;

    RECT crop{};
    double scaleX = 0, scaleY = 0;
    if (!fromOriginal && hasCrop) {
        crop.left = LONG(std::trunc(oldCrop.left * fx + 0.5));
        crop.top = LONG(std::trunc(oldCrop.top * fy + 0.5));
        // The far edges are derived from the near ones, not rounded separately, so the crop has
        // exactly the requested size.
        crop.right = crop.left + width;
        crop.bottom = crop.top + height;
        scaleX = oldScaleX * fx;
        scaleY = oldScaleY * fy;
        // Rounding can push the crop past the scaled canvas. Canvas 332 at scale 0.3 gives 99.6,
        // shown as 100; a crop of 50 to 100 tripled becomes 150 to 300, but the canvas now ends at
        // 299. The crop slides to 149 to 299 and keeps its width of 150.
        const LONG maxRight = Round(canvasWidth * scaleX);
        if (crop.right > maxRight) {
            crop.left -= crop.right - maxRight;
            crop.right = maxRight;
        }
        const LONG maxBottom = Round(canvasHeight * scaleY);
        if (crop.bottom > maxBottom) {
            crop.top -= crop.bottom - maxBottom;
            crop.bottom = maxBottom;
        }
    } else {
        // Nothing to do: the caller then finds equal geometry and discards its undo item.
        if (fromOriginal && plain && width == canvasWidth && height == canvasHeight) return TRUE;
        // The crop stays all zero here, so the scale alone must give the requested size, which a
        // plain quotient might miss by a pixel after rounding.
        scaleX = ExactScale(canvasWidth, width);
        scaleY = ExactScale(canvasHeight, height);
    }

    if (!m_docImage.ResizeMasks(width, height, fromOriginal)) return FALSE;
    m_docImage.SetScaleCrop(scaleX, scaleY, crop);
    // The frame image is remade whatever the cell count: the work image
    // must take the new size.
    if (!MakeFrameImage()) {
        RestoreGeometry(*this, oldScaleX, oldScaleY, oldCrop);
        return FALSE;
    }
    const double factors[2] = {fx, fy};
    // The same point of no return as in CropDocument: once the lines are scaled, a failure empties
    // the document.
    if (!m_lines->Scale(width, height) || !UpdateCellsFromLines(kCellsAfterResize, factors) ||
        !BuildWorkImage()) {
        ReportError(1001, 3004, 800, 10);
        OnNewDocument();
        return FALSE;
    }
    m_imageMap.ScaleAll(fx, fy);
    m_emphasisArea.Scale(fx, fy);
    return TRUE;
}

void CQSlicerDoc::OnEvenSlice() {
    // The dialog works on the document directly, and the navigator selection is renewed whatever
    // its outcome.
    qlm::DocHost().RunEvenSliceDialog(*this);
    qlm::DocHost().NavigatorSelectCell(m_currentCell);
}

void CQSlicerDoc::OnLoadImage() {
    const std::string path = LoadCellImage();
    if (path.empty()) return;
    // Fetched only after loading, because the snap option in LoadCellImage may have changed the
    // cells.
    CCell* cell = GetCell(m_currentCell);
    if (!cell) return;
    NameCellAfterFile(m_currentCell, path);
    const CCellImageSource* external = cell->GetExternalSource();
    // The file's own output settings, where it has them, replace those of the cell.
    if (external && external->GetSettings())
        CopyOutputSettings(cell->Opti(), *external->GetSettings());
    qlm::DocHost().NavigatorSelectCell(m_currentCell);
    qlm::DocHost().UpdatePropertyBar();
}

// Asks for a file and puts it into the current cell. Returns its path, or an empty string when
// there is no cell, the user cancels or a step fails. The new source is fully built before it is
// attached, so until then the cell keeps its old one.
std::string CQSlicerDoc::LoadCellImage() {
    IDocHost& host = qlm::DocHost();
    const HWND main = host.MainWindow();
    if (!GetCell(m_currentCell)) return {};
    std::unique_ptr<CCellImageSource> source(new (std::nothrow) CCellImageSource);
    if (!source) return {};
    ChangeToLastFolder(1);
    const std::string path = PromptImageFileName(main, 0, 10004, FALSE, TRUE);
    if (path.empty()) return {};

    RecordUndo(kUndoMoveSliceLine); // the code loading a cell image shares
    // Failures leave the document as it was, so the undo item goes too.
    auto fail = [&](UINT textId, int step) -> std::string {
        m_undo.DiscardLast();
        if (textId == 20004)
            ShowMessageBox(main, 20004, 0, MB_OK, 3001, 7000, step, TRUE, path.c_str());
        else
            ShowMessageBox(main, textId, 0, MB_OK, 3001, 7000, step, FALSE);
        return {};
    };
    if (!source->LoadFile(path.c_str())) return fail(20004, 10);
    // Remembered only once the file has loaded, so a failed file does not change the starting
    // folder.
    RememberLastFolder(1);

    const int index = m_currentCell;
    CCell* cell = GetCell(index);
    if (!cell) return fail(1001, 20);
    cell->SecondCache().Reset();
    // The cell's picture is made while the old source is still in place and becomes the background
    // of the new one.
    std::unique_ptr<CQAikImage> background(MakeCellImage(index));
    if (!background) return fail(1001, 20);
    source->SetBackgroundPicture(std::move(background));
    const RECT rect = cell->GetRect();
    source->SetTargetSize(rect.right - rect.left, rect.bottom - rect.top);
    if (!source->BuildImage(nullptr)) return fail(1001, 30);

    // The old source must be taken out before the new one is set; it is kept so that it can be
    // found again by id.
    KeepReplacedSource(cell->TakeExternalSource());
    cell->SetExternalSource(std::move(source));
    cell->SetKind(kCellExternalImage);
    SetModifiedFlag(TRUE);
    if (PreferFlags & kPreferSnapToImage) OnSnapCellToImage();

    // Looked up again after the possible snap, so the area redrawn is the cell's present one,
    // converted from document to view coordinates.
    if (const CCell* shown = GetCell(index)) {
        POINT topLeft{shown->GetRect().left, shown->GetRect().top};
        POINT bottomRight{shown->GetRect().right, shown->GetRect().bottom};
        host.ZoomPoint(*this, &topLeft);
        host.ZoomPoint(*this, &bottomRight);
        host.InvalidateViewRect(RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
    }
    return path;
}

// Keeps at most as many replaced sources as the undo limit, dropping the oldest first: with a
// limit of 3 and 3 held, the first goes before the new one is added.
void CQSlicerDoc::KeepReplacedSource(std::unique_ptr<CCellImageSource> source) {
    if (!source) return;
    const std::size_t limit = std::size_t(std::max(m_undo.GetLimit(), 0));
    // A limit of zero or less keeps nothing, and source is destroyed on return. Without this exit
    // the loop below would erase from an empty list.
    if (limit == 0) return;
    while (m_replacedSources.size() >= limit) m_replacedSources.erase(m_replacedSources.begin());
    m_replacedSources.push_back(std::move(source));
}

// Hands the source with this id to the caller and removes it from the list, so a second call for
// the same entry does not find it. An id of 0 matches nothing and gives null.
std::unique_ptr<CCellImageSource> CQSlicerDoc::TakeReplacedSource(DWORD id) {
    for (auto it = m_replacedSources.begin(); id && it != m_replacedSources.end(); ++it) {
        if ((*it)->GetId() != id) continue;
        std::unique_ptr<CCellImageSource> source = std::move(*it);
        m_replacedSources.erase(it);
        return source;
    }
    return nullptr;
}

void CQSlicerDoc::OnAnimationControl() {
    CQAikImage* image = qlm::DocHost().NavigatorSourceImage();
    if (!image || image->GetFrameCount() <= 0) return;
    if (!qlm::DocHost().RunAnimationDialog(image)) return;
    OnImageChanged(image);
    TellOptimizer(TRUE);
}

void CQSlicerDoc::OnProjectInfo() { qlm::DocHost().RunProjectInfoDialog(*this); }

void CQSlicerDoc::OnFramePrevNext(UINT id) {
    if (!HasImage() || m_workMode > kWorkModeImageMap) return;
    // The new number is not checked here; SelectFrame refuses one it cannot show, and the beep
    // reports that.
    const int frame = m_currentFrame + (id == kCmdPrevFrame ? -1 : 1);
    if (!SelectFrame(frame)) qlm::DocHost().Beep();
}

void CQSlicerDoc::OnUpdateImageCommands(CCmdUI& ui) {
    bool enable = HasImage() && IsEditMode(m_workMode);
    // The handler serves a whole range of commands, so extra conditions are added by id: no crop
    // on a blank table, and even slicing only in slicer mode.
    if (ui.GetId() == kCmdCrop) enable = enable && !m_blankTable;
    if (ui.GetId() == kCmdEvenSlice) enable = enable && m_workMode == kWorkModeSlicer;
    ui.Enable(enable);
}

void CQSlicerDoc::OnUpdateLoadImage(CCmdUI& ui) {
    const CCell* cell = GetCell(m_currentCell);
    // Only a cell already marked as holding an external image can load one.
    ui.Enable(cell && cell->GetKind() == kCellExternalImage);
}

void CQSlicerDoc::OnUpdateAnimationControl(CCmdUI& ui) {
    if (!HasImage() || !IsEditMode(m_workMode)) {
        ui.Enable(FALSE);
        return;
    }
    const CQAikImage* image = qlm::DocHost().NavigatorSourceImage();
    // A single frame leaves nothing to animate, so the command needs at least two, though
    // OnAnimationControl itself accepts one.
    ui.Enable(image && image->GetFrameCount() > 1);
}

void CQSlicerDoc::OnUpdateProjectInfo(CCmdUI& ui) { ui.Enable(HasImage()); }

void CQSlicerDoc::OnUpdateFramePrevNext(CCmdUI& ui) {
    bool enable = HasImage() && m_workMode <= kWorkModeImageMap;
    if (ui.GetId() == kCmdPrevFrame)
        enable = enable && m_currentFrame > 0;
    else
        enable = enable && m_currentFrame + 1 < GetFrameCount();
    ui.Enable(enable);
}

void CQSlicerDoc::ApplyOutputToAllCells(const CCellOpti& settings) {
    for (const std::unique_ptr<CCell>& cell : m_cells) cell->Opti().CopyFrom(&settings);
}

// Lays out the document by the batch preset. With keepCellSettings the current cell's output
// settings go to every cell and the preset's cell records are skipped; if there is no current
// cell, the records are used after all.
BOOL CQSlicerDoc::ApplySlicePreset(BOOL keepCellSettings) {
    const BatchSlicePreset* preset = qlm::GetBatchSlicePreset();
    if (!preset || preset->lineBlock.empty() || preset->cells.empty() || !m_lines) {
        ShowMessageBox(nullptr, 20117, 0, MB_OK, 3001, 8099, 10, TRUE);
        return FALSE;
    }
    // Copied before the new lines are applied, since rebuilding the cells may destroy the current
    // one. After that, current is only tested for null, never read through.
    CCellOpti saved;
    const CCell* current = GetCell(m_currentCell);
    if (current) saved.CopyFrom(&current->Opti());

    if (!m_lines->ApplyValues(std::span<const BYTE>(preset->lineBlock)) ||
        !UpdateCellsFromLines(kCellsDefaults)) {
        ShowMessageBox(nullptr, 20117, 0, MB_OK, 3001, 8099, 10, TRUE);
        return FALSE;
    }
    if (keepCellSettings && current) {
        ApplyOutputToAllCells(saved);
        return TRUE;
    }

    CellRecordSteps steps;
    steps.ownerIsMain = false;
    steps.module = 3001;
    steps.sub = 8099;
    steps.showMissing = false;
    steps.externalSource[0] = 30;
    steps.externalSource[1] = 10;
    steps.externalBackdrop[0] = 40;
    steps.externalBackdrop[1] = 20;
    steps.colour = 50;
    steps.backgroundFile[0] = 60;
    steps.backgroundFile[1] = 60;
    const std::string folder = qlm::ResolveStoredFolder(PreferDefaultImageDir);
    // Cells and records are paired by index up to the shorter list: with 6 cells and 4 records the
    // last two cells keep their defaults, and surplus records are ignored.
    const std::size_t count = std::min(m_cells.size(), preset->cells.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!ApplySliceCellRecord(int(i), preset->cells[i], folder, steps)) return FALSE;
    InvalidateImages(1);
    return TRUE;
}

// Ties the command ids to the handlers and to the checks that enable them. The lambdas capture
// this, so they must not be called after the document is destroyed.
void CQSlicerDoc::RegisterImageCommands() {
    OnCommand(kCmdNewTable, [this] { OnNewTable(); });
    OnCommand(kCmdCellProperties, [this] { OnCellProperties(); });
    OnCommand(kCmdTableProperties, [this] { OnTableProperties(); });
    OnCommand(kCmdPageBackground, [this] { OnPageBackground(); });
    OnCommand(kCmdCrop, [this] { OnCrop(); });
    OnCommand(kCmdResize, [this] { OnResize(); });
    OnCommand(kCmdEvenSlice, [this] { OnEvenSlice(); });
    OnCommand(kCmdLoadImage, [this] { OnLoadImage(); });
    OnCommand(kCmdAnimationControl, [this] { OnAnimationControl(); });
    OnCommand(kCmdProjectInfo, [this] { OnProjectInfo(); });
    OnCommandRange(kCmdPrevFrame, kCmdNextFrame, [this](UINT id) { OnFramePrevNext(id); });
    // The range form relies on the numeric order of the ids: a command placed between these two
    // also comes under this check.
    OnUpdateRange(kCmdPageBackground, kCmdEvenSlice,
                  [this](CCmdUI& ui) { OnUpdateImageCommands(ui); });
    OnUpdate(kCmdLoadImage, [this](CCmdUI& ui) { OnUpdateLoadImage(ui); });
    OnUpdate(kCmdAnimationControl, [this](CCmdUI& ui) { OnUpdateAnimationControl(ui); });
    OnUpdate(kCmdProjectInfo, [this](CCmdUI& ui) { OnUpdateProjectInfo(ui); });
    OnUpdateRange(kCmdPrevFrame, kCmdNextFrame,
                  [this](CCmdUI& ui) { OnUpdateFramePrevNext(ui); });
}
