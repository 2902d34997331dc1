/*
 * Keeps a registry of the live one-shot timers, so that FireAllPending can end every wait at once.
 * A normal timeout, FireNow and FireAllPending all end in Fire, which stops the timer before
 * calling back. Start stamps each timer from a shared counter, and that stamp sets the firing
 * order.
 */
#include "commit_timer.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace qlm {

namespace {
// Live timers of the (single) UI thread, for FireAllPending.
std::vector<COneShotTimer*>& LiveTimers() {
    static std::vector<COneShotTimer*> timers;
    return timers;
}
quint64 g_startCounter = 0;
} // namespace

COneShotTimer::COneShotTimer(std::function<void()> callback, QObject* parent)
    : QObject(parent), m_timer(new QTimer(this)), m_callback(std::move(callback)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &COneShotTimer::Fire);
    LiveTimers().push_back(this);
}

COneShotTimer::~COneShotTimer() { std::erase(LiveTimers(), this); }

void COneShotTimer::Start(int milliseconds) {
    // A restart takes a new stamp, so a timer started first but restarted last fires last.
    m_startOrder = ++g_startCounter;
    m_timer->start(milliseconds);
}

void COneShotTimer::Stop() { m_timer->stop(); }

bool COneShotTimer::IsPending() const { return m_timer->isActive(); }

int COneShotTimer::Interval() const { return m_timer->interval(); }

bool COneShotTimer::FireNow() {
    if (!m_timer->isActive()) return false;
    Fire();
    return true;
}

void COneShotTimer::Fire() {
    // Stopped first, so the callback sees no pending commit and may call Start again.
    m_timer->stop();
    if (m_callback) m_callback();
}

int COneShotTimer::FireAllPending() {
    // A copy, because callbacks may create or delete timers and so change the live list.
    std::vector<COneShotTimer*> pending;
    for (COneShotTimer* t : LiveTimers())
        if (t->IsPending()) pending.push_back(t);
    std::sort(pending.begin(), pending.end(),
              [](const COneShotTimer* a, const COneShotTimer* b) {
                  return a->m_startOrder < b->m_startOrder;
              });
    int fired = 0;
    for (COneShotTimer* t : pending) {
        // A commit may delete other timers: fire only those still alive.
        if (std::find(LiveTimers().begin(), LiveTimers().end(), t) == LiveTimers().end()) continue;
        if (t->FireNow()) ++fired;
    }
    return fired;
}

} // namespace qlm
