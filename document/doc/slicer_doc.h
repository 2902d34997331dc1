// CQSlicerDoc: the one document of the program. It holds the image as
// loaded, the work image the view shows, the slice lines with the cells
// derived from them, the image map, the emphasis area, the page and table
// backgrounds, the rollover state and the undo store. There is no document
// file: opening reads an image, saving writes the page with its images.
//
// The operations are spread over several files by subject:
//   slicer_doc.cpp        construction, new, open, save, close, messages
//   doc_cells.cpp         cells derived from the slice lines, even grids
//   doc_images.cpp        derived images and their caches
//   doc_undo.cpp          RecordUndo, the undo commands, source detaching
//   doc_edit.cpp          clipboard and edit commands
//   doc_map_zoom.cpp      image-map areas from masks, zoom
//   doc_commands.cpp      table, cell and image commands, batch presets
//   doc_rollover.cpp      rollover data
//   doc_snap.cpp          cell size snapping
//   doc_page.cpp          the page writer
//   doc_page_script.cpp   rollover script and sound output of pages
//   doc_preview.cpp       page update, preview pages, browsers
//   doc_map_file.cpp      the image-map data file
//   doc_presets.cpp       slicing, JavaScript and image-map presets
//   doc_data_files.cpp    slice-table and rollover data files, cell records
//   doc_save.cpp          Save, Save As, image export, favourites
#pragma once

#include "base_image.h"
#include "cell.h"
#include "cell_image_source.h"
#include "cell_owner.h"
#include "doc_host.h"
#include "doc_preset_item.h"
#include "document.h"
#include "emphasis_area.h"
#include "image_map.h"
#include "owned_ptr.h"
#include "page_background.h"
#include "q32base.h"
#include "slice_data_file.h"
#include "slice_line_mgr.h"
#include "undo_manager.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CArchive;
class CCmdUI;
class IPresetCombo;

// What the view shows.
enum WorkMode : int {
    kWorkModeSlicer = 0,
    kWorkModeJavaScript = 1,
    kWorkModeImageMap = 2,
    kWorkModeOptimizer = 3,
    kWorkModePreview = 4,
    kWorkModeNoImage = 5,
};

// Page-writer output kinds.
enum HtmlOutputKind : int {
    kHtmlPage = 0,
    kHtmlPreview = 1,
    kHtmlClipboard = 2,
};

// Derivation modes of UpdateCellsFromLines.
inline constexpr int kCellsFromLines = 0;
inline constexpr int kCellsFromLinesToo = 1;
inline constexpr int kCellsRectsOnly = 2;
inline constexpr int kCellsAfterCrop = 3;  // arg: int[2], the crop's left and top
inline constexpr int kCellsAfterResize = 4; // arg: double[2], the two factors
inline constexpr int kCellsDefaults = 5;
inline constexpr int kCellsDropImages = 6;

// The batch slicing preset the batch runs apply.
struct BatchSlicePreset {
    std::vector<BYTE> lineBlock;
    std::vector<SliceCellRecord> cells;
};

namespace qlm {
// The loaded batch slicing preset, null when none is loaded.
const BatchSlicePreset* GetBatchSlicePreset();
void SetBatchSlicePreset(std::unique_ptr<BatchSlicePreset> preset);

// The registered cell-properties clipboard format; 0 when registration
// failed (copy and paste of cell properties are then disabled).
UINT CellPropsClipboardFormat();
// Registers "Quenra Lumivo Pro 3.0" once, at start.
UINT RegisterCellPropsClipboardFormat();
} // namespace qlm

// How ApplySliceCellRecord reports: the caller's message codes and the step
// of each failure; [0] when the file was found at its own path (or not
// looked for elsewhere), [1] through the fallback folder.
struct CellRecordSteps {
    bool ownerIsMain = true; // else no parent
    int module = 3006;
    int sub = 0;
    bool showMissing = true; // 20062 for a file found nowhere
    int missingExternal[2] = {60, 30};
    int missingBackground[2] = {120, 100};
    int externalSource[2] = {70, 40};
    int externalBackdrop[2] = {80, 50};
    int colour = 90;
    int backgroundFile[2] = {130, 110};
};

