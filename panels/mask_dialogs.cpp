/*
 * Two modal list dialogs ask which frames take a mask or which layer supplies one, and hand the
 * answer back in public members. A caller fills the input first, through SetFrames or m_names,
 * then calls DoModal, which fills the controls, runs the dialog and turns the result into IDOK or
 * IDCANCEL. In the frame dialog m_targets is both input and output: the candidates before the run,
 * the chosen frames after an accepted one. RepeatMaskPrompt puts that dialog behind an interface
 * for the mask mode.
 */
#include "mask_dialogs.h"

#include "afx_prompts.h"
#include "control_command.h"
#include "format.h"
#include "panel_controls.h"
#include "prompt_service.h"
#include "widget_services.h"
#include "window_service.h"
#include "window_utils.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using qlm::panels::TextOr;
using qlm::panels::ToQ;

namespace {

// A null handle falls back to the main window, so callers may leave the owner out.
QWidget* ParentOf(HWND parent) {
    return qlm::WidgetFromHwnd(parent ? parent : qlm::GetMainWindow());
}

// The cast succeeds just when the current prompt service is the widget one. With another service
// both DoModal methods return IDCANCEL before exec, so nothing blocks waiting for input.
bool CanAsk() { return dynamic_cast<qlm::WidgetPromptService*>(&qlm::PromptService()) != nullptr; }

QPushButton* Button(QWidget* parent, int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    qlm::SetDlgCtrlID(button, id);
    // With autoDefault on, Enter would press whichever push button has the focus, such as Select
    // all. Turning it off leaves Enter to the OK button marked with setDefault.
    button->setAutoDefault(false);
    return button;
}

// The program-wide repeat-mask dialog: runs CDlgRepeatMask on the main window.
class RepeatMaskDialogPrompt final : public IRepeatMaskDialog {
public:
    BOOL Run(int frameCount, int currentFrame, std::vector<int>* frames) override {
        CDlgRepeatMask dialog(qlm::GetMainWindow());
        dialog.SetFrames(frameCount, currentFrame);
        // On cancel the caller's vector stays untouched; dialog.m_targets still holds the full
        // candidate list then and must not be copied.
        if (dialog.DoModal() != IDOK) return FALSE;
        frames->assign(dialog.m_targets.begin(), dialog.m_targets.end());
        return TRUE;
    }
};

} // namespace

int SetListHorizontalExtent(QListWidget* list) {
    if (!list) return 0;
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list->item(i)->text()));
    list->setProperty("horizontalExtent", widest);
    // The width is compared at the time of the call: a 300 pixel text in a 240 pixel viewport
    // allows the scroll bar, a 200 pixel one turns it off.
    list->setHorizontalScrollBarPolicy(widest > list->viewport()->width() ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
    return widest;
}

IRepeatMaskDialog* RepeatMaskPrompt() {
    // Built at the first call and kept until the program ends, so callers share it and must not
    // delete it.
    static RepeatMaskDialogPrompt prompt;
    return &prompt;
}

// CDlgRepeatMask ------------------------------------------------------------------------------

