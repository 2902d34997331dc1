/*
 * Two tabs of option controls steer the emphasis-area mode and the mask mode and show their state.
 * Button, radio and combo commands arrive in OnCommand, which acts on the mode, while edited
 * numbers go through EditRange, StoredValue, StoreValue and AfterStore. UpdatePage reads the mode,
 * UiSettings and UiFlags back and sets values and enabled states from them, so the controls follow
 * that state. The mode instances may be null, so the pointer is tested before use. BuildControls
 * has to come before code that looks controls up by id.
 */
#include "mode_pages.h"

#include "base_image.h"
#include "cell_opti.h"
#include "control_command.h"
#include "dlg_optimizer.h"
#include "emphasis_area.h"
#include "emphasis_mode.h"
#include "files.h"
#include "icon_button.h"
#include "mask_dialogs.h"
#include "mask_mode.h"
#include "message.h"
#include "page_controls.h"
#include "panel_controls.h"
#include "q32comm.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_service.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using qlm::panels::ToQ;

namespace {

// ImportArea passes this kind both when it enters the last folder and when it remembers a new one;
// the two calls must agree.
constexpr int kAreaFolderKind = 11;
constexpr UINT kMsgNoNewMask = 20096;
constexpr COLORREF kMaskColour = RGB(192, 192, 192);

// Set by the constructor and cleared by the destructor. It doesn't own the page.
CDlgEAreaProp* g_areaPage = nullptr;

// A label to the right of a number's controls.
void AddTrailer(QGridLayout* grid, int row, int column, int id, const char* text) {
    grid->addWidget(qlm::panels::WithId(new QLabel(QString::fromUtf8(text)), id), row, column);
}

// The control's clicks reach the page window as its commands.
void SendClicks(QAbstractButton* button, int id) {
    // The parent is looked up at click time, so a button that has been given a new parent reports
    // to its current one. Qt doesn't emit clicked for setChecked, so UpdatePage can set the radios
    // and the check box without sending commands.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, id] {
        if (QWidget* window = button->parentWidget())
            qlm::SendCommand(window, UINT(id), qlm::BN_CLICKED, button);
    });
}

} // namespace

// CDlgEAreaProp -----------------------------------------------------------------------------

CDlgEAreaProp::CDlgEAreaProp() : CModePage(243, 0) { g_areaPage = this; }

CDlgEAreaProp::~CDlgEAreaProp() {
    // If a second page was created while this one lived, the pointer already belongs to the newer
    // page and must survive this destructor.
    if (g_areaPage == this) g_areaPage = nullptr;
}

CDlgEAreaProp* CDlgEAreaProp::GetCurrent() { return g_areaPage; }

void CDlgEAreaProp::BuildControls(QWidget* window) {
    auto* grid = qlm::panels::PageGrid(window);
    // The limits given here appear again in EditRange, and those of the two levels in
    // OnSettingsChanged too, so change them together. Two characters are enough for 10 to 80.
    AddNumber(grid, 0, 0, {kQualityLabel, kQualityEdit, kQualitySpin, kQualitySlider},
              "提高选定区域 JPEG 品质(&Q)", 10, 80)
        ->setMaxLength(2);
    AddNumber(grid, 1, 0, {kReserveLabel, kReserveEdit, kReserveSpin, kReserveSlider}, "预留(&R)",
              60, 100);
    AddTrailer(grid, 1, 2, kReserveUnit, "% 调色板中的颜色");
    AddNumber(grid, 2, 0, {kToleranceLabel, kToleranceEdit, kToleranceSpin, kToleranceSlider},
              "魔棒工具容差(&S):", 0, 255);
    AddTrailer(grid, 2, 2, kToleranceRange, "(0..255)");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(AddIconButton(window, kImport, 13, "从文件引入重点区域"));
    buttons->addWidget(AddIconButton(window, kRemoveAll, 25, "移除所有重点区域"));
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(3, 1);
    BuildCommon(window, 0);
}

