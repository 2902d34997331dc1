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

namespace {

// The sheet's settings applied to the running program.
class FrameSteps final : public IPreferenceSteps {
public:
    // Keeps the pointers and a reference to the preview page without owning them, so all of them
    // must outlive this object. The methods that use the view, the document or the presets mostly
    // do not test for null; the flags in PreferenceTargets tell ApplyPreferences which of them
    // exist.
    FrameSteps(CMainFrame* frame, CQSlicerDoc* doc, CPresetManager* presets,
               const CPrefPage7& preview)
        : m_frame(frame), m_doc(doc), m_presets(presets), m_preview(preview) {}
    void SetHiColorDither(BOOL on) override { disp32BeHiColorDither(on); }
    void SetShellMenu(int on) override { QlmSetContextMenu(on); }
    void RedrawView() override { m_frame->GetSlicerView()->RefreshView(FALSE); }
    void SetUndoLimit(int levels) override { m_doc->UndoManager().SetLimit(levels); }
    void SetBrowserPaths() override {
        m_doc->SetBrowserPaths(m_preview.IePath(), m_preview.NetscapePath(),
                               m_preview.CustomPath());
    }
    void SaveTextTables() override { m_presets->SaveTextTables(); }
    // The old presets are freed before the store is read again, so presets not saved by then are
    // gone.
    void ReloadPresets() override {
        m_presets->FreeAll();
        m_presets->Load();
    }
    // Does nothing without a property bar.
    void NotifyCurrentPage(int what, int argument) override {
        if (CDlgBarRadio* bar = m_frame->GetPropertyBar())
            bar->NotifyCurrentPage(what, argument);
    }
    void RefreshOptimizer() override {
        if (CDlgOptimizer* pane = m_frame->GetSlicerView()->Optimizer())
            pane->Refresh(FALSE);
    }

private:
    CMainFrame* m_frame;
    CQSlicerDoc* m_doc;
    CPresetManager* m_presets;
    const CPrefPage7& m_preview;
};

} // namespace

// Saves the presets, runs the sheet, and after OK applies the settings through FrameSteps.
// Cancelling returns before any step runs.
void CMainFrame::OnPreferences() {
    // The preset manager page reads the tables from the store.
    CPresetManager* presets = GetPresetManager();
    if (presets)
        presets->Save();

    CQSlicerDoc* doc = GetSlicerDoc();
    // The pages are declared before the sheet that points to them, so they are destroyed after it.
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
        // The two calls get opposite values, so exactly one of the buttons is hidden.
        const bool visualOpen = (PreferFlags & kPreferVisualOpenButton) != 0;
        m_standardBar->HideButton(kCmdFileOpen, visualOpen ? TRUE : FALSE);
        m_standardBar->HideButton(kCmdVisualOpen, visualOpen ? FALSE : TRUE);
    }

    FrameSteps steps(this, doc, presets, preview);
    PreferenceTargets targets;
    targets.view = GetSlicerView() != nullptr;
    targets.document = doc != nullptr;
    targets.presets = presets != nullptr;
    // Lets ApplyPreferences tell whether the user opened the preview page at all.
    targets.previewShown = preview.WasShown();
    targets.workMode = WorkMode();
    ApplyPreferences(steps, targets);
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
    // The list is refilled only after OK, but the selection below is reset after a cancel as well.
    if (saved)
        FillFavorites();
    // Without the blocker, setting the index would send the signals of a user's choice and could
    // apply a favourite.
    const QSignalBlocker block(m_favorites);
    // Selects the third entry, or none when there are fewer: 5 entries give index 2, while 2
    // entries give -1.
    m_favorites->setCurrentIndex(m_favorites->count() >= 3 ? 2 : -1);
    UpdateFavoritesTip();
}
