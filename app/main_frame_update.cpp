// The update operations of the main frame: the document, the view and the
// panels call them whenever the current image, cell or work mode changes.
#include "main_frame.h"

#include "afx_prompts.h"
#include "app_icons.h"
#include "browsers.h"
#include "command_ids.h"
#include "format.h"
#include "cell_navigator.h"
#include "dlg_bar_radio.h"
#include "dlg_panel.h"
#include "mode_pages.h"
#include "palette_bar.h"
#include "property_pages.h"
#include "tolerance_dlg.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "ui_settings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

// Brings the bars in line with the document. Each update reads the current document itself, so
// callers pass only what changed, and most updates quietly do nothing when their bar or page does
// not exist. SaveBarsForMode is the link between work modes: it writes the visible bars into the
// shared settings flags before it shows those of the new mode. The rest passes requests on to the
// panels, the status bar or the preview button.
BOOL CMainFrame::UpdatePropertyBar() {
    const int mode = WorkMode();
    if (m_propertyBar && GetSlicerDoc() && mode >= kWorkModeSlicer && mode <= kWorkModeImageMap)
        m_propertyBar->UpdateCurrentPage();
    return TRUE;
}

void CMainFrame::SyncPropertyBar() { UpdatePropertyBar(); }

// For both arguments 1 moves the selection, 2 refills the list, and another value leaves it as it
// is. FALSE means that a refill failed. Without a document both lists are emptied.
BOOL CMainFrame::UpdateCellNavigator(int frames, int cells) {
    if (!m_navigator) return TRUE;
    const CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) {
        m_navigator->FillFrameList(0, 0);
        m_navigator->FillCellList(0, {}, -1);
        return TRUE;
    }
    const int mode = doc->GetWorkMode();
    m_navigator->EnableFrameButtons(doc->GetFrameCount() >= 1 && mode >= kWorkModeSlicer &&
                                    mode <= kWorkModeOptimizer);
    const int rows = doc->GetRowCount();
    m_navigator->EnableCellControls(rows >= 1);

    BOOL result = TRUE;
    if (frames == 1) {
        m_navigator->SelectFrame(doc->GetCurrentFrame());
    } else if (frames == 2) {
        const int r = m_navigator->FillFrameList(doc->GetFrameCount(), doc->GetCurrentFrame());
        if (r == -1 || r == -2) result = FALSE;
    }
    if (cells == 1) {
        m_navigator->SelectCell(doc->GetCurrentCell());
    } else if (cells == 2) {
        std::vector<int> columns;
        // Returns before the cell list is touched, so it keeps its former content.
        if (!doc->GetColumnsPerRow(&columns)) return FALSE;
        const int r = m_navigator->FillCellList(rows, columns, doc->GetCurrentCell());
        if (r == -1 || r == -2) result = FALSE;
    }
    return result;
}

// Kind 1 moves the selections and kind 2 refills the cell list; the event matters only for kind 1.
BOOL CMainFrame::UpdateRolloverBar(int kind, int event) {
    if (!m_rolloverBar) return TRUE;
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) {
        m_rolloverBar->FillCellList(0, {}, -1);
        return TRUE;
    }
    // With no current cell the bar keeps what it shows.
    if (doc->GetCurrentCell() == -1) return TRUE;

    const int rows = doc->GetRowCount();
    m_rolloverBar->UpdateShowButton();
    if (doc->IsRolloverStateEnabled()) m_rolloverBar->EnableEvents(rows >= 1);
    else m_rolloverBar->DisableAll();

    BOOL result = TRUE;
    if (kind == 1) {
        // Event 9 leaves the cell selection alone and refreshes just the rollover side.
        if (event != 9) m_rolloverBar->SelectCell(doc->GetCurrentCell());
        m_rolloverBar->SelectRolloverCell(doc->GetRolloverCellIndex());
        m_rolloverBar->RefreshRolloverImage();
    } else if (kind == 2) {
        std::vector<int> columns;
        if (!doc->GetColumnsPerRow(&columns)) return FALSE;
        const int r = m_rolloverBar->FillCellList(rows, columns, doc->GetCurrentCell());
        if (r == -1 || r == -2) result = FALSE;
    }
    // Reached after a failed fill too, so the preview is marked stale even when the result is
    // FALSE.
    doc->SetPreviewStale();
    m_rolloverBar->SyncRolloverTargets();
    return result;
}

