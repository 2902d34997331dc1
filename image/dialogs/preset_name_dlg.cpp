/*
 * Asks for a preset name in two modal dialogs, one for saving and one for renaming, and returns it
 * through request structures. The Show functions copy the request into a dialog, run DoModal and
 * write results back only after IDOK. While the user types, the OnNameChanged handlers switch the
 * OK button; each accept then repeats the checks and strips surrounding blanks before it stores
 * the name. The Install function registers both with the prompt service.
 */
#include "preset_name_dlg.h"

#include "codepage.h"
#include "control_command.h"
#include "message.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr UINT kMsgNameTooLong = 61229;
constexpr UINT kMsgReplacePreset = 61306;
// Names are stored in at most 255 bytes of their GB18030 form.
constexpr std::size_t kMaxNameBytes = 255;
// This limits characters, not bytes, so it can't replace the byte check: 128 Chinese characters of
// two bytes each fit the edit field but take 256 bytes in GB18030, one too many.
constexpr int kEditCharacters = 255;

bool TooLong(const QString& text) {
    return qlm::Gb18030Length(text.toStdString()) > kMaxNameBytes;
}

int TooLongMessage() {
    return ShowMessageBox(nullptr, kMsgNameTooLong, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE);
}

// Only the space and the tab count; other Unicode spaces stay part of a name.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString WithoutLeadingBlanks(const QString& text) {
    int start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    return text.mid(start);
}

// Inner blanks are kept, and text made only of blanks comes back empty, which the callers treat as
// no name.
QString WithoutBlanksAround(const QString& text) {
    QString out = WithoutLeadingBlanks(text);
    int end = int(out.size());
    while (end > 0 && IsBlank(out[end - 1])) --end;
    return out.left(end);
}

QPushButton* OkButton(QDialogButtonBox* box) { return box->button(QDialogButtonBox::Ok); }

} // namespace

// CSavePresetDlg ---------------------------------------------------------------------------

CSavePresetDlg::CSavePresetDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("保存优化预设值"));
    m_edit = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_edit, kNameId);
    m_edit->setMaxLength(kEditCharacters);
    m_edit->setMinimumWidth(m_edit->fontMetrics().averageCharWidth() * 36);
    m_default = new QCheckBox(QString::fromUtf8("设为默认值(&S)"), this);
    qlm::SetDlgCtrlID(m_default, kDefaultId);
    auto* label = new QLabel(QString::fromUtf8("预设值名称(&P):"), this);
    label->setBuddy(m_edit);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CSavePresetDlg::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CSavePresetDlg::reject);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(m_default);
    layout->addWidget(m_buttons);
    InstallContextHelp(this, IDD);
}

