// The image-map page (2) of the property bar.
#include "property_pages.h"

#include "auto_width_combo.h"
#include "command_ids.h"
#include "control_command.h"
#include "files.h"
#include "frame_wnd.h"
#include "icon_button.h"
#include "message.h"
#include "page_controls.h"
#include "panel_controls.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "q32comm_controls.h"
#include "slicer_doc.h"
#include "spin_button_ctrl.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using qlm::panels::ComboPresets;
using qlm::panels::EnableControl;
using qlm::panels::LinkFields;

namespace {

constexpr int kPresetList = 9054;
constexpr int kSaveButton = 9076;
// The four ids from here to kLinesButton must stay consecutive and in this order. BuildControls
// and InitPage reach them as kImportButton + i for i = 0..3, and the same i picks the image, so
// 8205 gets image 2.
constexpr int kImportButton = 8203;
constexpr int kExportButton = 8204;
constexpr int kEraseButton = 8205;
constexpr int kLinesButton = 8206;
constexpr int kTransparencyButton = 8207;
constexpr int kMaskFileButton = 8208;
constexpr int kToleranceEdit = 1050;
constexpr int kToleranceSpin = 1051;
// Indexed by link field together with kUndoCodes: 0 is the URL, 1 the target, 2 the alt text.
// Reordering one array without the other would record edits under the wrong undo code.
constexpr int kLinkIds[3] = {8200, 8201, 8202};
constexpr int kUndoCodes[3] = {kUndoAreaUrl, kUndoAreaTarget, kUndoAreaAlt};
constexpr UINT kMsgNumberRange = 20012;
constexpr int kToleranceCheckMs = 800;
constexpr int kFolderMaskFile = 11; // the remembered folder of the mask-file prompt

// Null without a document. The callers also read a null area as "nothing to edit", so the result
// has to be tested before use.
CQIMArea* CurrentArea(CQSlicerDoc* doc) {
    return doc ? doc->ImageMap().GetArea(doc->ImageMap().GetCurrent()) : nullptr;
}

// The tolerance as the preferences hold it, 8 when outside 0..255.
int StoredTolerance() {
    // The repair is written back to the preferences, not just returned: a stored 300 or -1 becomes
    // 8 for later readers too.
    if (PreferSettings.magicWandTolerance < 0 || PreferSettings.magicWandTolerance > 255)
        PreferSettings.magicWandTolerance = 8;
    return int(PreferSettings.magicWandTolerance);
}

// Set by BuildControls and handed out by GetMapProp. It does not own the page.
CDlgMapProp* g_mapPage = nullptr;

} // namespace

CDlgMapProp::~CDlgMapProp() {
    // Clears the pointer only if it still names this page, so destroying an older page leaves a
    // newer one registered.
    if (g_mapPage == this) g_mapPage = nullptr;
}

// A page that exists but has no window yet counts as absent, so callers can use the controls of
// what they get.
CDlgMapProp* GetMapProp() { return g_mapPage && g_mapPage->GetWindow() ? g_mapPage : nullptr; }

CQSlicerDoc* CDlgMapProp::Doc() const { return CQSlicerDoc::GetActive(); }

QWidget* CDlgMapProp::Control(int id) const {
    return GetWindow() ? qlm::panels::FindControl(GetWindow(), id) : nullptr;
}

CAutoWidthCombo* CDlgMapProp::PresetList() const { return m_presetList; }
QLineEdit* CDlgMapProp::ToleranceEdit() const { return m_toleranceEdit; }
QTimer* CDlgMapProp::ToleranceTimer() const { return m_toleranceTimer; }

QComboBox* CDlgMapProp::LinkField(int field) const {
    // Null until BuildControls has created the link fields, and again whenever the page has no
    // window.
    return m_links && GetWindow() ? m_links->Field(field) : nullptr;
}

