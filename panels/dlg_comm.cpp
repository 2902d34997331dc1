/*
 * Runs the life of pages whose windows are made on showing and destroyed on leaving, while the
 * page objects stay. Creation goes from CreatePage through CreateWindowFromTemplate to
 * BuildControls and OnInitDialog, where InitPage may refuse; the first load follows, then the
 * window is placed and shown. Leaving saves the controls first and then closes the window.
 * CPageSet owns the pages and carries out the switch from one to the next. A key filter divides
 * key presses between a page in a bar and the frame around it.
 */
#include "dlg_comm.h"

#include "control_command.h"
#include "icon_button.h"
#include "window_utils.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace {

bool IsEdit(const QObject* target) {
    return qobject_cast<const QLineEdit*>(target) || qobject_cast<const QPlainTextEdit*>(target) ||
           qobject_cast<const QTextEdit*>(target);
}

// Whether a page in a bar keeps a key press (its own translation) or leaves
// it to the frame's accelerators.
bool PageKeepsKey(const QObject* target, const QKeyEvent* key) {
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Cancel:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Execute:
        if (!ctrl) return true;
        break;
    default:
        break;
    }
    // Past the switch only edits can claim a key: the letter A typed in an edit stays there, on a
    // check box it is left to the frame.
    if (!IsEdit(target)) return false;
    // This test stands before the one for Ctrl, so an edit also keeps Ctrl with a keypad key.
    if (key->modifiers() & Qt::KeypadModifier) return true;
    if (ctrl) return false;
    const int k = key->key();
    return k == Qt::Key_Backspace || k == Qt::Key_Insert || k == Qt::Key_Delete ||
           (k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z) ||
           !key->text().isEmpty();
}

// The key translation of a page that sits in a bar: keys the page keeps are
// taken before the frame's shortcuts see them; the others reach the frame.
class ChildPageKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A dropped list handles its own keys (Enter chooses, Esc closes).
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window()->windowType() == Qt::Popup) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (PageKeepsKey(watched, key)) {
                // Accepting the override makes Qt send the key as an ordinary KeyPress instead of
                // triggering a shortcut.
                key->accept();
                return true;
            }
            key->ignore();
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter and Esc never close a page that sits in a bar.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                 key->key() == Qt::Key_Escape) &&
                !IsEdit(watched) && !qobject_cast<QComboBox*>(watched))
                return true;
        }
        return false;
    }
};

// Only the widgets that exist at this moment get the filter; controls made later, for instance in
// InitPage, need it installed on their own.
void InstallKeysOnTree(QWidget* window, QObject* filter) {
    window->installEventFilter(filter);
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(filter);
}

QWidget* FirstTabStop(QWidget* window) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() &&
            child->isVisibleTo(window))
            return child;
    }
    return nullptr;
}

} // namespace

// CDlgComm ---------------------------------------------------------------------------------

CDlgComm::CDlgComm(UINT dialogId, QWidget* parent) : m_dialogId(dialogId), m_parent(parent) {}

// The QPointer is null when the parent has already destroyed the window, and then the delete does
// nothing.
CDlgComm::~CDlgComm() { delete m_window.data(); }

int CDlgComm::GetPageId() { return int(m_dialogId); }
void CDlgComm::UpdatePage() {}
void CDlgComm::OnSettingsChanged(int what, void* argument) {
    (void)what, (void)argument;
    UpdatePage();
}
void CDlgComm::CommitEdits() {}
BOOL CDlgComm::InitPage() { return TRUE; }

BOOL CDlgComm::ClosePage() {
    if (QWidget* window = m_window) {
        // Cleared before the deferred deletion, so that GetWindow answers null at once and a new
        // window can be made while the old one still waits for the event loop.
        m_window = nullptr;
        window->hide();
        // The page may be closed from one of its own controls' handlers.
        window->deleteLater();
    }
    m_created = FALSE;
    return TRUE;
}

BOOL CDlgComm::CreateWindowFromTemplate() {
    QWidget* parent = m_holder ? m_holder : m_parent;
    auto* window = new QWidget(parent);
    window->setObjectName(QStringLiteral("page_%1").arg(m_dialogId));
    window->setAutoFillBackground(true);
    // Set before BuildControls and InitPage, so that both can already use GetWindow.
    m_window = window;
    ++m_windowCount;
    BuildControls(window);
    if (!OnInitDialog()) {
        ClosePage();
        return FALSE;
    }
    return TRUE;
}

BOOL CDlgComm::OnInitDialog() {
    QWidget* window = m_window;
    InstallContextHelp(window, m_dialogId);
    if (m_childMode) InstallKeysOnTree(window, new ChildPageKeys(window));
    if (!InitPage()) return FALSE;
    // The slicing and JavaScript pages (template 134) set the flag at the
    // end of their first UpdatePage.
    m_created = m_dialogId == 134 ? FALSE : TRUE;
    // The created flag has to be set before this load, because DoDataExchange calls UpdatePage
    // only for a created page. Template 134 therefore gets no refresh from the base exchange here.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDlgComm::CreatePage() {
    // TRUE comes back even when the page refused its window, so callers look at GetWindow for the
    // outcome.
    if (!CreateWindowFromTemplate()) return TRUE;
    QWidget* window = m_window;
    qlm::SetDlgCtrlID(window, -1);
    qlm::SetDlgCtrlID(window, GetPageId());
    window->adjustSize();
    window->move(1, 1);
    window->show();
    return TRUE;
}

