// The two edits of the program's pages and dialogs. Both keep the editing
// keys (Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z, Backspace, Insert, Delete) from the
// window's shortcuts.
//
// CTextEdit posts (control id, 1) to its parent on each change while its
// notification is on, and its empty-text command when it is enabled holding
// nothing but blanks.
#pragma once

#include "wintypes.h"

#include <QLineEdit>

class QKeyEvent;

namespace qlm {
// True for the editing keys the edits keep from the window's shortcuts.
bool IsEditingKey(const QKeyEvent& event);
} // namespace qlm

class CTextEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CTextEdit(QWidget* parent = nullptr, int id = 0);

    // Limits the text when maxChars >= 0 (0: the largest limit), turns the
    // notification on and keeps the empty-text command (0: none).
    void SetNotify(int maxChars, UINT emptyCommand);
    void GetText(QString& out) const { out = text(); }
    // Sets the text without notifying.
    void SetTextQuiet(const QString& text);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_notify = false;
    UINT m_emptyCommand = 0;
};
