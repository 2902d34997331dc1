/*
 * Builds the controls that the modal dialogs have in common and tags them with numeric control
 * ids, so that Control can later find them by id instead of through a stored pointer. A parent
 * widget passed in owns what is made. Buttons joins the OK and Cancel row to the dialog's accept
 * and reject, and RunModal turns the outcome into IDOK or IDCANCEL. The remaining helpers set up
 * captions and sizes and convert text between Qt and std::string.
 */
#include "dialog_support.h"

#include "control_command.h"
#include "help_service.h"
#include "icon_button.h"
#include "image_list.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace qlm::dlg {

QRadioButton* Radio(QWidget* parent, int id, const char* text) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
    SetDlgCtrlID(radio, id);
    return radio;
}

QCheckBox* Check(QWidget* parent, int id, const char* text) {
    auto* check = new QCheckBox(QString::fromUtf8(text), parent);
    SetDlgCtrlID(check, id);
    return check;
}

QLabel* Label(QWidget* parent, const char* text, QWidget* buddy, int id) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (buddy) label->setBuddy(buddy);
    if (id) SetDlgCtrlID(label, id);
    return label;
}

QDialogButtonBox* Buttons(QDialog* dialog, int helpId, DWORD helpTopic) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDOK);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (helpId) {
        QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
        help->setText(QString::fromUtf8("帮助(&H)"));
        SetDlgCtrlID(help, helpId);
        // The lambda runs after this function has returned, so it copies the dialog pointer and
        // the topic; captures by reference would dangle.
        QObject::connect(help, &QPushButton::clicked, dialog, [dialog, helpTopic] {
            WinHelp(HwndFromWidget(dialog), HelpFilePath + ">s", HELP_CONTEXT, helpTopic);
        });
    }
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    return buttons;
}

QWidget* Control(const QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    // The search covers nested children but not the dialog itself, and a control is found only
    // after its id has been set.
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (GetDlgCtrlID(w) == id) return w;
    return nullptr;
}

void SetUpDialog(QDialog* dialog, UINT dialogId, const char* caption) {
    SetDlgCtrlID(dialog, int(dialogId));
    dialog->setWindowTitle(QString::fromUtf8(caption));
    InstallContextHelp(dialog, dialogId);
}

CIconButton* BrowseButton(QWidget* parent, int id) {
    // One picture list serves every browse button. It is loaded at the first call, and a failed
    // load is not tried again: later buttons show "..." too.
    static CImageList tools;
    static const bool loaded = LoadImageListFromBitmap(
        &tools, kSharedImageListSources[kToolImages].bitmapId,
        kSharedImageListSources[kToolImages].count, 0xC0C0C0);
    auto* button = new CIconButton(parent, id);
    if (loaded) button->SetImage(&tools, ToolImage::kOpen, TRUE);
    else button->SetWindowText(QString::fromUtf8("..."));
    return button;
}

void FitSpin(QWidget* spin, const QWidget* edit) {
    if (spin && edit) spin->setFixedHeight(edit->sizeHint().height());
}

int RunModal(QDialog* dialog) { return dialog->exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

std::string Trimmed(const QString& text) {
    const std::string s = text.toStdString();
    const std::size_t first = s.find_first_not_of(" \t");
    // Text of blanks alone ends here, before the subtraction below would work on npos. For "  ab "
    // first is 2 and the last non-blank is 3, so substr(2, 2) gives "ab".
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

QString FromLocal(const std::string& text) { return QString::fromStdString(text); }

void WriteNumber(QLineEdit* edit, int value) {
    edit->setText(QString::number(value));
    edit->setCursorPosition(int(edit->text().size()));
}

} // namespace qlm::dlg
