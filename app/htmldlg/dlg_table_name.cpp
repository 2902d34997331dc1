/*
 * Asks for a table name and accepts it only in a form that passes CheckName. DoModal builds the
 * dialog on the stack, and its OK handler either stores the trimmed name and closes or reports the
 * bad name and leaves the dialog open. The result reaches m_name only after acceptance.
 */
#include "dlg_table_name.h"

#include "control_command.h"
#include "message.h"
#include "prompt_service.h"
#include "text_edit.h"
#include "widget_services.h"
#include "window_service.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace {

constexpr UINT kMsgBadName = 61309;
constexpr int kModuleDialog = 0;
constexpr std::string_view kForbidden = "\\/:*?\".<>|";

} // namespace

CDlgTableName::CDlgTableName(HWND parent, std::string name)
    : m_parent(parent), m_name(std::move(name)) {}

std::optional<std::string> CDlgTableName::CheckName(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // An empty or all-blank text has no first character to keep. Past this point find_last_not_of
    // must succeed too.
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t");
    // For "  ab " first is 2 and last is 3, so the length is 3 - 2 + 1 = 2 and "ab" remains.
    // Blanks inside the name are kept.
    std::string name = text.substr(first, last - first + 1);
    if (name.find_first_of(kForbidden) != std::string::npos) return std::nullopt;
    return name;
}

int CDlgTableName::DoModal() {
    if (!dynamic_cast<qlm::WidgetPromptService*>(&qlm::PromptService())) return IDCANCEL;
    QDialog dialog(qlm::WidgetFromHwnd(m_parent ? m_parent : qlm::GetMainWindow()));
    dialog.setWindowTitle(QString::fromUtf8("指定表格名称"));
    auto* label = new QLabel(QString::fromUtf8("表格名称(&T):"), &dialog);
    auto* edit = new CTextEdit(&dialog, kNameEditId);
    label->setBuddy(edit);
    edit->SetTextQuiet(QString::fromStdString(m_name));
    edit->selectAll();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(buttons);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);

    std::string accepted;
    // OK is not tied to accept() directly, so the dialog cannot close with a name that fails the
    // check. Capturing by reference is sound because exec() returns before these locals go.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const std::optional<std::string> name = CheckName(edit->text().toStdString());
        if (!name) {
            // The name is selected again for the next try.
            ShowMessageBox(nullptr, kMsgBadName, 0, MB_OK, kModuleDialog, 0, 0, FALSE);
            edit->setFocus();
            edit->selectAll();
            return;
        }
        accepted = *name;
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    m_name = accepted;
    return IDOK;
}
