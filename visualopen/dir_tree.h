// The folder tree of the visual open dialog: the shell namespace from
// "Desktop" down, folders only, children added when an item is first
// expanded. Selecting a folder lists it; moves by keyboard are acted on
// 500 ms after the last key so that scrolling does not list every folder.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace qlm::vo {

class CDirTreeWnd final : public QWidget {
public:
    explicit CDirTreeWnd(QWidget* parent);

    // A folder was selected: its path ("" for a place that is not a folder);
    // and whether the root is selected now.
    std::function<void(const std::string& folder)> onListFolder;
    std::function<void(bool rootSelected)> onRootSelected;

    // Walks the tree from the root down to the folder, adding what is
    // missing, and selects it (which lists it).
    void GoToPath(const std::string& folder);
    // Builds the tree again down to the folder (the desktop folder when it
    // does not exist).
    void RebuildToPath(const std::string& folder);
    void SelectParent();
    bool RootSelected() const;

    QTreeWidget* Tree() const { return m_tree; }
    QTimer& KeyTimer() { return m_keyTimer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QTreeWidgetItem* MakeRoot();
    QTreeWidgetItem* AddChild(QTreeWidgetItem* parent, const std::string& folder);
    void Populate(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* item);
    void HandleSelection(QTreeWidgetItem* item);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const std::string& folder);

    QTreeWidget* m_tree;
    QTimer m_keyTimer;
    int m_timerState = 0; // 0 none, 1 armed
    QTreeWidgetItem* m_pending = nullptr;
    QTreeWidgetItem* m_lastListed = nullptr;
    bool m_rebuilding = false;
};

} // namespace qlm::vo
