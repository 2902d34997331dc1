/*
 * Builds a modal question and returns the id of the button that answered it. The constructor gives
 * the controls numeric ids and the other methods find them again by those ids, so the two must
 * stay in step. DoModal fills in the file, adapts the controls to the launch mode and runs the
 * dialog; the check box then moves the default button, and an answer button ends the run through
 * Press.
 */
#include "continue_batch_dlg.h"

#include "batch_controls.h"
#include "batch_sheet.h"
#include "control_command.h"
#include "html_optimize_settings_dlg.h"
#include "launch_mode.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using qlm::batch::ItemAs;

CContinueBatchDlg::CContinueBatchDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("继续处理 (Quenra Lumivo Pro)"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("处理下一个文件吗 ?"), this));
    auto* file = new QLineEdit(this);
    qlm::SetDlgCtrlID(file, 306);
    file->setReadOnly(true);
    file->setMinimumWidth(360);
    layout->addWidget(file);
    auto* row = new QHBoxLayout;
    auto* switchBox = new QCheckBox(QString::fromUtf8("切换至自动处理模式(&S)"), this);
    qlm::SetDlgCtrlID(switchBox, 307);
    row->addWidget(switchBox);
    auto* settings = new QPushButton(QString::fromUtf8("设置(&E)..."), this);
    qlm::SetDlgCtrlID(settings, 313);
    row->addWidget(settings);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    const struct {
        int id;
        const char* text;
    } answers[] = {{6, "是(&Y)"}, {7, "否(&N)"}, {309, "全部都是(&A)"}, {311, "全部不是(&O)"}};
    for (const auto& a : answers) {
        auto* button = new QPushButton(QString::fromUtf8(a.text), this);
        qlm::SetDlgCtrlID(button, a.id);
        // Qt lets a focused auto-default button take over the Enter key; with that off,
        // ApplySwitch decides among the answers.
        button->setAutoDefault(false);
        const int id = a.id;
        connect(button, &QPushButton::clicked, this, [this, id] { Press(id); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(switchBox, &QCheckBox::toggled, this, [this] { ApplySwitch(); });
    connect(settings, &QPushButton::clicked, this, [this] { OpenSettings(); });
    InstallContextHelp(this, 301);
}

int CContinueBatchDlg::DoModal() {
    ItemAs<QLineEdit>(this, 306)->setText(QString::fromStdString(m_file));
    if (LaunchMode == kLaunchPluginBatch) {
        ItemAs<QWidget>(this, 307)->hide();
        ItemAs<QWidget>(this, 307)->setEnabled(false);
        ItemAs<QWidget>(this, 313)->hide();
        ItemAs<QWidget>(this, 313)->setEnabled(false);
    }
    ItemAs<QWidget>(this, 6)->setFocus();
    ApplySwitch();
    m_ready = true;
    const int result = exec();
    m_ready = false;
    // Escape ends exec with Rejected, which is 0. No answer has the id 0, so the other results
    // pass through unchanged.
    return result == QDialog::Rejected ? IDCANCEL : result;
}

// With the box checked, 6 is disabled and 7 becomes the default; unchecked, 6 is enabled and takes
// the default back.
void CContinueBatchDlg::ApplySwitch() {
    const bool on = ItemAs<QCheckBox>(this, 307)->isChecked();
    // The launch mode is tested again here because DoModal calls this after disabling 313, and a
    // checked box would otherwise enable it.
    ItemAs<QWidget>(this, 313)->setEnabled(on && LaunchMode != kLaunchPluginBatch);
    ItemAs<QWidget>(this, 6)->setEnabled(!on);
    ItemAs<QPushButton>(this, on ? 7 : 6)->setDefault(true);
    ItemAs<QPushButton>(this, on ? 6 : 7)->setDefault(false);
}

void CContinueBatchDlg::OpenSettings() {
    if (!m_ready) return;
    if (LaunchMode == kLaunchUrlBatch) {
        CHtmlOptimizeSettingsDlg dialog(this);
        dialog.DoModal();
    } else {
        RunBatchSettingsSheet(this);
    }
}

void CContinueBatchDlg::Press(int id) {
    if (!m_ready) return;
    // The other answers leave m_switch as it was, so its value belongs to the last 309 and not to
    // the last answer.
    if (id == 309) m_switch = ItemAs<QCheckBox>(this, 307)->isChecked() ? TRUE : FALSE;
    done(id);
}
