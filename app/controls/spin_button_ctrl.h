// CSpinButtonCtrl: the up-down control of the class library, two arrows that
// step a number and write it into their buddy edit. The number edits take
// the window after them as their buddy when it is one of these.
#pragma once

#include "wintypes.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ GetMinimum)
    Q_PROPERTY(int maximum READ GetMaximum)
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr, int id = 0);

    // The range in either order (the platform's up-down control counts down
    // when lower > upper); the position is kept inside it.
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    int GetMinimum() const { return std::min(m_lower, m_upper); }
    int GetMaximum() const { return std::max(m_lower, m_upper); }

    // The edit that shows the position (its keys step it); null for none.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_buddy.data(); }

    // The position, read from the buddy's text when there is one.
    int GetPos32() const;
    // Sets the position (kept in the range) and writes it to the buddy.
    int SetPos32(int position);
    // One step up (+1) or down (-1), as a click on an arrow.
    void Step(int delta);
    // Asked before each step with the change of position it would make;
    // the change it returns is made instead (0: none).
    void SetDeltaFilter(std::function<int(int change)> filter) { m_filter = std::move(filter); }

    QSize sizeHint() const override;

protected:
    // The buddy's Up and Down keys step once, Page Up and Page Down ten times.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_lower = 100; // the platform's default range runs from 100 down to 0
    int m_upper = 0;
    int m_position = 0;
    QPointer<QLineEdit> m_buddy;
    std::function<int(int)> m_filter;
    QToolButton* m_up;
    QToolButton* m_down;
};
