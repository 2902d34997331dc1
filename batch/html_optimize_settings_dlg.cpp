/*
 * Edits the settings kept in UrlBatchStore through a dialog whose controls are found by their
 * numeric ids. The constructor builds the controls, loads the stored values and then sets m_ready,
 * which lets clicks take effect. From then on a click on a button made through the add helper
 * reruns ApplyRules, which derives the enabled state of the controls from the check boxes and the
 * stored flags. PressOk checks the input first and writes to the store afterwards, so a rejected
 * OK leaves the store as it was.
 */
#include "html_optimize_settings_dlg.h"

#include "batch_controls.h"
#include "batch_settings.h"
#include "control_command.h"
#include "files.h"
#include "help_service.h"
#include "icon_button.h"
#include "launch_mode.h"
#include "message.h"
#include "page_controls.h"
#include "preset_manager.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using qlm::batch::Checked;
using qlm::batch::EnableItem;
using qlm::batch::Item;
using qlm::batch::ItemAs;
using qlm::batch::SetFlag;

namespace {

constexpr UINT kMsgBadOutputFolder = 20072;
constexpr UINT kMsgNameTooLong = 20137;
constexpr UINT kTitleOutputFolder = 10073;
constexpr UINT kHelpContext = 6090;
constexpr int kMaxAffixChars = 100;

QString U(const char* text) { return QString::fromUtf8(text); }

} // namespace

CHtmlOptimizeSettingsDlg::CHtmlOptimizeSettingsDlg(QWidget* parent, CPresetManager* presets)
    : QDialog(parent), m_presets(presets ? presets : GetPresetManager()) {
    setWindowTitle(U("优化 HTML 文件中的图像"));
    // Gives a control its id and, when it is a button, hooks its click up to the rules. Line edits
    // get an id alone. Clicks before m_ready are ignored, because the controls that ApplyRules
    // looks up may not exist yet.
    auto add = [this](QWidget* control, int id) {
        qlm::SetDlgCtrlID(control, id);
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                if (!m_ready) return;
                // The two option buttons open the naming menu for their own edit (805 for the
                // prefix in 809, 806 for the suffix in 810). They change no check box, so the
                // rules need not run.
                if (id == 805 || id == 806) {
                    qlm::batch::ShowNamingMenu(this, ItemAs<QLineEdit>(this, id == 805 ? 809 : 810));
                    return;
                }
                ApplyRules();
            });
        return control;
    };
    auto* layout = new QVBoxLayout(this);
    // The format group creates its own buttons but passes them through add, so that they get ids
    // and rerun the rules like the others.
    auto* format = m_formats.Make(
        this, "在自动批量处理模式中自动侦测并优化原始文件类型为 JPEG/GIF/PNG 的文件(&A)",
        [&add](QAbstractButton* button, int id) {
            return static_cast<QAbstractButton*>(add(button, id));
        });
    layout->addWidget(format);
    layout->addWidget(add(new QCheckBox(U("自动批量处理(&U)"), this), 1010));
    auto* output = new QGroupBox(U("输出"), this);
    auto* grid = new QGridLayout(output);
    auto* beside = new QRadioButton(U("与原始图像文件相同的文件夹(&S)"), this);
    auto* folder = new QRadioButton(U("文件夹(&F):"), this);
    // The group makes the two output places exclude each other; ApplyRules relies on this when it
    // checks 863 to clear 864.
    auto* places = new QButtonGroup(output);
    places->addButton(beside);
    places->addButton(folder);
    grid->addWidget(add(beside, 864), 0, 0, 1, 3);
    grid->addWidget(add(folder, 863), 1, 0);
    grid->addWidget(add(new QLineEdit(this), 1085), 1, 1);
    grid->addWidget(qlm::batch::MakeBrowseButton(this, 1021), 1, 2);
    grid->addWidget(add(new QCheckBox(U("添加前缀(&P)"), this), 807), 2, 0);
    auto* prefix = new QLineEdit(this);
    prefix->setMaxLength(kMaxAffixChars);
    grid->addWidget(add(prefix, 809), 2, 1);
    grid->addWidget(add(new QPushButton(U("选项..."), this), 805), 2, 2);
    grid->addWidget(add(new QCheckBox(U("添加后缀(&X)"), this), 808), 3, 0);
    auto* suffix = new QLineEdit(this);
    suffix->setMaxLength(kMaxAffixChars);
    grid->addWidget(add(suffix, 810), 3, 1);
    grid->addWidget(add(new QPushButton(U("选项..."), this), 806), 3, 2);
    layout->addWidget(output);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Help), 9);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { PressOk(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Help), &QPushButton::clicked, this, [this] {
        if (m_ready)
            qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath + ">s", HELP_CONTEXT, kHelpContext);
    });
    layout->addWidget(buttons);
    InstallContextHelp(this, 281);

    // Load.
    UrlBatchSettings& data = UrlBatchStore.data;
    // flag is a reference into the store, so a format value of 3 becomes 0 there at once, without
    // waiting for OK.
    DWORD& flag = UrlBatchStore.flag;
    if ((flag & kUrlBatchFormatMask) == 3) flag &= ~kUrlBatchFormatMask;
    // The order JPEG, GIF, PNG must match the one PressOk passes to Store.
    LONG* ids[3] = {&data.jpegPreset, &data.gifPreset, &data.pngPreset};
    m_formats.Load(m_presets, flag & kUrlBatchFormatMask, ids);
    ItemAs<QAbstractButton>(this, 1325)->setChecked(flag & kUrlBatchDetectSettings);
    auto* automatic = ItemAs<QAbstractButton>(this, 1010);
    automatic->setChecked(flag & kUrlBatchAutomatic);
    if (LaunchMode == kLaunchUrlBatch) {
        // The running web-page batch asks for the automatic run's settings.
        automatic->setChecked(true);
        automatic->setEnabled(false);
    }
    // One of the two places is always checked at the start; ApplyRules may still move the choice
    // to the folder.
    ItemAs<QAbstractButton>(this, (flag & kUrlBatchSaveFolder) ? 863 : 864)->setChecked(true);
    ItemAs<QLineEdit>(this, 1085)->setText(QString::fromStdString(UrlBatchStore.batchSave));
    ItemAs<QAbstractButton>(this, 807)->setChecked(flag & kUrlBatchPrefix);
    ItemAs<QAbstractButton>(this, 808)->setChecked(flag & kUrlBatchSuffix);
    prefix->setText(QString::fromStdString(UrlBatchStore.prefix));
    suffix->setText(QString::fromStdString(UrlBatchStore.suffix));
    // The rules run once by hand, since setChecked emits no clicked signal, and m_ready follows
    // when the controls and values are complete.
    ApplyRules();
    m_ready = true;
}

