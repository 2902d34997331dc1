// Context help of the main frame: F1 on a menu item or on the focused
// control, the help cursor (Shift+F1) over a window, and the lookup of help
// ids into topics of the main help file or pop-ups of the context-help file.
#include "main_frame.h"

#include "crop_dlg.h"
#include "dlg_page_background.h"
#include "dlg_table_cell.h"
#include "help_catalog.h"
#include "pref_sheet.h"
#include "resize_dlg.h"
#include "cell_navigator.h"
#include "control_bars.h"
#include "control_command.h"
#include "dlg_bar_radio.h"
#include "dlg_comm.h"
#include "dlg_optimizer.h"
#include "dlg_panel.h"
#include "help_service.h"
#include "palette_bar.h"
#include "slicer_view.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <initializer_list>
#include <vector>

namespace {

// Turns a help request into a topic and shows it. A request is one number: the id in the low 16
// bits and the sort of id in bits 16 to 19, as the constants below give it. The F1 key and the
// help cursor build such numbers and hand them to WinHelp, which asks the row table first, then
// mostly the fallback list, and shows either a topic of the main help file, a pop-up over a
// control, or the contents. HelpUses walks the same table to list the topics in use, so a new row
// shows up there too.
constexpr UINT kHelpIdCommand = 0x10000;
constexpr UINT kHelpIdResource = 0x20000;
constexpr UINT kHelpIdControl = 0x50000;
constexpr UINT kFrameResource = 128;
// Compared with the property bar's current page number; on this page ids 8107 and 8108 lead to
// other topics than elsewhere.
constexpr int kJavaScriptPage = 1;

// Covers the ids first to last, both included. The kind says where the topic is shown: 2 and 7
// open the main help file, while 3, 4, 5, 6 and 8 are pop-ups over a control of one particular bar
// or pane.
struct HelpRow {
    UINT first;
    UINT last;
    int kind;
    int topic; // 0: the id itself
    int onlyPage = -1; // a property-bar page the row applies to, -1 any
};

// The lookup takes the first row that fits, so the order of the rows matters: a special row has to
// stand before a general one for the same id.
std::vector<HelpRow> BuildHelpRows() {
    std::vector<HelpRow> rows;
    auto add = [&rows](int kind, std::initializer_list<UINT> ids) {
        for (UINT id : ids) rows.push_back({id, id, kind, 0});
    };
    // Without a topic each id in the range is its own topic; with one the whole range shares it,
    // so 57616 to 57631 all lead to 1085.
    auto range = [&rows](int kind, UINT first, UINT last, int topic = 0) {
        rows.push_back({first, last, kind, topic});
    };
    // Menu and toolbar commands, shown in ">defs".
    rows.push_back({32804, 32804, 2, 1080});
    add(2, {32838, 32859});
    range(2, 32868, 32870);
    add(2, {32871});
    range(2, 32872, 32875);
    add(2, {32934, 32938, 32939, 32942, 32958, 32978});
    rows.push_back({57601, 57601, 2, 1010});
    add(2, {57603, 57604});
    range(2, 57616, 57631, 1085);
    range(2, 32783, 32783, 32783);
    // These seven ids share the topic of the command 32783 above.
    range(2, 32820, 32826, 32783);
    add(2, {32785, 32805, 32846, 32847, 32848, 32849, 32850, 32851, 32852, 32890, 32891, 32892});
    rows.push_back({32907, 32907, 2, 900});
    rows.push_back({32908, 32908, 2, 850});
    add(2, {32943, 32976, 57634, 57637});
    range(2, 57643, 57644);
    add(2, {57665});
    range(2, 32784, 32784, 32784);
    range(2, 32827, 32833, 32784);
    add(2, {32876, 32877, 32878, 32879});
    // The bars as menu items (their topics as windows: GetHelpTopicForId).
    rows.push_back({59392, 59392, 2, 3100});
    rows.push_back({32845, 32845, 2, 3110});
    rows.push_back({59393, 59393, 2, 3150});
    add(2, {42880, 42881, 42883, 42882, 32884, 32883, 32885, 32886, 32985, 32888, 32887, 57667,
            32893, 32835, 32836, 32894, 57664, 32898, 32993, 32960, 32900, 32901, 32899, 32902,
            32905, 32904, 32903, 32959, 32906, 40652, 40653, 40654, 40655, 40656, 40657, 40658,
            40651, 32987, 32780, 32781, 32782, 32913, 61204, 57669, 32789, 32798, 32790, 32791,
            32797, 32796, 32792, 32793, 32794, 32795});
    add(7, {9591, 59648});
    // Optimiser pane controls.
    add(3, {9001, 307, 1373, 1391, 9003, 9005, 9007, 9008, 9009, 9010, 9011, 9012, 9014, 9018,
            9096, 9098, 9099, 9100});
    add(3, {32965});
    // Property-page controls.
    rows.push_back({8100, 8100, 4, 100});
    rows.push_back({8101, 8101, 4, 150});
    rows.push_back({8102, 8102, 4, 200});
    // The two page-bound rows must stay ahead of the plain rows for 8107 and 8108. On page 1 the
    // id 8107 gives 11180; on another page this row is passed over and the later one gives 300.
    // Placed after them, they would not be reached.
    rows.push_back({8107, 8107, 4, 11180, kJavaScriptPage});
    rows.push_back({8108, 8108, 4, 11190, kJavaScriptPage});
    rows.push_back({8107, 8107, 4, 300});
    rows.push_back({8108, 8108, 4, 350});
    add(4, {8109, 8110, 9054});
    rows.push_back({8200, 8200, 4, 100});
    rows.push_back({8201, 8201, 4, 150});
    rows.push_back({8202, 8202, 4, 200});
    range(4, 8203, 8208);
    add(4, {1050, 1051, 1395, 9051, 9052, 9053, 9057, 1363, 9076, 9097, 9071, 9072});
    range(4, 9073, 9075);
    add(4, {9112, 9113, 9116, 9115, 9117, 1402, 9101, 9103, 1317, 9104, 9105, 1315, 9123, 9125,
            9126, 1341, 9063, 9067, 9050, 9065, 9069, 9070, 1241, 9064, 9094, 9068, 9090, 9091,
            9102, 1284, 9106, 9108, 1343, 1283, 9093, 9095, 9448, 9465, 9452, 9453, 1318, 9456,
            9457, 1321, 9461, 9462, 1316, 1374, 1375, 9527, 9531, 9526, 9542, 9544, 9545, 1322,
            9539, 9540, 1319, 9533, 9534, 9535, 9537, 9528});
    for (UINT id : {9055u, 1340u, 9058u, 1344u}) rows.push_back({id, id, 4, 1200});
    for (UINT id : {9061u, 9062u, 1314u}) rows.push_back({id, id, 4, 1250});
    add(5, {8000, 1285, 1286, 1287, 1288, 1306, 1307, 1361, 8001, 8002, 8003, 32941});
    add(6, {9701, 9705, 9706, 9708, 9710, 9711, 9712, 9713, 9714, 9715, 9716, 9717});
    add(8, {1370, 8300, 8301, 8315, 8302, 8313, 8307, 8308, 8312, 8341, 8316, 8323, 8321, 8322,
            8340, 8342, 8303});
    return rows;
}

// The topic of an id without a row, in ">s"; -1 when none.
int FallbackTopic(UINT id) {
    // Only ids that the table does not answer get here, so the ranges may overlap its rows: 9001
    // has a row and keeps its own topic, while 9002 has none and gives 7060. The id 150 is the one
    // HelpIdAt returns for the optimiser pane.
    if (id == 150 || (id >= 9000 && id <= 9016)) return 7060;
    if (id == 245) return 20415;
    if (id == 243) return 20410;
    if (id == 134 || id == 135 || id == 149 || id == 152 || id == 302 || id == 303 ||
        (id >= 8100 && id <= 8110) || (id >= 8200 && id <= 8208) || (id >= 9051 && id <= 9085))
        return 7020;
    if (id == 248) return 7040;
    if (id == 166) return 7030;
    if (id == 196) return 11130;
    return -1;
}

// An action without the property gives 0, which the callers take as no command.
UINT CommandOf(const QAction* action) {
    const QVariant value = action->property("qlmCommand");
    return value.isValid() ? value.value<UINT>() : 0;
}

// The visible window of that control id inside the root.
QWidget* FindControl(QWidget* root, UINT id) {
    if (!root) return nullptr;
    // Visibility is asked relative to the root, so a hidden control with the same id is passed
    // over. The search goes through all levels of children and the first match wins.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (UINT(qlm::GetDlgCtrlID(w)) == id && w->isVisibleTo(root)) return w;
    return nullptr;
}

// The help-cursor mode: the next click names the window under it.
class HelpModeFilter final : public QObject {
public:
    // The frame owns the filter as its parent. Being installed on the application, it sees a click
    // in whichever of its windows before that window does.
    explicit HelpModeFilter(CMainFrame* frame) : QObject(frame), m_frame(frame) {
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
        qApp->installEventFilter(this);
    }
    // Undoes the override cursor set in the constructor; Qt stacks these cursors, so each set
    // needs exactly one restore.
    ~HelpModeFilter() override { QApplication::restoreOverrideCursor(); }

protected:
    // Returning true swallows the event, so the click that picks a window does not also press the
    // button under it. Events other than Escape and a mouse press pass through unchanged.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            End();
            return true;
        }
        if (event->type() != QEvent::MouseButtonPress) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* target = QApplication::widgetAt(mouse->globalPosition().toPoint());
        CMainFrame* frame = m_frame;
        // The mode ends before help opens, so the filter no longer catches clicks made while help
        // is showing.
        End();
        // Another mouse button just leaves the mode. A click outside the program's windows gives a
        // null target, which HelpIdAt answers with the frame's own id.
        if (mouse->button() == Qt::LeftButton) frame->WinHelp(frame->HelpIdAt(target), HELP_CONTEXT);
        return true;
    }

