/*
 * Lets the user reorder, add, remove and rename favourite folders. The list widget is the working
 * copy: the constructor fills it from LoadFavorites, the handlers change only the widget, and OnOK
 * writes it back, while Cancel saves nothing. Changes of selection pass through OnSelChange, which
 * shows the folder and refreshes the buttons. The move buttons report by command events handled in
 * event(), the other buttons by Qt signals.
 */
#include "organize_favorites_dlg.h"

#include "afx_prompts.h"
#include "control_command.h"
#include "folder_prompt.h"
#include "help_service.h"
#include "icon_button.h"
#include "message.h"
#include "prompt_service.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

constexpr UINT kStrAddTitle = 10123;
constexpr UINT kMsgFolderExists = 20108;
constexpr UINT kMsgNameExists = 20109;
constexpr UINT kMsgNameTooLong = 61229;
constexpr UINT kMsgNoSuchFolder = 20025;
constexpr int kHelpTopic = 11080;
constexpr int kFolderRole = Qt::UserRole;
// The order is up, down, to top, to bottom. The constructor uses the same index for the picture,
// the tip and m_moves, and UpdateButtons relies on it, so all of them must be reordered together.
constexpr int kMoveIds[4] = {1193, 1194, 1195, 1196};
constexpr int kCommandList = 2;

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

bool SameText(const std::string& a, const std::string& b) {
    return ToQ(a).compare(ToQ(b), Qt::CaseInsensitive) == 0;
}

// The row shows the name and carries the folder as hidden data, so the two travel together when a
// row moves. ItemOf is the reverse.
QListWidgetItem* MakeItem(const FavoriteItem& favorite) {
    auto* item = new QListWidgetItem(ToQ(favorite.name));
    item->setData(kFolderRole, ToQ(favorite.folder));
    return item;
}

FavoriteItem ItemOf(const QListWidgetItem* item) {
    return {item->text().toStdString(), item->data(kFolderRole).toString().toStdString()};
}

} // namespace

COrganizeFavoritesDlg::COrganizeFavoritesDlg(QWidget* parent) : QDialog(parent) {
    qlm::SetDlgCtrlID(this, 223);
    setWindowTitle(QStringLiteral("整理收藏夹"));
    InstallContextHelp(this, 223);
    auto* grid = new QGridLayout(this);
    m_folder = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_folder, 1211);
    m_folder->setReadOnly(true);
    grid->addWidget(m_folder, 0, 0, 1, 5);
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, 1190);
    grid->addWidget(m_list, 1, 0, 6, 4);

    // The pictures are loaded before the buttons are made, because the loop checks whether the
    // list exists and falls back to text labels if it does not.
    LoadSharedImageLists(m_images);
    const char* const tips[4] = {"上移", "下移", "移至最前", "移至最后"};
    auto* moves = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto* button = new CIconButton(this, kMoveIds[i]);
        if (m_images[kCommandList].IsCreated())
            button->SetImage(&m_images[kCommandList], 6 + i, TRUE);
        else
            button->SetWindowText(QString::fromUtf8(tips[i]));
        // The tip comes from the string resources, with the built-in text used when LoadOwnString
        // returns null.
        const char* tip = qlm::LoadOwnString(61214 + UINT(i));
        button->setToolTip(QString::fromUtf8(tip ? tip : tips[i]));
        m_moves[size_t(i)] = button;
        moves->addWidget(button);
    }
    moves->addStretch();
    grid->addLayout(moves, 7, 0, 1, 4);

    m_add = new QPushButton(QStringLiteral("添加(&A)..."), this);
    m_remove = new QPushButton(QStringLiteral("移除(&R)"), this);
    m_rename = new QPushButton(QStringLiteral("重命名(&N)"), this);
    m_rename->setToolTip(QStringLiteral("重命名"));
    qlm::SetDlgCtrlID(m_add, 1188);
    qlm::SetDlgCtrlID(m_remove, 893);
    qlm::SetDlgCtrlID(m_rename, 1198);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, Qt::Vertical, this);
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("帮助(&H)"));
    buttons->addButton(m_add, QDialogButtonBox::ActionRole);
    buttons->addButton(m_remove, QDialogButtonBox::ActionRole);
    buttons->addButton(m_rename, QDialogButtonBox::ActionRole);
    grid->addWidget(buttons, 1, 4, 7, 1);
    // Enter stays with OK after a button's work (the Windows default button).
    for (QPushButton* button : {m_add, m_remove, m_rename}) button->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { OnHelp(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { OnRename(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnRename(); });

    for (const FavoriteItem& favorite : LoadFavorites())
        m_list->addItem(MakeItem(favorite));
    if (m_list->count())
        m_list->setCurrentRow(0);
    // An empty list signals no change of row, so this direct call is what disables the buttons in
    // that case.
    OnSelChange();
}

bool COrganizeFavoritesDlg::event(QEvent* event) {
    // The move buttons post their clicks to the dialog.
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        switch (command->Id()) {
        case 1193: OnUp(); break;
        case 1194: OnDown(); break;
        case 1195: OnToTop(); break;
        case 1196: OnToBottom(); break;
        default: break;
        }
        // Command events with other ids are also treated as handled and do not reach QDialog.
        return true;
    }
    return QDialog::event(event);
}

