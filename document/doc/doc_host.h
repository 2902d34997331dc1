// What the slicing document needs of the windows around it: the view, the
// main frame's update operations, the bars, the optimiser pane, the dialogs
// its commands open and the crop library. The program installs a host that
// forwards to its windows; without one (tools, tests) every call does
// nothing and every dialog is cancelled.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <string>

class CQAikImage;
class CQSlicerDoc;
class CCellImageSource;

// Values a new-table dialog gives back.
struct NewTableValues {
    int width = 0;
    int height = 0;
    int rows = 1;
    int columns = 1;
};

// What the crop dialog gives back; the two dialog settings go in and out.
struct CropRequest {
    const CQAikImage* source = nullptr; // the current frame at canvas size
    const CQAikImage* work = nullptr;   // the work image
    RECT rect{};
    BOOL fromOriginal = FALSE;
    int dialogWidth = 0;
    int dialogHeight = 0;
};

// What the resize dialog gives back; the quality goes in and out.
struct ResampleRequest {
    const CQAikImage* source = nullptr; // the document image (first frame)
    const CQAikImage* work = nullptr;
    int width = 0;
    int height = 0;
    int quality = 0;
    BOOL fromOriginal = FALSE;
};

class IDocHost {
public:
    virtual ~IDocHost() = default;

    // The main window (parent of messages), null without one.
    virtual HWND MainWindow() { return nullptr; }
    virtual void SetMainWindowText(const std::string& text) { (void)text; }

    // The view. SetWorkMode switches the view's tab; the default just
    // stores the mode in the document.
    virtual bool HasView() { return false; }
    virtual void ShowModeTabs(BOOL show) { (void)show; }
    virtual void SetWorkMode(CQSlicerDoc& doc, int mode);
    virtual void RefreshView(BOOL recalcLayout) { (void)recalcLayout; }
    virtual void ResetViewForEmptyDocument() {}
    virtual void InvertCellFrame() {}
    virtual void InvertRolloverMarks() {}
    virtual void ClearRefreshOnFirstUpdate() {}
    // Invalidates a rectangle of the view in view coordinates.
    virtual void InvalidateViewRect(const RECT& rect) { (void)rect; }
    // The view's embedded browser of the preview mode; FALSE while it does
    // not exist.
    virtual BOOL HasPreviewBrowser() { return FALSE; }
    virtual void StopPreviewBrowser() {}
    virtual void NavigatePreviewBrowser(const std::string& page) { (void)page; }
    // Image point to view point (zoomed); the default applies the slicer
    // zoom of the document.
    virtual void ZoomPoint(const CQSlicerDoc& doc, POINT* point);
    // Size of the optimiser pane's image in view pixels; FALSE without a pane.
    virtual BOOL MapPanePoint(POINT* point) {
        (void)point;
        return FALSE;
    }

    // The main frame's update operations.
    virtual void UpdateCellNavigator(int frames, int cells) { (void)frames, (void)cells; }
    virtual void UpdateRolloverBar(int kind, int event) { (void)kind, (void)event; }
    virtual void UpdatePropertyBar() {}
    virtual void SyncPropertyBar() {}
    virtual void SaveBarsForMode(int newMode, int oldMode, BOOL selectPage) {
        (void)newMode, (void)oldMode, (void)selectPage;
    }
    virtual void SetCustomBrowserButtonIcon(const std::string& path) { (void)path; }

    // The rollover bar and the frames-and-cells bar.
    virtual void InitRolloverPanel() {}
    // What the navigator shows: 0 the cell image, above 0 another image.
    virtual int NavigatorImageSourceType() { return 0; }
    virtual void NavigatorResetImageType() {}
    virtual void NavigatorSelectCell(int cell) { (void)cell; }
    // The cell rectangle in the navigator and the rollover bar.
    virtual void NavigatorShowCellRect(int x, int y, int width, int height) {
        (void)x, (void)y, (void)width, (void)height;
    }
    // The image the navigator shows (not owned), null when none.
    virtual CQAikImage* NavigatorSourceImage() { return nullptr; }
    // The frame chosen in the navigator's frame list in the optimiser mode,
    // -1 for none; the view takes it on leaving that mode.
    virtual int NavigatorOptimizerFrame() { return -1; }
    // Entering the optimiser mode: the next cell change re-runs the pane first.
    virtual void NavigatorSetRefreshPending() {}