void CDlgMapProp::BuildControls(QWidget* window) {
    g_mapPage = this;
    QGridLayout* grid = qlm::panels::PageGrid(window);

    m_presetList = qlm::panels::WithId(new CAutoWidthCombo(window, kPresetList), kPresetList);
    m_presetList->setMinimumContentsLength(14);
    m_presetList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    qlm::panels::LinkFieldOwner owner;
    // The text and setText callbacks below dereference the current area without a test, so they
    // may run only while hasItem gives true.
    owner.hasItem = [this] { return CurrentArea(Doc()) != nullptr; };
    owner.text = [this](int field) -> std::string {
        const CQIMArea* area = CurrentArea(Doc());
        return field == 0 ? area->GetLink().GetUrl()
               : field == 1 ? area->GetLink().GetTarget()
                            : area->GetAlt();
    };
    owner.setText = [this](int field, const std::string& text) {
        CQIMArea* area = CurrentArea(Doc());
        // The alt text belongs to the area itself, while the URL and target are parts of its link,
        // hence the two ways of storing.
        if (field == qlm::panels::kLinkAlt) area->SetAlt(text);
        else qlm::panels::SetLinkPart(area->GetLink(), field, text);
        Doc()->SetModifiedFlag(TRUE);
    };
    owner.recordUndo = [this](int field) { Doc()->RecordUndo(kUndoCodes[field]); };
    owner.changed = [this] { SyncPresetSelection(TRUE); };
    owner.refresh = [this] { UpdatePage(); };
    m_links = new LinkFields(window, kLinkIds, std::move(owner));

    auto* save = qlm::panels::MakeIconButton(window, kSaveButton, nullptr, 0, 9076);
    CIconButton* files[4];
    // Each button's id doubles as its last argument, so the loop covers 8203 to 8206 without a
    // table.
    for (int i = 0; i < 4; ++i)
        files[i] = qlm::panels::MakeIconButton(window, kImportButton + i, nullptr, 0,
                                               UINT(kImportButton + i));
    auto* transparency =
        qlm::panels::MakeIconButton(window, kTransparencyButton, nullptr, 0, kTransparencyButton);
    auto* maskFile =
        qlm::panels::MakeIconButton(window, kMaskFileButton, nullptr, 0, kMaskFileButton);

    m_toleranceEdit = qlm::panels::WithId(new QLineEdit(window), kToleranceEdit);
    m_toleranceEdit->setMaxLength(3);
    // Wide enough for four digits plus a margin, although the edit accepts three characters.
    m_toleranceEdit->setFixedWidth(m_toleranceEdit->fontMetrics().horizontalAdvance("0000") + 12);
    m_toleranceSpin = new CSpinButtonCtrl(window, kToleranceSpin);
    m_toleranceSpin->setFixedHeight(m_toleranceEdit->sizeHint().height());
    auto* slider = new qlm::QN32SliderBtn(window, 1395);
    auto* hint = new QLabel(QStringLiteral("(0..255)"), window);
    auto* toleranceRow = new QHBoxLayout;
    toleranceRow->setSpacing(2);
    toleranceRow->addWidget(m_toleranceEdit);
    toleranceRow->addWidget(m_toleranceSpin);
    toleranceRow->addWidget(slider);
    toleranceRow->addWidget(hint);
    toleranceRow->addStretch(1);
    auto* toleranceLabel = new QLabel(QString::fromUtf8("魔棒工具容差(&S):"), window);
    toleranceLabel->setBuddy(m_toleranceEdit);

    qlm::panels::AddLabelled(grid, 0, 0, "预设(&P):", m_presetList);
    grid->addWidget(toleranceLabel, 0, 2);
    grid->addLayout(toleranceRow, 0, 3);
    grid->addLayout(qlm::panels::ButtonRow({save}), 0, 4);
    qlm::panels::AddLabelled(grid, 1, 0, "URL(&U):", m_links->Field(0), 3);
    grid->addLayout(qlm::panels::ButtonRow({transparency, maskFile}), 1, 4);
    qlm::panels::AddLabelled(grid, 2, 0, "目标(&T):", m_links->Field(1));
    qlm::panels::AddLabelled(grid, 2, 2, "Alt(&A):", m_links->Field(2));
    grid->addLayout(qlm::panels::ButtonRow({files[0], files[1], files[2], files[3]}), 2, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);

    m_toleranceTimer = new QTimer(window);
    m_toleranceTimer->setInterval(kToleranceCheckMs);
    // The window is the context object of the connections, so Qt drops them when the window is
    // destroyed and the lambdas no longer run.
    QObject::connect(m_toleranceTimer, &QTimer::timeout, window, [this] { CheckToleranceText(); });
    // textChanged also fires for setText calls from code. The page therefore raises m_checking
    // around its own writes, and OnToleranceEdited returns early while it is set.
    QObject::connect(m_toleranceEdit, &QLineEdit::textChanged, window,
                     [this] { OnToleranceEdited(); });

    qlm::panels::PageEventHandlers handlers;
    handlers.onCommand = [this](UINT id) { OnCommand(id); };
    handlers.focusWatched = m_toleranceEdit;
    handlers.onFocus = [this](bool in) { OnToleranceFocus(in); };
    qlm::panels::InstallPageEvents(window, m_presetList, std::move(handlers));
    // activated reports a choice by the user, not setCurrentIndex, so SyncPresetSelection can move
    // the selection without applying a preset to the document.
    QObject::connect(m_presetList, qOverload<int>(&QComboBox::activated), window,
                     [this](int) { ApplyPreset(); });
}

