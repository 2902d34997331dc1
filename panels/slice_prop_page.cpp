// The slicing page (0) and the JavaScript page (1) of the property bar.
#include "property_pages.h"

#include "afx_prompts.h"
#include "auto_width_combo.h"
#include "cell_navigator.h"
#include "cell_opti.h"
#include "command_ids.h"
#include "control_command.h"
#include "dlg_panel.h"
#include "frame_wnd.h"
#include "icon_button.h"
#include "page_controls.h"
#include "panel_controls.h"
#include "preset_manager.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>

using qlm::panels::ComboPresets;
using qlm::panels::EnableControl;
using qlm::panels::LinkFields;

namespace {

// The three ids must stay consecutive and in format order, because a format number is got by
// subtracting 9051: 9052 gives 1, GIF.
constexpr int kFormatButton = 9051; // 9051 JPEG, 9052 GIF, 9053 PNG
constexpr int kSaveButton = 9076;
constexpr int kImportButton = 8107;
constexpr int kExportButton = 8108;
constexpr int kEraseButton = 8109;
constexpr int kReferenceButton = 8110;
constexpr int kPresetList = 9054;
constexpr int kOptimiseList = 1363;
// Field order URL, target, Alt; kUndoCodes below is indexed by the same field number, so both
// arrays must keep this order.
constexpr int kLinkIds[3] = {8100, 8101, 8102};
constexpr int kUndoCodes[3] = {kUndoCellUrl, kUndoCellTarget, kUndoCellAlt};

// True for ids 9471 to 9520, both ends included, and for the page's first two built-in presets.
// With firstBuiltIn 9381, ids 9381 and 9382 pass and 9383 does not, so SyncPresetSelection then
// treats the layout as having no preset.
bool IsShownPreset(int id, int firstBuiltIn) {
    return (id >= 9471 && id <= 9520) || id == firstBuiltIn || id == firstBuiltIn + 1;
}

} // namespace

// The frame's bar of that class, found among the page's frame's children.
template <typename Bar> Bar* CDlgSliceProp::FrameBar() const {
    // Searches from the top-level window downwards, since the bars are not children of this page.
    // The first match wins; callers must expect null when the page has no window or the frame has
    // no such bar.
    QWidget* frame = GetWindow() ? GetWindow()->window() : nullptr;
    if (!frame) return nullptr;
    for (QWidget* child : frame->findChildren<QWidget*>())
        if (auto* bar = dynamic_cast<Bar*>(child)) return bar;
    return nullptr;
}

// Both pages are built on template 134; m_java alone selects the preset table, the tips, the
// commands and the test for preset data.
CDlgSliceProp::CDlgSliceProp(bool java) : CDlgComm(134, nullptr), m_java(java) {}
CDlgSliceProp::~CDlgSliceProp() = default;

CQSlicerDoc* CDlgSliceProp::Doc() const { return CQSlicerDoc::GetActive(); }

int CDlgSliceProp::PresetTable() const {
    return m_java ? kJavaScriptPresetTable : kSlicerPresetTable;
}

QWidget* CDlgSliceProp::Control(int id) const {
    return GetWindow() ? qlm::panels::FindControl(GetWindow(), id) : nullptr;
}

CAutoWidthCombo* CDlgSliceProp::PresetList() const { return m_presetList; }
CAutoWidthCombo* CDlgSliceProp::OptimiseList() const { return m_optiList; }

QComboBox* CDlgSliceProp::LinkField(int field) const {
    // m_links is a plain pointer that does not turn null by itself, so the window is checked as
    // well before a field is handed out.
    return m_links && GetWindow() ? m_links->Field(field) : nullptr;
}

