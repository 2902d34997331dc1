/*
 * Runs the batch settings as a modal property sheet and moves the settings between its controls
 * and BatchStore. RunSheet joins a first page, either source files with output or output alone,
 * with the options page in a CBatchSheet. A first page builds and loads its controls in
 * OnInitDialog, and after that its clicks go through OnControlNotify to ApplyRules, which enables
 * what fits the checks. Until m_ready is set, its clicks, Validate and OnOK do nothing. PressOk
 * has the batch pages validated before the base class goes on; OnOK of a page writes its controls
 * to BatchStore.
 */
#include "batch_sheet.h"

#include "batch_controls.h"
#include "batch_dialogs.h"
#include "batch_settings.h"
#include "control_command.h"
#include "file_list_settings.h"
#include "files.h"
#include "help_service.h"
#include "icon_button.h"
#include "message.h"
#include "q32comm.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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

constexpr UINT kMsgBadSourceFolder = 20070;
constexpr UINT kMsgNoListedFiles = 20071;
constexpr UINT kMsgBadOutputFolder = 20072;
constexpr UINT kMsgNameTooLong = 20137;
constexpr UINT kTitleSourceFolder = 10070;
constexpr UINT kTitleOutputFolder = 10073;
constexpr int kMaxAffixChars = 100;
constexpr UINT kSheetHelpContext = 6010;

QString U(const char* text) { return QString::fromUtf8(text); }

void SetChecked(const QWidget* root, int id, bool on) {
    // A missing control is skipped. setChecked does not emit clicked, so a page can load its
    // checks without running OnControlNotify.
    if (auto* button = ItemAs<QAbstractButton>(root, id)) button->setChecked(on);
}

std::string EditText(const QWidget* root, int id) {
    const auto* edit = ItemAs<QLineEdit>(root, id);
    return edit ? edit->text().toStdString() : std::string();
}

// A control of the page with its id; clicks and edits reach the page's
// OnControlNotify.
template <typename T> T* Make(CPropertyPage* page, int id, T* control) {
    // Only buttons get the click connection; for a QLineEdit the branch is left out at compile
    // time, so typing runs no command. With page as the context object, the connection ends when
    // the page is destroyed.
    qlm::SetDlgCtrlID(control, id);
    if constexpr (std::is_base_of_v<QAbstractButton, T>) {
        QObject::connect(control, &QAbstractButton::clicked, page,
                         [page, id, control] { page->OnControlNotify(UINT(id), 0, control); });
    }
    return control;
}

QRadioButton* Radio(CPropertyPage* page, int id, const char* text) {
    return Make(page, id, new QRadioButton(U(text), page));
}
QCheckBox* Check(CPropertyPage* page, int id, const char* text) {
    return Make(page, id, new QCheckBox(U(text), page));
}
QPushButton* Button(CPropertyPage* page, int id, const char* text) {
    return Make(page, id, new QPushButton(U(text), page));
}
QLineEdit* Edit(CPropertyPage* page, int id, int maxChars = 0) {
    auto* edit = Make(page, id, new QLineEdit(page));
    if (maxChars > 0) edit->setMaxLength(maxChars);
    return edit;
}

// The output controls shared by the file and output pages: 864/863 with the
// folder, 1009, 1011, 1012, the prefix and suffix with their naming menus.
QGroupBox* OutputBox(CPropertyPage* page, const char* folderText) {
    // Both first pages call this and so share the same ids, which is why LoadNaming, StoreNaming,
    // NamingRules and AffixesFit can serve either page. The function only builds: values and
    // enabled states come from the page afterwards.
    auto* box = new QGroupBox(U("输出"), page);
    auto* grid = new QGridLayout(box);
    auto* beside = Radio(page, 864, "与原始图像文件相同的文件夹(&S)");
    auto* folder = Radio(page, 863, folderText);
    auto* group = new QButtonGroup(box);
    group->addButton(beside);
    group->addButton(folder);
    grid->addWidget(beside, 0, 0, 1, 3);
    grid->addWidget(folder, 1, 0);
    grid->addWidget(Edit(page, 1085), 1, 1);
    grid->addWidget(qlm::batch::MakeBrowseButton(page, 1021), 1, 2);
    grid->addWidget(Check(page, 1009, "重建原始子文件夹(&R)"), 2, 0, 1, 3);
    grid->addWidget(Check(page, 1011, "保存图像文件至“images”子文件夹(&V)"), 3, 0, 1, 3);
    grid->addWidget(Check(page, 1012, "未切割的图像不输出 HTML 文件(&D)"), 4, 0, 1, 3);
    grid->addWidget(Check(page, 807, "添加前缀(&P)"), 5, 0);
    grid->addWidget(Edit(page, 809, kMaxAffixChars), 5, 1);
    grid->addWidget(Button(page, 805, "选项..."), 5, 2);
    grid->addWidget(Check(page, 808, "添加后缀(&X)"), 6, 0);
    grid->addWidget(Edit(page, 810, kMaxAffixChars), 6, 1);
    grid->addWidget(Button(page, 806, "选项..."), 6, 2);
    return box;
}

