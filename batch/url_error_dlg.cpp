/*
 * Shows which item failed and with what error, and turns the user's answer into go on or stop. The
 * constructor builds the two variable labels empty under control ids, DoModal fills them by those
 * ids from m_item and m_error, and Enter, the button or Escape ends exec().
 */
#include "url_error_dlg.h"

#include "batch_controls.h"
#include "control_command.h"
#include "window_utils.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using qlm::batch::ItemAs;

namespace {

QLabel* MakeText(QWidget* parent, int id, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Page addresses and server texts are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (id) qlm::SetDlgCtrlID(label, id);
    return label;
}

} // namespace

CUrlErrorDlg::CUrlErrorDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("URL 错误"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeText(this, 0, QString::fromUtf8("处理")));
    layout->addWidget(MakeText(this, 1394, QString()));
    layout->addWidget(MakeText(this, 0, QString::fromUtf8("时发生错误:")));
    layout->addWidget(MakeText(this, 1392, QString()));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The default button is hidden: Enter goes on, the visible one stops.
    auto* goOn = new QPushButton(QString::fromUtf8("是"), this);
    qlm::SetDlgCtrlID(goOn, IDOK);
    goOn->setDefault(true);
    goOn->hide();
    connect(goOn, &QPushButton::clicked, this, [this] { done(IDOK); });
    auto* stop = new QPushButton(QString::fromUtf8("退出"), this);
    qlm::SetDlgCtrlID(stop, IDCANCEL);
    // Keeps the focus from making this the default button, which would let Enter stop instead of
    // going on.
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    row->addWidget(stop);
    layout->addLayout(row);
    setMinimumWidth(360);
    InstallContextHelp(this, 299);
}

int CUrlErrorDlg::DoModal() {
    ItemAs<QLabel>(this, 1394)->setText(QString::fromStdString(m_item));
    ItemAs<QLabel>(this, 1392)->setText(QString::fromStdString(m_error));
    const int result = exec();
    // Escape ends the dialog through QDialog's own reject, whose code 0 is neither id; whatever is
    // not IDOK counts as stop.
    return result == IDOK ? IDOK : IDCANCEL;
}

void CUrlErrorDlg::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // QDialog presses a default button only while it is visible, so Enter must end the dialog
        // here. The keypad's Enter arrives with KeypadModifier.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            done(IDOK);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
