/*
 * Shows progress with a Stop button while the caller's own loop does the work. The caller opens
 * the window through ShowSeries or ShowSizeSearch, reports steps or values, and calls PumpMessages
 * regularly, which lets clicks through and tells whether to stop. The parent is disabled while the
 * window is open and enabled again by Close, which Stop, the close box, reject() and the
 * destructor all reach.
 */
#include "trial_progress_dlg.h"

#include "control_command.h"
#include "message.h"
#include "window_owner.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Id 0 and a string that cannot be loaded both give an empty string, so callers need no null
// check.
QString StringOrEmpty(int id) {
    const char* text = id ? qlm::LoadOwnString(UINT(id)) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

CTrialProgressDlg::CTrialProgressDlg() {
    setWindowTitle(QString::fromUtf8("正在创建测试"));
    setModal(false);
    // The looping animation of the original dialog: an indeterminate bar.
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    qlm::SetDlgCtrlID(m_busy, kBusyId);
    m_text = new QLabel(this);
    qlm::SetDlgCtrlID(m_text, kTextId);
    m_progress = new QProgressBar(this);
    qlm::SetDlgCtrlID(m_progress, kProgressId);
    m_stopButton = new QPushButton(QString::fromUtf8("停止"), this);
    qlm::SetDlgCtrlID(m_stopButton, kStopId);
    connect(m_stopButton, &QPushButton::clicked, this, [this] { OnStop(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_busy);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stopButton);
    layout->addLayout(buttons);
}

CTrialProgressDlg::~CTrialProgressDlg() {
    Close();
}

// Resets the stop and closed flags, so the same object can be opened again after a Stop. Caption
// id 0 keeps the present title.
void CTrialProgressDlg::Open(int total, int captionId, QWidget* parent) {
    m_total = total;
    m_captionId = captionId;
    m_stop = false;
    m_closed = false;
    m_open = true;
    m_parent = parent;
    if (captionId)
        setWindowTitle(StringOrEmpty(captionId));
    m_progress->setRange(0, total);
    m_progress->setValue(0);
    if (m_parent) {
        qlm::KeepAboveOwner(this, m_parent);
        // The window is not modal, so disabling the parent is what keeps the user out of it while
        // PumpMessages handles events.
        m_parent->setEnabled(false);
        // The size must be settled before centring, since rect() is used: a 200 x 100 window over
        // a parent centred at 500, 400 moves to 401, 351.
        adjustSize();
        move(m_parent->geometry().center() - rect().center());
    }
    show();
}

void CTrialProgressDlg::ShowSeries(int total, QWidget* parent) {
    Open(total, 0, parent);
}

void CTrialProgressDlg::ShowSizeSearch(QWidget* parent) {
    // A total of 0 makes the bar indeterminate until SetRange gives it a maximum.
    Open(0, kSizeSearchCaption, parent);
}

void CTrialProgressDlg::SetRange(int n) {
    m_progress->setRange(0, n);
}

void CTrialProgressDlg::SetStep(int i) {
    m_progress->setValue(i);
    // The step text needs a known total and gives way when a value text is set. Its format must
    // take two integers, the step and the total.
    if (m_valueTextId == 0 && m_total > 0) {
        char text[128];
        std::snprintf(text, sizeof text, StringOrEmpty(kSeriesStepText).toUtf8().constData(), i,
                      m_total);
        m_text->setText(QString::fromUtf8(text));
    }
}

void CTrialProgressDlg::SetRemaining(int n) {
    // Turns a countdown into progress: with a maximum of 10 and 3 remaining, the bar stands at 7.
    m_progress->setValue(m_progress->maximum() - n);
}

void CTrialProgressDlg::ShowValue(int value) {
    char text[128];
    const QByteArray format = StringOrEmpty(m_valueTextId).toUtf8();
    // Without a value text the bare number is shown, so 42 appears as "42".
    std::snprintf(text, sizeof text, format.isEmpty() ? "%d" : format.constData(), value);
    m_text->setText(QString::fromUtf8(text));
}

bool CTrialProgressDlg::PumpMessages() {
    // Stop clicks are handled inside this call, so a loop that does not call it cannot be stopped.
    // The flag stays set until the next Open.
    QCoreApplication::processEvents();
    return m_stop;
}

void CTrialProgressDlg::OnStop() {
    m_stop = true;
    Close();
}

void CTrialProgressDlg::Close() {
    // Makes repeated calls harmless: after Stop the destructor does nothing more, and a window
    // that was not opened leaves its parent alone.
    if (!m_open || m_closed)
        return;
    m_closed = true;
    hide();
    if (m_parent)
        m_parent->setEnabled(true);
}

void CTrialProgressDlg::closeEvent(QCloseEvent* event) {
    // The window's close box acts as Stop.
    OnStop();
    event->accept();
}

// Escape arrives here and counts as Stop, so the caller's loop learns of it.
void CTrialProgressDlg::reject() {
    OnStop();
}