// Loads the naming part (1011, 1012, 807/809, 808/810) from the store.
void LoadNaming(CPropertyPage* page) {
    SetChecked(page, 1011, BatchStore.flag & kBatchImagesSubfolder);
    SetChecked(page, 1012, BatchStore.flag & kBatchNoHtmlUnsliced);
    SetChecked(page, 807, BatchStore.flag & kBatchPrefix);
    SetChecked(page, 808, BatchStore.flag & kBatchSuffix);
    ItemAs<QLineEdit>(page, 809)->setText(QString::fromStdString(BatchStore.prefix));
    ItemAs<QLineEdit>(page, 810)->setText(QString::fromStdString(BatchStore.suffix));
}

void StoreNaming(const CPropertyPage* page) {
    SetFlag(BatchStore.flag, kBatchImagesSubfolder, Checked(page, 1011));
    SetFlag(BatchStore.flag, kBatchNoHtmlUnsliced, Checked(page, 1012));
    SetFlag(BatchStore.flag, kBatchPrefix, Checked(page, 807));
    SetFlag(BatchStore.flag, kBatchSuffix, Checked(page, 808));
    // A text is stored only while its box is checked, so switching the prefix off keeps the old
    // text for the next time it is wanted.
    if (Checked(page, 807)) BatchStore.prefix = EditText(page, 809);
    if (Checked(page, 808)) BatchStore.suffix = EditText(page, 810);
}

// The naming edits follow their checks (rule 5).
void NamingRules(const CPropertyPage* page, bool enabled) {
    // enabled is the master switch: the file page passes its automatic check, the output page
    // passes true. Each edit and its menu button then also need their own box checked.
    EnableItem(page, 807, enabled);
    EnableItem(page, 808, enabled);
    EnableItem(page, 809, enabled && Checked(page, 807));
    EnableItem(page, 805, enabled && Checked(page, 807));
    EnableItem(page, 810, enabled && Checked(page, 808));
    EnableItem(page, 806, enabled && Checked(page, 808));
}

// A checked prefix or suffix longer than 100 characters: 20137.
BOOL AffixesFit(CPropertyPage* page) {
    // Each pair is a box and its edit. An unchecked affix is not measured, as StoreNaming would
    // not store it. The first one that is too long gets the focus.
    for (const auto& [check, edit] : {std::pair{807, 809}, std::pair{808, 810}}) {
        if (Checked(page, check) && ItemAs<QLineEdit>(page, edit)->text().size() > kMaxAffixChars) {
            ShowMessageBox(qlm::HwndFromWidget(page), kMsgNameTooLong, 0, 0, 0, 0, 0, FALSE);
            Item(page, edit)->setFocus();
            return FALSE;
        }
    }
    return TRUE;
}

// True tells the caller that the click opened a naming menu and is finished; for other ids the
// caller goes on to ApplyRules. Button 805 belongs to the prefix edit 809, button 806 to the
// suffix edit 810.
bool NamingCommand(CPropertyPage* page, UINT id) {
    if (id == 805 || id == 806) {
        qlm::batch::ShowNamingMenu(page, ItemAs<QLineEdit>(page, id == 805 ? 809 : 810));
        return true;
    }
    return false;
}

} // namespace

// CBatchPage ------------------------------------------------------------------

CBatchPage::CBatchPage(UINT templateId, const std::string& caption)
    : CPropertyPage(templateId, caption) {
    InstallContextHelp(this, templateId);
}

bool CBatchPage::event(QEvent* event) {
    // Commands before the controls are loaded are not passed on.
    if (qlm::AsCommand(event) && !m_ready) {
        // Marked as handled, so the command ends here and does not reach the base class while the
        // page is half loaded.
        event->accept();
        return true;
    }
    return CPropertyPage::event(event);
}