int COrganizeFavoritesDlg::DoModal() {
    // Cleared for each run so that reject() can cancel the dialog again.
    m_ended = false;
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

std::vector<FavoriteItem> COrganizeFavoritesDlg::Items() const {
    std::vector<FavoriteItem> items;
    for (int i = 0; i < m_list->count(); ++i)
        items.push_back(ItemOf(m_list->item(i)));
    return items;
}

void COrganizeFavoritesDlg::OnSelChange() {
    const QListWidgetItem* item = m_list->currentItem();
    m_folder->setText(item ? item->data(kFolderRole).toString() : QString());
    UpdateButtons();
}

// currentRow is -1 when nothing is selected, which disables the move buttons. With four rows, row
// 0 can only go down, row 3 only up, and a single row can do neither.
void COrganizeFavoritesDlg::UpdateButtons() {
    const int n = m_list->count();
    const int s = m_list->currentRow();
    m_rename->setEnabled(n > 0);
    m_remove->setEnabled(n > 0);
    const bool up = n > 0 && s > 0;
    const bool down = n > 0 && s >= 0 && s < n - 1;
    m_moves[0]->Enable(up);
    m_moves[2]->Enable(up);
    m_moves[1]->Enable(down);
    m_moves[3]->Enable(down);
}

void COrganizeFavoritesDlg::MoveTo(int to) {
    const int s = m_list->currentRow();
    // Callers may pass a target outside the list: moving up from row 0 asks for -1 and is ignored
    // here.
    if (s < 0 || to < 0 || to >= m_list->count() || to == s)
        return;
    // takeItem removes the row without deleting it, and insertItem gives it back to the list. The
    // target counts after the removal: moving A from row 0 to 2 in A B C D first leaves B C D,
    // then gives B C A D.
    QListWidgetItem* item = m_list->takeItem(s);
    m_list->insertItem(to, item);
    m_list->setCurrentRow(to);
    // setCurrentRow signals nothing if the row is already current, so the buttons are refreshed
    // directly.
    UpdateButtons();
}

void COrganizeFavoritesDlg::OnUp() { MoveTo(m_list->currentRow() - 1); }
void COrganizeFavoritesDlg::OnDown() {
    if (m_list->currentRow() >= 0)
        MoveTo(m_list->currentRow() + 1);
}
void COrganizeFavoritesDlg::OnToTop() { MoveTo(0); }
void COrganizeFavoritesDlg::OnToBottom() {
    if (m_list->currentRow() >= 0)
        MoveTo(m_list->count() - 1);
}

void COrganizeFavoritesDlg::OnAdd() {
    const std::string folder = BrowseForFolder(qlm::HwndFromWidget(this), qlm::LoadString(kStrAddTitle),
                                               QDir::currentPath().toStdString());
    if (folder.empty())
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        const FavoriteItem listed = ItemOf(m_list->item(i));
        // A new favourite is named after its path, so names are compared without regard to case
        // but folders exactly. If "/a/Pics" is listed under its own path, "/a/pics" is refused; if
        // it was renamed "Photos", "/a/pics" is accepted.
        if (SameText(listed.name, folder) || listed.folder == folder) {
            ShowMessageBox(qlm::HwndFromWidget(this), kMsgFolderExists, 0, MB_OK | MB_ICONWARNING,
                           0, 0, 0, FALSE);
            return;
        }
    }
    const FavoriteItem favorite{folder, folder};
    // A folder the list could not read back is refused rather than lost.
    if (!IsStorableFavorite(favorite)) {
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgNoSuchFolder, 0, MB_OK | MB_ICONWARNING, 0,
                       0, 0, FALSE, folder.c_str());
        return;
    }
    m_list->addItem(MakeItem(favorite));
    m_list->setCurrentRow(m_list->count() - 1);
    m_list->setFocus();
    OnSelChange();
}