private:
    // Runs from inside eventFilter, so the object must not be destroyed at once; deleteLater waits
    // until control is back in the event loop.
    void End() {
        qApp->removeEventFilter(this);
        deleteLater();
    }
    CMainFrame* m_frame;
};

// F1 inside an open menu (the menu keeps the keyboard while it is open).
class MenuHelpKey final : public QObject {
public:
    // The menu is the parent, so the filter is destroyed together with it.
    MenuHelpKey(QMenu* menu, CMainFrame* frame) : QObject(menu), m_frame(frame) {}

protected:
    // Takes F1 without modifiers only; other keys still reach the menu for its normal navigation.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        m_frame->OnHelpKey();
        return true;
    }

private:
    CMainFrame* m_frame;
};

} // namespace

void CMainFrame::InstallMenuHelpKey(QMenu* menu) {
    // The property marks a menu that already has its filter, so repeated calls do not pile up
    // further ones.
    if (!menu || menu->property("qlmHelpKey").toBool()) return;
    menu->setProperty("qlmHelpKey", true);
    menu->installEventFilter(new MenuHelpKey(menu, this));
}

// Returns -1 when no row fits, with the kind left at 2. The sort of id matters for the three bars:
// 59393 asked as a command gives 3150 of kind 2, asked as a control it gives 7050 of kind 7. The
// table is built once, on the first call.
int GetHelpTopicForId(UINT id, int* kind, UINT idKind, int propertyPage) {
    static const std::vector<HelpRow> rows = BuildHelpRows();
    if (kind) *kind = 2;
    // The bars asked as windows.
    if (idKind != 0 && idKind != kHelpIdCommand) {
        const int topic = id == 59392 ? 7000 : id == 32845 ? 7010 : id == 59393 ? 7050 : -1;
        if (topic >= 0) {
            if (kind) *kind = 7;
            return topic;
        }
    }
    for (const HelpRow& row : rows) {
        if (id < row.first || id > row.last) continue;
        // A page-bound row does not fit when the caller passes -1 for the page, and the search
        // goes on to the next row.
        if (row.onlyPage >= 0 && row.onlyPage != propertyPage) continue;
        if (kind) *kind = row.kind;
        return row.topic ? row.topic : int(id);
    }
    return -1;
}