// CBatchSheet -----------------------------------------------------------------

CBatchSheet::CBatchSheet(QWidget* parent, UINT captionId, int pageCount, CPropertyPage** pages,
                         BOOL contextHelp, BOOL helpButton)
    : CPropertySheet(qlm::batch::Text(captionId), parent, helpButton != 0),
      m_contextHelp(contextHelp) {
    for (int i = 0; i < pageCount; ++i) AddPage(pages[i]);
    // The options page is the tallest: the sheet is sized for it from the start.
    InitialiseAllPages();
    if (auto* buttons = findChild<QDialogButtonBox*>()) {
        if (QPushButton* help = buttons->button(QDialogButtonBox::Help)) {
            qlm::SetDlgCtrlID(help, 9);
            connect(help, &QPushButton::clicked, this, [this] {
                qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath + ">s", HELP_CONTEXT,
                             kSheetHelpContext);
            });
        }
        qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
        qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    }
    if (m_contextHelp) setWindowFlag(Qt::WindowContextHelpButtonHint, true);
}

BOOL CBatchSheet::PressOk() {
    // The batch pages are asked in sheet order before the base class does its part. The first
    // refusal ends the call, and that page has then already shown its message. A page that is not
    // a CBatchPage passes untested.
    for (int i = 0; i < GetPageCount(); ++i) {
        auto* page = dynamic_cast<CBatchPage*>(GetPage(i));
        if (page && !page->Validate()) return FALSE;
    }
    return CPropertySheet::PressOk();
}

// CBatchFilePage --------------------------------------------------------------

CBatchFilePage::CBatchFilePage() : CBatchPage(105, "文件") {}

void CBatchFilePage::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* source = new QGroupBox(U("来源"), this);
    auto* grid = new QGridLayout(source);
    auto* byFolder = Radio(this, 1117, "按文件夹(&B)");
    auto* byFiles = Radio(this, 1118, "按文件(&F)");
    auto* group = new QButtonGroup(source);
    group->addButton(byFolder);
    group->addButton(byFiles);
    grid->addWidget(byFolder, 0, 0);
    grid->addWidget(Edit(this, 1119), 0, 1);
    grid->addWidget(qlm::batch::MakeBrowseButton(this, 1020), 0, 2);
    grid->addWidget(Check(this, 1007, "包含子文件夹(&I)"), 1, 1);
    grid->addWidget(Button(this, 1013, "图像类型(&M)..."), 1, 2);
    grid->addWidget(byFiles, 2, 0);
    auto* count = new QLabel(this);
    qlm::SetDlgCtrlID(count, 1120);
    grid->addWidget(count, 2, 1);
    grid->addWidget(Button(this, 804, "选择文件(&E)..."), 2, 2);
    layout->addWidget(source);
    layout->addWidget(Check(this, 1010, "自动批量处理(&U)"));
    layout->addWidget(OutputBox(this, "文件夹(&O):"));

    // "Source files" is read up to its first empty entry and written back.
    const std::vector<std::string> files = qlm::SplitFileList(BatchStore.sourceFiles);
    BatchStore.sourceFiles = qlm::JoinFileList(files);
    // The count must match the list just written back: UpdateCount shows it, and Validate refuses
    // a file batch when it is 0. A list with three names before its first empty entry gives 3.
    BatchStore.data.fileCount = LONG(files.size());

    m_fileList = BatchStore.flag & kBatchFileList;
    (m_fileList ? byFiles : byFolder)->setChecked(true);
    (m_fileList ? static_cast<QWidget*>(byFiles) : byFolder)->setFocus();
    ItemAs<QLineEdit>(this, 1119)->setText(QString::fromStdString(BatchStore.sourceFolder));
    SetChecked(this, 1007, BatchStore.flag & kBatchSubfolders);
    SetChecked(this, 1010, BatchStore.flag & kBatchAutomatic);
    m_beside = !(BatchStore.flag & kBatchSaveFolder);
    SetChecked(this, m_beside ? 864 : 863, true);
    ItemAs<QLineEdit>(this, 1085)->setText(QString::fromStdString(BatchStore.batchSave));
    SetChecked(this, 1009, BatchStore.flag & kBatchRebuildFolders);
    LoadNaming(this);
    UpdateCount();
    // Comes after the checks are loaded because it reads them back from the controls. m_ready
    // follows last, so that nothing before it is taken for user input.
    ApplyRules();
    m_ready = true;
}

