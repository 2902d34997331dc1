/*
 * Runs two modal prompts, one for the range of a test series and one for a target file size, and
 * hands the user's entries back through the caller's request. Each Show function builds its dialog
 * on the stack, runs exec() and writes to the request after OK, so Cancel leaves the request as it
 * was. OK goes to the dialog's own accept(), which passes the entry to an engine check and keeps
 * the dialog open while that check returns a message id.
 */
#include "series_dlg.h"

#include "control_command.h"
#include "message.h"
#include "series_dialogs.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The range goes in before the value because QSpinBox starts at 0..99 and clamps: 256 set first
// would end up as 99. A value outside low..high is clamped too, so a colour minimum of 2 opens as
// 4.
QSpinBox* Spin(QWidget* parent, int id, int low, int high, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(low, high);
    spin->setValue(value);
    qlm::SetDlgCtrlID(spin, id);
    return spin;
}

// QDialog::accept is virtual, so this connection runs the override of the concrete dialog, and its
// checks come before closing.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

CSeriesDlg::CSeriesDlg(const qlm::SeriesDialogRequest& request, QWidget* parent)
    : QDialog(parent), m_result(request) {
    const bool quality = request.quality;
    qlm::SetDlgCtrlID(this, quality ? kQualityIDD : kColourIDD);
    setWindowTitle(QString::fromUtf8(quality ? "品质测试" : "颜色测试"));
    // Both ends share the same limits, so the spin boxes alone cannot keep the minimum below the
    // maximum; accept() checks that.
    const int low = quality ? 0 : 4, high = quality ? 100 : 256;
    m_minimum = Spin(this, kMinimumId, low, high, request.minimum);
    m_maximum = Spin(this, kMaximumId, low, high, request.maximum);
    m_count = Spin(this, kCountId, 1, 30, request.count);
    m_increment = Spin(this, kIncrementId, 0, 20, request.increment);
    m_byCount = new QRadioButton(QString::fromUtf8("测试次数"), this);
    qlm::SetDlgCtrlID(m_byCount, kByCountId);
    // Qt makes radio buttons with the same parent exclusive, so m_byCount being unchecked already
    // means this one is chosen and no member is needed for it.
    auto* byStep = new QRadioButton(QString::fromUtf8("增量"), this);
    qlm::SetDlgCtrlID(byStep, kByStepId);
    m_byCount->setChecked(true);
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8(quality ? "最低品质" : "最少颜色"), m_minimum);
    form->addRow(QString::fromUtf8(quality ? "最高品质" : "最多颜色"), m_maximum);
    form->addRow(m_byCount, m_count);
    form->addRow(byStep, m_increment);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    InstallContextHelp(this, UINT(quality ? kQualityIDD : kColourIDD));
}

void CSeriesDlg::accept() {
    const UINT message =
        qlm::engine::SeriesRangeMessage(m_result.quality, m_minimum->value(), m_maximum->value());
    // Zero means the range is acceptable. Any other value is the message to show, and returning
    // without QDialog::accept() keeps exec() running.
    if (message) {
        ShowMessageBox(qlm::HwndFromWidget(this), message, 0, 0, 0, 0, 0, FALSE);
        m_minimum->setFocus();
        return;
    }
    // Copied after the check, so a refused entry leaves m_result as it was. Count and increment
    // are both returned, and byCount tells which was selected.
    m_result.minimum = m_minimum->value();
    m_result.maximum = m_maximum->value();
    m_result.count = m_count->value();
    m_result.increment = m_increment->value();
    m_result.byCount = m_byCount->isChecked();
    QDialog::accept();
}