void CDlgSliceProp::BuildControls(QWidget* window) {
    QGridLayout* grid = qlm::panels::PageGrid(window);

    m_presetList = qlm::panels::WithId(new CAutoWidthCombo(window, kPresetList), kPresetList);
    m_optiList = qlm::panels::WithId(new CAutoWidthCombo(window, kOptimiseList), kOptimiseList);
    // The optimise list's heading is a whole option summary.
    m_presetList->setMinimumContentsLength(14);
    m_optiList->setMinimumContentsLength(26);
    // With this policy the width follows the minimum contents length set above and not the longest
    // item, so a long option summary does not widen the page.
    for (CAutoWidthCombo* list : {m_presetList.data(), m_optiList.data()})
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The callbacks look up the document and its current cell at the time of the call, so the
    // fields follow a change of cell without being connected again. None of them may keep a cell
    // pointer between calls.
    qlm::panels::LinkFieldOwner owner;
    owner.hasItem = [this] {
        CQSlicerDoc* doc = Doc();
        return doc && doc->GetCell(doc->GetCurrentCell());
    };
    owner.text = [this](int field) -> std::string {
        const CCell* cell = Doc()->GetCell(Doc()->GetCurrentCell());
        const CQAnchor& link = cell->Prop().GetLink();
        return field == 0 ? link.GetUrl() : field == 1 ? link.GetTarget() : cell->Prop().m_alt;
    };
    // Alt belongs to the cell's properties while URL and target belong to its link, hence the two
    // ways of storing. Undo is not recorded here; that is the separate recordUndo callback.
    owner.setText = [this](int field, const std::string& text) {
        CQSlicerDoc* doc = Doc();
        CCell* cell = doc->GetCell(doc->GetCurrentCell());
        if (field == qlm::panels::kLinkAlt) cell->Prop().m_alt = text;
        else qlm::panels::SetLinkPart(cell->Prop().GetLink(), field, text);
        doc->SetModifiedFlag(TRUE);
    };
    owner.recordUndo = [this](int field) { Doc()->RecordUndo(kUndoCodes[field]); };
    // While UpdatePage or ApplyPreset has m_ready off, changes to the fields must not start a
    // preset search on a page that is half filled.
    owner.changed = [this] {
        if (m_ready) SyncPresetSelection();
    };
    owner.refresh = [this] { UpdatePage(); };
    m_links = new LinkFields(window, kLinkIds, std::move(owner));

    auto* save = qlm::panels::MakeIconButton(window, kSaveButton, nullptr, 0, 9076);
    CIconButton* formats[3];
    for (int f = 0; f < 3; ++f)
        formats[f] = qlm::panels::MakeIconButton(window, kFormatButton + f, nullptr, 0,
                                                 UINT(kFormatButton + f));
    CIconButton* tools[4];
    for (int i = 0; i < 4; ++i) {
        UINT tip = UINT(kImportButton + i);
        // On the JavaScript page the first two buttons keep their ids 8107 and 8108 but take tips
        // 8111 and 8112; the other two use their own id as tip on both pages.
        if (m_java && i < 2) tip = UINT(8111 + i);
        tools[i] = qlm::panels::MakeIconButton(window, kImportButton + i, nullptr, 0, tip);
    }

    qlm::panels::AddLabelled(grid, 0, 0, "预设(&P):", m_presetList);
    qlm::panels::AddLabelled(grid, 0, 2, "优化(&O):", m_optiList);
    grid->addLayout(qlm::panels::ButtonRow({save}), 0, 4);
    qlm::panels::AddLabelled(grid, 1, 0, "URL(&U):", m_links->Field(0), 3);
    grid->addLayout(qlm::panels::ButtonRow({formats[0], formats[1], formats[2]}), 1, 4);
    qlm::panels::AddLabelled(grid, 2, 0, "目标(&T):", m_links->Field(1));
    qlm::panels::AddLabelled(grid, 2, 2, "Alt(&A):", m_links->Field(2));
    grid->addLayout(qlm::panels::ButtonRow({tools[0], tools[1], tools[2], tools[3]}), 2, 4);
    // The two field columns share the spare width, and the empty row 3 takes the spare height,
    // which keeps the three rows together at the top.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);

    qlm::panels::PageEventHandlers handlers;
    handlers.onCommand = [this](UINT id) { OnCommand(id); };
    // The first UpdatePage of a JavaScript page skips the preset search, so it is made here once
    // the document has an image.
    handlers.onShow = [this] {
        UpdatePage();
        if (CQSlicerDoc* doc = Doc(); doc && doc->HasImage()) SyncPresetSelection();
    };
    qlm::panels::InstallPageEvents(window, m_presetList, std::move(handlers));
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // SyncPresetSelection can move the selection without applying a preset. Using the window as
    // context ends the connection when the window is destroyed.
    QObject::connect(m_presetList, qOverload<int>(&QComboBox::activated), window,
                     [this](int) { ApplyPreset(); });
    QObject::connect(m_optiList, qOverload<int>(&QComboBox::activated), window,
                     [this](int) { OnOptimiseChosen(); });
}