BOOL CDlgEAreaProp::InitPage() {
    Control(kImport)->setToolTip(ToQ(qlm::panels::TextOr(kImport, "从文件引入重点区域")));
    Control(kRemoveAll)->setToolTip(ToQ(qlm::panels::TextOr(kRemoveAll, "移除所有重点区域")));
    m_notify = 1;
    UpdatePage();
    return TRUE;
}

void CDlgEAreaProp::UpdatePage() {
    // Kind 2 makes the handler look at the cell's format as well. Without a pane the settings are
    // null, and the level controls keep their present enabled state.
    OnSettingsChanged(2, Pane() ? Pane()->GetCurrentCellOpti() : nullptr);
}

void CDlgEAreaProp::ShowSettings(const CCellOpti* settings) {
    // The cast is needed just for the void pointer parameter; the handler reads the settings back
    // as const.
    OnSettingsChanged(2, const_cast<CCellOpti*>(settings));
}

void CDlgEAreaProp::OnSettingsChanged(int kind, void* settings) {
    if (!GetWindow()) return;
    CEmphasisAreaMode* mode = CEmphasisAreaMode::GetInstance();
    const CLMEArea* area = mode ? mode->GetArea() : nullptr;
    const int level1 = area ? area->GetLevel1() : 50;
    const int level2 = area ? area->GetLevel2() : 80;
    // A level outside its range is replaced by the default, not clamped: 5 becomes 50, not 10. The
    // area itself isn't changed here, but AfterStore sends both levels, so a later edit of the
    // reserve also writes that 50 to the area.
    m_quality = level1 >= 10 && level1 <= 80 ? level1 : 50;
    m_reserve = level2 >= 60 && level2 <= 100 ? level2 : 80;
    SetNumber(kQualityEdit, m_quality);
    SetNumber(kReserveEdit, m_reserve);
    SetNumber(kToleranceEdit, int(UiSettings.emphasisTolerance));
    SetEnabled(kRemoveAll, area && area->GetShapeCount() > 0);
    // Other kinds, or null settings, refresh the numbers above but leave the level controls
    // enabled or disabled as they were.
    if (kind != 2 || !settings) return;
    const auto* cell = static_cast<const CCellOpti*>(settings);
    bool quality = false, reserve = false;
    // Format 0 enables the quality controls. Format 1 enables the reserve, and so does another
    // nonzero format whose pngOptions.kind isn't 0. Format 2 with kind 0 therefore disables both
    // groups.
    if (cell->format == 0)
        quality = true;
    else if (cell->format == 1 || cell->pngOptions.kind != 0)
        reserve = true;
    for (int id : {kQualityEdit, kQualitySpin, kQualitySlider}) SetEnabled(id, quality);
    for (int id : {kReserveEdit, kReserveSpin, kReserveSlider}) SetEnabled(id, reserve);
}

void CDlgEAreaProp::EnableToleranceControls(BOOL enable) {
    if (!GetWindow()) return;
    for (int id : {kToleranceEdit, kToleranceSpin, kToleranceSlider}) SetEnabled(id, enable != 0);
}

bool CDlgEAreaProp::OnCommand(int id) {
    CEmphasisAreaMode* mode = CEmphasisAreaMode::GetInstance();
    if (id == kImport) {
        ImportArea();
    } else if (id == kRemoveAll) {
        if (mode) mode->ClearAreas();
        // Reading the area again disables the remove button once no shapes are left.
        UpdatePage();
    } else {
        return false;
    }
    return true;
}

void CDlgEAreaProp::ImportArea() {
    ChangeToLastFolder(kAreaFolderKind);
    const std::string path =
        PromptImageFileName(qlm::HwndFromWidget(GetWindow()), 0, 0, FALSE, FALSE);
    // An empty path or a missing file ends the import before the folder is remembered, so an
    // abandoned prompt doesn't replace the last useful folder.
    if (path.empty() || !FileExists(path)) return;
    RememberLastFolder(kAreaFolderKind);
    if (CEmphasisAreaMode* mode = CEmphasisAreaMode::GetInstance())
        mode->ImportAreaFromFile(path.c_str());
    UpdatePage();
}