BOOL CDlgMapProp::InitPage() {
    const SharedImageListSource tools = kSharedImageListSources[kToolImages];
    // The three image lists are loaded before any control is touched; if one fails, the page
    // reports FALSE and nothing has been filled.
    if (!LoadImageListFromBitmap(&m_pageImages, 170, 4, kBitmapMaskColour) ||
        !LoadImageListFromBitmap(&m_areaImages, 175, 2, kBitmapMaskColour) ||
        !LoadImageListFromBitmap(&m_toolImages, tools.bitmapId, tools.count, kBitmapMaskColour))
        return FALSE;
    m_links->Fill();
    for (int i = 0; i < 4; ++i)
        static_cast<CIconButton*>(Control(kImportButton + i))->SetImage(&m_pageImages, i, TRUE);
    static_cast<CIconButton*>(Control(kTransparencyButton))->SetImage(&m_areaImages, 0, TRUE);
    static_cast<CIconButton*>(Control(kMaskFileButton))->SetImage(&m_areaImages, 1, TRUE);
    static_cast<CIconButton*>(Control(kSaveButton))->SetImage(&m_toolImages, ToolImage::kSave, TRUE);
    static_cast<CIconButton*>(Control(kLinesButton))
        ->SetCheck((UiFlags & kUiSliceLineReference) ? 1 : 0, TRUE);
    m_toleranceSpin->SetRange32(0, 255);
    m_tolerance = StoredTolerance();
    // Raised before the buddy and position are set, so that text reaching the edit during setup is
    // not taken for user input.
    m_checking = true;
    m_toleranceSpin->SetBuddy(m_toleranceEdit);
    m_toleranceSpin->SetPos32(m_tolerance);
    m_toleranceEdit->setText(QString::number(m_tolerance));
    m_checking = false;
    // Everything that needs an image or an area starts disabled; UpdatePage enables what the
    // document allows. The lines button is left out because it follows a global flag.
    m_links->Enable(false);
    for (int id : {kImportButton, kExportButton, kEraseButton, kTransparencyButton,
                   kMaskFileButton, kSaveButton})
        EnableControl(Control(id), false);
    qlm::panels::RefillPresetList(m_presetList, kImageMapPresetTable);
    return TRUE;
}

void CDlgMapProp::OnSettingsChanged(int what, void* argument) {
    (void)argument;
    // Only code 1 refills the preset list; other codes just refresh the page from the document.
    if (what == 1) qlm::panels::RefillPresetList(m_presetList, kImageMapPresetTable);
    UpdatePage();
}

void CDlgMapProp::CommitEdits() {
    if (m_links && GetWindow()) m_links->CommitAll();
}

void CDlgMapProp::UpdatePage() {
    if (!GetWindow()) return;
    CQSlicerDoc* doc = Doc();
    const bool image = doc && doc->HasImage();
    for (int id : {kImportButton, kTransparencyButton, kMaskFileButton})
        EnableControl(Control(id), image);
    auto* lines = static_cast<CIconButton*>(Control(kLinesButton));
    // Needs at least two cells: with a count of 1 the button stays disabled.
    EnableControl(lines, doc && doc->GetCellCount() > 1);
    lines->SetCheck((UiFlags & kUiSliceLineReference) ? 1 : 0, TRUE);
    if (const CQIMArea* area = CurrentArea(doc)) {
        m_links->Enable(true);
        EnableControl(Control(kExportButton), true);
        EnableControl(Control(kEraseButton), true);
        m_links->Show(area->GetLink().GetUrl(), area->GetLink().GetTarget(), area->GetAlt());
    } else {
        m_links->Clear();
        m_links->Enable(false);
        // Export and save are switched off here only provisionally; the SyncPresetSelection call
        // that follows may turn them on again.
        for (int id : {kExportButton, kEraseButton, kSaveButton})
            EnableControl(Control(id), false);
    }
    // Must come last. When the document has an image map but no current area, the branch above
    // disables export and this call enables it again, because export depends on the map and not on
    // the selection.
    SyncPresetSelection(TRUE);
}