// How ImportRolloverData reports: the cells' codes (module, sub and steps),
// then the entries' files, each {found through the fallback folder, not
// looked for elsewhere}: state image and sound not found, and for target
// pictures not found, not loadable, out of memory in turn.
struct RolloverRecordSteps {
    RolloverRecordSteps(); // the rollover data file's own codes
    CellRecordSteps cell;
    int stateMissing[2] = {130, 140};
    int soundMissing[2] = {150, 160};
    int targetSteps[6] = {170, 210, 190, 230, 180, 220};
};

class CQSlicerDoc : public CDocument, public ICellOwner {
public:
    CQSlicerDoc();
    ~CQSlicerDoc() override;

    // The document registered as active cell owner (the open one), if any.
    static CQSlicerDoc* GetActive();

    // Framework operations ----------------------------------------------------
    void SetPathName(const std::string& path, BOOL addToMru = TRUE) override;
    BOOL IsModified() const override;
    void SetModifiedFlag(BOOL modified = TRUE) override;
    void DeleteContents() override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const std::string& path) override;
    BOOL OnSaveDocument(const std::string& path) override;
    void OnCloseDocument();
    // Message by exception kind; see the definition.
    void ReportSaveLoadException(const char* path, const std::exception* e, BOOL saving,
                                 UINT defaultId);

    BOOL PrepareSaveFolders(const char* pagePath, std::vector<std::string>* created = nullptr);
    void ApplyOriginalFormats();
    void ApplyCellFormats();
    void CopyCommentToCells();

    // ICellOwner --------------------------------------------------------------
    std::string GetTableKey() const override;
    int GetCellCount() const override { return int(m_cells.size()); }
    BOOL IsBlankTable() const override { return m_blankTable; }
    BOOL IsSingleCellRollover() const override { return m_multiCellRollover == 0; }

    // State --------------------------------------------------------------------
    bool HasImage() const { return m_workMode != kWorkModeNoImage; }
    int GetWorkMode() const { return m_workMode; }
    // Stores the mode only; switching the view goes through the host.
    void SetWorkModeValue(int mode) { m_workMode = mode; }
    int GetCurrentTool() const { return m_currentTool; }
    void SetCurrentTool(int tool) { m_currentTool = tool; }
    int GetFrameCount() const { return m_docImage.GetFrameCount(); }
    int GetCurrentFrame() const { return m_currentFrame; }
    int GetCurrentCell() const { return m_currentCell; }
    int GetRowCount() const { return m_lines ? m_lines->GetRowCount() : 0; }
    // The zoom of the current work mode: above 0 a factor, else 1 / (2 - zoom).
    int GetZoom() const { return *const_cast<CQSlicerDoc*>(this)->GetZoomPtr(); }
    int GetSlicerZoom() const { return m_slicerZoom; }
    int GetOptimizerZoom() const { return m_optimizerZoom; }
    // The preview page no longer matches the document.
    void SetPreviewStale() { m_previewStale = 1; }
    int IsPreviewStale() const { return m_previewStale; }
    const std::string& GetSourcePath() const { return m_sourcePath; }
    int GetSourceFileSize() const { return m_sourceFileSize; }
    const std::string& GetPreviewPagePath() const { return m_previewPagePath; }
    void SetPreviewPagePath(const std::string& path) { m_previewPagePath = path; }
    bool IsPageSaved() const { return m_pageSaved; }
    void SetPageSaved(bool saved) { m_pageSaved = saved; }
    bool IsFavoritesSaved() const { return m_favoritesSaved; }
    void SetFavoritesSaved(bool saved) { m_favoritesSaved = saved; }
    bool IsHandToEditor() const { return m_handToEditor; }
    void SetHandToEditor(bool on) { m_handToEditor = on; }
    // The three browser executables (kinds 1 to 3).
    const std::string& GetBrowserPath(int kind) const;
    void SetBrowserPaths(const std::string& ie, const std::string& netscape,
                         const std::string& custom);

    CLMBaseImage& DocImage() { return m_docImage; }
    const CLMBaseImage& DocImage() const { return m_docImage; }
    CPageBackground& PageBackground() { return m_pageBackground; }
    CQAikImage& WorkImage() { return m_workImage; }
    const CQAikImage& WorkImage() const { return m_workImage; }
    CQAikImage* GetFrameImage() const { return m_frameImage.get(); }
    CLMEArea& EmphasisArea() { return m_emphasisArea; }
    CLMEArea* GetDocumentEmphasisArea() override { return &m_emphasisArea; }
    CQImageMap& ImageMap() { return m_imageMap; }
    const CQImageMap& ImageMap() const { return m_imageMap; }
    CSLineMgr* GetLines() const { return m_lines.get(); }
    CCell* GetCell(int index) const;
    CCellImageSource& TableBackground() { return m_tableBackground; }
    CUndoManager& UndoManager() { return m_undo; }
    COwnedPtr& DocDisplayCache() { return m_displayCaches[0]; }
    COwnedPtr& PageDisplayCache() { return m_displayCaches[1]; }
    // The table picture: every cell's own picture at its place over black,
    // kept in the page display cache. Null with the failed step (10 size,
    // 20 memory, 30 merge).
    CQAikImage* TableImage(int* step);
    COwnedPtr& RolloverDisplayCache(int event) { return m_displayCaches[2 + event]; }
    CLMBaseImage& RolloverStateImage(int index) { return m_rolloverStateImages[index]; }
    CLMEArea& RolloverEmphasisArea(int event) { return m_rolloverAreas[event]; }

    // Cells from slice lines ---------------------------------------------------
    BOOL MakeEvenGrid(int rows, int columns, BOOL wholeImage);
    BOOL UpdateCellsFromLines(int mode, const void* arg = nullptr);
    BOOL ClearSliceLines();
    int DeleteLinesAndCells(BOOL lines, BOOL cells);
    void SetCurrentCell(int cell);
    BOOL GetCellRowColumn(int cell, int* row, int* column) const;
    int GetCellIndex(int row, int column) const override;
    BOOL GetColumnsPerRow(std::vector<int>* out) const;
    BOOL GetCellSize(int cell, SIZE* out) const;
    int CellFromPoint(POINT point) const;
    // Installs a line manager (taken over) in place of the current one,
    // keeping the cells; the caller derives them again.
    void InstallLines(std::unique_ptr<CSLineMgr> lines);
    std::unique_ptr<CSLineMgr> TakeLines();
    // Replaces the cells (taken over) and keeps the current cell in range.
    void InstallCells(std::vector<std::unique_ptr<CCell>> cells);
    std::vector<std::unique_ptr<CCell>> TakeCells();
    void OnCellPrevNext(UINT id);
    void OnUpdateCellPrevNext(CCmdUI& ui);

    // Undo and redo --------------------------------------------------------------
    // Stores the undo item of an action before the change; arg is the
    // CLMBaseImage for codes 60 to 63 (null: the document image).
    void RecordUndo(int action, void* arg = nullptr);
    void OnEditUndo();
    void OnEditRedo();
    void OnUpdateEditUndo(CCmdUI& ui);
    void OnUpdateEditRedo(CCmdUI& ui);
    // Snapshots: the cell array and the line manager as undo items store them.
    void StoreCellArray(CArchive& ar);
    // Reads a cell array, detaching the document's sources first; the cells
    // are installed by ReattachCellSources.
    void DetachCellSources();
    std::vector<std::unique_ptr<CCell>> LoadCellArray(CArchive& ar);
    // Lines the read cells up with the lines' rectangles and gives the
    // detached sources back; throws CArchiveException when they do not fit.
    void ReattachCellSources(std::vector<std::unique_ptr<CCell>> cells);
    // The cell array, the lines and the current cell index of the slice and
    // crop snapshots. Reading changes nothing; committing installs them with
    // the sources given back, or throws and leaves the document as it was.
    struct SnapshotCells {
        std::vector<std::unique_ptr<CCell>> cells;
        std::unique_ptr<CSLineMgr> lines;
        int current = 0;
    };
    void StoreCellsAndLines(CArchive& ar);
    SnapshotCells ReadCellsAndLines(CArchive& ar);
    void CommitCellsAndLines(SnapshotCells state);
    // Replaces every cell by a read array of the same count (undo of code 41).
    void CommitCellArray(std::vector<std::unique_ptr<CCell>> cells);
    // After a snapshot failed to apply: the cells derived again from the lines.
    void RecoverAfterFailedUndo();

    // Clipboard and edit commands ------------------------------------------------
    void OnEditCopyCellProps();
    void OnEditPasteCellProps();
    void OnCopyTableHtml();
    void OnClearSliceLines();
    void OnClearImageMap();
    void OnRepeatCellProps();
    void OnUpdateEditCopyCellProps(CCmdUI& ui);
    void OnUpdateEditPasteCellProps(CCmdUI& ui);
    void OnUpdateCopyTableHtml(CCmdUI& ui);
    void OnUpdateClearSliceLines(CCmdUI& ui);
    void OnUpdateClearImageMap(CCmdUI& ui);
    void OnUpdateRepeatCellProps(CCmdUI& ui);
    void ClearImageMap();

    // Image-map areas from masks, zoom ---------------------------------------------
    // mask: an 8-bit buffer of the platform's buffer library.
    int AddMapArea(HBUF mask, int x, int y, BOOL invert, BOOL firstOnly);
    int AddMapAreasFromBytes(const BYTE* mask, const RECT* rect);
    BOOL AddMapAreasFromTransparency();
    BOOL AddMapAreasFromMaskFile(const char* path);
    BOOL GetImageSize(SIZE* out) const;
    BOOL GetViewImageSize(SIZE* out) const;
    int* GetZoomPtr();
    BOOL SetZoom(int level, BOOL beep);
    BOOL ZoomIn();
    BOOL ZoomOut();
    BOOL CanZoomTo(int level);

    // Table, cell and image commands ---------------------------------------------
    void OnNewTable();
    void OnCellProperties();
    void OnTableProperties();
    void OnPageBackground();
    void OnCrop();
    void OnResize();
    void OnEvenSlice();
    void OnLoadImage();
    void OnAnimationControl();
    void OnProjectInfo();
    void OnFramePrevNext(UINT id);
    void OnUpdateImageCommands(CCmdUI& ui);
    void OnUpdateLoadImage(CCmdUI& ui);
    void OnUpdateAnimationControl(CCmdUI& ui);
    void OnUpdateProjectInfo(CCmdUI& ui);
    void OnUpdateFramePrevNext(CCmdUI& ui);
    std::string LoadCellImage();
    // Output names of cells (doc_cell_names.cpp): no two cells share one.
    // CheckCellName answers 0 when the cell may take the name, 61309 when
    // a cell refuses it, 20109 when another cell's output name (no
    // extension, default names included) is the same. RenameCell applies it
    // (the message id, 0 on success; the old name stays on refusal).
    BOOL IsCellNameTaken(int cell, const std::string& name) const;
    UINT CheckCellName(int cell, const std::string& name) const;
    UINT RenameCell(int cell, const std::string& name);
    // Names the cell after the file's title; when another cell has it, the
    // first free one of title + "-2", "-3", ...; an empty or refused title
    // leaves the name.
    void NameCellAfterFile(int cell, const std::string& path);
    BOOL CropDocument(const RECT* rect, BOOL fromOriginal);
    BOOL ResizeDocument(int width, int height, BOOL fromOriginal, int quality);
    BOOL ApplySlicePreset(BOOL keepCellSettings);
    // Gives every cell the output settings (format, preset ids, blocks).
    void ApplyOutputToAllCells(const CCellOpti& settings);
    // Both scales 1.0 and no crop.
    bool IsPlain() const;
    // The crop dialog's two remembered settings.
    static int s_cropDialogWidth;
    static int s_cropDialogHeight;
    // External sources an edit replaced (a cell image loaded over another),
    // kept so that undo can give them back by id; beyond the undo limit the
    // oldest are deleted.
    void KeepReplacedSource(std::unique_ptr<CCellImageSource> source);
    std::unique_ptr<CCellImageSource> TakeReplacedSource(DWORD id);