    // The optimiser pane (work mode 3).
    virtual void OptimizerRefresh(BOOL optimise) { (void)optimise; }
    virtual void OptimizerOnCellChanged(BOOL after) { (void)after; }
    // The line speed changed: the pane's download-time read-out follows.
    virtual void OptimizerUpdateReadout() {}

    // Dialogs; FALSE means cancelled.
    virtual BOOL RunNewTableDialog(NewTableValues* values) {
        (void)values;
        return FALSE;
    }
    virtual BOOL RunCellPropertiesDialog(CQSlicerDoc& doc, int cell, const std::string& bgPath) {
        (void)doc, (void)cell, (void)bgPath;
        return FALSE;
    }
    virtual BOOL RunTablePropertiesDialog(CQSlicerDoc& doc) {
        (void)doc;
        return FALSE;
    }
    virtual BOOL RunPageBackgroundDialog(CQSlicerDoc& doc) {
        (void)doc;
        return FALSE;
    }
    // The even-slice dialog slices itself (undo code 20 and the grid).
    virtual BOOL RunEvenSliceDialog(CQSlicerDoc& doc) {
        (void)doc;
        return FALSE;
    }
    // The repeat dialog records undo code 41 and copies itself.
    virtual BOOL RunRepeatCellPropsDialog(CQSlicerDoc& doc) {
        (void)doc;
        return FALSE;
    }
    virtual BOOL RunAnimationDialog(CQAikImage* image) {
        (void)image;
        return FALSE;
    }
    virtual void RunProjectInfoDialog(CQSlicerDoc& doc) { (void)doc; }
    // The full-screen preview; TRUE when the user applied a new position
    // (the page background's offsets hold it).
    virtual BOOL RunFullScreenPreview(CQSlicerDoc& doc) {
        (void)doc;
        return FALSE;
    }
    // The crop library; 0 means cancelled.
    virtual int RunCropDialog(CropRequest* request) {
        (void)request;
        return 0;
    }
    virtual int RunResampleDialog(ResampleRequest* request) {
        (void)request;
        return 0;
    }
    // The HTML file dialog in save mode: *fileName holds the proposed name
    // (may be empty) and receives the chosen path.
    virtual BOOL RunHtmlSaveDialog(CQSlicerDoc& doc, std::string* fileName) {
        (void)doc, (void)fileName;
        return FALSE;
    }
    // The table-name dialog; on OK it has given the document its name
    // (path name and title, no folder).
    virtual BOOL RunTableNameDialog(CQSlicerDoc& doc) {
        (void)doc;
        return FALSE;
    }

    // The main frame's favourites box: its entry count (the organise entry
    // and the separator included) and the folder of the selected favourite
    // (FALSE when none is selected).
    virtual int FavoritesBoxCount() { return 0; }
    virtual BOOL GetSelectedFavoriteFolder(std::string* folder) {
        (void)folder;
        return FALSE;
    }

    // The executable of browser kind 1, 2 or 3; "" when none is known.
    virtual std::string GetBrowserPath(int kind) {
        (void)kind;
        return {};
    }

    // A short beep (MessageBeep with MB_ICONASTERISK).
    virtual void Beep() {}
};

namespace qlm {

// The installed host, or the do-nothing host. Never null.
IDocHost& DocHost();
// Installs a host (null restores the do-nothing one); not owned.
void SetDocHost(IDocHost* host);

} // namespace qlm

// Installs a host for the lifetime of the object (tests).
class ScopedDocHost {
public:
    explicit ScopedDocHost(IDocHost* host) { qlm::SetDocHost(host); }
    ~ScopedDocHost() { qlm::SetDocHost(nullptr); }
    ScopedDocHost(const ScopedDocHost&) = delete;
    ScopedDocHost& operator=(const ScopedDocHost&) = delete;
};