// Matches the whole map against the presets and sets the combo, save and export buttons to suit.
// Without a document or window it changes nothing.
void CDlgMapProp::SyncPresetSelection(BOOL clearWhenEmpty) {
    CQSlicerDoc* doc = Doc();
    if (!doc || !GetWindow()) return;
    QWidget* save = Control(kSaveButton);
    if (!doc->HasImageMap()) {
        EnableControl(Control(kExportButton), false);
        // With FALSE, an empty map leaves the selection and the save button as they were; export
        // is disabled either way.
        if (clearWhenEmpty) {
            EnableControl(save, false);
            m_presetList->setCurrentIndex(-1);
        }
        return;
    }
    EnableControl(Control(kExportButton), true);
    const int id = doc->FindImageMapPreset();
    // Accepted ids are 9471 to 9520, both ends included, plus 9391 and 9392. For these the preset
    // is selected and there is nothing new to save; any other result empties the combo and enables
    // saving.
    if ((id >= 9471 && id <= 9520) || id == 9391 || id == 9392) {
        qlm::panels::SelectPresetItem(m_presetList, kImageMapPresetTable, id);
        EnableControl(save, false);
    } else {
        EnableControl(save, true);
        m_presetList->setCurrentIndex(-1);
    }
}

void CDlgMapProp::SavePreset() {
    CQSlicerDoc* doc = Doc();
    if (!doc || !GetWindow()) return;
    // Text still pending in the link fields is committed first, so that the preset is saved from
    // what the user sees.
    m_links->CommitAll();
    UpdateData(TRUE);
    ComboPresets combo(m_presetList);
    // The save button is disabled only when saving succeeds; otherwise it stays available for
    // another try.
    if (doc->SaveImageMapPreset(qlm::HwndFromWidget(GetWindow()), &combo))
        EnableControl(Control(kSaveButton), false);
}

void CDlgMapProp::ApplyPreset() {
    CQSlicerDoc* doc = Doc();
    const int index = m_presetList ? m_presetList->currentIndex() : -1;
    if (!doc || index < 0) return;
    IDocHost& host = qlm::DocHost();
    // The item data holds the preset id; the index is just the position in the list.
    const BOOL applied = doc->ApplyImageMapPreset(m_presetList->itemData(index).toInt());
    if (applied) {
        host.UpdatePropertyBar();
        host.UpdateCellNavigator(0, 2);
        host.UpdateRolloverBar(2, 1);
        host.RefreshView(FALSE);
    }
    // Tested again because the host calls above may have changed the page; the controls are
    // touched only while a window exists.
    if (!GetWindow()) return;
    UpdatePage();
    // Set after UpdatePage, whose SyncPresetSelection decides the same buttons and would otherwise
    // override these states.
    if (applied) {
        EnableControl(Control(kSaveButton), false);
        EnableControl(Control(kExportButton), true);
    } else {
        m_presetList->setCurrentIndex(-1);
    }
}

void CDlgMapProp::OnCommand(UINT id) {
    CQSlicerDoc* doc = Doc();
    if (!doc || !qlm::DocHost().HasView() || !GetWindow()) return;
    // Null when the top-level window is not a CFrameWnd; import and export then send no command.
    auto* frame = dynamic_cast<CFrameWnd*>(GetWindow()->window());
    IDocHost& host = qlm::DocHost();
    // Areas added from a mask: kept with their undo item, or neither.
    auto addAreas = [&](int code, auto add) {
        // The undo item has to be recorded before the areas are added, to hold the earlier state.
        // If add reports failure the item is discarded, so the user gets no undo step that changes
        // nothing.
        doc->RecordUndo(code);
        if (add()) {
            UpdatePage();
            host.RefreshView(FALSE);
        } else {
            doc->UndoManager().DiscardLast();
        }
        SyncPresetSelection(TRUE);
    };
    switch (id) {
    case kSaveButton:
        SavePreset();
        break;
    case kImportButton:
        if (frame) frame->SendCommand(kCmdImportImageMap);
        SyncPresetSelection(TRUE);
        break;
    case kExportButton:
        if (frame) frame->SendCommand(kCmdExportImageMap);
        break;
    case kEraseButton:
        // Recorded before clearing, since afterwards the areas to restore would be gone.
        doc->RecordUndo(kUndoClearMap);
        doc->ClearImageMap();
        UpdatePage();
        host.RefreshView(FALSE);
        SyncPresetSelection(TRUE);
        break;
    case kLinesButton:
        // Flips a global display flag, not document data, so no undo item is recorded and only the
        // view is redrawn.
        UiFlags ^= kUiSliceLineReference;
        static_cast<CIconButton*>(Control(kLinesButton))
            ->SetCheck((UiFlags & kUiSliceLineReference) ? 1 : 0, TRUE);
        host.RefreshView(FALSE);
        break;
    case kTransparencyButton:
        addAreas(kUndoAreasFromTransparency, [&] { return doc->AddMapAreasFromTransparency(); });
        break;
    case kMaskFileButton: {
        ChangeToLastFolder(kFolderMaskFile);
        const std::string path =
            PromptImageFileName(qlm::HwndFromWidget(GetWindow()), 0, 10004, FALSE, FALSE);
        // Cancelling leaves before the folder is remembered and before an undo item is recorded.
        if (path.empty()) break;
        const std::string folder = GetFolderPart(path, TRUE);
        // The file's folder is made current before RememberLastFolder, which receives only the
        // slot number and not the path.
        if (!folder.empty()) QDir::setCurrent(QString::fromStdString(folder));
        RememberLastFolder(kFolderMaskFile);
        addAreas(kUndoAreasFromMaskFile,
                 [&] { return doc->AddMapAreasFromMaskFile(path.c_str()); });
        break;
    }
    default:
        break;
    }
}

