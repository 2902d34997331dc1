/*
 * Lets the user choose what a batch reads, either by searching a folder for image types or by
 * listing files explicitly, with BatchStore as the shared state. The type and file list dialogs
 * load their controls from BatchStore when constructed and write back only in PressOk, so
 * cancelling changes nothing there. The search dialog reads the folder, pattern and flags, runs
 * the search inside its own modal loop and keeps the found paths for its caller. In the file list
 * dialog the list widget is the only store of paths, and adding, loading and dropping all go
 * through InsertPaths.
 */
#include "batch_dialogs.h"

#include "batch_controls.h"
#include "batch_settings.h"
#include "control_command.h"
#include "file_list_settings.h"
#include "files.h"
#include "format.h"
#include "message.h"
#include "prompt_service.h"
#include "ui_settings.h"
#include "wait_cursor.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr UINT kMsgNoType = 20064;
constexpr UINT kMsgCannotAdd = 20065;
constexpr UINT kMsgNothingRemoved = 20066;
constexpr UINT kMsgSelectToRemove = 20067;
constexpr UINT kMsgNothingToSave = 20068;
constexpr UINT kMsgNoMemory = 1001;
constexpr UINT kTextScanning = 10074;
constexpr UINT kFileSetFilter = 10071;
constexpr UINT kFileSetSaveTitle = 10072;
constexpr UINT kFileSetLoadTitle = 61222;
// These select separate last-folder entries, so browsing for images and browsing for saved file
// lists do not disturb each other.
constexpr int kFolderImages = 1;
constexpr int kFolderFileSets = 13;
constexpr DWORD kPumpMilliseconds = 10;
constexpr int kListExtent = 1000;

QString U(const char* text) { return QString::fromUtf8(text); }

// The box must have been created with that standard button; otherwise button() returns null.
QPushButton* AddButton(QDialogButtonBox* box, QDialogButtonBox::StandardButton which, int id) {
    QPushButton* button = box->button(which);
    qlm::SetDlgCtrlID(button, id);
    return button;
}

} // namespace

// CImageTypeDlg -------------------------------------------------------------------

CImageTypeDlg::CImageTypeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(U("图像类型"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(U("请指定让 Lumivo Pro 搜索的图像类型:"), this));
    auto* all = new QRadioButton(U("所有支持的文件格式(&A)"), this);
    auto* custom = new QRadioButton(U("自定义(&C)"), this);
    qlm::SetDlgCtrlID(all, 1031);
    qlm::SetDlgCtrlID(custom, 1032);
    layout->addWidget(all);
    layout->addWidget(custom);
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, 1033);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    AddButton(buttons, QDialogButtonBox::Ok, IDOK);
    AddButton(buttons, QDialogButtonBox::Cancel, IDCANCEL);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CImageTypeDlg::PressOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Watching one radio is enough, because the two are exclusive and a change of either toggles
    // this one. Checking it below already calls ApplyRules, so m_list has to exist by then.
    connect(all, &QRadioButton::toggled, this, &CImageTypeDlg::ApplyRules);

    const bool customChecked = BatchStore.flag & kBatchPatternOnly;
    (customChecked ? custom : all)->setChecked(true);
    (customChecked ? custom : all)->setFocus();
    for (const qlm::ImageFormatEntry& format : qlm::ImageFormatList()) {
        auto* item = new QListWidgetItem(
            QString::fromStdString(format.extension + " (" + format.description + ")"), m_list);
        // The marks are restored from the stored pattern even when the "all" choice is active, so
        // an earlier custom selection is still there when the user switches back to it.
        const bool checked = !BatchStore.searchPattern.empty() && !format.extension.empty() &&
                             BatchStore.searchPattern.find(format.extension) != std::string::npos;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    ApplyRules();
    InstallContextHelp(this, 133);
}

void CImageTypeDlg::ApplyRules() {
    // The radio is used without a null check, so control 1032 must exist before this runs.
    m_list->setEnabled(qlm::batch::ItemAs<QRadioButton>(this, 1032)->isChecked());
}

int CImageTypeDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CImageTypeDlg::PressOk() {
    if (!qlm::batch::ItemAs<QRadioButton>(this, 1032)->isChecked()) {
        // Only the flag is cleared; the stored pattern stays for the next time the custom choice
        // is used.
        BatchStore.flag &= ~kBatchPatternOnly;
        accept();
        return;
    }
    std::string pattern;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        // Takes the first three characters of the entry as the extension, so the entry text must
        // begin with a three-letter one. Checking "bmp (...)" and "gif (...)" gives "bmp|gif|", in
        // which the constructor finds both again.
        if (item->checkState() == Qt::Checked)
            pattern += item->text().left(3).toStdString() + "|";
    }
    // A custom choice with nothing checked is refused: the dialog stays open and BatchStore is
    // unchanged.
    if (pattern.empty()) {
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgNoType, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    BatchStore.flag |= kBatchPatternOnly;
    BatchStore.searchPattern = pattern;
    accept();
}

// CFolderSearchDlg ----------------------------------------------------------------

CFolderSearchDlg::CFolderSearchDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(U("Quenra Lumivo Pro"));
    // The title bar offers no close button, as the dialog is meant to end through Run.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(U("正在查找图像文件... (按“ESC”键停止此操作)"), this);
    qlm::SetDlgCtrlID(text, 9602);
    layout->addWidget(text);
    m_folder = new QLabel(this);
    qlm::SetDlgCtrlID(m_folder, 9603);
    m_folder->setMinimumWidth(360);
    layout->addWidget(m_folder);
    m_bar = new QProgressBar(this);
    qlm::SetDlgCtrlID(m_bar, 9611);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
}

int CFolderSearchDlg::DoModal() {
    // The zero timer fires once exec() has started its event loop, so the search runs with the
    // dialog already modal. Run ends that loop with done(), and the search result is returned in
    // place of exec()'s own code.
    QTimer::singleShot(0, this, &CFolderSearchDlg::Run);
    exec();
    return m_result;
}

void CFolderSearchDlg::Run() {
    // Results of an earlier run are dropped, but m_stop is not reset: once a stop was requested,
    // Step keeps returning true for this dialog object.
    m_found.clear();
    const std::string pattern = qlm::BatchSearchPattern(BatchStore);
    if (!pattern.empty())
        m_result = qlm::SearchImageFiles(BatchStore.sourceFolder, pattern,
                                         (BatchStore.flag & kBatchSubfolders) != 0, this, &m_found);
    else
        m_result = qlm::kSearchNothing;
    // Closes through done(), because reject() is overridden and would leave the dialog open.
    done(QDialog::Accepted);
}

void CFolderSearchDlg::BeginFolder(const std::string& folder) {
    const std::string text =
        qlm::FormatTemplate(qlm::batch::Text(kTextScanning), qlm::MakeFmtArgs(folder.c_str()));
    // A long text is shortened in the middle to the label's present width, which keeps both its
    // start and the end of the path visible. The width is held to at least 1.
    const QFontMetrics metrics(m_folder->font());
    m_folder->setText(metrics.elidedText(QString::fromStdString(text), Qt::ElideMiddle,
                                         std::max(1, m_folder->width())));
    // Each folder starts over with a guessed bound of 100, since the number of steps is not known
    // beforehand; Step raises it as needed.
    m_bound = 100;
    m_count = 1;
    m_bar->setRange(0, m_bound);
    m_bar->setValue(0);
}

// Fills the bar whatever bound was reached, so a folder with few steps also ends at full.
void CFolderSearchDlg::EndFolder() { m_bar->setValue(m_bar->maximum()); }

