// CNumEdit: an integer edit with a range and an optional spin buddy. A change
// is validated 880 ms after the last keystroke, on losing the focus or on
// Enter: a number outside the range is corrected to the nearer end, a text
// that is no number to the maximum, each correction with the range prompt.
// Every validation of a change posts (control id, 1) to the parent.
#pragma once

#include "wintypes.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <climits>

class CSpinButtonCtrl;

class CNumEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kValidateDelayMs = 880;

    explicit CNumEdit(QWidget* parent = nullptr, int id = 0);

    // Takes the next window as spin buddy when it is a spin control, gives it
    // the range, and shows min; changes are validated from then on.
    void SetRange(int min, int max);
    // Writes the value clamped into the range; value - min, or -1 when it was
    // clamped.
    int SetValue(int value);
    // offset + min; with -1 the offset comes from the text (the number minus
    // min when it is a number in the range, else -1).
    int GetValue(int offset = -1) const;
    // Enables or disables the edit and its spin buddy.
    void EnableWindow(BOOL enable);
    // Validates a pending change; FALSE when the value was corrected.
    BOOL Validate();

    // Turns validation off (changes are then taken as they are).
    void SetValidate(BOOL validate) { m_validate = validate; }
    // ES_WANTRETURN: Enter stays in the edit.
    void SetWantReturn(bool want) { m_wantReturn = want; }

    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }
    bool IsPending() const { return m_pending; }
    CSpinButtonCtrl* GetSpinBuddy() const { return m_spin.data(); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void OnChanged();
    // The text as a number (signed only when min < 0); false when it is none.
    bool ReadNumber(long long& value) const;
    void WriteQuiet(int value);

    bool m_pending = false;
    int m_min = 1;
    int m_max = INT_MAX;
    bool m_armed = false;
    bool m_validate = true;
    bool m_wantReturn = false;
    QPointer<CSpinButtonCtrl> m_spin;
    QTimer m_timer;
};