void CBatchFilePage::UpdateCount() {
    ItemAs<QLabel>(this, 1120)->setText(QString::number(BatchStore.data.fileCount));
}

// Reads the radio buttons back into m_fileList and m_beside and works out the enabled states from
// them. The source controls follow the choice between folder and files; the output controls depend
// on the automatic check first.
void CBatchFilePage::ApplyRules() {
    m_fileList = Checked(this, 1118);
    m_beside = !Checked(this, 863);
    const bool automatic = Checked(this, 1010);
    const bool folder = !m_fileList;
    EnableItem(this, 1119, folder);
    EnableItem(this, 1020, folder);
    EnableItem(this, 1007, folder);
    EnableItem(this, 1013, folder);
    EnableItem(this, 804, !folder);
    EnableItem(this, 864, automatic);
    EnableItem(this, 863, automatic);
    EnableItem(this, 1011, automatic);
    EnableItem(this, 1012, automatic);
    NamingRules(this, automatic);
    EnableItem(this, 1085, automatic && !m_beside);
    EnableItem(this, 1021, automatic && !m_beside);
    // Rebuilding subfolders makes sense only with four things together: an automatic run, a
    // separate output folder, a source folder, and its subfolders included.
    EnableItem(this, 1009, automatic && !m_beside && folder && Checked(this, 1007));
}

void CBatchFilePage::OnControlNotify(UINT id, UINT code, QWidget* control) {
    if (!m_ready || code != 0) return;
    // The browse buttons and dialogs return early, since they change no check that the rules
    // depend on. Any other click, unless it opens a naming menu, ends in ApplyRules.
    switch (id) {
    case 1020:
        qlm::batch::BrowseFolderInto(this, kTitleSourceFolder, ItemAs<QLineEdit>(this, 1119));
        return;
    case 1021:
        qlm::batch::BrowseFolderInto(this, kTitleOutputFolder, ItemAs<QLineEdit>(this, 1085));
        return;
    case 1013: {
        CImageTypeDlg dialog(this);
        dialog.DoModal();
        return;
    }
    case 804: {
        CSelectFilesDlg dialog(this);
        if (dialog.DoModal() == IDOK) UpdateCount();
        return;
    }
    default:
        if (NamingCommand(this, id)) return;
        ApplyRules();
        (void)control;
    }
}

BOOL CBatchFilePage::Validate() {
    if (!m_ready) return TRUE;
    const HWND owner = qlm::HwndFromWidget(this);
    // Only the chosen source is tested: a bad folder path does not matter in file mode, nor an
    // empty file list in folder mode.
    if (!Checked(this, 1118)) {
        const std::string folder = EditText(this, 1119);
        if (folder.empty() || !qfdIsDir(folder)) {
            ShowMessageBox(owner, kMsgBadSourceFolder, 0, 0, 0, 0, 0, FALSE);
            Item(this, 1119)->setFocus();
            return FALSE;
        }
    } else if (BatchStore.data.fileCount <= 0) {
        ShowMessageBox(owner, kMsgNoListedFiles, 0, 0, 0, 0, 0, FALSE);
        Item(this, 804)->setFocus();
        return FALSE;
    }
    // The output settings matter only for an automatic run; otherwise their controls are disabled,
    // and asking the user to correct one would lead nowhere.
    if (Checked(this, 1010)) {
        // The last argument is FALSE here and TRUE on the output page. There the folder test shows
        // its own message; here this page shows message 20072 after it.
        if (Checked(this, 863) &&
            !CheckFolderUsable(owner, EditText(this, 1085), TRUE, TRUE, FALSE, FALSE)) {
            ShowMessageBox(owner, kMsgBadOutputFolder, 0, 0, 0, 0, 0, FALSE);
            Item(this, 1085)->setFocus();
            return FALSE;
        }
        if (!AffixesFit(this)) return FALSE;
    }
    return TRUE;
}