// Call it with the old mode's bars still on screen, because their visibility is what gets
// recorded. The flags are a reference, so changes go straight into the settings.
void CMainFrame::SaveBarsForMode(int newMode, int oldMode, BOOL selectPage) {
    if (!m_propertyBar) return;
    DWORD& flags = *GetUiSettingsFlags();

    // Record the bars of the mode being left.
    if (oldMode != kWorkModePreview && oldMode != kWorkModeNoImage) {
        // The script mode has its own navigator setting. Leaving the slicer with the navigator
        // flag set remembers 1; leaving the script mode later with the navigator hidden puts that
        // flag back from the remembered bit, so hiding it there does not hide it in the slicer.
        if (oldMode == kWorkModeJavaScript && !IsBarVisible(kBarNavigator)) {
            if (RememberedNavigatorBit) flags |= kUiNavigatorBar;
            else flags &= ~kUiNavigatorBar;
        } else {
            RememberedNavigatorBit = (flags & kUiNavigatorBar) ? 1 : 0;
        }
        if (IsBarVisible(kBarPalette)) flags |= kUiPaletteBar;
        else flags &= ~kUiPaletteBar;
        if (IsBarVisible(kBarProperty)) flags |= kUiPropertyBar;
        else flags &= ~kUiPropertyBar;
    }

    // Show the bars of the new mode.
    switch (newMode) {
    case kWorkModeJavaScript:
        m_propertyBar->SelectPage(1, 0);
        // In script mode the navigator shows only if both the frame's switch and the script flag
        // are on.
        ShowControlBar(m_navigator, m_navigatorInScript && (flags & kUiNavigatorBarScript), FALSE);
        ShowControlBar(m_rolloverBar, (flags & kUiRolloverBar) != 0, FALSE);
        ShowControlBar(m_propertyBar, (flags & kUiPropertyBar) != 0, FALSE);
        ShowControlBar(m_paletteBar, (flags & kUiPaletteBar) != 0, FALSE);
        break;
    case kWorkModePreview:
        ShowControlBar(m_propertyBar, FALSE, FALSE);
        ShowControlBar(m_rolloverBar, FALSE, FALSE);
        ShowControlBar(m_paletteBar, FALSE, FALSE);
        ShowControlBar(m_navigator, FALSE, FALSE);
        break;
    case kWorkModeSlicer:
    case kWorkModeImageMap:
    case kWorkModeOptimizer:
        if (selectPage) m_propertyBar->SelectPage(newMode, 0);
        ShowControlBar(m_propertyBar, (flags & kUiPropertyBar) != 0, FALSE);
        ShowControlBar(m_navigator, (flags & kUiNavigatorBar) != 0, FALSE);
        ShowControlBar(m_rolloverBar, FALSE, FALSE);
        ShowControlBar(m_paletteBar, (flags & kUiPaletteBar) != 0, FALSE);
        break;
    default:
        break;
    }
}

// Asks relative to the frame, so a bar counts as visible even while the frame itself is hidden.
BOOL CMainFrame::IsBarVisible(UINT barId) const {
    const QWidget* bar = GetControlBar(barId);
    return bar && bar->isVisibleTo(this) ? TRUE : FALSE;
}

// Shows the corner and the size, not the second corner: left 10, top 20, right 110, bottom 70 ends
// in "(10,20) - (100x50)".
void CMainFrame::ShowAreaStatus(const RECT* rect) {
    CStatusBar* status = GetStatusBar();
    if (!status || !rect) return;
    const std::string text =
        qlm::FormatTemplate("%s: (%d,%d) - (%dx%d)",
                            qlm::MakeFmtArgs(qlm::LoadString(10067).c_str(), int(rect->left),
                                             int(rect->top), int(rect->right - rect->left),
                                             int(rect->bottom - rect->top)));
    status->SetPaneText(1, text, TRUE);
}

void CMainFrame::RunToleranceDialog() {
    CDlgTolerance dialog(this);
    dialog.DoModal();
}

void CMainFrame::EnableMapToleranceControls(BOOL enable) {
    if (CDlgMapProp* page = GetMapProp()) page->EnableToleranceControls(enable);
}

void CMainFrame::EnableEmphasisToleranceControls(BOOL enable) {
    if (CDlgEAreaProp* page = CDlgEAreaProp::GetCurrent()) page->EnableToleranceControls(enable);
}

void CMainFrame::OnPaletteSort(UINT id) {
    if (m_paletteBar) m_paletteBar->OnSortMode(id);
}

// Without a palette bar the sort commands are greyed out.
void CMainFrame::OnUpdatePaletteSort(CCmdUI& ui) {
    if (m_paletteBar) m_paletteBar->OnUpdateSortMode(ui);
    else ui.Enable(FALSE);
}

void CMainFrame::SelectPropertyPage(int mode, int page) {
    if (m_propertyBar) m_propertyBar->SelectPage(mode, page);
}

void CMainFrame::ToggleSliceLineReference() {
    *GetUiSettingsFlags() ^= kUiSliceLineReference;
    // The flag flips first, so the page and the view are both redrawn with the new setting.
    UpdatePropertyBar();
    if (CQSlicerView* view = GetSlicerView()) view->update();
}

void CMainFrame::ToggleMapAreaReference() {
    *GetUiSettingsFlags() ^= kUiMapAreaReference;
    UpdatePropertyBar();
    if (CQSlicerView* view = GetSlicerView()) view->update();
}

// The call inside needs its leading colons; without them the name would find this member, which
// takes other arguments.
std::string CMainFrame::GetBrowserPath(int kind) {
    std::string path;
    ::GetBrowserPath(&path, kind);
    return path;
}

// The icon the desktop shows for the program: its desktop entry's icon (a
// file or a theme name), else the theme's icon of its name, else the theme's
// generic program icon, else the button's own picture.
void CMainFrame::SetCustomBrowserButtonIcon(const std::string& path) {
    QAction* button = m_standardBar ? m_standardBar->GetButton(kCmdPreviewCustom) : nullptr;
    const QFileInfo program(QString::fromStdString(path));
    // A program that cannot be read leaves the button as it is.
    if (!button || path.empty() || !program.isFile()) return;
    QIcon icon;
    const QString name = QString::fromStdString(qlm::ProgramIconName(path));
    // An absolute name is taken as a picture file. If it cannot be loaded the icon stays null and
    // the fallbacks below take over in turn.
    if (QDir::isAbsolutePath(name)) {
        const QPixmap picture(name);
        if (!picture.isNull()) icon = QIcon(picture);
    } else if (!name.isEmpty()) {
        icon = QIcon::fromTheme(name);
    }
    if (icon.isNull()) icon = QIcon::fromTheme(program.completeBaseName());
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (icon.isNull()) icon = qlm::CommandIconFor(kCmdPreviewCustom);
    button->setIcon(icon);
}