// Needs the controls of BuildControls, whose buttons are cast below without a null check. The
// image lists are loaded first, so a failure returns FALSE before any control is changed.
// Afterwards everything that depends on a cell is disabled until UpdatePage finds one.
BOOL CDlgSliceProp::InitPage() {
    const SharedImageListSource tools = kSharedImageListSources[kToolImages];
    const SharedImageListSource formats = kSharedImageListSources[kFormatImages];
    if (!LoadImageListFromBitmap(&m_pageImages, 170, 4, kBitmapMaskColour) ||
        !LoadImageListFromBitmap(&m_formatImages, formats.bitmapId, formats.count,
                                 kBitmapMaskColour) ||
        !LoadImageListFromBitmap(&m_toolImages, tools.bitmapId, tools.count, kBitmapMaskColour))
        return FALSE;
    m_links->Fill();
    // Image i goes to id 8107 + i, so the order of the bitmap's images must match the order of the
    // button ids.
    for (int i = 0; i < 4; ++i)
        static_cast<CIconButton*>(Control(kImportButton + i))->SetImage(&m_pageImages, i, TRUE);
    for (int f = 0; f < 3; ++f)
        static_cast<CIconButton*>(Control(kFormatButton + f))->SetImage(&m_formatImages, f, TRUE);
    static_cast<CIconButton*>(Control(kSaveButton))->SetImage(&m_toolImages, ToolImage::kSave, TRUE);
    m_links->Enable(false);
    for (int id : {kImportButton, kExportButton, kEraseButton, kReferenceButton, kSaveButton,
                   kFormatButton, kFormatButton + 1, kFormatButton + 2})
        EnableControl(Control(id), false);
    m_optiList->show();
    m_optiList->setEnabled(false);
    m_presetList->setEnabled(false);
    // With created and ready both off, SetFormat neither writes to the document nor searches for a
    // preset; UpdatePage turns them on.
    SetCreated(FALSE);
    m_ready = false;
    qlm::panels::RefillPresetList(m_presetList, PresetTable());
    return TRUE;
}

void CDlgSliceProp::OnSettingsChanged(int what, void* argument) {
    (void)argument;
    // Only code 1 refills the preset list. The refill has to come before UpdatePage, which selects
    // the matching item in the new list.
    if (what == 1) qlm::panels::RefillPresetList(m_presetList, PresetTable());
    UpdatePage();
}

void CDlgSliceProp::CommitEdits() {
    if (m_links && GetWindow()) m_links->CommitAll();
}

// Returns the settings in use, not a copy, so a write through the pointer changes the document. An
// external image cell uses the settings of its source if that has any; any other cell, or a source
// without settings, falls back to the cell's own.
OutputFormatSettings* CDlgSliceProp::CurrentSettings() const {
    CQSlicerDoc* doc = Doc();
    CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    if (!cell) return nullptr;
    CCellImageSource* external = cell->GetExternalSource();
    if (cell->GetKind() == kCellExternalImage && external && external->GetSettings())
        return external->GetSettings();
    return &cell->Opti();
}

void CDlgSliceProp::DropCellImages() {
    CQSlicerDoc* doc = Doc();
    if (CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr)
        doc->DropCellImages(*cell);
}

