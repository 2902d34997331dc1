/*
 * Runs a modal dialog with two colour wells and passes the chosen colours back through a
 * GradientDialogRequest. ShowGradientDialog copies the request into the dialog, DoModal loads the
 * wells from it, and accept stores their colours; the request is written only after IDOK, so a
 * cancel leaves it unchanged.
 */
#include "gradient_dlg.h"

#include "color_wnd.h"
#include "widget_services.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

CGradientDlg::CGradientDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("创建渐变调色板"));
    m_startWell = new CColorWnd(this, kStartColorId);
    m_endWell = new CColorWnd(this, kEndColorId);
    m_startWell->setMinimumSize(48, 20);
    m_endWell->setMinimumSize(48, 20);

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("起始颜色:"), m_startWell);
    form->addRow(QString::fromUtf8("结束颜色:"), m_endWell);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CGradientDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGradientDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// The wells are reloaded on every run, so the start and end colours must be set before this call.
int CGradientDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CGradientDlg::OnInitDialog() {
    m_startWell->SetColor(m_startColor, TRUE);
    m_endWell->SetColor(m_endColor, TRUE);
}

void CGradientDlg::OnOK() {
    m_startColor = m_startWell->GetColor();
    m_endColor = m_endWell->GetColor();
}

// Overrides the Qt slot so that both well colours are stored by the time exec() returns to
// DoModal.
void CGradientDlg::accept() {
    OnOK();
    QDialog::accept();
}

namespace qlm {

bool ShowGradientDialog(GradientDialogRequest& request) {
    CGradientDlg dialog(WidgetFromHwnd(request.owner));
    dialog.m_startColor = request.startColor;
    dialog.m_endColor = request.endColor;
    if (dialog.DoModal() != IDOK)
        return false;
    request.startColor = dialog.m_startColor;
    request.endColor = dialog.m_endColor;
    return true;
}

void InstallGradientDialog() {
    SetGradientDialog(&ShowGradientDialog);
}

} // namespace qlm