CDlgRepeatMask::CDlgRepeatMask(HWND parent) : QDialog(ParentOf(parent)) {
    setWindowTitle(QString::fromUtf8("重复屏蔽"));
    InstallContextHelp(this, IDD);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* source = new QLabel(this);
    qlm::SetDlgCtrlID(source, kSourceLabel);
    left->addWidget(source);
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, kFrameList);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    left->addWidget(m_list, 1);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    m_ok = Button(this, IDOK, "确定");
    m_ok->setDefault(true);
    auto* cancel = Button(this, IDCANCEL, "取消");
    m_all = Button(this, kSelectAll, "全选(&A)");
    m_clear = Button(this, kClear, "清除(&C)");
    for (QPushButton* b : {m_ok, cancel, m_all, m_clear}) right->addWidget(b);
    right->addStretch(1);
    layout->addLayout(right);
    resize(260, 220);
    connect(m_ok, &QPushButton::clicked, this, &CDlgRepeatMask::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_all, &QPushButton::clicked, this, [this] {
        m_list->selectAll();
        UpdateButtons();
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_list->clearSelection();
        UpdateButtons();
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

QWidget* CDlgRepeatMask::Control(int id) const { return qlm::panels::FindControl(this, id); }

void CDlgRepeatMask::SetFrames(int frameCount, int sourceFrame) {
    m_frameCount = frameCount;
    m_sourceFrame = sourceFrame;
    m_targets.clear();
    // Frame numbers are zero-based: 4 frames with source 1 give 0, 2, 3. A single frame that is
    // its own source gives an empty list, which keeps OK disabled.
    for (int i = 0; i < frameCount; ++i)
        if (i != sourceFrame) m_targets.push_back(UINT(i));
}

void CDlgRepeatMask::OnInitDialog() {
    // Clearing and selecting would otherwise emit itemSelectionChanged and run UpdateButtons on a
    // half-filled list. The call at the end does that work once.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const std::string frameText = TextOr(10141, "帧 %d");
    for (UINT frame : m_targets) {
        auto* item = new QListWidgetItem(
            ToQ(qlm::FormatTemplate(frameText, qlm::MakeFmtArgs(int(frame) + 1))), m_list);
        // The text shows a one-based number while the item keeps the zero-based one: frame 2 reads
        // as 3 in the list, and accept still returns 2.
        item->setData(Qt::UserRole, frame);
    }
    if (m_list->count() > 0) m_list->item(0)->setSelected(true), m_list->setCurrentRow(0);
    static_cast<QLabel*>(Control(kSourceLabel))
        ->setText(ToQ(qlm::FormatTemplate(TextOr(10142, "来源帧: %d"),
                                          qlm::MakeFmtArgs(m_sourceFrame + 1))));
    UpdateButtons();
}

void CDlgRepeatMask::UpdateButtons() {
    const int n = int(m_list->selectedItems().size());
    const int c = m_list->count();
    m_ok->setEnabled(n > 0);
    // Focus has to move before the focused button is disabled, or Qt would pass it on to another
    // widget. The receiving button is enabled first because a disabled widget can't take focus.
    // With 4 frames, Select all gives n = c = 4, so Clear gets the focus and Select all is then
    // disabled.
    if (m_clear->hasFocus() && n == 0) {
        m_all->setEnabled(true);
        m_all->setFocus();
    } else if (m_all->hasFocus() && n == c) {
        m_clear->setEnabled(true);
        m_clear->setFocus();
    }
    m_all->setEnabled(n < c);
    m_clear->setEnabled(n > 0);
}

void CDlgRepeatMask::accept() {
    m_targets.clear();
    // Walking the rows, not selectedItems, keeps the result ascending whatever the click order:
    // from 0, 2, 3, picking 3 and then 0 gives 0, 3.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected())
            m_targets.push_back(m_list->item(i)->data(Qt::UserRole).toUInt());
    QDialog::accept();
}

int CDlgRepeatMask::DoModal() {
    if (!CanAsk()) return IDCANCEL;
    // The list is rebuilt from m_targets on each run. After an accepted run that holds the choice,
    // so call SetFrames again before reusing the dialog.
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// CDlgPluginMask ------------------------------------------------------------------------------

CDlgPluginMask::CDlgPluginMask(HWND parent) : QDialog(ParentOf(parent)) {
    setWindowTitle(QString::fromUtf8("从插件图层引入屏蔽"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromUtf8("图层屏蔽:"), this);
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, kLayerList);
    label->setBuddy(m_list);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = Button(this, IDOK, "确定");
    ok->setDefault(true);
    auto* cancel = Button(this, IDCANCEL, "取消");
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    resize(260, 200);
    connect(ok, &QPushButton::clicked, this, &CDlgPluginMask::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgPluginMask::OnInitDialog() {
    m_list->clear();
    // Rows follow the order of m_names, which lets accept return a row number as an index into it.
    for (const std::string& name : m_names) m_list->addItem(ToQ(name));
    SetListHorizontalExtent(m_list);
    if (m_list->count() > 0) m_list->setCurrentRow(0);
}

void CDlgPluginMask::accept() {
    const auto selected = m_list->selectedItems();
    // The list keeps Qt's default single selection, so the front item is the whole choice. After a
    // cancel m_chosen keeps its earlier value, so check for IDOK first.
    m_chosen = selected.isEmpty() ? -1 : m_list->row(selected.front());
    QDialog::accept();
}

int CDlgPluginMask::DoModal() {
    if (!CanAsk()) return IDCANCEL;
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