// The slicing page needs a layout that calls for a table, the JavaScript page needs rollover
// images. Without such data there is nothing to export and no preset to look for.
bool CDlgSliceProp::HasPresetData() const {
    CQSlicerDoc* doc = Doc();
    return doc && (m_java ? doc->HasRolloverImages() : doc->NeedsTable());
}

// Covers just the import button and the link fields. The format buttons and the optimise list
// depend on the kind of cell too and are left to ShowCellFormat.
void CDlgSliceProp::EnableCellControls(bool enable) {
    EnableControl(Control(kImportButton), enable);
    m_links->Enable(enable);
}

// Fills the page from the current cell, or empties and disables it when there is none. The
// document-wide buttons are set first because export and erase do not depend on a current cell.
void CDlgSliceProp::UpdatePage() {
    if (!GetWindow()) return;
    CQSlicerDoc* doc = Doc();
    // Kept before m_ready is cleared below, because the last step must know whether the page had
    // been filled earlier.
    const bool wasReady = m_ready;
    EnableControl(Control(kExportButton), HasPresetData());
    EnableControl(Control(kEraseButton), doc && doc->GetCellCount() > 1);
    auto* reference = static_cast<CIconButton*>(Control(kReferenceButton));
    EnableControl(reference, doc && doc->ImageMap().GetCurrent() >= 0);
    reference->SetCheck((UiFlags & kUiMapAreaReference) ? 1 : 0, TRUE);

    CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    // This early return leaves m_ready as it was. The reference button is disabled here even if a
    // hot area is current, which overrides the state set above.
    if (!cell) {
        m_links->Clear();
        EnableCellControls(false);
        for (int f = 0; f < 3; ++f) EnableControl(Control(kFormatButton + f), false);
        m_optiList->setEnabled(false);
        EnableControl(reference, false);
        EnableControl(Control(kSaveButton), false);
        m_presetList->setEnabled(false);
        SetCreated(TRUE);
        return;
    }
    EnableCellControls(true);
    m_links->Show(cell->Prop().GetLink().GetUrl(), cell->Prop().GetLink().GetTarget(),
                  cell->Prop().m_alt);
    // Keeps SetFormat, reached through ShowCellFormat, from searching for a preset in the middle
    // of the fill; the search follows once at the end.
    m_ready = false;
    if (!m_java) SetCreated(FALSE);
    ShowCellFormat();
    m_presetList->setEnabled(true);
    SetCreated(TRUE);
    m_ready = true;
    // The slicing page searches on each fill that has a cell. The JavaScript page skips its first
    // one: wasReady is false then and true at the next call, unless the page is initialised again
    // in between.
    if (!m_java || wasReady) SyncPresetSelection();
}

// The current cell's format as the buttons and the optimise list show it.
void CDlgSliceProp::ShowCellFormat() {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    if (!cell) return;
    // A cell without an image has no output format, so no button stays checked. The slicing page
    // also empties the optimise list and its heading, while the JavaScript page keeps the items
    // and just drops the selection.
    if (cell->GetKind() == kCellNoImage) {
        for (int f = 0; f < 3; ++f) {
            auto* button = static_cast<CIconButton*>(Control(kFormatButton + f));
            button->SetCheck(0, TRUE);
            EnableControl(button, false);
        }
        if (!m_java) {
            m_optiList->SetHeaderText({});
            m_optiList->clear();
        }
        m_optiList->setCurrentIndex(-1);
        m_optiList->setEnabled(false);
        return;
    }
    for (int f = 0; f < 3; ++f) EnableControl(Control(kFormatButton + f), true);
    // Passes the format already stored, so SetFormat finds no difference and updates the display
    // without marking the document modified.
    SetFormat(CurrentSettings()->format);
}

