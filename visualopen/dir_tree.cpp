/*
 * Shows folders as a lazily filled tree and reports the chosen one through two callbacks. An
 * item's children are read at its first expansion, or when GoToPath walks through it, and the path
 * kept in each item ties it to the disk. Each change of the current item passes through
 * OnCurrentChanged, which either hands it to HandleSelection at once or, after a navigation key,
 * parks it in m_pending until the timer fires. m_lastListed keeps one item from being listed twice
 * in a row. Both item pointers are borrowed from the tree and have to be dropped before the tree
 * is cleared.
 */
#include "dir_tree.h"

#include "shell_namespace.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qlm::vo {

namespace {

constexpr int kPathRole = Qt::UserRole;      // the folder; "" for the root
constexpr int kExpandedRole = Qt::UserRole + 1; // children were added once
constexpr int kKeyDelayMs = 500;
// Counted in bytes of the stored path: 260 is still listed, 261 is not.
constexpr std::size_t kMaxListedPath = 260;

std::string PathOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toString().toStdString() : std::string();
}

// Reads the folder itself, so every item added to the tree costs one look a level further down.
bool HasSubFolders(const std::string& folder) {
    std::vector<std::string> children;
    return ShellNamespace().SubFolders(folder, &children) && !children.empty();
}

// Whether `folder` is `ancestor` or lies below it.
bool Within(const std::string& folder, const std::string& ancestor) {
    // The root needs its own case, since the general test would look for a second '/' at index 1.
    // That test wants a '/' right after the ancestor, so "/home/ab" does not lie in "/home/a"
    // although the text begins alike.
    if (ancestor == "/") return !folder.empty() && folder[0] == '/';
    return folder == ancestor ||
           (folder.size() > ancestor.size() && folder.compare(0, ancestor.size(), ancestor) == 0 &&
            folder[ancestor.size()] == '/');
}

} // namespace

CDirTreeWnd::CDirTreeWnd(QWidget* parent) : QWidget(parent), m_tree(new QTreeWidget(this)) {
    m_tree->setObjectName("DirTree");
    m_tree->setHeaderHidden(true);
    // Deep folders widen the column and scroll, rather than being cut off.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tree->setRootIsDecorated(true);
    m_tree->setFocusPolicy(Qt::StrongFocus);
    // The filter sees a key before the tree does, so the timer is already armed when the key moves
    // the current item.
    m_tree->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(m_tree);
    setFocusProxy(m_tree);
    m_keyTimer.setSingleShot(true);
    m_keyTimer.setInterval(kKeyDelayMs);
    // The state is cleared even when the key moved nothing, as with Up on the first item;
    // otherwise the next mouse click would be parked instead of listed. m_pending is emptied
    // before the call because HandleSelection may itself change the selection.
    QObject::connect(&m_keyTimer, &QTimer::timeout, this, [this] {
        m_timerState = 0;
        QTreeWidgetItem* item = m_pending;
        m_pending = nullptr;
        if (item) HandleSelection(item);
    });
    QObject::connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        Populate(item);
    });
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* item) { OnCurrentChanged(item); });
}

QTreeWidgetItem* CDirTreeWnd::MakeRoot() {
    auto* root = new QTreeWidgetItem(m_tree);
    root->setText(0, QString::fromStdString(ShellNamespace().RootName()));
    root->setIcon(0, ShellNamespace().Icon(ShellNamespace().DesktopPath()));
    root->setData(0, kPathRole, QString());
    // The indicator is shown unchecked, as the children are not read until the root is populated.
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return root;
}

QTreeWidgetItem* CDirTreeWnd::AddChild(QTreeWidgetItem* parent, const std::string& folder) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, QString::fromStdString(ShellNamespace().DisplayName(folder)));
    item->setIcon(0, ShellNamespace().Icon(folder));
    item->setData(0, kPathRole, QString::fromStdString(folder));
    item->setChildIndicatorPolicy(HasSubFolders(folder) ? QTreeWidgetItem::ShowIndicator
                                                        : QTreeWidgetItem::DontShowIndicator);
    return item;
}

// Runs once per item: the flag is set before reading, so collapsing and expanding again does not
// read the disk, and only a rebuild picks up later changes.
void CDirTreeWnd::Populate(QTreeWidgetItem* item) {
    if (!item || item->data(0, kExpandedRole).toBool()) return;
    item->setData(0, kExpandedRole, true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::string> children;
    // The root has no path of its own; its children come from the namespace's list of places
    // instead of a folder.
    if (!item->parent() && PathOf(item).empty()) children = ShellNamespace().RootChildren();
    else ShellNamespace().SubFolders(PathOf(item), &children);
    // FindChild keeps a folder that is already present, or is returned twice, down to one item.
    for (const std::string& child : children)
        if (!FindChild(item, child)) AddChild(item, child);
    // Takes the expand mark away when nothing was found after all, for example when the
    // sub-folders vanished since AddChild looked.
    if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    QApplication::restoreOverrideCursor();
}

QTreeWidgetItem* CDirTreeWnd::FindChild(QTreeWidgetItem* parent, const std::string& folder) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (PathOf(parent->child(i)) == folder) return parent->child(i);
    return nullptr;
}

