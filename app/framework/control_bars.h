// The frame's control bars: toolbars built from a toolbar resource, dialog
// bars that dock at the frame's sides or float, and the status bar with its
// panes. Each bar carries its id; the frame finds it by that id.
#pragma once

#include "cmd_target.h"

#include <QDockWidget>
#include <QStatusBar>
#include <QToolBar>

#include <string>
#include <vector>

class CFrameWnd;
class QLabel;

// The bar id of a bar widget (toolbar, dialog bar or status bar); 0 for none.
UINT GetBarId(const QWidget* bar);
void SetBarId(QWidget* bar, UINT id);

class CToolBar final : public QToolBar {
public:
    explicit CToolBar(CFrameWnd* owner);

    // Builds the buttons of the toolbar resource; FALSE when there is none.
    BOOL LoadToolBar(UINT resourceId);
    UINT GetResourceId() const { return m_resourceId; }

    // The index of the command's button (separators count), -1 when none.
    int CommandToIndex(UINT id) const;
    UINT GetItemId(int index) const;
    QAction* GetButton(UINT id) const;
    void HideButton(UINT id, BOOL hide);
    BOOL IsButtonHidden(UINT id) const;
    // Puts the widget in place of the button at index, as a separator of the
    // given width carrying the id (the class library's trick for combos in
    // toolbars). FALSE for a bad index.
    BOOL ReplaceButtonWithWidget(int index, UINT id, QWidget* widget, int width);

    // Applies the commands' states to the buttons.
    void UpdateButtons(CCmdTarget& route);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CFrameWnd* m_owner;
    UINT m_resourceId = 0;
    std::vector<QAction*> m_items; // one per resource entry, separators included
};

// A bar holding a page of controls. Commands of its controls go to its own
// map first, then to the frame.
class CDialogBar : public QDockWidget, public CCmdTarget {
public:
    explicit CDialogBar(CFrameWnd* owner);

    // Installs the content and the ids; the template id names the dialog
    // resource the content was made from.
    BOOL Create(QWidget* content, UINT templateId, UINT barId);
    UINT GetTemplateId() const { return m_templateId; }
    QWidget* GetContent() const { return widget(); }
    CFrameWnd* GetOwnerFrame() const { return m_owner; }

    BOOL OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) override;
    // A command posted by one of its controls; code 0 (a click) runs the
    // command through the map, other notifications are for subclasses.
    virtual void OnControlNotify(UINT id, UINT code, QWidget* control);

protected:
    bool event(QEvent* event) override;

private:
    CFrameWnd* m_owner;
    UINT m_templateId = 0;
};

class CStatusBar final : public QStatusBar {
public:
    explicit CStatusBar(QWidget* parent = nullptr);

    // One pane per id: the first stretches and shows messages; each other is
    // sized by the text of its string id.
    BOOL SetIndicators(const std::vector<UINT>& ids);
    int GetPaneCount() const { return int(m_panes.size()); }
    // Setting a pane's text enables it; a disabled pane shows no text.
    BOOL SetPaneText(int index, const std::string& text, BOOL update = TRUE);
    void DisablePane(int index);
    bool IsPaneEnabled(int index) const;
    std::string GetPaneText(int index) const;

private:
    std::vector<QLabel*> m_panes;
};
