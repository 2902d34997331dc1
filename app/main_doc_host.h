// The document host of the program: forwards the document's calls to the
// main frame's update operations, the view and the bars. Installed by the
// application object for its lifetime.
#pragma once

#include "doc_host.h"

#include <memory>

class CMainFrame;
class CNavigatorLink;
class CQSlicerView;
class CWinApp;

class CMainDocHost final : public IDocHost {
public:
    // Installs itself; the host in force before comes back when it goes.
    explicit CMainDocHost(const CWinApp& app);
    ~CMainDocHost() override;
    CMainDocHost(const CMainDocHost&) = delete;
    CMainDocHost& operator=(const CMainDocHost&) = delete;

    HWND MainWindow() override;
    void SetMainWindowText(const std::string& text) override;

    bool HasView() override;
    void ShowModeTabs(BOOL show) override;
    void SetWorkMode(CQSlicerDoc& doc, int mode) override;
    void RefreshView(BOOL recalcLayout) override;
    void ResetViewForEmptyDocument() override;
    void InvertCellFrame() override;
    void InvertRolloverMarks() override;
    void ClearRefreshOnFirstUpdate() override;
    void InvalidateViewRect(const RECT& rect) override;
    BOOL HasPreviewBrowser() override;
    void StopPreviewBrowser() override;
    void NavigatePreviewBrowser(const std::string& page) override;
    void ZoomPoint(const CQSlicerDoc& doc, POINT* point) override;
    BOOL MapPanePoint(POINT* point) override;

    void UpdateCellNavigator(int frames, int cells) override;
    void UpdateRolloverBar(int kind, int event) override;
    void UpdatePropertyBar() override;
    void SyncPropertyBar() override;
    void SaveBarsForMode(int newMode, int oldMode, BOOL selectPage) override;

    void InitRolloverPanel() override;
    int NavigatorImageSourceType() override;
    CQAikImage* NavigatorSourceImage() override;
    int NavigatorOptimizerFrame() override;
    void NavigatorSetRefreshPending() override;
    void NavigatorResetImageType() override;
    void NavigatorSelectCell(int cell) override;
    void NavigatorShowCellRect(int x, int y, int width, int height) override;
    void SetCustomBrowserButtonIcon(const std::string& path) override;

    int RunCropDialog(CropRequest* request) override;
    int RunResampleDialog(ResampleRequest* request) override;
    BOOL RunHtmlSaveDialog(CQSlicerDoc& doc, std::string* fileName) override;
    BOOL RunTableNameDialog(CQSlicerDoc& doc) override;
    BOOL RunFullScreenPreview(CQSlicerDoc& doc) override;
    BOOL RunNewTableDialog(NewTableValues* values) override;
    BOOL RunCellPropertiesDialog(CQSlicerDoc& doc, int cell, const std::string& bgPath) override;
    BOOL RunTablePropertiesDialog(CQSlicerDoc& doc) override;
    BOOL RunPageBackgroundDialog(CQSlicerDoc& doc) override;
    BOOL RunEvenSliceDialog(CQSlicerDoc& doc) override;
    BOOL RunRepeatCellPropsDialog(CQSlicerDoc& doc) override;
    BOOL RunAnimationDialog(CQAikImage* image) override;
    void RunProjectInfoDialog(CQSlicerDoc& doc) override;
    int FavoritesBoxCount() override;
    BOOL GetSelectedFavoriteFolder(std::string* folder) override;
    std::string GetBrowserPath(int kind) override;

    void OptimizerRefresh(BOOL optimise) override;
    void OptimizerOnCellChanged(BOOL after) override;
    void OptimizerUpdateReadout() override;

    void Beep() override;

private:
    CMainFrame* Frame() const;
    CQSlicerView* View() const;

    const CWinApp& m_app;
    IDocHost* m_previous;
    // The optimiser pane's way to the frames-and-cells bar.
    std::unique_ptr<CNavigatorLink> m_navigatorLink;
};
