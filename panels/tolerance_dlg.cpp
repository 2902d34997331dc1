/*
 * Edits the magic wand tolerance of the shared preferences in a small modal dialog. The
 * constructor builds the controls once, DoModal loads the preference before each run, and accept
 * writes it back on OK, so Cancel has nothing to undo.
 */
#include "tolerance_dlg.h"

#include "control_command.h"
#include "num_edit.h"
#include "prefer_settings.h"
#include "spin_button_ctrl.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CDlgTolerance::CDlgTolerance(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("容差"));
    auto* label = new QLabel(QString::fromUtf8("魔棒工具容差:"), this);
    qlm::SetDlgCtrlID(label, 1182);
    m_edit = new CNumEdit(this, kEditId);
    m_edit->setMaxLength(3);
    m_edit->setFixedWidth(m_edit->fontMetrics().horizontalAdvance("00000") + 10);
    auto* spin = new CSpinButtonCtrl(this, 1183);
    spin->setFixedHeight(m_edit->sizeHint().height());
    auto* hint = new QLabel(QStringLiteral("(0..255)"), this);
    qlm::SetDlgCtrlID(hint, 1185);
    label->setBuddy(m_edit);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edit);
    row->addWidget(spin);
    row->addWidget(hint);
    row->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgTolerance::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgTolerance::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

int CDlgTolerance::DoModal() {
    m_edit->SetRange(0, 255);
    // Reloading on each run replaces text left in the edit by an earlier, cancelled run.
    m_edit->SetValue(int(PreferSettings.magicWandTolerance));
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgTolerance::accept() {
    bool number = false;
    const int value = m_edit->text().trimmed().toInt(&number);
    // Three characters can also spell 256 to 999, and toInt fails on an empty text. Either leaves
    // the preference alone, yet the dialog still closes as accepted and DoModal returns IDOK.
    if (number && value >= 0 && value <= 255) PreferSettings.magicWandTolerance = value;
    QDialog::accept();
}
