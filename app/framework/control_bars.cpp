/*
 * Builds toolbars, dialog bars and the status bar from resource ids and connects them to the
 * frame's command routing. A toolbar button stores its command id as a property; a click goes to
 * the owner's ExecuteCommand, hovering shows the command's prompt, and UpdateButtons asks the
 * route for each state. A dialog bar receives its controls' notifications as events and offers the
 * command to its own map before the frame. The status bar addresses its panes by index, with pane
 * 0 for messages.
 */
#include "control_bars.h"

#include "afx_prompts.h"
#include "control_command.h"
#include "frame_wnd.h"
#include "resource_set.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>
#include <QWidgetAction>

namespace {
constexpr const char* kBarIdProperty = "qlmBarId";
constexpr const char* kCommandProperty = "qlmCommand";
} // namespace

UINT GetBarId(const QWidget* bar) {
    if (!bar) return 0;
    const QVariant value = bar->property(kBarIdProperty);
    return value.isValid() ? value.value<UINT>() : 0;
}

// The id is stored twice: as a property for GetBarId and inside the object name, where id 7 gives
// "Bar7". Changing the name format would stop saved layouts from matching their bars.
void SetBarId(QWidget* bar, UINT id) {
    if (!bar) return;
    bar->setProperty(kBarIdProperty, QVariant::fromValue(id));
    // The saved layout finds bars by their object names.
    bar->setObjectName(QStringLiteral("Bar%1").arg(id));
}

// CToolBar -------------------------------------------------------------------

CToolBar::CToolBar(CFrameWnd* owner) : QToolBar(owner), m_owner(owner) {
    setIconSize(QSize(16, 16));
}

// An unknown resource returns before anything is cleared, so the present buttons stay.
BOOL CToolBar::LoadToolBar(UINT resourceId) {
    const qlm::ToolbarTemplate* buttons = qlm::FindToolbar(resourceId);
    if (!buttons) return FALSE;
    clear();
    m_items.clear();
    m_resourceId = resourceId;
    for (UINT id : *buttons) {
        if (id == 0) {
            // Separators take a slot too, so indexes match the resource entries: with the entries
            // 10, 0, 11 the command 11 is at index 2.
            m_items.push_back(addSeparator());
            continue;
        }
        QAction* action = addAction(qlm::CommandIcon(id), QString());
        const std::string label = qlm::MenuTextLabel(qlm::FindCommandText(id));
        action->setText(QString::fromStdString(label));
        action->setToolTip(QString::fromStdString(qlm::CommandToolTip(id)));
        action->setProperty(kCommandProperty, QVariant::fromValue(id));
        connect(action, &QAction::triggered, this, [this, id] {
            if (m_owner) m_owner->ExecuteCommand(id);
        });
        connect(action, &QAction::hovered, this, [this, id] {
            if (m_owner) m_owner->SetMessageText(m_owner->GetMessageString(id));
        });
        // Leaving the button brings the idle text back.
        if (QWidget* button = widgetForAction(action)) button->installEventFilter(this);
        m_items.push_back(action);
    }
    return TRUE;
}

bool CToolBar::eventFilter(QObject* watched, QEvent* event) {
    // The empty text makes the frame show its idle message. The event still goes on to the base
    // class, so the button handles the leave as usual.
    if (event->type() == QEvent::Leave && m_owner) m_owner->SetMessageText(std::string());
    return QToolBar::eventFilter(watched, event);
}

// Gives the first match. Separators carry no id and read as 0, so asking for 0 finds the first
// separator.
int CToolBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (GetItemId(int(i)) == id) return int(i);
    return -1;
}

UINT CToolBar::GetItemId(int index) const {
    if (index < 0 || size_t(index) >= m_items.size()) return 0;
    const QVariant value = m_items[size_t(index)]->property(kCommandProperty);
    return value.isValid() ? value.value<UINT>() : 0;
}

QAction* CToolBar::GetButton(UINT id) const {
    const int index = CommandToIndex(id);
    return index < 0 ? nullptr : m_items[size_t(index)];
}

void CToolBar::HideButton(UINT id, BOOL hide) {
    if (QAction* action = GetButton(id)) action->setVisible(!hide);
}

// An unknown command gives FALSE, the same answer as for a visible button.
BOOL CToolBar::IsButtonHidden(UINT id) const {
    QAction* action = GetButton(id);
    return action && !action->isVisible();
}

