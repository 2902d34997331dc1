// The main frame's Preferences command: the sheet over the stored settings,
// then the changed settings applied to the running program.
#include "main_frame.h"

#include "auto_width_combo.h"
#include "control_bars.h"
#include "command_ids.h"
#include "dlg_bar_radio.h"
#include "dlg_optimizer.h"
#include "launch_mode.h"
#include "message.h"
#include "organize_favorites_dlg.h"
#include "widget_services.h"
#include "pref_page8.h"
#include "pref_sheet.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "q32base.h"
#include "qlmutil.h"
#include "slicer_doc.h"
#include "slicer_view.h"

void CMainFrame::OnPreferences() {
    // The preset manager page reads the tables from the store.
    CPresetManager* presets = GetPresetManager();
    if (presets)
        presets->Save();

    CQSlicerDoc* doc = GetSlicerDoc();
    CPrefPage1 general;
    CPrefPage2 slicing;
    CPrefPage3 imageMap;
    CPrefPage4 optimisation;
    CPrefPage5 background;
    CPrefPage6 script;
    CPrefPage7 preview;
    CPrefPage8 presetPage;
    CPrefSheet sheet(this, doc);
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{
             &general, &slicing, &imageMap, &optimisation, &background, &script, &preview,
             &presetPage})
        sheet.AddPage(page);
    if (sheet.DoModal() != IDOK)
        return;

    // The General page's OK: one of the two open buttons shows.
    if (general.WasShown() && LaunchMode == kLaunchPlain && m_standardBar) {
        const bool visualOpen = (PreferFlags & kPreferVisualOpenButton) != 0;
        m_standardBar->HideButton(kCmdFileOpen, visualOpen ? TRUE : FALSE);
        m_standardBar->HideButton(kCmdVisualOpen, visualOpen ? FALSE : TRUE);
    }

    disp32BeHiColorDither((PreferFlags & kPreferHiColorDither) ? TRUE : FALSE);
    QlmSetContextMenu((PreferFlags & kPreferShellMenu) ? 1 : 0);
    CQSlicerView* view = GetSlicerView();
    if (view)
        view->RefreshView(FALSE);
    if (doc) {
        doc->UndoManager().SetLimit(PreferSettings.undoLevels);
        // A page never shown has no paths: the stored ones stay.
        if (preview.WasShown())
            doc->SetBrowserPaths(preview.IePath(), preview.NetscapePath(), preview.CustomPath());
    }
    if (presets) {
        presets->SaveTextTables();
        presets->FreeAll();
        presets->Load();
    }
    const int mode = WorkMode();
    if (mode != kWorkModePreview) {
        if (m_propertyBar)
            m_propertyBar->NotifyCurrentPage(1, 0);
        if (mode == kWorkModeOptimizer && view && view->Optimizer())
            view->Optimizer()->Refresh(FALSE);
    }
}

void CMainFrame::OnOrganizeFavorites() {
    // Changes of a hosted run are not kept for the next run: say so first.
    if (LaunchMode != kLaunchPlain)
        ShowMessageBox(qlm::HwndFromWidget(this), 20103, 20104, MB_OK | MB_ICONINFORMATION, 0, 0, 0,
                       FALSE);
    COrganizeFavoritesDlg dialog(this);
    const bool saved = dialog.DoModal() == IDOK;
    if (!m_favorites)
        return;
    if (saved)
        FillFavorites();
    const QSignalBlocker block(m_favorites);
    m_favorites->setCurrentIndex(m_favorites->count() >= 3 ? 2 : -1);
    UpdateFavoritesTip();
}
