/*
 * Finds the files of a page by searching the HTML the document generates, not by listing a
 * directory. ListPageFiles has the document write its page into a temporary folder and passes the
 * BODY tag and table code to ScanPageFiles, which eats the text from the front and hands each name
 * it meets to a Scanner. The Scanner keeps a name only if it is a file in that folder, so the scan
 * has to run before the folder is removed. The dialog does this once, in its constructor; a later
 * change of line speed only recomputes the time from the stored total.
 */
#include "dlg_project_info.h"

#include "afx_prompts.h"
#include "control_command.h"
#include "dialog_support.h"
#include "display_text.h"
#include "files.h"
#include "icon_button.h"
#include "image_list.h"
#include "message.h"
#include "prefer_settings.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace qlm::dlg;

namespace {

constexpr UINT kMsgBadFolder = 20081;
constexpr int kPageFolderKind = 19;
// Both openers include the opening quote, so the text left after dropping one starts with the file
// name itself. The match is exact: upper case, with no space around the equals sign.
constexpr std::string_view kBackgroundOpener = "BACKGROUND=\"";
constexpr std::string_view kSrcOpener = "SRC=\"";

// Removes everything up to and including the text; FALSE (and nothing
// left) when it is not there.
bool DropThrough(std::string& text, std::string_view what) {
    const std::size_t at = text.find(what);
    if (at == std::string::npos) {
        text.clear();
        return false;
    }
    text.erase(0, at + what.size());
    return true;
}

// The text up to the next quote; it and the quote are removed.
std::string TakeName(std::string& text, char quote) {
    // With no closing quote, find gives npos: the whole rest becomes the name and the text ends up
    // empty, so callers that loop still come to an end.
    const std::size_t at = text.find(quote);
    std::string name = text.substr(0, at);
    text.erase(0, at == std::string::npos ? text.size() : at + 1);
    return name;
}

// Decodes one pass only: "a%20b.gif" becomes "a b.gif", while a percent sign without two hex
// digits after it, as in "50%.gif", is copied unchanged.
std::string PercentDecoded(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && std::isxdigit((unsigned char)name[i + 1]) &&
            std::isxdigit((unsigned char)name[i + 2])) {
            out += char(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Filters candidate names and appends the accepted ones to the caller's list, which it does not
// own. The folder is held in canonical form so that resolved file paths can be compared with it
// part by part.
class Scanner {
public:
    Scanner(const std::string& folder, PageFileList* list) : m_list(list) {
        std::error_code error;
        // On failure canonical returns an empty path, and Add then refuses every name.
        m_folder = fs::canonical(folder, error);
    }

    // Silently ignores whatever does not qualify, so callers may pass any quoted text, even an
    // empty one. Decoding comes first because the checks must see the real characters: "%2E%2E/x"
    // is refused just like "../x".
    void Add(const std::string& raw, int kind) {
        const std::string name = PercentDecoded(raw);
        if (name.empty() || name.front() == '/' || m_folder.empty()) return;
        for (const fs::path& part : fs::path(name))
            if (part == "..") return;
        // Starts at 1 because ListPageFiles puts the page's own row at 0, and that row's text
        // comes from a string resource.
        for (std::size_t i = 1; i < m_list->rows.size(); ++i)
            if (m_list->rows[i].name == name) return;
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(m_folder / name, error);
        if (error) return;
        // Links are followed only as far as the folder reaches.
        const auto [end, _] = std::mismatch(m_folder.begin(), m_folder.end(), resolved.begin(),
                                            resolved.end());
        if (end != m_folder.end() || !fs::is_regular_file(resolved, error)) return;
        const auto size = fs::file_size(resolved, error);
        if (error) return;
        m_list->rows.push_back({name, kind, DWORD(size)});
        m_list->total += DWORD(size);
    }

    // A BACKGROUND opener before the tag's ">" gives a name; the tag is
    // then dropped through its ">". The text starts at the tag.
    void TagAttribute(std::string& text, std::string_view opener, int kind) {
        const std::size_t end = text.find('>');
        const std::size_t at = text.find(opener);
        // An opener beyond the ">" belongs to a later tag and must wait for its turn. If there is
        // no ">", end is npos, so any opener found counts, and the drop below then empties the
        // text.
        if (at != std::string::npos && at < end) {
            text.erase(0, at + opener.size());
            Add(TakeName(text, '"'), kind);
        }
        DropThrough(text, ">");
    }

private:
    fs::path m_folder;
    PageFileList* m_list;
};

std::size_t FindTag(const std::string& text, std::string_view tag) { return text.find(tag); }

} // namespace

namespace qlm {

// Works on copies, since scanning erases the text as it goes. The order matters: script calls
// first, then the table tag, then the cells, each step starting where the previous one stopped.
void ScanPageFiles(const std::string& bodyTag, const std::string& tableHtml,
                   const std::string& folder, PageFileList* list) {
    Scanner scanner(folder, list);
    std::string body = bodyTag;
    if (body.find(kBackgroundOpener) != std::string::npos) {
        DropThrough(body, kBackgroundOpener);
        scanner.Add(TakeName(body, '"'), kPageFileBackground);
    }

    std::string text = tableHtml;
    if (text.find("<SCRIPT") != std::string::npos) {
        const std::string call = "AddSoundToList(\"";
        for (std::size_t at; (at = text.find(call)) != std::string::npos;) {
            // Leaves the text starting at the first argument's opening quote. Erasing the call's
            // name is also what lets the next find move on to the following call.
            text.erase(0, at + call.size() - 1);
            std::string arguments = text.substr(0, text.find(");"));
            // The first argument is skipped and up to four more are read. From "x", "a.wav",
            // "b.wav" the comma is dropped, then two characters (the space and the quote), and
            // TakeName returns a.wav; the next round gives b.wav.
            for (int i = 0; i < 4; ++i) {
                if (!DropThrough(arguments, ",")) break;
                arguments.erase(0, std::min<std::size_t>(2, arguments.size()));
                scanner.Add(TakeName(arguments, '"'), kPageFileSound);
            }
        }
        // Skips the rest of the script so that tag-like text inside it is not scanned as page
        // tags.
        DropThrough(text, "</SCRIPT>");
    }
    if (const std::size_t table = FindTag(text, "<TABLE"); table != std::string::npos) {
        text.erase(0, table);
        scanner.TagAttribute(text, kBackgroundOpener, kPageFileTableBackground);
    }
    // The cells' tags in page order: backgrounds of TD tags, rollover images
    // of the anchors' swap calls, and the images.
    for (;;) {
        const std::size_t td = FindTag(text, "<TD");
        const std::size_t anchor = FindTag(text, "<A");
        const std::size_t image = FindTag(text, "<IMG");
        // npos is the largest size_t, so a tag that is absent never wins the minimum, and the
        // result is npos only when all three are absent.
        const std::size_t first = std::min({td, anchor, image});
        if (first == std::string::npos) break;
        text.erase(0, first);
        if (first == td) {
            scanner.TagAttribute(text, kBackgroundOpener, kPageFileCellBackground);
        } else if (first == image) {
            scanner.TagAttribute(text, kSrcOpener, kPageFileCellImage);
        } else {
            // Works on a copy of the anchor tag, so the main text stays in place until the whole
            // tag is dropped below.
            std::string tag = text.substr(0, text.find('>'));
            for (std::size_t at; (at = tag.find("ReplaceImage(")) != std::string::npos;) {
                tag.erase(0, at + 13);
                std::string arguments = tag.substr(0, tag.find(')'));
                tag.erase(0, arguments.size());
                // Every quoted argument is tried: from ReplaceImage('pic','b.gif') both pic and
                // b.gif go to Add, which discards the one that is not a file in the folder.
                while (DropThrough(arguments, "'"))
                    scanner.Add(TakeName(arguments, '\''), kPageFileRollover);
            }
            DropThrough(text, ">");
        }
    }
}

BOOL ListPageFiles(CQSlicerDoc& doc, PageFileList* list, HWND owner) {
    *list = {};
    std::string folder;
    std::string candidate;
    // mkdir both tests and claims the name in one step. EEXIST means the name was taken in the
    // meantime, so another is tried, up to 150 times; any other error ends the search. Mode 0700
    // keeps other users out.
    for (int i = 0; i < 150 && folder.empty(); ++i) {
        candidate = MakeTempFileName();
        if (candidate.empty()) break;
        if (::mkdir(candidate.c_str(), 0700) == 0) folder = candidate;
        else if (errno != EEXIST) break;
    }
    if (folder.empty()) {
        ShowMessageBox(owner, kMsgBadFolder, 0, MB_OK, 0, 0, 0, FALSE, candidate.c_str());
        return FALSE;
    }

    // What the page writing changes comes back afterwards.
    const BOOL modified = doc.IsModified();
    std::error_code error;
    const fs::path currentFolder = fs::current_path(error);
    const std::string rememberedPageFolder = RememberedPageFolder();
    // Points at the live setting and may be null, hence the check before each use. The old value
    // is copied because the setting is overwritten while the page is built.
    std::string* pageFolder = LastFolder(kPageFolderKind);
    const std::string savedPageFolder = pageFolder ? *pageFolder : std::string();

    const std::string page = folder + "/" + doc.GetTableKey() + ".htm";
    DocHost().SyncPropertyBar();
    // The page is built a second time for the scan, which writes its files
    // again: both builds write into the folder.
    if (pageFolder) *pageFolder = GetFolderPart(page, TRUE);
    std::string body, table;
    // If this fails, body and table stay empty and the function still returns TRUE, with a list
    // holding just the page's row. The page folder is restored outside this block, so that happens
    // either way.
    if (doc.PrepareSaveFolders(page.c_str())) {
        doc.SaveHtml(page.c_str(), kHtmlPage, FALSE);
        doc.BuildBodyTag(&body, kHtmlPage);
        doc.BuildTableHtml(&table, kHtmlPage, page.c_str());
    }
    if (pageFolder) *pageFolder = savedPageFolder;

    DWORD pageSize = 0;
    if (!FileExists(page, &pageSize)) pageSize = 0;
    // The page's row and size must be in place before the scan, which skips row 0 when looking for
    // duplicates and adds to the total.
    list->rows.push_back({LoadString(61292), kPageFileHtml, pageSize});
    list->total = pageSize;
    ScanPageFiles(body, table, folder, list);

    // Links inside are removed, never followed.
    fs::remove_all(folder, error);
    if (!currentFolder.empty()) fs::current_path(currentFolder, error);
    SetRememberedPageFolder(rememberedPageFolder);
    doc.SetModifiedFlag(modified);
    return TRUE;
}

std::string DownloadTimeText(DWORD total) {
    const int index = PreferSettings.lineSpeedIndex;
    const unsigned long long speed = GetLineSpeed(index);
    // Widened to 64 bits before multiplying, as totals of 512 MB or more would overflow 32 bits
    // once turned into bits.
    const unsigned long long bits = (unsigned long long)total * 8;
    // Rounds up to whole seconds: 10000 bytes are 80000 bits, which at a speed of 28800 gives
    // 108799 / 28800 = 3. A speed of zero gives 0 instead of a division by zero.
    const DWORD seconds = speed ? DWORD((bits + speed - 1) / speed) : 0;
    return FormatSizeOrTime(seconds, kFormatDownloadTime, index);
}

} // namespace qlm

CDlgProjectInfo::CDlgProjectInfo(CQSlicerDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc) {
    SetUpDialog(this, IDD, "工程信息");
    auto* speed = BrowseButton(this, kSpeedButtonId);
    // Static, so the image list outlives each dialog whose button is given its address. It is
    // loaded once, on first use, and must be declared before the flag whose initialiser fills it.
    static CImageList tools;
    static const bool loaded = LoadImageListFromBitmap(
        &tools, kSharedImageListSources[kToolImages].bitmapId,
        kSharedImageListSources[kToolImages].count, 0xC0C0C0);
    if (loaded) speed->SetImage(&tools, ToolImage::kLineSpeed, TRUE);
    speed->setToolTip(QString::fromStdString(qlm::LoadString(61293)));
    m_list = new QTreeWidget(this);
    qlm::SetDlgCtrlID(m_list, kListId);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(QString::fromStdString(qlm::LoadString(61291))
                                .split('@', Qt::SkipEmptyParts));
    m_list->setColumnWidth(0, 170);
    m_list->setColumnWidth(1, 110);
    m_list->setColumnWidth(2, 110);
    m_list->setMinimumSize(420, 200);
    auto* count = Label(this, "", nullptr, kCountId);
    auto* total = Label(this, "", nullptr, kTotalId);
    // Kept as a member because the time changes with the line speed; the count and total labels
    // are set once, here.
    m_time = Label(this, "", nullptr, kTimeId);

    auto* grid = new QGridLayout;
    grid->addWidget(m_list, 0, 0, 1, 4);
    grid->addWidget(Label(this, "文件数:"), 1, 0);
    grid->addWidget(count, 1, 1);
    grid->addWidget(Label(this, "总大小:"), 2, 0);
    grid->addWidget(total, 2, 1);
    grid->addWidget(Label(this, "下载时间:"), 3, 0);
    grid->addWidget(m_time, 3, 1);
    grid->addWidget(speed, 3, 2, Qt::AlignLeft);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    if (qlm::ListPageFiles(doc, &m_files, qlm::HwndFromWidget(this))) {
        // The row's kind indexes this list, so the resource's parts must follow the order of
        // PageFileKind. A kind past the end shows an empty cell.
        const QStringList kinds =
            QString::fromStdString(qlm::LoadString(61290)).split('@', Qt::SkipEmptyParts);
        for (const PageFileRow& row : m_files.rows) {
            auto* item = new QTreeWidgetItem(m_list);
            item->setText(0, FromLocal(row.name));
            item->setText(1, FromLocal(FormatSizeOrTime(row.size, kFormatSize, -1)));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setText(2, row.kind < kinds.size() ? kinds[row.kind] : QString());
        }
        count->setText(QString::number(m_files.rows.size()) + " " + QString::fromUtf8("文件"));
        total->setText(FromLocal(FormatSizeOrTime(m_files.total, kFormatSize, -1)));
    }
    // Runs even when listing failed; the total is then 0, because ListPageFiles clears the list
    // first.
    ShowTime();
}

int CDlgProjectInfo::DoModal() { return RunModal(this); }

void CDlgProjectInfo::ShowTime() { m_time->setText(FromLocal(qlm::DownloadTimeText(m_files.total))); }

// Accepts 32979 to 32984 as indexes 0 to 5 and ignores other commands. The choice is written to
// the shared preferences, so it outlasts this dialog.
void CDlgProjectInfo::OnLineSpeed(UINT command) {
    const UINT index = command - kFirstSpeedCommand;
    if (command < kFirstSpeedCommand || index > 5) return;
    PreferSettings.lineSpeedIndex = LONG(index);
    ShowTime();
    if (m_doc.GetWorkMode() == kWorkModeOptimizer)
        qlm::DocHost().OptimizerUpdateReadout();
}

void CDlgProjectInfo::ShowSpeedMenu() {
    // The order must match the line-speed index, since an entry's position becomes its command and
    // then the stored preference.
    static const char* const kSpeeds[6] = {"14.4 Kbps", "28.8 Kbps", "33.6 Kbps",
                                           "56 Kbps",   "64 Kbps",   "128 Kbps"};
    QMenu menu(this);
    for (int i = 0; i < 6; ++i) {
        QAction* action = menu.addAction(QString::fromUtf8(kSpeeds[i]));
        action->setCheckable(true);
        action->setChecked(PreferSettings.lineSpeedIndex == i);
        action->setData(int(kFirstSpeedCommand) + i);
    }
    // exec returns null when the menu is dismissed, which leaves the speed as it was.
    if (QAction* chosen = menu.exec(QCursor::pos())) OnLineSpeed(UINT(chosen->data().toInt()));
}

// The speed button arrives here as a command event. Other commands are dropped, while events that
// are not commands go on to QDialog.
void CDlgProjectInfo::customEvent(QEvent* event) {
    const qlm::CommandEvent* command = qlm::AsCommand(event);
    if (!command) return QDialog::customEvent(event);
    if (command->Id() == UINT(kSpeedButtonId)) ShowSpeedMenu();
}