CCompressBySizeDlg::CCompressBySizeDlg(long long originalSize, QWidget* parent)
    : QDialog(parent), m_original(originalSize) {
    qlm::SetDlgCtrlID(this, IDD);
    setWindowTitle(QString::fromUtf8("按大小压缩"));
    auto* layout = new QVBoxLayout(this);
    QLabel* original = nullptr;
    // A size of zero or less counts as unknown; the label then says so and carries a different
    // control id.
    if (originalSize > 0) {
        original = new QLabel(
            QString::fromUtf8((qlm::engine::FormatByteCount(originalSize) + " 字节").c_str()),
            this);
        qlm::SetDlgCtrlID(original, kOriginalId);
    } else {
        original = new QLabel(QString::fromUtf8("不可用"), this);
        qlm::SetDlgCtrlID(original, kUnavailableId);
    }
    layout->addWidget(original);
    m_sizeOption = new QRadioButton(QString::fromUtf8("文件大小"), this);
    qlm::SetDlgCtrlID(m_sizeOption, kSizeOptionId);
    m_sizeEdit = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_sizeEdit, kSizeEditId);
    m_unit = new QComboBox(this);
    m_unit->addItems({"Bytes", "KB"});
    // Index 1 is KB. accept() tests for that index, so the order of the items matters.
    m_unit->setCurrentIndex(1);
    qlm::SetDlgCtrlID(m_unit, kUnitId);
    m_ratioOption = new QRadioButton(QString::fromUtf8("压缩比"), this);
    qlm::SetDlgCtrlID(m_ratioOption, kRatioOptionId);
    m_ratio = Spin(this, kRatioSpinId, 1, 100, 50);
    qlm::SetDlgCtrlID(m_ratio, kRatioEditId);
    // A ratio needs an original size to be applied to, so without one the size option is the sole
    // choice.
    m_ratioOption->setEnabled(originalSize > 0);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_sizeOption);
    sizeRow->addWidget(m_sizeEdit);
    sizeRow->addWidget(m_unit);
    layout->addLayout(sizeRow);
    auto* ratioRow = new QHBoxLayout;
    ratioRow->addWidget(m_ratioOption);
    ratioRow->addWidget(m_ratio);
    layout->addLayout(ratioRow);
    layout->addWidget(OkCancel(this));
    // One connection covers both options: choosing the ratio unchecks the size option, which
    // arrives here as on == false and enables the ratio box.
    connect(m_sizeOption, &QRadioButton::toggled, this, [this](bool on) { EnableMode(!on); });
    m_sizeOption->setChecked(true);
    EnableMode(false);
    m_sizeEdit->setFocus();
}

void CCompressBySizeDlg::EnableMode(bool ratio) {
    m_sizeEdit->setEnabled(!ratio);
    m_unit->setEnabled(!ratio);
    m_ratio->setEnabled(ratio);
}

void CCompressBySizeDlg::accept() {
    const bool ratio = m_ratioOption->isChecked();
    // cleanText() gives the spin box's number without prefix, suffix or surrounding spaces, so
    // both modes hand plain text to the same parser.
    const std::string entry =
        (ratio ? m_ratio->cleanText() : m_sizeEdit->text()).toUtf8().toStdString();
    long long target = 0;
    const UINT message = qlm::engine::CompressTargetFromEntry(
        ratio, entry, m_unit->currentIndex() == 1, m_original, &target);
    if (message) {
        ShowMessageBox(qlm::HwndFromWidget(this), message, 0, 0, 0, 0, 0, FALSE);
        if (ratio)
            m_ratio->setFocus();
        else
            m_sizeEdit->setFocus();
        return;
    }
    // Stored after the entry has passed, so Target() stays 0 until then.
    m_target = target;
    QDialog::accept();
}

namespace qlm {

bool ShowSeriesDialog(SeriesDialogRequest& request) {
    CSeriesDlg dialog(request, WidgetFromHwnd(request.owner));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The assignment replaces the whole request, so the caller's owner handle is kept aside and
    // put back.
    const HWND owner = request.owner;
    request = dialog.Result();
    request.owner = owner;
    return true;
}

bool ShowCompressBySizeDialogWidget(CompressBySizeRequest& request) {
    CCompressBySizeDlg dialog(request.originalSize, WidgetFromHwnd(request.owner));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.target = dialog.Target();
    return true;
}

// Until this has run, the prompt service does not have these two functions to call.
void InstallSeriesDialogs() {
    SetSeriesDialog(&ShowSeriesDialog);
    SetCompressBySizeDialog(&ShowCompressBySizeDialogWidget);
}

} // namespace qlm
