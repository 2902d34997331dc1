// The options page of the batch sheet: output format and presets, slicing
// and resizing.
#include "batch_sheet.h"

#include "batch_controls.h"
#include "batch_settings.h"
#include "batch_slicer_preset.h"
#include "control_command.h"
#include "files.h"
#include "icon_button.h"
#include "message.h"
#include "page_controls.h"
#include "preset_manager.h"
#include "slice_data_file.h"
#include "spin_button_ctrl.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using qlm::batch::Checked;
using qlm::batch::EnableItem;
using qlm::batch::Item;
using qlm::batch::ItemAs;
using qlm::batch::SetFlag;

namespace {

constexpr UINT kMsgNumberRange = 20012;
constexpr UINT kMsgBadSliceTable = 20063;
constexpr UINT kTextPercentKeep = 10148;
constexpr UINT kTextPixelsKeep = 10149;
constexpr UINT kUnitList = 10069;
constexpr UINT kQualityList = 10144;
constexpr UINT kSliceFilter = 10044;
constexpr UINT kSliceTitle = 10050;
constexpr int kFolderSliceFile = 2;
// Low and high bound of the spin buttons, and the range named in the message. Validate still lets
// one of the two counts be 1, since 1 row by 3 columns does cut the image.
constexpr int kSliceMin = 2;
constexpr int kSliceMax = 999;
constexpr int kSizeMin = 4;
constexpr int kSizeMax = 1024;

QString U(const char* text) { return QString::fromUtf8(text); }

// The number in an edit, or nothing for text that is not one.
std::optional<int> Number(const QWidget* root, int id) {
    // The text is trimmed first, so " 12 " gives 12, while an empty text, "12x" or a value too big
    // for int gives nothing. The id must name a QLineEdit under root, as the pointer is used
    // without a test.
    bool ok = false;
    const int value = ItemAs<QLineEdit>(root, id)->text().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace

CBatchOptPage::CBatchOptPage(CPresetManager* presets)
    : CBatchPage(141, "选项"), m_presets(presets) {}

CBatchOptPage::~CBatchOptPage() = default;

CPresetManager* CBatchOptPage::Presets() const {
    return m_presets ? m_presets : GetPresetManager();
}

// The unqualified call in OnOK finds this member first. The leading :: picks the free function of
// the same name; without it the member would call itself without end.
BOOL CBatchOptPage::SaveBatchSlicerPreset(CPresetManager& presets, int presetId) {
    return ::SaveBatchSlicerPreset(presets, presetId);
}

// Builds the controls, fills them from BatchStore, then connects the last handlers and opens the
// page with m_ready. The order matters: the slicer list must be filled before the slice mode is
// chosen, and the unit and both numbers must be in place before UnitChanged reads them.
void CBatchOptPage::OnInitDialog() {
    // Gives a button its id and sends its clicks to OnControlNotify with code 0. Only clicked is
    // connected, which setChecked does not emit, so loading the settings below runs no command.
    auto click = [this](QAbstractButton* button, int id) {
        qlm::SetDlgCtrlID(button, id);
        connect(button, &QAbstractButton::clicked, this,
                [this, id, button] { OnControlNotify(UINT(id), 0, button); });
        return button;
    };
    // The limit counts characters of any kind, not just digits: the slice file path 705 uses the
    // same helper with 259. Three characters suit counts up to 999, four suit sizes up to 1024.
    auto edit = [this](int id, int digits) {
        auto* line = new QLineEdit(this);
        qlm::SetDlgCtrlID(line, id);
        line->setMaxLength(digits);
        return line;
    };
    auto spin = [this](int id, QLineEdit* buddy, int low, int high) {
        auto* control = new CSpinButtonCtrl(this, id);
        control->SetBuddy(buddy);
        control->SetRange32(low, high);
        return control;
    };
    auto label = [this](int id, const char* text) {
        auto* control = new QLabel(U(text), this);
        qlm::SetDlgCtrlID(control, id);
        return control;
    };
    auto* layout = new QVBoxLayout(this);

    auto* format = m_formats.Make(
        this, "在自动批量处理模式中自动侦测并优化原始文件类型为 JPEG/GIF/PNG 的文件(&O)", click);
    layout->addWidget(format);

    auto* slicing = new QGroupBox(U("切割"), this);
    auto* sliceGrid = new QGridLayout(slicing);
    sliceGrid->addWidget(click(new QCheckBox(U("图像切割(&S)"), this), 1008), 0, 0, 1, 4);
    auto* modes = new QButtonGroup(slicing);
    auto* even = new QRadioButton(U("平均切割(&E)"), this);
    auto* fromFile = new QRadioButton(U("从文件引入(&I):"), this);
    auto* preset = new QRadioButton(U("使用预设值(&R):"), this);
    modes->addButton(even);
    modes->addButton(fromFile);
    modes->addButton(preset);
    sliceGrid->addWidget(click(even, 824), 1, 0);
    sliceGrid->addWidget(label(1410, "行:"), 1, 1);
    auto* rows = edit(1116, 3);
    sliceGrid->addWidget(rows, 1, 2);
    sliceGrid->addWidget(spin(743, rows, kSliceMin, kSliceMax), 1, 3);
    sliceGrid->addWidget(label(1411, "列:"), 1, 4);
    auto* columns = edit(704, 3);
    sliceGrid->addWidget(columns, 1, 5);
    sliceGrid->addWidget(spin(744, columns, kSliceMin, kSliceMax), 1, 6);
    sliceGrid->addWidget(click(fromFile, 825), 2, 0);
    sliceGrid->addWidget(edit(705, 259), 2, 1, 1, 5);
    sliceGrid->addWidget(qlm::batch::MakeBrowseButton(this, 804), 2, 6);
    sliceGrid->addWidget(click(preset, 1320), 3, 0);
    auto* slicers = new QComboBox(this);
    qlm::SetDlgCtrlID(slicers, 1323);
    m_slicers = std::make_unique<qlm::panels::ComboPresets>(slicers);
    sliceGrid->addWidget(slicers, 3, 1, 1, 6);
    sliceGrid->addWidget(click(new QCheckBox(U("使用所有切割数据中可用的单元格设置(&C)"), this), 1324),
                         4, 0, 1, 7);
    layout->addWidget(slicing);

    auto* resize = new QGroupBox(U("调整大小"), this);
    auto* resizeGrid = new QGridLayout(resize);
    resizeGrid->addWidget(click(new QCheckBox(U("调整大小(&M)"), this), 1001), 0, 0, 1, 2);
    resizeGrid->addWidget(label(1412, "宽度:"), 1, 0);
    auto* width = edit(1003, 4);
    resizeGrid->addWidget(width, 1, 1);
    resizeGrid->addWidget(spin(1006, width, kSizeMin, kSizeMax), 1, 2);
    resizeGrid->addWidget(label(1413, "高度:"), 2, 0);
    auto* height = edit(1004, 4);
    resizeGrid->addWidget(height, 2, 1);
    resizeGrid->addWidget(spin(1009, height, kSizeMin, kSizeMax), 2, 2);
    auto* unit = new QComboBox(this);
    qlm::SetDlgCtrlID(unit, 1005);
    resizeGrid->addWidget(unit, 1, 3);
    resizeGrid->addWidget(click(new QCheckBox(U("保持宽高比例(&K)"), this), 1002), 3, 0, 1, 4);
    resizeGrid->addWidget(label(1414, "品质:"), 4, 0);
    auto* quality = new QComboBox(this);
    qlm::SetDlgCtrlID(quality, 9073);
    resizeGrid->addWidget(quality, 4, 1, 1, 3);
    layout->addWidget(resize);

    // Load.
    BatchSettings& data = BatchStore.data;
    DWORD& flag = BatchStore.flag;
    // A stored format field of 3 is reset to 0, in the store itself since flag is a reference. The
    // format controls are then loaded from the corrected value.
    if ((flag & kBatchFormatMask) == 3) flag &= ~kBatchFormatMask;
    LONG* ids[3] = {&data.jpegPreset, &data.gifPreset, &data.pngPreset};
    m_formats.Load(Presets(), flag & kBatchFormatMask, ids);
    if (CPresetManager* presets = Presets()) {
        presets->FillSlicerCombo(m_slicers.get(), 0);
    }
    m_hasSlicerPresets = slicers->count() > 0;
    if (m_hasSlicerPresets) slicers->setCurrentIndex(0);
    ItemAs<QAbstractButton>(this, 1325)->setChecked(flag & kBatchDetectSettings);
    ItemAs<QAbstractButton>(this, 1008)->setChecked(flag & kBatchSlice);
    int mode = int((flag & kBatchSliceHowMask) >> kBatchSliceHowShift);
    // A stored 3, or a stored 2 with no slicer presets to pick from, becomes 0, even slicing, so
    // the page does not open on a mode with nothing behind it.
    if (mode > 2 || (mode == 2 && !m_hasSlicerPresets)) mode = 0;
    ItemAs<QAbstractButton>(this, mode == 0 ? 824 : mode == 1 ? 825 : 1320)->setChecked(true);
    rows->setText(QString::number(data.sliceRows));
    columns->setText(QString::number(data.sliceColumns));
    ItemAs<QLineEdit>(this, 705)->setText(QString::fromStdString(BatchStore.sliceFile));
    // The flag is stored the other way round: a set bit means an empty box.
    ItemAs<QAbstractButton>(this, 1324)->setChecked(!(flag & kBatchNotAllCellSettings));
    ItemAs<QAbstractButton>(this, 1001)->setChecked(flag & kBatchResize);
    ItemAs<QAbstractButton>(this, 1002)->setChecked(flag & kBatchKeepAspect);
    width->setText(QString::number(data.resizeWidth));
    height->setText(QString::number(data.resizeHeight));
    qlm::batch::FillListCombo(unit, kUnitList);
    unit->setCurrentIndex((flag & kBatchResizePixels) ? 1 : 0);
    qlm::batch::FillListCombo(quality, kQualityList);
    const int qualityIndex = int((flag & kBatchResampleMask) >> kBatchResampleShift);
    quality->setCurrentIndex(qualityIndex < quality->count() ? qualityIndex : 0);

    connect(unit, &QComboBox::currentIndexChanged, this, [this] {
        if (m_ready) UnitChanged();
    });
    // textEdited reports typing only and not setText, so copying a number into the other edit does
    // not come back as an edit of that one.
    connect(width, &QLineEdit::textEdited, this, [this] { LinkedEdit(1003); });
    connect(height, &QLineEdit::textEdited, this, [this] { LinkedEdit(1004); });
    UnitChanged();
    ApplyRules();
    // Set last: until then OnControlNotify and LinkedEdit return at once, Validate passes and OnOK
    // stores nothing.
    m_ready = true;
}

void CBatchOptPage::ApplyRules() {
    m_formats.ApplyRule(this);
    // Rules 2 and 3: slicing and its mode.
    const bool slice = Checked(this, 1008);
    EnableItem(this, 824, slice);
    EnableItem(this, 825, slice);
    EnableItem(this, 1320, slice && m_hasSlicerPresets);
    // Cell settings can come only with slice data from a file or a preset, so the box is off for
    // even slicing.
    EnableItem(this, 1324, slice && !Checked(this, 824));
    const bool even = slice && Checked(this, 824);
    const bool file = slice && Checked(this, 825);
    const bool preset = slice && Checked(this, 1320) && m_hasSlicerPresets;
    for (const int id : {1116, 1410, 743, 704, 1411, 744}) EnableItem(this, id, even);
    for (const int id : {705, 804}) EnableItem(this, id, file);
    EnableItem(this, 1323, preset);
    // Rule 4: resizing.
    const bool resize = Checked(this, 1001);
    for (const int id : {1003, 1004, 1006, 1009, 1412, 1413, 1005, 9073, 1414, 1002})
        EnableItem(this, id, resize);
}

void CBatchOptPage::UnitChanged() {
    auto* unit = ItemAs<QComboBox>(this, 1005);
    if (unit->currentIndex() < 0) unit->setCurrentIndex(0);
    const bool percent = unit->currentIndex() == 0;
    ItemAs<QAbstractButton>(this, 1002)->setText(
        QString::fromStdString(qlm::batch::Text(percent ? kTextPercentKeep : kTextPixelsKeep)));
    if (percent && Checked(this, 1002)) {
        // The width wins and the height follows it, since equal percentages keep the proportions.
        // A width of 50 sets both to 50; a width of 2 or an empty one sets both to 4.
        const int value = std::max(kSizeMin, Number(this, 1003).value_or(kSizeMin));
        ItemAs<CSpinButtonCtrl>(this, 1006)->SetPos32(value);
        ItemAs<CSpinButtonCtrl>(this, 1009)->SetPos32(value);
    }
    auto* quality = ItemAs<QComboBox>(this, 9073);
    if (quality->currentIndex() < 0 && quality->count() > 0) quality->setCurrentIndex(0);
}

// Mirrors the edit just typed in, 1003 for the width or 1004 for the height, into the other one.
// It acts only in percent with the proportions kept; in pixels the two numbers may differ and are
// left alone.
void CBatchOptPage::LinkedEdit(int changed) {
    if (!m_ready || m_linking) return;
    if (ItemAs<QComboBox>(this, 1005)->currentIndex() != 0 || !Checked(this, 1002)) return;
    const int other = changed == 1003 ? 1004 : 1003;
    auto* edit = ItemAs<QLineEdit>(this, changed);
    // Blocks a second run while the message box below is open or the other edit is being written.
    m_linking = true;
    // An emptied edit clears the other without a message, so the user can delete the old number
    // before typing a new one.
    if (edit->text().isEmpty()) {
        ItemAs<QLineEdit>(this, other)->clear();
    } else if (const std::optional<int> value = Number(this, changed)) {
        // The range is not tested here: on the way to 150 the text is first 1, which would already
        // be refused as below 4. Validate applies the limits later.
        ItemAs<QLineEdit>(this, other)->setText(QString::number(*value));
    } else {
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgNumberRange, 0, 0, 0, 0, 0, FALSE, kSizeMin,
                       kSizeMax);
        edit->selectAll();
    }
    m_linking = false;
}

void CBatchOptPage::OnControlNotify(UINT id, UINT code, QWidget*) {
    if (!m_ready || code != 0) return;
    if (id == 804) {
        ChangeToLastFolder(kFolderSliceFile);
        const std::string path =
            PromptFileName(qlm::HwndFromWidget(this), kSliceFilter, kSliceTitle, "qvs", FALSE);
        // An empty path means no file was chosen: the edit keeps its text and the folder is not
        // remembered.
        if (!path.empty()) {
            ItemAs<QLineEdit>(this, 705)->setText(QString::fromStdString(path));
            RememberLastFolder(kFolderSliceFile);
        }
        return;
    }
    if (id == 1002) UnitChanged();
    ApplyRules();
}

// Accepts a number from low to high. The shown range goes only into the message, so a caller may
// accept more than it tells: Validate takes a slice count of 1 while the message asks for 2 to
// 999. On failure the edit gets the focus with its text selected, ready to be typed over.
BOOL CBatchOptPage::CheckNumber(int editId, int low, int high, int shownLow, int shownHigh) {
    const std::optional<int> value = Number(this, editId);
    if (value && *value >= low && *value <= high) return TRUE;
    ShowMessageBox(qlm::HwndFromWidget(this), kMsgNumberRange, 0, 0, 0, 0, 0, FALSE, shownLow,
                   shownHigh);
    auto* edit = ItemAs<QLineEdit>(this, editId);
    edit->setFocus();
    edit->selectAll();
    return FALSE;
}

// Tests just the parts that are switched on and stops at the first bad one, whose message has been
// shown by the time FALSE comes back. CBatchSheet::PressOk then goes no further.
BOOL CBatchOptPage::Validate() {
    if (!m_ready) return TRUE;
    const HWND owner = qlm::HwndFromWidget(this);
    if (Checked(this, 1008)) {
        if (Checked(this, 824)) {
            // Rows 1 with columns 1 is no slicing: the columns are asked again.
            if (!CheckNumber(1116, 1, kSliceMax, kSliceMin, kSliceMax) ||
                !CheckNumber(704, 1, kSliceMax, kSliceMin, kSliceMax))
                return FALSE;
            // Both values exist, since both tests above passed. With 1 by 1 the columns are below
            // the low bound of 2 used here, so this call shows the message and returns FALSE.
            if (*Number(this, 1116) == 1 && *Number(this, 704) == 1)
                return CheckNumber(704, kSliceMin, kSliceMax, kSliceMin, kSliceMax);
        } else if (Checked(this, 825)) {
            const std::string path = ItemAs<QLineEdit>(this, 705)->text().toStdString();
            qlm::SliceFileContents contents;
            if (path.empty() || !FileExists(path) || !qlm::ReadSliceFile(path, &contents)) {
                ShowMessageBox(owner, kMsgBadSliceTable, 0, 0, 0, 0, 0, FALSE);
                Item(this, 705)->setFocus();
                return FALSE;
            }
        } else if (Checked(this, 1320)) {
            auto* slicers = ItemAs<QComboBox>(this, 1323);
            if (slicers->count() == 0 || slicers->currentIndex() < 0) {
                ShowMessageBox(owner, kMsgBadSliceTable, 0, 0, 0, 0, 0, FALSE);
                return FALSE;
            }
        }
        SetFlag(BatchStore.flag, kBatchNotAllCellSettings, !Checked(this, 1324));
    }
    SetFlag(BatchStore.flag, kBatchDetectSettings, Checked(this, 1325));
    if (Checked(this, 1001) && (!CheckNumber(1003, kSizeMin, kSizeMax, kSizeMin, kSizeMax) ||
                                !CheckNumber(1004, kSizeMin, kSizeMax, kSizeMin, kSizeMax)))
        return FALSE;
    return TRUE;
}

void CBatchOptPage::OnOK() {
    if (!m_ready) return;
    BatchSettings& data = BatchStore.data;
    DWORD& flag = BatchStore.flag;
    LONG* ids[3] = {&data.jpegPreset, &data.gifPreset, &data.pngPreset};
    flag = (flag & ~kBatchFormatMask) | m_formats.Store(Presets(), ids);
    SetFlag(flag, kBatchDetectSettings, Checked(this, 1325));
    const bool slice = Checked(this, 1008);
    SetFlag(flag, kBatchSlice, slice);
    // With slicing off, the stored mode, counts and file path stay as they were, ready for the
    // next time it is switched on.
    if (slice) {
        // Even slicing is also the result when no mode is checked. The number goes into its field
        // shifted by kBatchSliceHowShift, the reverse of the reading in OnInitDialog.
        const DWORD mode = Checked(this, 825) ? 1 : Checked(this, 1320) ? 2 : 0;
        flag = (flag & ~kBatchSliceHowMask) | (mode << kBatchSliceHowShift);
        if (mode == 0) {
            data.sliceRows = Number(this, 1116).value_or(data.sliceRows);
            data.sliceColumns = Number(this, 704).value_or(data.sliceColumns);
        } else {
            SetFlag(flag, kBatchNotAllCellSettings, !Checked(this, 1324));
        }
        if (mode == 1) BatchStore.sliceFile = ItemAs<QLineEdit>(this, 705)->text().toStdString();
        if (mode == 2) {
            auto* slicers = ItemAs<QComboBox>(this, 1323);
            const int index = slicers->currentIndex();
            // The preset is saved by its id, which the list entry holds as item data, and not by
            // its place in the list.
            if (CPresetManager* presets = Presets(); presets && index >= 0)
                SaveBatchSlicerPreset(*presets, slicers->itemData(index).toInt());
        }
    }
    const bool resize = Checked(this, 1001);
    SetFlag(flag, kBatchResize, resize);
    if (resize) SetFlag(flag, kBatchKeepAspect, Checked(this, 1002));
    const bool percent = ItemAs<QComboBox>(this, 1005)->currentIndex() != 1;
    if (const std::optional<int> width = Number(this, 1003)) data.resizeWidth = *width;
    if (const std::optional<int> height = Number(this, 1004)) data.resizeHeight = *height;
    // LinkedEdit follows typing only, so linked percentages that differ for another reason are
    // made equal here: 50 and 70 are stored as 50 and 50.
    if (percent && Checked(this, 1002)) data.resizeHeight = data.resizeWidth;
    SetFlag(flag, kBatchResizePixels, !percent);
    // currentIndex is -1 for a list without a selection; shifted into the field, that would spill
    // over the neighbouring flag bits.
    const int quality = std::max(0, ItemAs<QComboBox>(this, 9073)->currentIndex());
    flag = (flag & ~kBatchResampleMask) | (DWORD(quality) << kBatchResampleShift);
}