// The widget is inserted before the old button and only then is that button removed, which keeps
// the position. The slot in m_items is overwritten rather than erased, so the indexes of the other
// items don't shift.
BOOL CToolBar::ReplaceButtonWithWidget(int index, UINT id, QWidget* widget, int width) {
    if (index < 0 || size_t(index) >= m_items.size() || !widget) return FALSE;
    QAction* old = m_items[size_t(index)];
    widget->setFixedWidth(width);
    QAction* holder = insertWidget(old, widget);
    holder->setProperty(kCommandProperty, QVariant::fromValue(id));
    removeAction(old);
    // Deletion waits for the event loop, so a signal of the old action that is still being handled
    // can finish.
    old->deleteLater();
    m_items[size_t(index)] = holder;
    return TRUE;
}

void CToolBar::UpdateButtons(CCmdTarget& route) {
    for (QAction* action : m_items) {
        // Embedded widgets carry a command id as well, but their state is not driven from here.
        if (action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
        const UINT id = action->property(kCommandProperty).value<UINT>();
        if (id == 0) continue;
        const CCmdUI ui = QueryCommandUi(route, id);
        action->setEnabled(ui.IsEnabled());
        // Once checkable, a button stays so; a later check of 0 then clears the mark. The
        // indeterminate value 2 shows as checked.
        if (ui.GetCheck() != 0 || ui.IsRadio()) action->setCheckable(true);
        if (action->isCheckable()) action->setChecked(ui.GetCheck() != 0);
    }
}

// CDialogBar -------------------------------------------------------------------

CDialogBar::CDialogBar(CFrameWnd* owner) : QDockWidget(owner), m_owner(owner) {
    // Dialog bars have no close box of their own: the bar commands show and hide them.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
}

BOOL CDialogBar::Create(QWidget* content, UINT templateId, UINT barId) {
    if (!content) return FALSE;
    m_templateId = templateId;
    setWidget(content);
    SetBarId(this, barId);
    return TRUE;
}

// The bar's own handlers win over the frame's for the same id. Without an owner an unhandled
// command gives FALSE.
BOOL CDialogBar::OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) {
    if (DispatchOwn(id, mode, ui)) return TRUE;
    return m_owner ? m_owner->OnCmdMsg(id, mode, ui) : FALSE;
}

// Command events are consumed here whether or not a handler took them; other events go to the dock
// widget.
bool CDialogBar::event(QEvent* event) {
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        OnControlNotify(command->Id(), command->Code(), command->Control());
        event->accept();
        return true;
    }
    return QDockWidget::event(event);
}

// CStatusBar -------------------------------------------------------------------

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

// Replaces the whole set, so pane indexes and texts from an earlier call no longer hold.
BOOL CStatusBar::SetIndicators(const std::vector<UINT>& ids) {
    for (QLabel* pane : m_panes) {
        removeWidget(pane);
        delete pane;
    }
    m_panes.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        auto* pane = new QLabel(this);
        if (i == 0) {
            pane->setText(QString::fromStdString(qlm::LoadString(ids[i])));
            addWidget(pane, 1);
        } else {
            const QString sizing = QString::fromStdString(qlm::LoadString(ids[i]));
            // The string only measures the pane, which starts empty: a text 30 pixels wide gives a
            // minimum width of 38.
            pane->setMinimumWidth(QFontMetrics(pane->font()).horizontalAdvance(sizing) + 8);
            pane->setFrameShape(QFrame::Panel);
            pane->setFrameShadow(QFrame::Sunken);
            addPermanentWidget(pane);
        }
        m_panes.push_back(pane);
    }
    return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const std::string& text, BOOL update) {
    if (index < 0 || size_t(index) >= m_panes.size()) return FALSE;
    m_panes[size_t(index)]->setEnabled(true);
    m_panes[size_t(index)]->setText(QString::fromStdString(text));
    // Repaints at once, so the text appears even if the caller keeps the event loop busy
    // afterwards.
    if (update) m_panes[size_t(index)]->repaint();
    return TRUE;
}

void CStatusBar::DisablePane(int index) {
    if (index < 0 || size_t(index) >= m_panes.size()) return;
    m_panes[size_t(index)]->clear();
    m_panes[size_t(index)]->setEnabled(false);
}

bool CStatusBar::IsPaneEnabled(int index) const {
    return index >= 0 && size_t(index) < m_panes.size() && m_panes[size_t(index)]->isEnabled();
}

std::string CStatusBar::GetPaneText(int index) const {
    if (index < 0 || size_t(index) >= m_panes.size()) return {};
    return m_panes[size_t(index)]->text().toStdString();
}

void CDialogBar::OnControlNotify(UINT id, UINT code, QWidget* control) {
    (void)control;
    if (code == 0) OnCmdMsg(id, CmdMode::Execute, nullptr);
}