CHtmlOptimizeSettingsDlg::~CHtmlOptimizeSettingsDlg() = default;

bool CHtmlOptimizeSettingsDlg::event(QEvent* event) {
    // The browse button's clicks arrive as commands.
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        if (m_ready && command->Id() == 1021)
            qlm::batch::BrowseFolderInto(this, kTitleOutputFolder, ItemAs<QLineEdit>(this, 1085));
        // Commands are accepted whether or not they were acted on, so they go no further than this
        // dialog.
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

// Brings the enabled states in line with the check boxes. Without the automatic run the whole
// output group is off; with it, the folder edit and its browse button need the folder choice, and
// each affix edit with its option button needs its own check box.
void CHtmlOptimizeSettingsDlg::ApplyRules() {
    m_formats.ApplyRule(this);
    const bool automatic = Checked(this, 1010);
    const bool localPage = UrlBatchStore.flag & kUrlBatchLocalPage;
    // A page fetched over HTTP has no folder of its own to write beside.
    if (!localPage && Checked(this, 864)) ItemAs<QAbstractButton>(this, 863)->setChecked(true);
    // Read after the switch above, so that a page without a local folder ends with 863 checked,
    // m_beside false and the folder edit enabled.
    m_beside = Checked(this, 864);
    EnableItem(this, 864, automatic && localPage);
    EnableItem(this, 863, automatic);
    EnableItem(this, 1085, automatic && !m_beside);
    EnableItem(this, 1021, automatic && !m_beside);
    EnableItem(this, 807, automatic);
    EnableItem(this, 808, automatic);
    EnableItem(this, 809, automatic && Checked(this, 807));
    EnableItem(this, 805, automatic && Checked(this, 807));
    EnableItem(this, 810, automatic && Checked(this, 808));
    EnableItem(this, 806, automatic && Checked(this, 808));
}

int CHtmlOptimizeSettingsDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

// Works in two phases: the checks, which may show a message, move the focus to the field at fault
// and return FALSE, and then the writes to the store, after which nothing can fail.
BOOL CHtmlOptimizeSettingsDlg::PressOk() {
    const HWND owner = qlm::HwndFromWidget(this);
    const bool automatic = Checked(this, 1010);
    if (automatic) {
        // The folder matters when the automatic run writes into it; with 864 checked or the
        // automatic run off, its text is not examined.
        if (Checked(this, 863) &&
            !CheckFolderUsable(owner, ItemAs<QLineEdit>(this, 1085)->text().toStdString(), TRUE,
                               TRUE, FALSE, FALSE)) {
            ShowMessageBox(owner, kMsgBadOutputFolder, 0, 0, 0, 0, 0, FALSE);
            Item(this, 1085)->setFocus();
            return FALSE;
        }
        for (const auto& [check, edit] : {std::pair{807, 809}, std::pair{808, 810}}) {
            if (Checked(this, check) && ItemAs<QLineEdit>(this, edit)->text().size() > kMaxAffixChars) {
                ShowMessageBox(owner, kMsgNameTooLong, 0, 0, 0, 0, 0, FALSE);
                Item(this, edit)->setFocus();
                return FALSE;
            }
        }
    }
    UrlBatchSettings& data = UrlBatchStore.data;
    DWORD& flag = UrlBatchStore.flag;
    LONG* ids[3] = {&data.jpegPreset, &data.gifPreset, &data.pngPreset};
    // The old format bits are cleared before the new ones go in, and Store also gets pointers
    // through which the three preset ids in the store can be updated.
    flag = (flag & ~kUrlBatchFormatMask) | m_formats.Store(m_presets, ids);
    SetFlag(flag, kUrlBatchDetectSettings, Checked(this, 1325));
    SetFlag(flag, kUrlBatchAutomatic, automatic);
    // With the automatic run off, the stored folder, affixes and their flags stay as they were, so
    // switching it on again later brings them back.
    if (automatic) {
        flag &= ~kUrlBatchSaveFolder;
        if (Checked(this, 863)) {
            flag |= kUrlBatchSaveFolder;
            UrlBatchStore.batchSave = ItemAs<QLineEdit>(this, 1085)->text().toStdString();
        }
        SetFlag(flag, kUrlBatchPrefix, Checked(this, 807));
        SetFlag(flag, kUrlBatchSuffix, Checked(this, 808));
        // An affix whose box is unchecked keeps its stored text; the flag alone turns it off.
        if (Checked(this, 807)) UrlBatchStore.prefix = ItemAs<QLineEdit>(this, 809)->text().toStdString();
        if (Checked(this, 808)) UrlBatchStore.suffix = ItemAs<QLineEdit>(this, 810)->text().toStdString();
    }
    accept();
    return TRUE;
}