std::pair<int, int> CDlgEAreaProp::EditRange(int editId) const {
    // Ids other than the two level edits are taken as the tolerance, here and in StoredValue and
    // StoreValue. A further number would need its own branch in the three methods.
    if (editId == kQualityEdit) return {10, 80};
    if (editId == kReserveEdit) return {60, 100};
    return {0, 255};
}

int CDlgEAreaProp::StoredValue(int editId) const {
    if (editId == kQualityEdit) return m_quality;
    if (editId == kReserveEdit) return m_reserve;
    return int(UiSettings.emphasisTolerance);
}

void CDlgEAreaProp::StoreValue(int editId, int value) {
    // The two levels stay in page members until AfterStore passes them on; the tolerance goes
    // straight to UiSettings and needs no further step.
    if (editId == kQualityEdit) m_quality = value;
    else if (editId == kReserveEdit) m_reserve = value;
    else UiSettings.emphasisTolerance = value;
    SetNumber(editId, value);
}

void CDlgEAreaProp::AfterStore(int editId) {
    // SetLevels takes both levels at once, so it relies on StoreValue having saved the edited one
    // and on the other member being current. The tolerance isn't part of the area.
    if (editId == kToleranceEdit) return;
    if (CEmphasisAreaMode* mode = CEmphasisAreaMode::GetInstance())
        mode->SetLevels(m_quality, m_reserve);
}

// CDlgMaskProp ------------------------------------------------------------------------------

CDlgMaskProp::CDlgMaskProp() : CModePage(245, 0) {
    LoadImageListFromBitmap(&m_images, 282, 3, kMaskColour);
}

void CDlgMaskProp::BuildControls(QWidget* window) {
    auto* grid = qlm::panels::PageGrid(window);
    auto* radios = new QHBoxLayout;
    for (const auto& [id, text] : {std::pair{kNone, "无(&N)"}, std::pair{kByColour, "选定颜色(&P)"}}) {
        auto* radio = qlm::panels::WithId(new QRadioButton(QString::fromUtf8(text), window), id);
        SendClicks(radio, id);
        radios->addWidget(radio);
    }
    radios->addStretch(1);
    grid->addLayout(radios, 0, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(AddIconButton(window, kFromFile, 6, "从文件引入屏蔽"));
    // The array index is also the image index in m_images, so the order of these entries has to
    // match the order of the pictures in the bitmap.
    const std::pair<int, const char*> own[] = {{kFromLayer, "从插件图层透明引入屏蔽"},
                                               {kRepeat, "应用当前屏蔽至所有帧"},
                                               {kReset, "重置原始屏蔽"}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new CIconButton(window, own[i].first);
        button->SetImage(&m_images, i, TRUE);
        button->setToolTip(QString::fromUtf8(own[i].second));
        buttons->addWidget(button);
    }
    buttons->addWidget(AddButton(window, kInvert, "反转透明区域(&I)"));
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 0, 1, 3);

    auto* near = qlm::panels::WithId(new QCheckBox(QString::fromUtf8("仅接近的颜色(&A)"), window),
                                     kNearOnly);
    SendClicks(near, kNearOnly);
    grid->addWidget(near, 2, 0, 1, 3);
    AddNumber(grid, 3, 0, {kToleranceLabel, kToleranceEdit, kToleranceSpin, kToleranceSlider},
              "容差(&Y):", 0, 255);
    AddTrailer(grid, 3, 2, kToleranceRange, "(0.255)");
    AddNumber(grid, 4, 0, {kFadeLabel, kFadeEdit, kFadeSpin, kFadeSlider}, "淡化(&F):", 10, 100);
    AddTrailer(grid, 4, 2, kFadeRange, "(10..100%)");
    COptionCombo* adjust = AddCombo(grid, 5, 0, kAdjustLabel, "调整屏蔽(&M):", kAdjustCombo);
    // The position of an item is its mode number: OnCommand hands the selected index to
    // SetAdjustMode and compares it with kMaskAdjustThreshold. Reordering the texts would change
    // what a choice does.
    FillItems(adjust, 10017, "无@阈值@图案@扩散@");
    // This row has no label of its own, so ShowAdjustment has just the edit, spin, slider and
    // range text to hide.
    AddNumber(grid, 6, 0, {0, kAdjustEdit, kAdjustSpin, kAdjustSlider}, "", 0, 254);
    AddTrailer(grid, 6, 2, kAdjustRange, "(0..254)");
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(3, 1);
    BuildCommon(window, 0);
}