private:
    std::vector<std::unique_ptr<CCellImageSource>> m_replacedSources;

public:

    // Document images and caches ---------------------------------------------------
    BOOL LoadImageFile(const char* path);
    BOOL ImportImageBuffer(ImageFrame* frames, int count, std::unique_ptr<CSLineMgr> lines,
                           int loopCount, BOOL showErrors);
    // name: null (or "") numbers the mask.
    BOOL ImportMask(const BYTE* mask, int size, BOOL showErrors, const char* name = nullptr);
    BOOL SelectFrame(int frame);
    BOOL MakeFrameImage();
    CQAikImage* GetFrameImageCopy(int frame) const;
    BOOL BuildWorkImage(CQAikImage* target = nullptr);
    // The work image after the cells changed: the frame is composed again only
    // when the work image is not a plain copy of the current frame image (a
    // mask, cells composed over it, another frame); the cells' own pass runs.
    BOOL RefreshWorkImage();
    CQAikImage* MakeCellImage(int cell) override;
    CQAikImage* GetCellSourceImage(int cell) const override;
    BOOL FillCellFromPageBackground(int cell, BYTE* rgb, const RECT* part);
    CQAikImage* MakeTableBackgroundFill();
    CQAikImage* MakeCellBackgroundFill(int cell);
    BOOL OnImageChanged(const CQAikImage* image);
    BOOL InvalidateImages(int what, CCell* cell = nullptr);
    // InvalidateImages 4 to 6 with the changed image.
    BOOL InvalidateImages(int what, const CQAikImage* image);
    BOOL OwnsImage(const CQAikImage* image, DWORD stamp) const;
    CLMEArea* FindEmphasisArea(const CQAikImage* image);
    void RefreshRolloverImages();
    // Drops a cell's derived images (caches, holder; a kind-1 cell's
    // external source background and holder).
    void DropCellImages(CCell& cell);

    // Slice-table and rollover data files (doc_data_files.cpp) -----------------------
    BOOL ExportSliceTable(const char* path);
    BOOL ImportSliceTable(const char* path, BOOL keepOutputSettings);
    BOOL ExportRolloverData(const char* path);
    BOOL ImportRolloverData(const char* path,
                            const RolloverRecordSteps& codes = RolloverRecordSteps());
    // The record of a cell as the slice-table file stores it.
    void MakeSliceCellRecord(int cell, SliceCellRecord* out) const;
    // Applies a record to a cell: kind, external image (looked for at its
    // path, then in the fallback folder), output settings, link, background.
    // FALSE when memory ran out (shown with 1001).
    BOOL ApplySliceCellRecord(int cell, const SliceCellRecord& record,
                              const std::string& fallbackFolder, const CellRecordSteps& steps);
    // An older record: output settings and link only.
    void ApplyOldSliceCellRecord(int cell, const OldSliceCellRecord& record);

    // Image-map data file and document presets (doc_map_file.cpp, doc_presets.cpp) -------
    // Writes the .qvm file beside the path and renames it into place; 20035
    // without areas. FALSE when nothing was written.
    BOOL ExportImageMap(const char* path);
    // Reads a .qvm file whole and replaces the map by its areas that meet
    // the image (moved by nothing, kept whole); on failure the map is as it was.
    BOOL ImportImageMap(const char* path);
    // The import command: undo item 1 recorded first, discarded on failure.
    BOOL ImportImageMapWithUndo(const char* path);
    // The stream of the map; empty without areas or when it cannot be written.
    std::vector<BYTE> ImageMapToBlock();
    BOOL ImageMapFromBlock(const void* data, int length);
    BOOL WriteImageMapArchive(CArchive& ar);
    bool HasImageMap() const;
    // The slicing and image-map presets of the document: the data of a
    // preset (empty when it cannot be made), saving it (name asked), the id of
    // the identical stored preset (0 none), and applying a stored preset
    // (undo item 22, resp. 1; discarded when nothing changed).
    // A user-defined GIF or PNG palette is saved as the optimised one; made
    // for a comparison (not forSave) the data keeps it, so such a layout
    // never equals a stored preset.
    DocPresetData MakeSlicerPresetData(bool forSave = false) const;
    int SaveSlicerPreset(HWND parent, IPresetCombo* combo);
    int FindSlicerPreset() const;
    // The slice-lines-only preference keeps every cell's settings as the
    // fresh cells have them.
    BOOL ApplySlicerPreset(int id, const CellRecordSteps& steps = CellRecordSteps());
    int SaveImageMapPreset(HWND parent, IPresetCombo* combo);
    int FindImageMapPreset();
    BOOL ApplyImageMapPreset(int id);
    // The JavaScript presets go through the rollover data file's records
    // (a temporary file), so they hold exactly what that file would.
    DocPresetData MakeJavaScriptPresetData(bool forSave = false);
    int SaveJavaScriptPreset(HWND parent, IPresetCombo* combo);
    int FindJavaScriptPreset();
    // Event and scope come from the preset's state word.
    BOOL ApplyJavaScriptPreset(int id,
                               const RolloverRecordSteps& codes = RolloverRecordSteps());