// Tolerance ------------------------------------------------------------------------------

void CDlgMapProp::EnableToleranceControls(BOOL enable) {
    if (!GetWindow()) return;
    m_toleranceEdit->setEnabled(enable != 0);
    m_toleranceSpin->setEnabled(enable != 0);
}

// The timer runs only while the edit has focus. On leaving, the last valid value is stored and
// written back: if 40 is selected, deleted and the edit left empty, 40 reappears.
void CDlgMapProp::OnToleranceFocus(bool in) {
    if (in) {
        m_toleranceTimer->start();
        return;
    }
    m_toleranceTimer->stop();
    TakeTolerance();
    m_checking = true;
    m_toleranceEdit->setText(QString::number(m_tolerance));
    m_checking = false;
}

// Until this runs, a typed value lives only in m_tolerance and the preference keeps its former
// number.
void CDlgMapProp::TakeTolerance() { PreferSettings.magicWandTolerance = m_tolerance; }

void CDlgMapProp::CheckToleranceText() {
    if (m_checking || !IsCreated() || !m_toleranceEdit) return;
    const QString text = m_toleranceEdit->text();
    // Empty text is accepted silently so the user can clear the edit before typing; m_tolerance
    // keeps its last valid value.
    if (text.isEmpty()) return;
    bool number = false;
    const int value = text.toInt(&number);
    // Both ends are valid. "255" is taken at once, while "256", "-5" and "12a" go on to the
    // message.
    if (number && value >= 0 && value <= 255) {
        m_tolerance = value;
        return;
    }
    // The repeating check waits while the message is open, so boxes never stack.
    const bool running = m_toleranceTimer->isActive();
    m_toleranceTimer->stop();
    m_checking = true;
    ShowMessageBox(qlm::HwndFromWidget(GetHolder() ? GetHolder() : GetWindow()), kMsgNumberRange,
                   0, MB_OK, 0, 0, 0, FALSE, 0, 255);
    // Falls back to the preference, itself repaired to 8 if out of range, and not to a clamped
    // form of the typed number.
    m_tolerance = StoredTolerance();
    // The text is selected after the reset so that the next key replaces it. m_checking is still
    // set, which keeps this setText from starting another check.
    if (m_toleranceEdit) {
        m_toleranceEdit->setText(QString::number(m_tolerance));
        m_toleranceEdit->setFocus();
        m_toleranceEdit->selectAll();
    }
    m_checking = false;
    // Resumes only if the timer ran before the message and the edit has focus again, which keeps
    // the rule that it runs only during editing.
    if (running && m_toleranceEdit && m_toleranceEdit->hasFocus()) m_toleranceTimer->start();
}

void CDlgMapProp::OnToleranceEdited() {
    if (m_checking) return;
    CheckToleranceText();
    // A change made while the edit lacks focus is stored immediately, as no focus loss will follow
    // to store it. While the user types, storing waits for OnToleranceFocus.
    if (IsCreated() && m_toleranceEdit && !m_toleranceEdit->hasFocus()) TakeTolerance();
}