void CBatchFilePage::OnOK() {
    if (!m_ready) return;
    const bool folder = Checked(this, 1117);
    SetFlag(BatchStore.flag, kBatchFileList, !folder);
    // In file mode the folder path and the subfolder flag keep their stored values, so they are
    // back when the user returns to a folder batch.
    if (folder) {
        BatchStore.sourceFolder = EditText(this, 1119);
        SetFlag(BatchStore.flag, kBatchSubfolders, Checked(this, 1007));
    }
    const bool automatic = Checked(this, 1010);
    SetFlag(BatchStore.flag, kBatchAutomatic, automatic);
    // Without the automatic run the output settings keep their values.
    if (!automatic) return;
    const bool own = Checked(this, 863);
    SetFlag(BatchStore.flag, kBatchSaveFolder, own);
    if (own) BatchStore.batchSave = EditText(this, 1085);
    // Written only when the choice can apply; a batch that saves beside the originals or works
    // from a file list leaves the stored flag alone.
    if (own && folder) SetFlag(BatchStore.flag, kBatchRebuildFolders, Checked(this, 1009));
    StoreNaming(this);
}

// CBatchOutPage ---------------------------------------------------------------

CBatchOutPage::CBatchOutPage() : CBatchPage(187, "输出") {}

bool CBatchOutPage::FolderWithSubFolders() const {
    // The output page has no source controls, so the answer comes from the stored flags.
    return !(BatchStore.flag & kBatchFileList) && (BatchStore.flag & kBatchSubfolders);
}

void CBatchOutPage::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(OutputBox(this, "文件夹(&T):"));
    const bool own = BatchStore.flag & kBatchSaveFolder;
    SetChecked(this, own ? 863 : 864, true);
    Item(this, own ? 863 : 864)->setFocus();
    ItemAs<QLineEdit>(this, 1085)->setText(QString::fromStdString(BatchStore.batchSave));
    // When the source is a file list or leaves out subfolders, the box stays empty and disabled,
    // and OnOK leaves the stored flag as it was.
    if (FolderWithSubFolders()) SetChecked(this, 1009, BatchStore.flag & kBatchRebuildFolders);
    LoadNaming(this);
    ApplyRules();
    m_ready = true;
}

void CBatchOutPage::ApplyRules() {
    const bool own = Checked(this, 863);
    EnableItem(this, 1085, own);
    EnableItem(this, 1021, own);
    EnableItem(this, 1009, own && FolderWithSubFolders());
    // There is no automatic check on this page, so the naming boxes stay open.
    NamingRules(this, true);
}

void CBatchOutPage::OnControlNotify(UINT id, UINT code, QWidget*) {
    if (!m_ready || code != 0) return;
    if (id == 1021) {
        qlm::batch::BrowseFolderInto(this, kTitleOutputFolder, ItemAs<QLineEdit>(this, 1085));
        return;
    }
    if (NamingCommand(this, id)) return;
    ApplyRules();
}

BOOL CBatchOutPage::Validate() {
    if (!m_ready) return TRUE;
    // The folder test shows its own message (20081 to 20084).
    if (Checked(this, 863) && !CheckFolderUsable(qlm::HwndFromWidget(this), EditText(this, 1085),
                                                 TRUE, TRUE, FALSE, TRUE)) {
        Item(this, 1085)->setFocus();
        return FALSE;
    }
    return AffixesFit(this);
}

void CBatchOutPage::OnOK() {
    if (!m_ready) return;
    const bool own = Checked(this, 863);
    // Cleared first and set again only for a separate folder. The stored path survives a switch to
    // the folder of the originals.
    BatchStore.flag &= ~kBatchSaveFolder;
    if (own) {
        BatchStore.flag |= kBatchSaveFolder;
        BatchStore.batchSave = EditText(this, 1085);
        if (FolderWithSubFolders()) SetFlag(BatchStore.flag, kBatchRebuildFolders, Checked(this, 1009));
    }
    StoreNaming(this);
}

// The two uses of the sheet -----------------------------------------------------

namespace {

template <typename FirstPage> int RunSheet(QWidget* parent, UINT captionId) {
    // FirstPage and the caption are all that differ between the two uses. The options page comes
    // second, so PressOk validates it after the first page.
    FirstPage first;
    CBatchOptPage options;
    CPropertyPage* pages[] = {&first, &options};
    CBatchSheet sheet(parent, captionId, 2, pages, TRUE, TRUE);
    return sheet.DoModal();
}

} // namespace

int RunBatchSheet(QWidget* parent) { return RunSheet<CBatchFilePage>(parent, 10068); }

// Settings without a choice of source; the output page goes by the source flags already in
// BatchStore.
int RunBatchSettingsSheet(QWidget* parent) { return RunSheet<CBatchOutPage>(parent, 10081); }