// Walks up from the target twice. The first pass looks for a button with a command, so that the
// command wins over the control ids of the button and its bar; the second takes the nearest widget
// that has a control id. Both stop after the frame.
UINT CMainFrame::HelpIdAt(QWidget* target) const {
    // A toolbar button stands for its command.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (auto* button = qobject_cast<QToolButton*>(w))
            if (QAction* action = button->defaultAction())
                if (const UINT id = CommandOf(action)) return kHelpIdCommand + id;
        if (w == this) break;
    }
    // The optimiser pane answers 150 where none of its controls is.
    CQSlicerView* view = GetSlicerView();
    QWidget* pane = view ? static_cast<QWidget*>(view->Optimizer()) : nullptr;
    for (QWidget* w = target; w; w = w->parentWidget()) {
        // A control inside the pane with an id of its own is met earlier on the way up, so this
        // answers for the rest of the pane. The result is 0x50096, which WinHelp splits into 150
        // and the control kind.
        if (w == pane) return kHelpIdControl + 150;
        if (const int id = qlm::GetDlgCtrlID(w)) return kHelpIdControl + UINT(id);
        if (w == this) break;
    }
    return kHelpIdResource + kFrameResource;
}

void CMainFrame::ShowHelpContents() {
    qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath, HELP_QUIT, 0);
    qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath, HELP_FINDER, 0);
}