bool CFolderSearchDlg::Step() {
    ++m_count;
    // Grows the bound by half before the count can pass it. At the 99th step the count reaches
    // 100, the bound becomes 150, and the bar is set to 99 and then advanced to 100 below. The
    // next growth comes at 150, to 225.
    if (m_count >= m_bound) {
        m_bound += m_bound / 2;
        m_bar->setRange(0, m_bound);
        m_bar->setValue(m_count - 1);
    }
    m_bar->setValue(std::min(m_bar->value() + 1, m_bound));
    // Run occupies the event loop during the search, so this pump is where Escape can reach
    // reject(). A stop set there is returned by this same step, and a false result from the pump
    // counts as a stop too. Once stopping, no more time is spent waiting.
    if (!m_stop && !WaitPumpingMessages(kPumpMilliseconds)) m_stop = true;
    return m_stop;
}

void CFolderSearchDlg::reject() {
    // Escape only asks the search to stop; the dialog ends with its result.
    m_stop = true;
}

// CSelectFilesDlg -----------------------------------------------------------------

namespace {

// Entries at least as wide as the list's extent, so that the list scrolls
// sideways over it however short they are; longer entries widen it further.
class ExtentDelegate final : public QStyledItemDelegate {
public:
    ExtentDelegate(QObject* parent, int extent) : QStyledItemDelegate(parent), m_extent(extent) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // With an extent of 1000, a hint of 300 becomes 1000 while one of 1400 stays.
        size.setWidth(std::max(size.width(), m_extent));
        return size;
    }

private:
    int m_extent;
};

} // namespace

CSelectFilesDlg::CSelectFilesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(U("选择文件"));
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, 1012);
    m_list->setItemDelegate(new ExtentDelegate(m_list, kListExtent));
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumWidth(360);
    left->addWidget(m_list);
    m_count = new QLabel(this);
    qlm::SetDlgCtrlID(m_count, 1029);
    left->addWidget(m_count);
    layout->addLayout(left, 1);
    layout->addLayout(qlm::batch::MakeButtonColumn(
        this, {{IDOK, "确定", [this] { PressOk(); }},
               {IDCANCEL, "取消", nullptr},
               {891, "添加(&A)...", [this] { Add(); }},
               {893, "移除(&R)", [this] { Remove(); }},
               {892, "全部移除(&E)", [this] { RemoveAll(); }},
               {894, "载入文件设置(&L)", [this] { Load(); }},
               {895, "保存文件设置(&S)", [this] { Save(); }}}));

    // Stored paths are added in their stored order without sorting or a duplicate check; later
    // insertions are placed relative to that order.
    for (const std::string& path : qlm::SplitFileList(BatchStore.sourceFiles))
        m_list->addItem(QString::fromStdString(path));
    UpdateCount();
    InstallContextHelp(this, 130);
}

int CSelectFilesDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

// Each item's text is the full path, so the text must not be shortened or decorated for display.
std::vector<std::string> CSelectFilesDlg::Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < m_list->count(); ++i) entries.push_back(m_list->item(i)->text().toStdString());
    return entries;
}

void CSelectFilesDlg::UpdateCount() { m_count->setText(QString::number(m_list->count())); }

int CSelectFilesDlg::InsertPaths(const std::vector<std::string>& paths) {
    // The working copy has the same rows in the same order as the widget, which is why an index
    // found in it can be used for the widget.
    std::vector<std::string> entries = Entries();
    int last = -1;
    for (const std::string& path : paths) {
        const int index = qlm::InsertSortedPath(entries, path);
        // A path already listed is skipped silently and does not change the row to be selected.
        // This test has to precede the one for negative results, which reports an error and
        // abandons the remaining paths.
        if (index == qlm::kListPathPresent) continue;
        if (index < 0) {
            ShowMessageBox(qlm::HwndFromWidget(this), kMsgCannotAdd, 0, 0, 0, 0, 0, FALSE);
            // After a failure the first row is selected, or none if the list is empty. Paths
            // inserted before it stay in the list, and the count is still refreshed below.
            last = m_list->count() > 0 ? 0 : -1;
            break;
        }
        m_list->insertItem(index, QString::fromStdString(path));
        last = index;
    }
    // Leaves just the last inserted row selected. When nothing was inserted, the user's selection
    // is kept and -1 is returned.
    if (last >= 0) {
        m_list->clearSelection();
        m_list->setCurrentRow(last);
    }
    UpdateCount();
    return last;
}

