/*
 * Asks for a web page, by HTTP address or local file, and turns it into a "|"-separated list of
 * chosen images in m_files. PressOk branches on m_local: OkLocal reads and scans the file itself,
 * while OkHttp hands the work to FetchHttp, which calls back into this dialog for messages,
 * passwords, the image choice, progress and errors. m_busy spans that work and blocks a second OK
 * and closing. Recent addresses, proxy settings and the last local file are loaded from the
 * registry by the constructor and saved after a run that got through. SetHttpMode and UpdateOk
 * keep the controls in line with the chosen mode.
 */
#include "open_url_dlg.h"

#include "batch_controls.h"
#include "batch_settings.h"
#include "control_command.h"
#include "files.h"
#include "help_service.h"
#include "html_image_list_dlg.h"
#include "icon_button.h"
#include "message.h"
#include "prompt_service.h"
#include "q32comm.h"
#include "registry.h"
#include "trial_progress_dlg.h"
#include "ui_settings.h"
#include "url_error_dlg.h"
#include "wait_cursor.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using qlm::batch::Checked;
using qlm::batch::EnableItem;
using qlm::batch::Item;
using qlm::batch::ItemAs;

namespace {

constexpr int kRecentCount = 10;
constexpr DWORD kRecentBytes = 1024;
constexpr UINT kHelpContext = 20325;
constexpr UINT kBrowseTip = 61296;
constexpr UINT kHtmlFilter = 10080;
constexpr UINT kDownloadingText = 10156;
constexpr int kHtmlFolderKind = 19;
constexpr int kSubUrl = qlm::url::kUrlSub;
constexpr int kStepNoMemory = 23;
// The class library's file messages.
constexpr UINT kErrGeneric = 4007;
constexpr UINT kErrFileNotFound = 4016;
constexpr UINT kErrAccessDenied = 4020;

QString U(const char* text) { return QString::fromUtf8(text); }

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string RecentKey(int i) { return "URL List\\MRU" + std::to_string(i); }

// The page file's text up to its first zero byte; errno on failure.
bool ReadPage(const std::string& path, std::string* text, int* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // One branch covers a failed open, a failed fstat and anything that is not a regular file, so
    // the descriptor is closed here only when it was opened.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = fd < 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    text->clear();
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text->append(block, std::size_t(n));
        // The test follows the append, so the text may pass the limit by up to one block before
        // the read fails with EFBIG.
        if (std::int64_t(text->size()) > qlm::url::Limits().pageBytes) {
            *error = EFBIG;
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // The limit applies to the bytes read, before the text is cut at the zero byte.
    const size_t zero = text->find('\0');
    if (zero != std::string::npos) text->resize(zero);
    return true;
}

// The class library's message for a file that cannot be read.
void ReportFileError(HWND owner, const std::string& path, int error) {
    // The earlier cause is reset and the new one recorded before the box is shown.
    c32ResetDLLErrInfo();
    c32SetDLLErrCause(error);
    // ENOTDIR means that a part of the path is not a folder, so the file cannot exist; it gets the
    // same message as ENOENT, with the path.
    if (error == ENOENT || error == ENOTDIR)
        ShowMessageBox(owner, kErrFileNotFound, 0, 0, 0, 0, 0, TRUE, path.c_str());
    else
        ShowMessageBox(owner, error == EACCES ? kErrAccessDenied : kErrGeneric, 0, 0, 0, 0, 0, TRUE);
}

} // namespace

// Offered below the stored addresses as text to complete. RecentAddresses compares against these
// exact strings to keep untouched ones out of the saved list.
const char* const CDlgOpenUrl::kTemplates[2] = {"http://www..com/", "http://www..edu/"};

// Reads the stored values one key at a time; a key that cannot be opened leaves its part at the
// defaults.
UrlListValues LoadUrlList() {
    UrlListValues values;
    for (int i = 0; i < kRecentCount; ++i) {
        HKEY key = CreateProductKey(RecentKey(i).c_str(), TRUE);
        if (!key) continue;
        std::string address;
        ReadStringValue(key, nullptr, address, kRecentBytes, "");
        RegCloseKey(key);
        // Empty slots are skipped, so the list closes up: values in slots 0 and 3 become entries 0
        // and 1.
        if (!address.empty()) values.recent.push_back(address);
    }
    if (HKEY key = CreateProductKey("URL List\\PROXY", TRUE)) {
        DWORD use = 0;
        // Only a stored value of exactly 1 turns the proxy on; a missing value or another number
        // leaves it off.
        values.useProxy = qlm::RegReadDword(key, "Use Proxy", &use) && use == 1;
        ReadStringValue(key, "Address", values.proxyAddress, 0, "");
        ReadStringValue(key, "Port", values.proxyPort, 0, "");
        RegCloseKey(key);
    }
    if (HKEY key = CreateProductKey("URL List\\HTML File", TRUE)) {
        ReadStringValue(key, nullptr, values.htmlFile, 0, "");
        RegCloseKey(key);
    }
    return values;
}

// Writes the list and the proxy settings as one transaction and returns true only when all writes
// and the commit succeeded.
bool SaveUrlList(const std::vector<std::string>& recent, bool useProxy,
                 const std::string& proxyAddress, const std::string& proxyPort) {
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    bool ok = true;
    // Slots beyond the given list are not touched: with 4 addresses, slots 4 to 9 keep what they
    // held.
    for (int i = 0; i < kRecentCount && i < int(recent.size()); ++i) {
        HKEY key = CreateProductKey(RecentKey(i).c_str(), TRUE);
        // The earlier result comes last in the condition, so a failure is remembered but the
        // remaining entries are still tried.
        ok = key && WriteStringValue(key, nullptr, recent[std::size_t(i)]) && ok;
        if (key) RegCloseKey(key);
    }
    HKEY key = CreateProductKey("URL List\\PROXY", TRUE);
    ok = key && qlm::RegWriteDword(key, "Use Proxy", useProxy ? 1 : 0) &&
         WriteStringValue(key, "Address", proxyAddress) && WriteStringValue(key, "Port", proxyPort) &&
         ok;
    if (key) RegCloseKey(key);
    // After a failed write the commit is skipped.
    return ok && transaction.Commit();
}

bool SaveHtmlFile(const std::string& path) {
    HKEY key = CreateProductKey("URL List\\HTML File", TRUE);
    if (!key) return false;
    const bool ok = WriteStringValue(key, nullptr, path);
    RegCloseKey(key);
    return ok;
}

std::vector<std::string> RecentAddresses(const std::string& used,
                                         const std::vector<std::string>& entries) {
    std::vector<std::string> list{used};
    // Lower-cased copies serve the comparison alone; the list keeps the spelling as typed.
    std::vector<std::string> seen{Lower(used)};
    for (const std::string& entry : entries) {
        // The used address counts towards the limit, so at most nine older ones follow it.
        if (int(list.size()) >= kRecentCount) break;
        if (entry == CDlgOpenUrl::kTemplates[0] || entry == CDlgOpenUrl::kTemplates[1]) continue;
        const std::string lower = Lower(entry);
        if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
        seen.push_back(lower);
        list.push_back(entry);
    }
    return list;
}

// ---------------------------------------------------------------------------

CUrlPasswordDlg::CUrlPasswordDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(U("密码"));
    auto* grid = new QGridLayout(this);
    auto* user = new QLineEdit(this);
    auto* password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    qlm::SetDlgCtrlID(user, 1004);
    qlm::SetDlgCtrlID(password, 1005);
    auto* userLabel = new QLabel(U("用户名:"), this);
    auto* passwordLabel = new QLabel(U("密码:"), this);
    userLabel->setBuddy(user);
    passwordLabel->setBuddy(password);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(user, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(password, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    grid->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, [this, user, password] {
        // The same condition as in UpdateOk, tested again so that empty fields cannot be accepted
        // by another route than the button.
        if (user->text().isEmpty() || password->text().isEmpty()) return;
        m_user = user->text().toStdString();
        m_password = password->text().toStdString();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(user, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    connect(password, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    setMinimumWidth(320);
}

// OK needs both a user name and a password; it is refreshed on each change of either field.
void CUrlPasswordDlg::UpdateOk() {
    EnableItem(this, IDOK, !ItemAs<QLineEdit>(this, 1004)->text().isEmpty() &&
                               !ItemAs<QLineEdit>(this, 1005)->text().isEmpty());
}

// Shows the values the caller put in m_user and m_password; they are replaced when OK is accepted,
// so after Cancel they are still the caller's.
int CUrlPasswordDlg::DoModal() {
    ItemAs<QLineEdit>(this, 1004)->setText(QString::fromStdString(m_user));
    ItemAs<QLineEdit>(this, 1005)->setText(QString::fromStdString(m_password));
    // Called directly because setting an empty field to empty text emits no textChanged, and OK
    // would then stay enabled.
    UpdateOk();
    const int answer = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    return answer;
}

// ---------------------------------------------------------------------------

CDlgOpenUrl::CDlgOpenUrl(QWidget* parent, bool httpOffered)
    : QDialog(parent), m_httpOffered(httpOffered) {
    setWindowTitle(U("优化 HTML 文件中的图像"));
    auto add = [this](QWidget* control, int id) {
        qlm::SetDlgCtrlID(control, id);
        return control;
    };
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* http = new QRadioButton(U("在 HTTP 协议中打开 HTML 文件(&T)"), this);
    auto* local = new QRadioButton(U("在本地文件夹中打开 HTML 文件(&M)"), this);
    auto* modes = new QButtonGroup(this);
    modes->addButton(http);
    modes->addButton(local);
    auto* address = new QComboBox(this);
    address->setEditable(true);
    // Typed text is not added to the drop-down on Enter, so OkHttp reads the loaded entries back
    // unchanged and adds the used address itself.
    address->setInsertPolicy(QComboBox::NoInsert);
    address->setMinimumContentsLength(40);
    auto* proxy = new QCheckBox(U("使用代理服务器(&U)"), this);
    auto* proxyLabel = new QLabel(U("代理服务器地址(&P)"), this);
    auto* proxyAddress = new QLineEdit(this);
    auto* portLabel = new QLabel(U("端口(&R)"), this);
    auto* port = new QLineEdit(this);
    port->setMaximumWidth(80);
    proxyLabel->setBuddy(proxyAddress);
    portLabel->setBuddy(port);
    auto* path = new QLineEdit(this);
    path->setToolTip(QString::fromStdString(qlm::batch::Text(kBrowseTip)));
    grid->addWidget(add(http, 1387), 0, 0, 1, 4);
    grid->addWidget(add(address, 1000), 1, 0, 1, 4);
    grid->addWidget(add(proxy, 1423), 2, 0, 1, 4);
    grid->addWidget(add(proxyLabel, 1427), 3, 0);
    grid->addWidget(add(proxyAddress, 1424), 3, 1);
    grid->addWidget(add(portLabel, 1428), 3, 2);
    grid->addWidget(add(port, 1425), 3, 3);
    grid->addWidget(add(local, 1388), 4, 0, 1, 4);
    grid->addWidget(add(path, 1389), 5, 0, 1, 3);
    grid->addWidget(qlm::batch::MakeBrowseButton(this, 1390), 5, 3, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Help), 9);
    // OK goes through PressOk instead of straight to accept, so the dialog stays open until a page
    // has been handled.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { PressOk(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Help), &QPushButton::clicked, this, [this] {
        qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath + ">s", HELP_CONTEXT, kHelpContext);
    });
    layout->addWidget(buttons);
    InstallContextHelp(this, IDD);

    // The clicked signals come from the user and not from setChecked, so the constructor has to
    // call SetHttpMode itself after setting the initial mode.
    connect(http, &QRadioButton::clicked, this, [this] { SetHttpMode(true); });
    connect(local, &QRadioButton::clicked, this, [this] { SetHttpMode(false); });
    // The proxy box can be clicked in HTTP mode alone; calling the mode again refreshes the fields
    // that depend on it.
    connect(proxy, &QCheckBox::clicked, this, [this] { SetHttpMode(true); });
    connect(address, &QComboBox::editTextChanged, this, [this] { UpdateOk(); });
    connect(address, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    connect(path, &QLineEdit::textChanged, this, [this] { UpdateOk(); });

    // The stored values.
    const UrlListValues stored = LoadUrlList();
    for (const std::string& entry : stored.recent) address->addItem(QString::fromStdString(entry));
    for (const char* fill : kTemplates) address->addItem(QString::fromUtf8(fill));
    // The first stored address is preselected. With none stored, index -1 and an empty edit keep a
    // template from appearing as if it were chosen.
    address->setCurrentIndex(stored.recent.empty() ? -1 : 0);
    if (stored.recent.empty()) address->setEditText(QString());
    proxy->setChecked(stored.useProxy);
    proxyAddress->setText(QString::fromStdString(stored.proxyAddress));
    port->setText(QString::fromStdString(stored.proxyPort));
    path->setText(QString::fromStdString(stored.htmlFile));
    if (m_httpOffered) {
        http->setChecked(true);
        SetHttpMode(true);
    } else {
        // The HTTP radio button is disabled here and SetHttpMode never enables it again, so the
        // dialog stays in local mode.
        for (int id : {1387, 1000, 1423, 1424, 1425, 1427, 1428}) EnableItem(this, id, false);
        local->setChecked(true);
        SetHttpMode(false);
    }
    m_ready = true;
}

// EndProgress clears the pointer once it has scheduled the deletion, so this frees only a progress
// that is still open.
CDlgOpenUrl::~CDlgOpenUrl() { delete m_progress; }

// Sets m_local, the switch that UpdateOk and PressOk go by, and enables the controls of one mode
// while disabling the other's. The radio buttons themselves are left to the caller.
void CDlgOpenUrl::SetHttpMode(bool http) {
    m_local = !http;
    if (http) {
        EnableItem(this, 1000, true);
        EnableItem(this, 1423, true);
        // The proxy address and port with their labels follow the check box, which counts in HTTP
        // mode alone.
        const bool proxy = Checked(this, 1423);
        for (int id : {1424, 1425, 1427, 1428}) EnableItem(this, id, proxy);
    } else {
        for (int id : {1000, 1423, 1424, 1425, 1427, 1428}) EnableItem(this, id, false);
    }
    EnableItem(this, 1389, !http);
    EnableItem(this, 1390, !http);
    UpdateOk();
}

// OK needs text in the field of the current mode; the other mode's field is ignored.
void CDlgOpenUrl::UpdateOk() {
    const bool filled = m_local ? !ItemAs<QLineEdit>(this, 1389)->text().isEmpty()
                                : !ItemAs<QComboBox>(this, 1000)->currentText().isEmpty();
    EnableItem(this, IDOK, filled);
}

bool CDlgOpenUrl::event(QEvent* event) {
    // The browse button's clicks arrive as commands.
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        if (m_ready && command->Id() == 1390) Browse();
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

// Lets the user pick the local page, starting from the folder and name already in the edit. A
// cancelled choice leaves the edit unchanged.
void CDlgOpenUrl::Browse() {
    ChangeToLastFolder(kHtmlFolderKind);
    auto* edit = ItemAs<QLineEdit>(this, 1389);
    qlm::FileDialogRequest request;
    request.owner = qlm::HwndFromWidget(this);
    request.filters = qlm::ParseFilterList(qlm::batch::Text(kHtmlFilter));
    request.defaultExtension = "htm";
    const std::string current = edit->text().toStdString();
    request.initialFolder = current.empty() ? std::string() : GetFolderPart(current, TRUE);
    request.initialName = GetFileNamePart(current);
    request.fileMustExist = true;
    request.pathMustExist = true;
    const std::string chosen = qlm::PromptService().FileDialog(request);
    if (chosen.empty()) return;
    edit->setText(QString::fromStdString(chosen));
    // The folder is remembered only when the process could change into it.
    if (::chdir(GetFolderPart(chosen, TRUE).c_str()) == 0) RememberLastFolder(kHtmlFolderKind);
}

int CDlgOpenUrl::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

// Replaces just the source field of the shared flags; the other settings in them stay.
void CDlgOpenUrl::SetSourceKind(DWORD kind) {
    UrlBatchStore.flag =
        (UrlBatchStore.flag & ~kUrlBatchSourceMask) | (kind << kUrlBatchSourceShift);
}

BOOL CDlgOpenUrl::PressOk() {
    // The fetch's event loops deliver clicks: one OK at a time.
    if (m_busy) return FALSE;
    m_busy = true;
    // The previous outcome is dropped first, so a failed second try cannot pass for a result.
    m_hasResult = false;
    // FALSE from either branch keeps the dialog open for another try.
    const BOOL done = m_local ? OkLocal() : OkHttp();
    m_busy = false;
    if (done) accept();
    return done;
}

// Escape and Cancel arrive here as well; they are ignored while an OK is being worked on, since
// the code still running uses this dialog.
void CDlgOpenUrl::reject() {
    if (!m_busy) QDialog::reject();
}

// Reads, scans and offers the local page in one go, without the fetch callbacks. An empty path, a
// failed read or a cancelled image list returns FALSE and leaves m_files as it was.
BOOL CDlgOpenUrl::OkLocal() {
    SetSourceKind(2);
    const std::string path = ItemAs<QLineEdit>(this, 1389)->text().toStdString();
    if (path.empty()) return FALSE;
    std::string page;
    int error = 0;
    bool read = false;
    // A page too large for memory is reported with a message of its own instead of ending the
    // program.
    try {
        read = ReadPage(path, &page, &error);
    } catch (const std::bad_alloc&) {
        ShowMessageBox(qlm::HwndFromWidget(this), qlm::url::kMsgNoMemory, 0, 0, qlm::url::kUrlModule,
                       kSubUrl, kStepNoMemory, FALSE);
        return FALSE;
    }
    if (!read) {
        ReportFileError(qlm::HwndFromWidget(this), path, error);
        return FALSE;
    }
    // names and addresses run in parallel: the list shows the names, and the chosen positions pick
    // the addresses.
    const qlm::url::PageImages images = qlm::url::ScanLocalPage(page, path);
    page.clear();
    std::vector<int> chosen;
    if (!RunImageList(path, images.names, &chosen)) return FALSE;
    {
        WaitCursor wait;
        m_files.clear();
        for (int index : chosen) {
            // Positions outside the addresses are skipped, so m_hasResult is set only when a path
            // was really added.
            if (index < 0 || std::size_t(index) >= images.addresses.size()) continue;
            // Each path is followed by "|", the last one too: two images give
            // "/p/a.gif|/p/b.png|".
            m_files += images.addresses[std::size_t(index)] + "|";
            m_hasResult = true;
        }
    }
    // Saved after the image choice is confirmed, so an abandoned page does not replace the stored
    // one; the result is not tested and does not change the outcome.
    SaveHtmlFile(path);
    m_cancelled = false;
    return TRUE;
}

// Collects the request from the controls, runs the fetch, and takes over its outcome. A fetch that
// did not end returns FALSE, which leaves the dialog open and the stored list unchanged.
BOOL CDlgOpenUrl::OkHttp() {
    auto* combo = ItemAs<QComboBox>(this, 1000);
    qlm::url::FetchRequest request;
    request.address = combo->currentText().toStdString();
    if (request.address.empty()) return FALSE;
    // A proxy needs both address and port; if one is missing the box is cleared, and the call to
    // SetHttpMode below disables the fields to match.
    if (ItemAs<QLineEdit>(this, 1424)->text().isEmpty() || ItemAs<QLineEdit>(this, 1425)->text().isEmpty())
        ItemAs<QAbstractButton>(this, 1423)->setChecked(false);
    SetHttpMode(true);
    request.useProxy = Checked(this, 1423);
    request.proxyHost = ItemAs<QLineEdit>(this, 1424)->text().toStdString();
    request.proxyPort = ItemAs<QLineEdit>(this, 1425)->text().toStdString();
    // User and password come from the last attempt, so a retry starts with what was entered
    // before.
    request.user = m_user;
    request.password = m_password;
    // An address with no scheme is treated as HTTP. One with a different scheme leaves the source
    // kind unchanged.
    if (request.address.find("://") == std::string::npos ||
        Lower(request.address).rfind("http://", 0) == 0)
        SetSourceKind(0);
    // The dialog passes itself as the receiver of the fetch's questions, so the callbacks below
    // run before this call returns.
    const qlm::url::FetchOutcome outcome = qlm::url::FetchHttp(request, *this);
    if (outcome.address != request.address) combo->setEditText(QString::fromStdString(outcome.address));
    // Kept before the test of ended, so that credentials survive an unfinished fetch.
    m_user = outcome.user;
    m_password = outcome.password;
    if (!outcome.ended) return FALSE;
    m_address = outcome.address;
    m_files = outcome.files;
    // A fetch can end without files, for example with nothing to hand over; the caller tells the
    // cases apart by m_hasResult and m_cancelled.
    m_hasResult = !m_files.empty();
    m_cancelled = outcome.cancelled;
    // The entries include the two templates, which RecentAddresses filters out again.
    std::vector<std::string> entries;
    for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i).toStdString());
    SaveUrlList(RecentAddresses(m_address, entries), Checked(this, 1423),
                ItemAs<QLineEdit>(this, 1424)->text().toStdString(),
                ItemAs<QLineEdit>(this, 1425)->text().toStdString());
    return TRUE;
}

// --- the fetch's questions ---------------------------------------------------

void CDlgOpenUrl::Message(UINT id, int step, const std::string& detail) {
    // A line break in detail separates the cause from the address: "cause\naddress" is split in
    // two. Without one, the message is shown alone and detail is not used.
    const size_t line = detail.find('\n');
    if (line == std::string::npos) {
        ShowMessageBox(qlm::HwndFromWidget(this), id, 0, 0, qlm::url::kUrlModule, kSubUrl, step, FALSE);
        return;
    }
    // One box: the message's own text, then the cause and the address.
    const char* text = qlm::LoadOwnString(id);
    ShowMessageBox(qlm::HwndFromWidget(this), qlm::url::kMsgCauseAndAddress, 0, 0,
                   qlm::url::kUrlModule, kSubUrl, step, FALSE, text ? text : "",
                   detail.substr(0, line), detail.substr(line + 1));
}

bool CDlgOpenUrl::AskPassword(std::string* user, std::string* password) {
    return RunPassword(user, password);
}

bool CDlgOpenUrl::ChooseImages(const std::string& page, const std::vector<std::string>& names,
                               std::vector<int>* chosen) {
    return RunImageList(page, names, chosen);
}

void CDlgOpenUrl::BeginProgress(std::int64_t total) {
    // The progress counts in int, so larger totals are scaled down in steps of 1024: 5368709120
    // bytes exceed INT_MAX and become 5242880 units of 1024. SetProgress must divide by the same
    // scale.
    m_progressScale = 1;
    while (total / m_progressScale > INT_MAX) m_progressScale *= 1024;
    // Begun again: the open progress takes the new total and keeps its Stop.
    if (m_progress) {
        m_progress->SetRange(int(total / m_progressScale));
        m_progress->ShowValue(0);
        return;
    }
    // Noted on the first start alone; a restart returns above, when the dialog is already hidden
    // and the answer would be wrong.
    m_wasVisible = isVisible();
    hide();
    delete m_progress;
    m_progress = new CTrialProgressDlg;
    m_progress->SetValueText(int(kDownloadingText));
    // The progress is given this dialog's parent, because this dialog itself is hidden now.
    m_progress->ShowSeries(int(total / m_progressScale), parentWidget());
    m_progress->ShowValue(0);
}

void CDlgOpenUrl::SetProgress(std::int64_t done) {
    // After a stop the display is left alone, as it is when no progress is open.
    if (m_progress && !m_progress->IsStopped()) m_progress->SetStep(int(done / m_progressScale));
}

bool CDlgOpenUrl::Stopped() { return m_progress && m_progress->IsStopped(); }

// Closes the progress and brings the dialog back if it was visible before. Calling it with no
// progress open skips the closing part.
void CDlgOpenUrl::EndProgress() {
    if (m_progress) {
        m_progress->Close();
        // Deletion is left to the event loop, so code of the progress dialog that is still running
        // can finish first.
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    if (m_wasVisible) show();
}

bool CDlgOpenUrl::ImageError(const std::string& item, const std::string& error) {
    return RunUrlError(item, error);
}

// The dialog works on copies; the caller's strings are written after OK alone, and false means
// that the user cancelled.
bool CDlgOpenUrl::RunPassword(std::string* user, std::string* password) {
    CUrlPasswordDlg dialog(this);
    dialog.m_user = *user;
    dialog.m_password = *password;
    if (dialog.DoModal() != IDOK) return false;
    *user = dialog.m_user;
    *password = dialog.m_password;
    return true;
}

// Shows the names and appends the chosen positions to chosen, which is not cleared first. The
// dialog only borrows the names, which outlive it because the call is modal.
bool CDlgOpenUrl::RunImageList(const std::string& page, const std::vector<std::string>& names,
                               std::vector<int>* chosen) {
    CHtmlImageListDlg dialog(this);
    dialog.m_page = page;
    dialog.m_count = int(names.size());
    dialog.m_names = &names;
    if (dialog.DoModal() != IDOK) return false;
    for (DWORD index : dialog.m_chosen) chosen->push_back(int(index));
    return true;
}

// Shows one image's error and returns true for OK; the fetch receives that answer through
// ImageError.
bool CDlgOpenUrl::RunUrlError(const std::string& item, const std::string& error) {
    // The URL dialog is hidden while the images download.
    CUrlErrorDlg dialog(m_progress ? static_cast<QWidget*>(m_progress) : this);
    dialog.m_item = item;
    dialog.m_error = error;
    return dialog.DoModal() == IDOK;
}