// The fields m_name, m_caption, m_names and m_offerDefault must be set before this call.
int CSavePresetDlg::DoModal() {
    m_result = -1;
    m_setDefault = false;
    if (!m_name.empty()) m_edit->setText(QString::fromStdString(m_name));
    // Until now OnNameChanged ignores the signal sent by setText. The direct call below then sets
    // the OK button, also when there was no initial name and so no signal.
    m_initialised = true;
    OnNameChanged();
    if (!m_caption.empty()) setWindowTitle(QString::fromStdString(m_caption));
    m_default->setVisible(m_offerDefault);
    m_default->setEnabled(m_offerDefault);
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// For a text that is too long, m_name and the OK button keep their former state; accept tests the
// length again, so such a text can't be confirmed.
void CSavePresetDlg::OnNameChanged() {
    if (!m_initialised) return;
    if (TooLong(m_edit->text())) {
        TooLongMessage();
        return;
    }
    const QString name = WithoutBlanksAround(m_edit->text());
    m_name = name.toStdString();
    OkButton(m_buttons)->setEnabled(!name.isEmpty());
}

void CSavePresetDlg::accept() {
    if (TooLong(m_edit->text())) {
        TooLongMessage();
        return;
    }
    const QString name = WithoutBlanksAround(m_edit->text());
    if (name.isEmpty()) {
        OkButton(m_buttons)->setEnabled(false);
        return;
    }
    m_name = name.toStdString();
    // The value -1 means a new preset, otherwise it is the index of the one to replace. With the
    // names Web and Print, typing "print" asks first and gives 1 on Yes. Any other answer keeps
    // the dialog open with the text selected.
    m_result = -1;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (QString::fromStdString(m_names[i]).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (ShowMessageBox(nullptr, kMsgReplacePreset, 0, MB_YESNO | MB_ICONQUESTION, 0, 0, 0,
                           FALSE) != IDYES) {
            m_edit->setFocus();
            m_edit->selectAll();
            return;
        }
        m_result = int(i);
        break;
    }
    // A box that was not offered is hidden, and its state must not count.
    m_setDefault = m_offerDefault && m_default->isChecked();
    QDialog::accept();
}

// CRenameDlg -------------------------------------------------------------------------------

CRenameDlg::CRenameDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("重命名"));
    m_formerEdit = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_formerEdit, kFormerId);
    m_formerEdit->setReadOnly(true);
    m_edit = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_edit, kNameId);
    m_edit->setMaxLength(kEditCharacters);
    m_edit->setMinimumWidth(m_edit->fontMetrics().averageCharWidth() * 36);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CRenameDlg::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CRenameDlg::reject);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("原名称:"), m_formerEdit);
    form->addRow(QString::fromUtf8("替换为:"), m_edit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
}

// The new name starts out empty, so OK stays off until OnNameChanged sees some text.
int CRenameDlg::DoModal() {
    m_formerEdit->setText(QString::fromStdString(m_former));
    OkButton(m_buttons)->setEnabled(false);
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CRenameDlg::OnNameChanged() {
    const QString text = m_edit->text();
    if (text == m_lastSeen) return;
    const QString stripped = WithoutLeadingBlanks(text);
    // Must be set before setText, which triggers this handler again. For " ab" the nested call
    // sees "ab", finds it equal to m_lastSeen and returns. Only leading blanks go while typing,
    // since removing trailing ones would make it impossible to type a space between two words.
    m_lastSeen = stripped;
    OkButton(m_buttons)->setEnabled(!stripped.isEmpty());
    if (stripped != text) {
        m_edit->setText(stripped);
        m_edit->setCursorPosition(int(stripped.size()));
    }
}

void CRenameDlg::accept() {
    const QString name = WithoutBlanksAround(m_edit->text());
    if (name.isEmpty()) return;
    // The length is measured after stripping, so blanks at the ends don't count towards the limit.
    if (TooLong(name)) {
        TooLongMessage();
        return;
    }
    m_name = name.toStdString();
    QDialog::accept();
}

namespace qlm {

bool ShowSavePresetDialog(PresetNameRequest& request) {
    CSavePresetDlg dialog(WidgetFromHwnd(request.owner));
    dialog.m_name = request.name;
    dialog.m_caption = request.caption;
    dialog.m_names = request.existingNames;
    dialog.m_offerDefault = request.offerDefault;
    if (dialog.DoModal() != IDOK) return false;
    request.name = dialog.m_name;
    request.setDefault = dialog.m_setDefault;
    request.checked = true;
    // Refers to the order of request.existingNames, so the caller must not reorder its list before
    // using the index.
    request.replaceIndex = dialog.m_result;
    return true;
}

bool ShowRenameDialog(RenameRequest& request) {
    CRenameDlg dialog(WidgetFromHwnd(request.owner));
    dialog.m_former = request.former;
    if (dialog.DoModal() != IDOK) return false;
    request.name = dialog.m_name;
    return true;
}

void InstallPresetNameDialogs() {
    SetPresetNameDialog(&ShowSavePresetDialog);
    SetRenameDialog(&ShowRenameDialog);
}

} // namespace qlm