// Splits the number, finds a topic and passes it on. Where no topic is found the contents open
// instead.
void CMainFrame::WinHelp(DWORD data, UINT command) {
    (void)command;
    const UINT id = data & 0xFFFF;
    const UINT idKind = data & 0xF0000;
    // Ids of these two sorts are ignored altogether; not even the contents open.
    if (idKind == 0x30000 || idKind == 0x40000) return;
    if (id == 0 && idKind == 0) return ShowHelpContents();
    // Without a property bar the page is -1, so the rows bound to a page are passed over.
    const int page = m_propertyBar ? m_propertyBar->GetCurrentPage() : -1;
    int kind = 2;
    int topic = -1;
    if (idKind == 0 || idKind == kHelpIdCommand || idKind == kHelpIdControl) {
        topic = GetHelpTopicForId(id, &kind, idKind, page);
        if (topic < 0) {
            topic = FallbackTopic(id);
            // Fallback topics are shown as windows. If the fallback also gives -1, the kind no
            // longer matters, since the contents open below.
            kind = 7;
        }
    } else if (idKind == kHelpIdResource) {
        // The frame's id names nothing in particular, so the open menu's topic or the focused
        // control decides. An open menu goes first, and its topic keeps the kind 2 set above.
        if (QApplication::activePopupWidget()) {
            if (!m_popupHelpTopic) return ShowHelpContents();
            topic = m_popupHelpTopic;
        } else {
            QWidget* focus = QApplication::focusWidget();
            const int focusId = focus && focus != this ? qlm::GetDlgCtrlID(focus) : 0;
            if (focusId) topic = GetHelpTopicForId(UINT(focusId), &kind, idKind, page);
            // Passes the focused control's id instead of the frame's, because ShowHelpTopic looks
            // the control up by it to place the pop-up.
            if (topic >= 0) return ShowHelpTopic(kind, UINT(focusId), topic);
        }
    }
    if (topic < 0) return ShowHelpContents();
    ShowHelpTopic(kind, id, topic);
}

// The kinds 2 and 7 need only the topic. The others need the id as well, to find the control
// inside the bar or pane that belongs to the kind.
void CMainFrame::ShowHelpTopic(int kind, UINT id, int topic) {
    if (kind == 2 || kind == 7) {
        qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath + (kind == 2 ? ">defs" : ">s"),
                     HELP_CONTEXT, std::uintptr_t(topic));
        return;
    }
    QWidget* root = nullptr;
    CQSlicerView* view = GetSlicerView();
    switch (kind) {
    case 3: root = view ? static_cast<QWidget*>(view->Optimizer()) : nullptr; break;
    case 4: root = m_propertyBar && m_propertyBar->CurrentPage()
                       ? m_propertyBar->CurrentPage()->GetWindow()
                       : nullptr;
        break;
    case 5: root = m_navigator; break;
    case 6: root = m_paletteBar; break;
    case 8: root = m_rolloverBar; break;
    default: break;
    }
    QWidget* control = FindControl(root, id);
    // A control that is hidden or not found gets no pop-up and no message.
    if (!control) return;
    // The pair of zeros ends the table. The array lives on the stack, so its address is good only
    // until this method returns.
    const HelpPair pairs[2] = {{id, UINT(topic)}, {0, 0}};
    qlm::WinHelp(qlm::HwndFromWidget(control), ContextHelpFilePath, HELP_WM_HELP,
                 reinterpret_cast<std::uintptr_t>(pairs));
}