void CSelectFilesDlg::Add() {
    ChangeToLastFolder(kFolderImages);
    qlm::FileDialogRequest request;
    request.owner = qlm::HwndFromWidget(this);
    request.imageDialog = true;
    request.multiSelect = true;
    request.fileMustExist = true;
    request.pathMustExist = true;
    if (const std::string* folder = LastFolder(kFolderImages)) request.initialFolder = *folder;
    qlm::PromptService().FileDialog(request);
    // No selected files means the dialog was cancelled, and the remembered folder is then left
    // alone.
    if (request.selectedFiles.empty()) return;
    RememberLastFolder(kFolderImages);
    InsertPaths(request.selectedFiles);
}

void CSelectFilesDlg::Remove() {
    const HWND owner = qlm::HwndFromWidget(this);
    if (m_list->count() == 0) {
        ShowMessageBox(owner, kMsgNothingRemoved, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    if (m_list->selectedItems().isEmpty()) {
        ShowMessageBox(owner, kMsgSelectToRemove, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    // Goes from the bottom up so that a removal does not shift rows still to be tested. Going down
    // with rows 2 and 3 selected, removing 2 would move 3 into its place and the loop would skip
    // it. takeItem() hands over ownership, hence the delete.
    for (int i = m_list->count() - 1; i >= 0; --i)
        if (m_list->item(i)->isSelected()) delete m_list->takeItem(i);
    UpdateCount();
}

void CSelectFilesDlg::RemoveAll() {
    if (m_list->count() == 0) {
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgNothingRemoved, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    m_list->clear();
    UpdateCount();
}

void CSelectFilesDlg::Load() {
    const HWND owner = qlm::HwndFromWidget(this);
    ChangeToLastFolder(kFolderFileSets);
    const std::string path = PromptFileName(owner, kFileSetFilter, kFileSetLoadTitle, "qvf", FALSE);
    if (path.empty()) return;
    RememberLastFolder(kFolderFileSets);
    std::string text;
    // A nonzero result is the id of the message to show, and the list is then left as it was. Only
    // the "not a file list" message is given the path as an argument.
    if (const UINT message = qlm::ReadFileListSettings(path, &text)) {
        if (message == qlm::kMsgNotFileListSettings)
            ShowMessageBox(owner, message, 0, 0, 0, 0, 0, FALSE, path.c_str());
        else
            ShowMessageBox(owner, message, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    // Loaded paths are merged into the current list and do not replace it; duplicates are skipped
    // as for any insertion.
    InsertPaths(qlm::SplitFileList(text));
}

void CSelectFilesDlg::Save() {
    const HWND owner = qlm::HwndFromWidget(this);
    if (m_list->count() == 0) {
        ShowMessageBox(owner, kMsgNothingToSave, 0, 0, 0, 0, 0, FALSE);
        return;
    }
    ChangeToLastFolder(kFolderFileSets);
    const std::string path = PromptFileName(owner, kFileSetFilter, kFileSetSaveTitle, "qvf", TRUE);
    if (path.empty()) return;
    WaitCursor wait;
    // A nonzero result is a message id. The folder is remembered only after a successful write,
    // whereas Load remembers it before reading.
    if (const UINT message = qlm::WriteFileListSettings(path, Entries()))
        ShowMessageBox(owner, message, 0, 0, 0, 0, 0, FALSE, path.c_str());
    else
        RememberLastFolder(kFolderFileSets);
}

// The joined list and its count come from the same snapshot and must be stored together. An empty
// list is accepted and stores a count of 0.
void CSelectFilesDlg::PressOk() {
    const std::vector<std::string> entries = Entries();
    BatchStore.sourceFiles = qlm::JoinFileList(entries);
    BatchStore.data.fileCount = LONG(entries.size());
    accept();
}

void CSelectFilesDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Drags without URLs are not accepted, so dropEvent can rely on the data holding them.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CSelectFilesDlg::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    InsertPaths(paths);
    event->acceptProposedAction();
}