private:
    // Work modes without a map view switch to the image-map mode.
    void ShowImageMapWorkMode();
    // name: what the messages call the stream.
    BOOL ImportImageMapBytes(std::span<const BYTE> bytes, const char* name);

public:
    // Rollover data ------------------------------------------------------------------
    int GetRolloverState() const;
    void SetRolloverState(int event);
    int IsStateEnabled(int event) const;
    void EnableCurrentState(int value);
    void SetMultiCellRollover(BOOL allCells) { m_multiCellRollover = allCells ? 1 : 0; }
    int GetMultiCellRollover() const { return m_multiCellRollover; }
    void SetShowRollover(int value) { m_showRollover = value; }
    BOOL IsShowRollover() const { return m_showRollover == 1; }
    // Whether the current cell's entries can be edited (an image and a cell).
    bool IsRolloverStateEnabled() const { return HasImage() && m_currentCell >= 0; }
    CCell* GetRolloverTargetCell();
    int GetRolloverCellIndex();
    void SetRolloverCellIndex(int cell);
    void ToggleRolloverTarget(int cell);
    BOOL SetRolloverImageFile(const char* path);
    BOOL LoadStateImage();
    BOOL OnRolloverCellChosen();
    CQAikImage* GetRolloverSourceImage(int cell) const;
    void ResetRolloverTargets(BOOL deleteImages);
    void SetRolloverImagePath(int cell, const std::string& path);
    void GetRolloverImagePath(std::string* out);
    void GetStateImagePath(std::string* out) const;
    BOOL IsRolloverPathEmpty();
    BOOL HasRolloverTargets() const;
    BOOL HasRolloverAudio() const;
    // The built whole-page image of an event's state image (not owned).
    CQAikImage* GetRolloverOutputImage(int event) const;
    // The image the view shows for the chosen rollover target (not owned).
    CQAikImage* GetRolloverPreviewImage() const { return m_rolloverPreview.get(); }

    // Cell size snapping ----------------------------------------------------------------
    void SnapCellToSize(int cell, int width, int height);
    void OnSnapCellToImage();
    void OnUpdateSnapCellToImage(CCmdUI& ui);
    void SnapCellToRolloverImage();
    void OnSnapRolloverCell();
    void OnUpdateSnapRolloverCell(CCmdUI& ui);

    // The page writer ---------------------------------------------------------------------
    // With onlyBuild only the table is built (its files are written), not the page.
    BOOL SaveHtml(const char* path, int kind, BOOL onlyBuild);
    void BuildHtmlHead(std::string* out, int kind);
    void BuildBodyTag(std::string* out, int kind);
    void BuildHtmlTail(std::string* out);
    BOOL BuildTableHtml(std::string* out, int kind, const char* pagePath);
    // The files of the document-image cells of a page, written ahead on
    // worker threads (one job per cell, empty where the walk writes it).
    std::vector<CellOutputJob> WriteCellFilesAhead();
    BOOL PrepareOutputFiles(std::vector<std::string>* imageRefs, std::string* soundLines,
                            const std::vector<int>& hasMap, std::vector<int>* linkFlags,
                            BOOL* rollover, int kind, const char* pagePath);
    BOOL NeedsTable() const;
    BOOL HasRolloverImages() const;

    // Rollover script and sound output (doc_page_script.cpp) ----------------------------------
    BOOL BuildScriptBlock(std::string* out, const std::string* soundLines);
    // The rollover and sound part of PrepareOutputFiles for one cell, right
    // after its image reference.
    BOOL PrepareRolloverOutput(int cell, int kind, const char* pagePath, std::string* soundLines,
                               BOOL* rollover);
    // The cell's anchor with its event handlers on a rollover page; FALSE
    // when the cell gets no anchor.
    BOOL BuildRolloverAnchor(int cell, const std::string& nameKey, int kind, std::string* out);