void CMainFrame::OnHelpKey() {
    // A highlighted menu item names its command.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (QAction* action = menu->activeAction())
            if (const UINT id = CommandOf(action)) return WinHelp(kHelpIdCommand + id, HELP_CONTEXT);
        // Without a highlighted command WinHelp finds the menu still open and uses the menu's
        // topic.
        return WinHelp(kHelpIdResource + kFrameResource, HELP_CONTEXT);
    }
    WinHelp(kHelpIdResource + kFrameResource, HELP_CONTEXT);
}

// No pointer is kept, as the filter removes and deletes itself after a click or Escape.
void CMainFrame::OnContextHelpMode() { new HelpModeFilter(this); }

// Lists the help ids this program can ask for. The leading flag of an entry is false for a topic
// of the main help file and true for a pop-up id.
std::vector<HelpUse> HelpUses() {
    std::vector<HelpUse> uses;
    const auto topic = [&uses](UINT id, const char* where) { uses.push_back({false, id, 0, where}); };
    for (const HelpRow& row : BuildHelpRows())
        for (UINT id = row.first; id <= row.last; ++id) {
            const UINT shown = row.topic ? UINT(row.topic) : id;
            if (row.kind == 2 || row.kind == 7) topic(shown, "command or window");
            else uses.push_back({true, shown, 0, "bar control"});
            // A range with a shared topic is recorded once: 57616 to 57631 gives a single 1085,
            // while 32868 to 32870 gives three entries.
            if (row.topic) break;
        }
    for (UINT id : {59392u, 32845u, 59393u}) {
        int kind = 0;
        topic(UINT(GetHelpTopicForId(id, &kind, kHelpIdControl, -1)), "bar");
    }
    // One id for each topic FallbackTopic can return; a new topic there needs an id here as well.
    for (UINT id : {150u, 245u, 243u, 134u, 248u, 166u, 196u}) topic(UINT(FallbackTopic(id)), "pane or page");
    topic(8030, "新增功能");
    topic(8040, "入门");
    for (UINT page : {103u, 304u, 305u, 308u, 172u, 201u, 207u, 209u})
        topic(UINT(CPrefSheet::PageHelpTopic(page)), "preferences page");
    topic(11080, "organise favourites");
    topic(6010, "batch sheet");
    topic(20325, "open web address");
    topic(6090, "web-page optimisation settings");
    topic(CDlgPageBackground::kHelpTopic, "page background");
    topic(CDlgTableProperties::kHelpTopic, "table properties");
    topic(CDlgCellProperties::kHelpTopic, "cell properties");
    topic(qlm::util::CCropDlg::kHelpContext, "crop");
    topic(qlm::util::CResizeDlg::kHelpContext, "resize");
    for (const auto& [dialog, pairs] : ContextHelpTables())
        for (const HelpPair& pair : pairs) uses.push_back({true, pair.helpId, dialog, "dialog"});
    // Only a pair with both members zero ends the table. A control with help id 0 is skipped and
    // the walk goes on.
    const auto library = [&uses](const HelpPair* pairs, UINT table) {
        for (; pairs->controlId || pairs->helpId; ++pairs)
            if (pairs->helpId) uses.push_back({true, pairs->helpId, table, "dialog"});
    };
    library(qlm::util::CCropDlg::kHelpPairs, qlm::util::CCropDlg::kHelpContext);
    library(qlm::util::CResizeDlg::kHelpPairs, qlm::util::CResizeDlg::kHelpContext);
    return uses;
}