// Serves both the format buttons and the plain display of a cell. What tells them apart is whether
// the format differs from the stored one: only then are the cell's images dropped and the document
// marked modified. Formats outside 0 to 2 are ignored.
void CDlgSliceProp::SetFormat(int format) {
    OutputFormatSettings* settings = CurrentSettings();
    if (!settings || format < 0 || format > 2) return;
    for (int f = 0; f < 3; ++f)
        static_cast<CIconButton*>(Control(kFormatButton + f))->SetCheck(f == format, TRUE);
    m_optiList->show();
    m_optiList->setEnabled(true);
    QWidget* focus = QApplication::focusWidget();
    // The focus moves to the URL field only if its present holder is gone, hidden or disabled, so
    // that a user working in another control is not interrupted.
    if (!focus || !focus->isVisible() || !focus->isEnabled()) m_links->Field(0)->setFocus();

    if (IsCreated() && settings->format != format) {
        settings->format = format;
        DropCellImages();
        // No undo item, but the change must not be lost without the save question.
        Doc()->SetModifiedFlag(TRUE);
    }
    if (m_ready) SyncPresetSelection();

    CPresetManager* presets = GetPresetManager();
    // Without a preset manager the buttons and the stored format are already up to date; the
    // optimise list simply keeps its contents.
    if (!presets) return;
    ComboPresets combo(m_optiList);
    std::string summary;
    // An id of 0 means that no preset equals the cell's options. The heading then shows a summary
    // of the options, and the 0 is stored in the settings too, so that ApplyOptimisePreset
    // compares a later choice with what really applies.
    int id = 0, selected = -1;
    if (format == 0) {
        presets->FillJpegCombo(&combo, 0);
        id = presets->FindJpegPreset(settings->jpegOptions);
        selected = presets->SelectJpegPreset(&combo, id);
        settings->jpegPresetId = id;
        if (!id) JpegOptionSummary(&summary, settings->jpegOptions, TRUE);
    } else if (format == 1) {
        presets->FillGifCombo(&combo, 0);
        id = presets->FindGifPreset(settings->gifOptions);
        selected = presets->SelectGifPreset(&combo, id);
        settings->gifPresetId = id;
        if (!id) GifOptionSummary(&summary, settings->gifOptions, TRUE);
    } else {
        presets->FillPngCombo(&combo, 0);
        id = presets->FindPngPreset(settings->pngOptions);
        selected = presets->SelectPngPreset(&combo, id);
        settings->pngPresetId = id;
        if (!id) PngOptionSummary(&summary, settings->pngOptions, TRUE);
    }
    m_optiList->setCurrentIndex(selected);
    // Set on a match as well, when the summary is empty; otherwise the heading of a cell shown
    // earlier would remain.
    m_optiList->SetHeaderText(qlm::panels::ToQ(summary));
    m_optiList->update();
}

void CDlgSliceProp::OnOptimiseChosen() {
    ApplyOptimisePreset();
    // The cell's output options have changed, so the layout may now equal another stored preset or
    // none.
    if (m_ready) SyncPresetSelection();
}

void CDlgSliceProp::ApplyOptimisePreset() {
    OutputFormatSettings* settings = CurrentSettings();
    CPresetManager* presets = GetPresetManager();
    if (!settings || !presets) return;
    const int index = m_optiList->currentIndex();
    // No selection counts as id 0, the same value that marks options without a preset.
    const int chosen = index >= 0 ? m_optiList->itemData(index).toInt() : 0;
    // Points at the preset id of the current format, so the comparison and both writes below act
    // on the same field; the ids of the other two formats stay untouched.
    int* presetId = settings->format == 0   ? &settings->jpegPresetId
                    : settings->format == 1 ? &settings->gifPresetId
                                            : &settings->pngPresetId;
    // Choosing the preset already in force must keep the cell's images and leave the document
    // unmodified.
    if (chosen == *presetId) return;
    DropCellImages();
    *presetId = chosen;
    ComboPresets combo(m_optiList);
    // The manager fills in the options and returns the id it read, which replaces the chosen one.
    // If it returns 0, the stored id becomes 0 and the list loses its selection, so the two agree.
    int read = 0;
    if (settings->format == 0) read = presets->GetSelectedJpeg(&combo, &settings->jpegOptions);
    else if (settings->format == 1) read = presets->GetSelectedGif(&combo, &settings->gifOptions);
    else read = presets->GetSelectedPng(&combo, &settings->pngOptions);
    *presetId = read;
    if (!read) m_optiList->setCurrentIndex(-1);
    Doc()->SetModifiedFlag(TRUE);
}