BOOL CDlgMaskProp::InitPage() {
    Control(kFromFile)->setToolTip(ToQ(qlm::panels::TextOr(kFromFile, "从文件引入屏蔽")));
    SelectItem(kAdjustCombo, 0);
    m_notify = 1;
    UpdatePage();
    return TRUE;
}

// Both arguments are ignored, because the page takes its state from the mask mode and the UI
// settings, not from the cell's settings.
void CDlgMaskProp::OnSettingsChanged(int, void*) { UpdatePage(); }

// Hidden controls are disabled as well, so enabled state and visibility change together.
void CDlgMaskProp::ShowAdjustment(bool shown) {
    for (int id : {kAdjustEdit, kAdjustSpin, kAdjustSlider, kAdjustRange}) {
        EnableControl(Control(id), shown, TRUE);
        if (QWidget* control = Control(id)) control->setVisible(shown);
    }
}

void CDlgMaskProp::EnableTolerance(bool enable) {
    for (int id : {kToleranceEdit, kToleranceSpin, kToleranceSlider}) SetEnabled(id, enable);
}

void CDlgMaskProp::UpdatePage() {
    if (!GetWindow()) return;
    // m_notify is 0 while the controls are filled, and the value found on entry is put back at the
    // end. Restoring it instead of writing 1 keeps the state of a caller that had already set it
    // to 0.
    const int old = m_notify;
    m_notify = 0;
    CMaskMode* mode = CMaskMode::GetInstance();
    const bool on = mode && mode->IsTransparencyOn();
    static_cast<QRadioButton*>(Control(kNone))->setChecked(!on);
    static_cast<QRadioButton*>(Control(kByColour))->setChecked(on);
    for (int id : {kInvert, kFromFile, kReset, kNearOnly, kFadeEdit, kFadeSpin, kFadeSlider})
        SetEnabled(id, on);
    // The mode can be used without a test here: on is true just when the mode exists, and the &&
    // stops before the call otherwise.
    SetEnabled(kFromLayer, on && mode->GetLayerMaskCount() > 0);
    const CLMBaseImage* source = mode ? mode->GetSource() : nullptr;
    // Unlike the controls above, this one doesn't depend on transparency being on; it needs a
    // source with at least two frames, since the mask is repeated to other frames.
    SetEnabled(kRepeat, source && source->GetFrameCount() > 1);
    const bool nearOnly = (UiFlags & kUiMaskNearColours) != 0;
    static_cast<QCheckBox*>(Control(kNearOnly))->setChecked(nearOnly);
    // The near-colour tolerance needs both transparency and the check box. With transparency off
    // it is disabled even if the flag is set.
    EnableTolerance(on && nearOnly);
    SetNumber(kToleranceEdit, int(UiSettings.maskNearTolerance));
    SetNumber(kFadeEdit, int(UiSettings.maskFade));
    SetNumber(kAdjustEdit, int(UiSettings.maskAdjustment));
    const int adjust = mode ? mode->GetAdjustMode() : 0;
    SelectItem(kAdjustCombo, adjust);
    SetEnabled(kAdjustCombo, on);
    // The adjustment value is shown for the threshold alone, and then just while transparency is
    // on.
    ShowAdjustment(on && adjust == kMaskAdjustThreshold);
    m_notify = old;
}