// Picks the child of the root nearest above the folder, then descends one path component at a
// time. The walk stops at the last folder that exists, and that one is selected.
void CDirTreeWnd::GoToPath(const std::string& folder) {
    if (m_tree->topLevelItemCount() == 0) MakeRoot();
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    Populate(root);
    root->setExpanded(true);
    QTreeWidgetItem* current = root;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!path.empty() && path != ShellNamespace().DesktopPath()) {
        // The child of the root the folder lies in: the deepest that holds it.
        QTreeWidgetItem* top = nullptr;
        // With the children "/" and "/home/a", the path "/home/a/b" lies in both, and the longer
        // "/home/a" wins, which saves walking down from "/".
        for (int i = 0; i < root->childCount(); ++i) {
            const std::string start = PathOf(root->child(i));
            if (Within(path, start) && (!top || PathOf(top).size() < start.size())) top = root->child(i);
        }
        if (!top) {
            // A path under the desktop that no child holds leaves the root selected; for other
            // paths a "/" item is added to start from.
            const std::string desktop = ShellNamespace().DesktopPath();
            top = Within(path, desktop) ? nullptr : AddChild(root, "/");
        }
        if (top) {
            current = top;
            std::string walked = PathOf(top);
            while (walked != path) {
                Populate(current);
                current->setExpanded(true);
                // For "/home/a/b" from "/": the search starts at 1, finds the '/' at 5 and gives
                // "/home". From "/home" it starts at 6, finds the one at 7 and gives "/home/a".
                // When no '/' is left, next is the whole path and the loop ends.
                const std::size_t from = walked == "/" ? 1 : walked.size() + 1;
                const std::size_t end = path.find('/', from);
                const std::string next = walked == "/" ? "/" + path.substr(1, end == std::string::npos ? std::string::npos : end - 1)
                                                       : path.substr(0, end);
                QTreeWidgetItem* child = FindChild(current, next);
                if (!child) {
                    // A folder can be on disk yet absent from the listing or from an item
                    // populated earlier; it is then added by hand.
                    if (!QFileInfo(QString::fromStdString(next)).isDir()) break;
                    child = AddChild(current, next);
                }
                current = child;
                walked = next;
            }
        }
    }
    m_tree->setCurrentItem(current);
    m_tree->scrollToItem(current);
    // setCurrentItem signals nothing when the item was current already, so the listing is started
    // here. The other tests leave out an item that was just listed, a selection that has moved on
    // to the root, and one still waiting for the key timer.
    if (m_tree->currentItem() == current && m_lastListed != current && m_timerState == 0)
        HandleSelection(current);
}

void CDirTreeWnd::RebuildToPath(const std::string& folder) {
    // Clearing can signal a change of the current item; the flag makes OnCurrentChanged ignore it.
    // The timer and both pointers are reset first, because clear deletes the items they refer to.
    m_rebuilding = true;
    m_keyTimer.stop();
    m_timerState = 0;
    m_pending = nullptr;
    m_lastListed = nullptr;
    m_tree->clear();
    m_rebuilding = false;
    GoToPath(QFileInfo(QString::fromStdString(folder)).isDir() ? folder : ShellNamespace().DesktopPath());
}

void CDirTreeWnd::SelectParent() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (item && item->parent()) m_tree->setCurrentItem(item->parent());
}

// Also true when nothing is selected.
bool CDirTreeWnd::RootSelected() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    return !item || !item->parent();
}

bool CDirTreeWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QTreeWidgetItem* item = m_tree->currentItem();
        bool arm = false;
        switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down: arm = true; break;
        case Qt::Key_Backspace:
        case Qt::Key_Left:
            // Left on a collapsed item moves to its parent. The delay is armed only when that
            // parent is not the root, so a move to the root is acted on at once.
            arm = item && !item->isExpanded() && item->parent() && item->parent()->parent();
            break;
        // Right on a collapsed item only opens it; on an expanded one it moves to a child, which
        // needs the delay.
        case Qt::Key_Right: arm = item && item->isExpanded(); break;
        default: break;
        }
        if (arm) {
            // Starting a running timer restarts it: keys at 0, 200 and 400 ms lead to one listing
            // at 900 ms.
            m_timerState = 1;
            m_keyTimer.start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CDirTreeWnd::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    m_tree->setFocus();
}

void CDirTreeWnd::OnCurrentChanged(QTreeWidgetItem* item) {
    if (m_rebuilding || !item) return;
    if (m_timerState == 1) {
        // Each further move overwrites the last, so only the item where the keys came to rest is
        // listed.
        m_pending = item;
        return;
    }
    HandleSelection(item);
}

// Reports the root flag before the folder. The root is listed as the desktop folder, since its own
// path is empty.
void CDirTreeWnd::HandleSelection(QTreeWidgetItem* item) {
    m_timerState = 0;
    if (item == m_lastListed) return;
    // Set before the callbacks and before the jump to the root below, which comes back into this
    // function through OnCurrentChanged with another item.
    m_lastListed = item;
    if (!item->parent()) {
        if (onRootSelected) onRootSelected(true);
        if (onListFolder) onListFolder(ShellNamespace().DesktopPath());
        return;
    }
    if (onRootSelected) onRootSelected(false);
    const std::string folder = PathOf(item);
    std::vector<std::string> children;
    if (!ShellNamespace().SubFolders(folder, &children)) {
        // A folder that cannot be entered sends the selection to the root.
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
        return;
    }
    // The item stays selected and the root flag has been reported, but no listing is requested.
    if (folder.size() > kMaxListedPath) return;
    if (onListFolder) onListFolder(folder);
}

} // namespace qlm::vo
