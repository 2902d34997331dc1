/*
 * Asks for a comment and a save choice in a modal dialog built on the spot, and copies the answers
 * into the members only after an accepted OK. The OK handler measures the text first and keeps the
 * dialog open while it is too long.
 */
#include "dlg_comment.h"

#include "codepage.h"
#include "control_command.h"
#include "message.h"
#include "prompt_service.h"
#include "widget_services.h"
#include "window_service.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr UINT kMsgCommentTooLong = 20124;

} // namespace

int CDlgComment::DoModal() {
    if (!dynamic_cast<qlm::WidgetPromptService*>(&qlm::PromptService())) return IDCANCEL;
    QDialog dialog(qlm::WidgetFromHwnd(m_parent ? m_parent : qlm::GetMainWindow()));
    dialog.setWindowTitle(QString::fromUtf8("注释"));
    InstallContextHelp(&dialog, IDD);
    auto* save = new QCheckBox(QString::fromUtf8("保存注释(&S)"), &dialog);
    qlm::SetDlgCtrlID(save, kSaveCheck);
    save->setChecked(m_save != 0);
    auto* label = new QLabel(QString::fromUtf8("注释内容(&C) (最多 512 个字符):"), &dialog);
    auto* edit = new QPlainTextEdit(&dialog);
    qlm::SetDlgCtrlID(edit, kTextEdit);
    edit->setPlainText(QString::fromStdString(m_text));
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    qlm::SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(save);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    layout->addWidget(buttons);
    dialog.resize(360, 220);

    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const std::string text = edit->toPlainText().toStdString();
        // The limit counts encoded bytes, not characters: 255 Chinese characters of two bytes make
        // 510 and pass, 256 make 512 and are refused.
        if (qlm::Gb18030Length(text) >= kMaxBytes) {
            ShowMessageBox(qlm::HwndFromWidget(&dialog), kMsgCommentTooLong, 0, MB_OK, 0, 0, 0,
                           FALSE);
            edit->setFocus();
            // Returning without accept keeps the dialog and the typed text for correction.
            return;
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    // The controls are children of the dialog on the stack, so they can still be read here after
    // exec has ended.
    m_text = edit->toPlainText().toStdString();
    m_save = save->isChecked() ? 1 : 0;
    return IDOK;
}