private:
    // What one build's PrepareRolloverOutput calls leave for
    // BuildRolloverAnchor: swap-image references and the names claimed in
    // the page's folders. Made on first use (doc_page_script.cpp).
    struct RolloverOutputState;
    std::shared_ptr<RolloverOutputState> m_rolloverOutput;

public:

    // Page update and previews (doc_preview.cpp) ----------------------------------------------
    // The page named by the dialog's file name (dialog may be null: path given).
    BOOL UpdateHtmlFile(const char* pagePath);
    std::string WritePreviewPage(std::string* out, int kind);
    void RefreshPreview();
    BOOL RunBrowser(const char* browserPath);
    void OnBrowserPreview(UINT id);
    void OnUpdateBrowserPreview(CCmdUI& ui);
    void OnFullScreenPreview();
    void OnUpdateFullScreenPreview(CCmdUI& ui);
    void OnAbsolutePosition();
    void OnUpdateAbsolutePosition(CCmdUI& ui);

    // Save commands (doc_save.cpp) --------------------------------------------------------------
    // Whether saving writes the page with its images rather than the one
    // optimised image of a plain one-cell document.
    BOOL NeedsPage() const;
    // Save (57603) and Save As (57604, null path).
    BOOL DoFileSave() override;
    BOOL DoSave(const char* path, BOOL replace = TRUE) override;
    // The page's file name through the HTML file dialog, proposing `proposed`;
    // asks for the table name first when the document is untitled. FALSE
    // when cancelled.
    BOOL AskHtmlFileName(const std::string& proposed, std::string* out);
    // Writes the current cell's optimised image to the path, its extension
    // set by the format.
    BOOL ExportCellImage(const char* path);
    // The file dialog of the optimised image: SaveCellImage proposes the
    // name's title in the remembered folder.
    BOOL SaveCellImage(const char* name);
    BOOL SaveCellImageAs(const char* name);
    void OnFileSaveToFavorites();
    void OnUpdateSaveToFavorites(CCmdUI& ui);
    void OnUpdateFileSave(CCmdUI& ui);

