// A one-shot timer that commits an edit a moment after the last change:
// each Start() restarts the wait, the callback runs once when it ends (or at
// once through FireNow(), for the focus leaving the control or Enter), and
// Stop() drops a pending commit.
#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace qlm {

class COneShotTimer final : public QObject {
public:
    explicit COneShotTimer(std::function<void()> callback, QObject* parent = nullptr);
    ~COneShotTimer() override;

    void Start(int milliseconds);
    void Stop();
    bool IsPending() const;
    int Interval() const;
    // Runs a pending commit now; false when none was pending.
    bool FireNow();

    // Runs every pending commit timer of the thread now, oldest first, so a
    // test can end the wait without sleeping; the number fired.
    static int FireAllPending();

private:
    void Fire();

    QTimer* m_timer;
    std::function<void()> m_callback;
    quint64 m_startOrder = 0;
};

} // namespace qlm