void CDlgSliceProp::SavePreset() {
    CQSlicerDoc* doc = Doc();
    if (!doc || !GetWindow()) return;
    // Text still being typed has not reached the cell yet; without this step the preset would be
    // saved with the old link.
    m_links->CommitAll();
    UpdateData(TRUE);
    ComboPresets combo(m_presetList);
    const HWND owner = qlm::HwndFromWidget(GetWindow());
    const int result = m_java ? doc->SaveJavaScriptPreset(owner, &combo)
                              : doc->SaveSlicerPreset(owner, &combo);
    // After a successful save the layout equals a stored preset, so there is nothing left to save.
    // On a result of 0 the button keeps its state.
    if (result) EnableControl(Control(kSaveButton), false);
}

// Works from the document to the list: the layout is compared with the stored presets, and the
// list shows the match or nothing. Saving is offered only when there is preset data without a
// match.
void CDlgSliceProp::SyncPresetSelection() {
    CQSlicerDoc* doc = Doc();
    if (!doc || !GetWindow()) return;
    QWidget* save = Control(kSaveButton);
    QWidget* exportButton = Control(kExportButton);
    if (!HasPresetData()) {
        EnableControl(save, false);
        EnableControl(exportButton, false);
        m_presetList->setCurrentIndex(-1);
        return;
    }
    if (!m_java) EnableControl(exportButton, doc->GetCellCount() > 1);
    const int id = m_java ? doc->FindJavaScriptPreset() : doc->FindSlicerPreset();
    // The lookup may return an id the list does not offer; IsShownPreset sorts those out, and they
    // are handled like no match.
    if (IsShownPreset(id, m_java ? 9401 : 9381)) {
        qlm::panels::SelectPresetItem(m_presetList, PresetTable(), id);
        EnableControl(save, false);
    } else {
        EnableControl(save, true);
        EnableControl(exportButton, true);
        m_presetList->setCurrentIndex(-1);
    }
}