void COrganizeFavoritesDlg::OnRemove() {
    const int s = m_list->currentRow();
    if (s < 0)
        return;
    // The item taken out belongs to the caller, so it must be deleted here.
    delete m_list->takeItem(s);
    // The selection stays on the same row, now the next favourite, or steps back at the end:
    // removing row 3 of four selects row 2.
    if (m_list->count())
        m_list->setCurrentRow(std::min(s, m_list->count() - 1));
    OnSelChange();
}

void COrganizeFavoritesDlg::OnRename() {
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const FavoriteItem former = ItemOf(item);
    // The prompt returns after each refused name, starting again from the former one, until a name
    // is accepted or the user cancels.
    for (;;) {
        qlm::RenameRequest request;
        request.owner = qlm::HwndFromWidget(this);
        request.former = former.name;
        if (!qlm::PromptService().RenameDialog(request))
            return;
        bool held = false;
        for (int i = 0; i < m_list->count() && !held; ++i)
            held = SameText(m_list->item(i)->text().toStdString(), request.name);
        if (held) {
            ShowMessageBox(qlm::HwndFromWidget(this), kMsgNameExists, 0, MB_OK | MB_ICONWARNING, 0,
                           0, 0, FALSE);
            continue;
        }
        if (!IsStorableFavorite({request.name, former.folder})) {
            ShowMessageBox(qlm::HwndFromWidget(this), kMsgNameTooLong, 0, MB_OK | MB_ICONWARNING,
                           0, 0, 0, FALSE);
            continue;
        }
        // Only the visible text changes; the folder stored with the item stays as it was.
        item->setText(ToQ(request.name));
        m_list->setCurrentItem(item);
        return;
    }
}

void COrganizeFavoritesDlg::OnHelp() {
    qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath + ">s", HELP_CONTEXT, kHelpTopic);
}

void COrganizeFavoritesDlg::OnOK() {
    // Favourites are saved in row order, which is how the moves take effect.
    SaveFavorites(Items());
    m_ended = true;
    accept();
}

void COrganizeFavoritesDlg::OnCancel() {
    m_list->clear();
    m_ended = true;
    // The base version is called by name because the override below does nothing once m_ended is
    // set, and the dialog would stay open.
    QDialog::reject();
}

// Escape reaches QDialog through this function, so it is sent through OnCancel like the Cancel
// button. The flag prevents a second pass after the dialog has ended.
void COrganizeFavoritesDlg::reject() {
    if (!m_ended)
        OnCancel();
}
