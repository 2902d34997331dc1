/*
 * Runs the file dialog for HTML pages and carries the page-output preferences through it. DoModal
 * copies the global preferences into m_options, asks for a file name, writes m_options back and
 * only then looks at whether a name was chosen. The name comes from a Qt dialog with extra
 * controls when the widget prompt service is active, and otherwise from a plain request to the
 * prompt service, which leaves m_options as loaded. An empty name stands for Cancel on both paths.
 */
#include "dlg_ex_html.h"

#include "control_command.h"
#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "prompt_service.h"
#include "widget_services.h"
#include "window_service.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <optional>
#include <vector>

namespace {

constexpr UINT kOpenTitleId = 61281; // "上传 HTML"
constexpr UINT kSaveTitleId = 10118; // "保存 HTML"
constexpr UINT kFilterId = 10080;    // "HTML 文件 (*.htm;*.html)|..."
constexpr UINT kCharsetNamesId = 61307;
constexpr const char* kHtmlExtension = "htm";

std::string OwnText(UINT id) {
    // A missing string gives a null pointer, which std::string must not be built from; it becomes
    // an empty text instead.
    const char* text = qlm::LoadOwnString(id);
    return text ? std::string(text) : std::string();
}

// The names of the character-set list: items separated by "@", at most 18,
// up to the first empty one.
std::vector<std::string> CharsetNames() {
    std::vector<std::string> names;
    const std::string list = OwnText(kCharsetNamesId);
    // A list such as "A@B@@C" gives A and B: the empty third item ends it, so the position in the
    // result equals the position in the text. That position is what charsetIndex stores.
    for (int i = 0; i < CDlgExHTML::kMaxCharsets; ++i) {
        const std::optional<std::string> item = GetListItem(list, i, '@');
        if (!item || item->empty())
            break;
        names.push_back(*item);
    }
    return names;
}

void SetFlag(DWORD bit, bool on) {
    if (on)
        PreferFlags |= bit;
    else
        PreferFlags &= ~bit;
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

CDlgExHTML::CDlgExHTML(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                       const char*, HWND parent)
    : m_fileName(fileName ? fileName : ""), m_openMode(open), m_flags(flags), m_parent(parent),
      m_defaultExtension(defaultExtension ? defaultExtension : "") {}

void CDlgExHTML::OnInitDone() {
    // The dialog's own extension replaces the one given to the constructor, so both ways of asking
    // for a name work with "htm".
    m_defaultExtension = kHtmlExtension;
    m_options.encodingIndex = int(PreferSettings.charsetIndex);
    m_options.absolute = (PreferFlags & kPreferLayers) != 0;
    m_options.imageSubfolder = (PreferFlags & kPreferImageSubfolder) != 0;
    m_options.audioSubfolder = (PreferFlags & kPreferAudioSubfolder) != 0;
    m_options.imageFolder = PreferWebImageFolder;
    m_options.audioFolder = PreferWebAudioFolder;
}

void CDlgExHTML::OnDestroy() {
    // In open mode the character-set list is hidden, so the stored index stays untouched.
    if (!m_openMode)
        PreferSettings.charsetIndex = LONG(m_options.encodingIndex);
    // The old state has to be taken before SetFlag overwrites it; the comparison below depends on
    // it.
    const bool wasAbsolute = (PreferFlags & kPreferLayers) != 0;
    // The flag is written before the refresh callback runs, so the callback already sees the new
    // value. The sub-folder preferences follow after it.
    SetFlag(kPreferLayers, m_options.absolute);
    // Only a change makes the preview stale; refreshing marks the document
    // modified, which a dialog that changed nothing must not do.
    if (wasAbsolute != m_options.absolute && m_refreshPreview)
        m_refreshPreview();
    SetFlag(kPreferImageSubfolder, m_options.imageSubfolder);
    SetFlag(kPreferAudioSubfolder, m_options.audioSubfolder);
    PreferWebImageFolder = m_options.imageFolder;
    PreferWebAudioFolder = m_options.audioFolder;
}

int CDlgExHTML::DoModal() {
    OnInitDone();
    std::string chosen;
    // The type of the active service decides: only the widget service gets the dialog with the
    // extra controls.
    if (dynamic_cast<qlm::WidgetPromptService*>(&qlm::PromptService())) {
        chosen = RunWidgetDialog();
    } else {
        qlm::FileDialogRequest request;
        request.owner = m_parent ? m_parent : qlm::GetMainWindow();
        request.save = !m_openMode;
        request.title = OwnText(m_openMode ? kOpenTitleId : kSaveTitleId);
        request.filters = qlm::ParseFilterList(OwnText(kFilterId));
        request.defaultExtension = m_defaultExtension;
        // Without a current file name the request names no starting folder.
        request.initialFolder =
            m_fileName.empty() ? std::string() : GetFolderPart(m_fileName, TRUE);
        request.initialName = GetFileNamePart(m_fileName);
        request.overwritePrompt = true;
        request.pathMustExist = true;
        // Updating needs an existing page, while saving may name a new one.
        request.fileMustExist = m_openMode != 0;
        chosen = qlm::PromptService().FileDialog(request);
        // The dialog adds the default extension to a name without one.
        if (!chosen.empty() && !m_openMode && GetFileExtension(chosen).empty())
            chosen += "." + m_defaultExtension;
    }
    // This must stay above the test for an empty name, or Cancel would drop the edited
    // preferences.
    OnDestroy();
    if (chosen.empty())
        return IDCANCEL;
    // Reached only with a chosen name, so after Cancel m_fileName still holds the name the dialog
    // was opened with.
    m_fileName = chosen;
    return IDOK;
}

std::string CDlgExHTML::RunWidgetDialog() {
    HWND owner = m_parent ? m_parent : qlm::GetMainWindow();
    // It starts in the current folder (the caller's remembered one), not
    // where Qt's last dialog was.
    QFileDialog dialog(qlm::WidgetFromHwnd(owner),
                       Text(OwnText(m_openMode ? kOpenTitleId : kSaveTitleId)), QDir::currentPath());
    // The extra controls are added to the dialog's own layout further down, which works only with
    // Qt's dialog and not with the platform's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_openMode ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_openMode ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(Text(m_defaultExtension));
    QStringList filters;
    for (const qlm::FileFilter& f : qlm::ParseFilterList(OwnText(kFilterId))) {
        QStringList patterns;
        for (const std::string& p : f.patterns)
            patterns << Text(p);
        // Qt takes the patterns from the brackets of a filter text. A description "Pages" with
        // *.htm and *.html becomes "Pages (*.htm *.html)"; one that already has a bracket is used
        // unchanged.
        const QString desc = Text(f.description);
        filters << (desc.contains('(') ? desc : desc + " (" + patterns.join(' ') + ")");
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_fileName.empty()) {
        // The folder is set first, since the name selected afterwards has no folder part and is
        // looked up in the dialog's current one.
        const std::string folder = GetFolderPart(m_fileName, TRUE);
        if (!folder.empty())
            dialog.setDirectory(Text(folder));
        dialog.selectFile(Text(GetFileNamePart(m_fileName)));
    }

    // The dialog is the parent of this widget and, through it, of the controls, so they are freed
    // with the dialog and need no delete.
    auto* extras = new QWidget(&dialog);
    auto* grid = new QGridLayout(extras);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QString::fromUtf8("编码(&E):"), extras);
    auto* charsets = new QComboBox(extras);
    label->setBuddy(charsets);
    auto* absolute = new QCheckBox(QString::fromUtf8("输出绝对位置至 HTML(&P)"), extras);
    auto* imageSub =
        new QCheckBox(QString::fromUtf8("保存图像文件至子文件夹(&M):"), extras);
    auto* imageFolder = new QLineEdit(extras);
    auto* audioSub =
        new QCheckBox(QString::fromUtf8("保存音频文件至子文件夹(&U):"), extras);
    auto* audioFolder = new QLineEdit(extras);
    qlm::SetDlgCtrlID(label, kCharsetLabelId);
    qlm::SetDlgCtrlID(charsets, kCharsetListId);
    qlm::SetDlgCtrlID(absolute, kAbsoluteId);
    qlm::SetDlgCtrlID(imageSub, kImageSubfolderId);
    qlm::SetDlgCtrlID(imageFolder, kImageFolderId);
    qlm::SetDlgCtrlID(audioSub, kAudioSubfolderId);
    qlm::SetDlgCtrlID(audioFolder, kAudioFolderId);
    grid->addWidget(label, 0, 0);
    grid->addWidget(charsets, 0, 1);
    grid->addWidget(absolute, 1, 0, 1, 2);
    grid->addWidget(imageSub, 2, 0);
    grid->addWidget(imageFolder, 2, 1);
    grid->addWidget(audioSub, 3, 0);
    grid->addWidget(audioFolder, 3, 1);
    // The controls take a new row below the existing ones, across all columns: with rows 0 to 3 in
    // use, rowCount() is 4 and they land in row 4.
    if (auto* layout = qobject_cast<QGridLayout*>(dialog.layout()))
        layout->addWidget(extras, layout->rowCount(), 0, 1, -1);

    if (m_openMode) {
        label->setEnabled(false);
        label->hide();
        charsets->setEnabled(false);
        charsets->hide();
    } else {
        for (const std::string& name : CharsetNames())
            charsets->addItem(Text(name));
        // An index beyond the list selects nothing (-1). With 5 names and a stored index of 7 the
        // box stays blank, and unless the user picks an entry the 7 is kept when the controls are
        // read.
        charsets->setCurrentIndex(
            m_options.encodingIndex < charsets->count() ? m_options.encodingIndex : -1);
    }
    absolute->setChecked(m_options.absolute);
    imageSub->setChecked(m_options.imageSubfolder);
    audioSub->setChecked(m_options.audioSubfolder);
    imageFolder->setText(Text(m_options.imageFolder));
    audioFolder->setText(Text(m_options.audioFolder));
    InstallContextHelp(&dialog, IDD);

    // Confirming without a selected file counts as Cancel, which also makes front() below valid.
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();

    // The controls are read whether the dialog was confirmed or not.
    if (!m_openMode && charsets->currentIndex() >= 0)
        m_options.encodingIndex = charsets->currentIndex();
    m_options.absolute = absolute->isChecked();
    m_options.imageSubfolder = imageSub->isChecked();
    m_options.audioSubfolder = audioSub->isChecked();
    m_options.imageFolder = imageFolder->text().toStdString();
    m_options.audioFolder = audioFolder->text().toStdString();
    return accepted ? dialog.selectedFiles().front().toStdString() : std::string();
}