BOOL CDlgComm::LeavePage() {
    // UpdateData also answers FALSE when there is no window, so leaving a page that is not shown
    // returns FALSE and does nothing.
    if (!UpdateData(TRUE)) return FALSE;
    return ClosePage();
}

void CDlgComm::GetPageRect(RECT* out) const {
    out->left = m_placement[0];
    out->top = m_placement[1];
    out->right = m_placement[2];
    out->bottom = m_placement[3];
}

void CDlgComm::SetPageRect(int x, int y, int width, int height) {
    m_placement[0] = x;
    m_placement[1] = y;
    m_placement[2] = width;
    m_placement[3] = height;
}

BOOL CDlgComm::UpdateData(BOOL save) {
    if (!m_window) return FALSE;
    return DoDataExchange(save);
}

BOOL CDlgComm::DoDataExchange(BOOL save) {
    if (m_created && !save) UpdatePage();
    return TRUE;
}

BOOL CDlgProp::CreatePage() {
    if (!CreateWindowFromTemplate()) return TRUE;
    QWidget* window = GetWindow();
    qlm::SetDlgCtrlID(window, GetPageId());
    RECT placement;
    GetPageRect(&placement);
    // The right and bottom fields hold width and height here, not edges, which is what setGeometry
    // expects.
    window->setGeometry(placement.left, placement.top, placement.right, placement.bottom);
    window->show();
    return TRUE;
}

// CPageSet ---------------------------------------------------------------------------------

CPageSet::~CPageSet() { m_pages.clear(); }

int CPageSet::AddPage(QWidget* holder, CDlgComm* page) {
    if (!page) return -1;
    page->SetHolder(holder);
    m_pages.emplace_back(page);
    // Pages are never removed singly, so an index stays valid for the life of the set.
    return int(m_pages.size()) - 1;
}

CDlgComm* CPageSet::GetPage(int index) const {
    return index >= 0 && index < int(m_pages.size()) ? m_pages[std::size_t(index)].get()
                                                       : nullptr;
}

BOOL CPageSet::SelectPage(int index, int reserved) {
    (void)reserved;
    CDlgComm* page = GetPage(index);
    if (!page) return FALSE;
    // A current page without a window, such as one that refused its creation, falls through and is
    // created again.
    if (index == m_current && page->GetWindow()) {
        page->UpdateData(FALSE);
        return TRUE;
    }
    if (CDlgComm* old = CurrentPage()) {
        old->LeavePage();
        // A page that refuses to leave still gives up its window: the bar
        // shows one page at a time.
        if (old->GetWindow()) old->ClosePage();
    }
    page->CreatePage();
    // The index moves only now, so CurrentPage still gives the previous page while the new one is
    // being set up.
    m_current = index;
    if (QWidget* window = page->GetWindow()) {
        qlm::SetDlgCtrlID(window, -1);
        if (QWidget* first = FirstTabStop(window)) first->setFocus(Qt::OtherFocusReason);
    }
    return TRUE;
}

int CPageSet::HideAll() {
    m_current = -1;
    for (const auto& page : m_pages)
        if (QWidget* window = page->GetWindow()) window->hide();
    return int(m_pages.size());
}

// Window helpers ---------------------------------------------------------------------------

BOOL EnableFollowingSiblings(QWidget* control, BOOL enable, int count, int skip) {
    if (!control || !control->parentWidget()) return FALSE;
    const QObjectList& siblings = control->parentWidget()->children();
    const auto self = std::find(siblings.begin(), siblings.end(), control);
    int seen = 0;
    int switched = 0;
    for (auto it = self == siblings.end() ? self : self + 1; it != siblings.end(); ++it) {
        auto* window = qobject_cast<QWidget*>(*it);
        if (!window || window->isWindow()) continue;
        // With skip 1 and count 2, the following siblings A, B, C, D give: A passed over, B and C
        // switched, the loop ends at D. Layouts and separate windows are not counted.
        if (seen++ < skip) continue;
        if (count > 0 && switched >= count) break;
        if (auto* button = qobject_cast<CIconButton*>(window)) button->Enable(enable);
        else window->setEnabled(enable != 0);
        ++switched;
    }
    return TRUE;
}

CPoint CPointFromLParam(DWORD value) {
    // The casts to 16 bits keep the sign: 0xFFFE0003 gives x = 3 and y = -2.
    return CPoint(int(std::int16_t(value & 0xFFFF)), int(std::int16_t((value >> 16) & 0xFFFF)));
}