bool CDlgMaskProp::OnCommand(int id) {
    CMaskMode* mode = CMaskMode::GetInstance();
    switch (id) {
    case kNone:
    case kByColour:
        // Cases that leave the switch with break reach UpdatePage below, which sets the enabled
        // states again from what the mode reports. Without a mode that turns the radio back to
        // kNone.
        SetEnabled(kReset, id == kByColour);
        if (mode) mode->SetColorTransparency(id == kByColour);
        break;
    case kReset:
        if (mode) mode->ResetMask();
        break;
    case kInvert:
        if (mode) mode->InvertMask();
        break;
    case kRepeat:
        if (mode) mode->RepeatMask();
        break;
    case kFromFile: MaskFromFile(); break;
    case kFromLayer: MaskFromLayer(); break;
    case kNearOnly: {
        // Qt has already toggled the box when the command arrives, so the flag copies its new
        // state. The other bits of UiFlags are kept, and the early return skips UpdatePage because
        // the tolerance controls are already set.
        const bool checked = static_cast<QCheckBox*>(Control(kNearOnly))->isChecked();
        EnableTolerance(checked);
        if (checked) UiFlags |= kUiMaskNearColours;
        else UiFlags &= ~kUiMaskNearColours;
        return true;
    }
    case kAdjustCombo: {
        const int item = GetComboSelection(static_cast<QComboBox*>(Control(kAdjustCombo)), TRUE);
        // The value controls follow the new item at once, so this case also returns without a full
        // UpdatePage.
        ShowAdjustment(item == kMaskAdjustThreshold);
        if (mode) mode->SetAdjustMode(item);
        return true;
    }
    default: return false;
    }
    UpdatePage();
    return true;
}

void CDlgMaskProp::MaskFromFile() {
    CMaskMode* mode = CMaskMode::GetInstance();
    // Moves the process's working directory to the folder of the last mask file before the prompt
    // opens. With no earlier file the directory stays as it is.
    if (!MaskFilePath.empty())
        QDir::setCurrent(QFileInfo(QString::fromStdString(MaskFilePath)).absolutePath());
    const std::string path =
        PromptImageFileName(qlm::HwndFromWidget(GetWindow()), 0, 0, FALSE, FALSE);
    if (path.empty() || !FileExists(path) || !mode) return;
    // The path is saved before loading and put back if the load returns 0 or less, so a failed
    // file doesn't become the starting point of the next prompt. On success MaskFilePath stays as
    // the load left it.
    const std::string remembered = MaskFilePath;
    if (mode->LoadMaskFromFile(path.c_str()) > 0) return;
    MaskFilePath = remembered;
    ShowMessageBox(qlm::GetMainWindow(), kMsgNoNewMask, 1001, MB_OK | MB_ICONWARNING, 41001, 201,
                   1, FALSE);
}

void CDlgMaskProp::MaskFromLayer() {
    CMaskMode* mode = CMaskMode::GetInstance();
    if (!mode) return;
    CDlgPluginMask dialog(qlm::GetMainWindow());
    // Names are added in layer order before DoModal, so the chosen row is the layer index: picking
    // the third name passes 2 to UseLayerMask. A cancel changes nothing.
    for (int i = 0; i < mode->GetLayerMaskCount(); ++i)
        dialog.m_names.push_back(mode->GetLayerMaskName(i));
    if (dialog.DoModal() == IDOK) mode->UseLayerMask(dialog.m_chosen);
}

std::pair<int, int> CDlgMaskProp::EditRange(int editId) const {
    // The near-colour tolerance is the fallback here, in StoredValue and in StoreValue, so the
    // three methods must treat an id alike.
    if (editId == kAdjustEdit) return {0, 254};
    if (editId == kFadeEdit) return {10, 100};
    return {0, 255};
}

int CDlgMaskProp::StoredValue(int editId) const {
    if (editId == kAdjustEdit) return int(UiSettings.maskAdjustment);
    if (editId == kFadeEdit) return int(UiSettings.maskFade);
    return int(UiSettings.maskNearTolerance);
}

void CDlgMaskProp::StoreValue(int editId, int value) {
    // The three numbers live in UiSettings with no copy in the page, which is why UpdatePage can
    // reload them from there.
    if (editId == kAdjustEdit) UiSettings.maskAdjustment = value;
    else if (editId == kFadeEdit) UiSettings.maskFade = value;
    else UiSettings.maskNearTolerance = value;
    SetNumber(editId, value);
}

void CDlgMaskProp::AfterStore(int editId) {
    // Just the adjustment value rebuilds the mask at once, and it is already in UiSettings by
    // then. Fade and near tolerance are stored without a rebuild from here.
    if (editId != kAdjustEdit) return;
    if (CMaskMode* mode = CMaskMode::GetInstance()) mode->Rebuild();
}