private:
    // Registers the command handlers of every subject.
    void RegisterCommands();
    void RegisterEditCommands();
    void RegisterImageCommands();
    void RegisterUndoCommands();
    void RegisterSnapCommands();
    void RegisterCellCommands();
    void RegisterPreviewCommands();
    void RegisterSaveCommands();
    // Steps 8 to 11 of an open, shared with the new table.
    void ShowLoadedDocument();
    // The optimiser pane is told before (FALSE) and after (TRUE) a change in
    // work mode 3.
    void TellOptimizer(BOOL after);
    void ReleaseTemporaryRolloverSlot();
    // Deletes the preview page and its spacer image (the path stays).
    void DeletePreviewFiles();
    BOOL ComposeCellsOver(CQAikImage& out, int width, int height, bool* composed);
    BOOL WorkImageFailed(int step);

    CLMBaseImage m_docImage;
    CPageBackground m_pageBackground;
    CQAikImage m_workImage;
    // What m_workImage was last composed from: the frame image's stamp, the
    // frame, and whether cells were composed over it.
    DWORD m_workFrameStamp = 0;
    int m_workFrame = -1;
    bool m_workComposed = false;
    bool m_workShared = false; // its pixels are the frame image's (buf32ShareBuf)
    std::unique_ptr<CQAikImage> m_frameImage;
    int m_currentFrame = -1;
    std::string m_sourcePath;
    CLMEArea m_emphasisArea;
    int m_workMode = kWorkModeNoImage;
    int m_currentTool = 32789;
    int m_slicerZoom = 1;
    int m_optimizerZoom = 1;
    int m_currentCell = -1;
    std::unique_ptr<CSLineMgr> m_lines;
    std::vector<std::unique_ptr<CCell>> m_cells;
    CQImageMap m_imageMap;
    std::string m_previewPagePath;
    int m_previewStale = 0;
    int m_sourceFileSize = -1;
    CUndoManager m_undo;
    // The built output image of each event's state image, the temporary
    // output slot and the rollover preview image.
    std::array<std::unique_ptr<CQAikImage>, 4> m_rolloverOutputs;
    // A working image of its own; the outputs are never placed here, so
    // releasing the slot just deletes what it holds.
    std::unique_ptr<CQAikImage> m_rolloverTemporary;
    std::unique_ptr<CQAikImage> m_rolloverPreview;
    std::array<CLMBaseImage, 5> m_rolloverStateImages;
    int m_multiCellRollover = 0;
    int m_showRollover = 0;
    std::array<std::string, 3> m_browserPaths;
    bool m_handToEditor = false;
    CCellImageSource m_tableBackground;
    std::array<COwnedPtr, 6> m_displayCaches;
    std::array<CLMEArea, 4> m_rolloverAreas;
    int m_rolloverTargetCell = 0;
    bool m_blankTable = false;
    bool m_pageSaved = false;
    bool m_favoritesSaved = false;

    // Sources detached while a cell array is read back (see DetachCellSources).
    // The origin lets a failed load give each one back where it was.
    struct DetachedSource {
        std::unique_ptr<CCellImageSource> source;
        DWORD stamp = 0;
        int cell = -1;
        int kind = 0;    // external: the cell's kind; rollover: the event
        int target = -1; // rollover: the target cell, -1 the entry's own image
    };
    void RestoreDetachedSources();
    void ClearDetachedSources();
    std::vector<DetachedSource> m_detachedExternal;
    std::vector<DetachedSource> m_detachedBackground;
    std::vector<DetachedSource> m_detachedRollover;
};