// Applies the chosen preset, then refills the page from the changed document. Nothing happens
// without a document or a selected item.
void CDlgSliceProp::ApplyPreset() {
    CQSlicerDoc* doc = Doc();
    const int index = m_presetList ? m_presetList->currentIndex() : -1;
    if (!doc || index < 0) return;
    const int id = m_presetList->itemData(index).toInt();
    IDocHost& host = qlm::DocHost();
    // Off while the document changes, so that callbacks of the page do not search for a preset and
    // move the selection before the work is done.
    m_ready = false;
    BOOL applied = FALSE;
    if (m_java) {
        // The record numbers belong to this kind of preset and differ from those of the slicing
        // branch: missingBackground is 60 and 50 here, 80 and 60 there. The two blocks therefore
        // cannot be merged by copying.
        RolloverRecordSteps codes;
        codes.cell.module = 4050;
        codes.cell.sub = 100;
        codes.cell.missingExternal[0] = 30, codes.cell.missingExternal[1] = 10;
        codes.cell.missingBackground[0] = 60, codes.cell.missingBackground[1] = 50;
        codes.cell.externalSource[0] = 40, codes.cell.externalSource[1] = 20;
        codes.cell.externalBackdrop[0] = 40, codes.cell.externalBackdrop[1] = 20;
        codes.stateMissing[0] = 70, codes.stateMissing[1] = 80;
        codes.soundMissing[0] = 90, codes.soundMissing[1] = 100;
        // The position in the array gives each number its meaning, so the values must not be
        // sorted, and targetSteps needs room for six.
        const int targets[6] = {110, 150, 130, 170, 120, 160};
        std::copy(targets, targets + 6, codes.targetSteps);
        applied = doc->ApplyJavaScriptPreset(id, codes);
        if (applied) {
            // The rollover bar takes the preset's event and scope.
            CDlgPanel* bar = FrameBar<CDlgPanel>();
            // A frame without the rollover bar is allowed; the host updates below still run.
            if (bar) {
                bar->SetKeepEventState();
                bar->InitPanel(FrameBar<CCellNavigator>());
                bar->ShowEventData();
            }
            host.UpdateCellNavigator(0, 1);
            host.UpdateRolloverBar(1, 1);
        }
    } else {
        CellRecordSteps steps;
        steps.module = 3030;
        steps.sub = 3000;
        steps.missingExternal[0] = 30, steps.missingExternal[1] = 10;
        steps.missingBackground[0] = 80, steps.missingBackground[1] = 60;
        steps.externalSource[0] = 40, steps.externalSource[1] = 20;
        steps.externalBackdrop[0] = 40, steps.externalBackdrop[1] = 20;
        steps.colour = 50;
        steps.backgroundFile[0] = 90, steps.backgroundFile[1] = 70;
        applied = doc->ApplySlicerPreset(id, steps);
        // The other bars are updated only if the preset was applied, with the same arguments as
        // after the erase command.
        if (applied) {
            host.UpdateCellNavigator(0, 2);
            host.UpdateRolloverBar(2, 1);
        }
    }
    // Set after a failure as well. It also makes wasReady true in the UpdatePage below, so the
    // JavaScript page searches for its preset there.
    m_ready = true;
    if (!GetWindow()) return;
    UpdatePage();
    // UpdatePage may have selected an item, so the selection is cleared after it and not before.
    // The view needs no refresh when the preset was not applied.
    if (!applied) {
        m_presetList->setCurrentIndex(-1);
        return;
    }
    host.RefreshView(FALSE);
}

// Commands need a document, a view and the page's window. The frame may be null; import and export
// then send nothing.
void CDlgSliceProp::OnCommand(UINT id) {
    CQSlicerDoc* doc = Doc();
    if (!doc || !qlm::DocHost().HasView() || !GetWindow()) return;
    auto* frame = dynamic_cast<CFrameWnd*>(GetWindow()->window());
    IDocHost& host = qlm::DocHost();
    switch (id) {
    case kFormatButton:
    case kFormatButton + 1:
    case kFormatButton + 2:
        SetFormat(int(id) - kFormatButton);
        break;
    case kSaveButton:
        SavePreset();
        break;
    case kImportButton:
        if (frame) frame->SendCommand(m_java ? kCmdImportJavaScript : kCmdImportSliceTable);
        // The imported data may equal a stored preset, so the list is matched again.
        SyncPresetSelection();
        break;
    case kExportButton:
        if (frame) frame->SendCommand(m_java ? kCmdExportJavaScript : kCmdExportSliceTable);
        break;
    case kEraseButton:
        // The undo item has to be recorded while the slice lines still exist. UpdatePage comes
        // after the clearing, because the number of cells and the current cell may have changed.
        doc->RecordUndo(kUndoClearSliceLines);
        doc->ClearSliceLines();
        UpdatePage();
        host.UpdateCellNavigator(0, 2);
        host.UpdateRolloverBar(2, 1);
        host.RefreshView(FALSE);
        // UpdatePage skips this search on a JavaScript page that was not ready before, so it is
        // made here for both pages.
        SyncPresetSelection();
        break;
    case kReferenceButton:
        // Flips one bit of the shared UI flags and leaves the others alone. The document is not
        // marked modified; UpdatePage reads the same bit when it sets the check mark again.
        UiFlags ^= kUiMapAreaReference;
        static_cast<CIconButton*>(Control(kReferenceButton))
            ->SetCheck((UiFlags & kUiMapAreaReference) ? 1 : 0, TRUE);
        host.RefreshView(FALSE);
        break;
    default:
        break;
    }
}
