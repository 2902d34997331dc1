// An auto-reset event: Set wakes one waiter, or the next one to wait when
// nobody waits; a wait takes the signal away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qlm {

class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        m_condition.notify_one();
    }
    // True when the event was signalled within the time (negative: no limit).
    bool Wait(int milliseconds = -1) {
        std::unique_lock lock(m_mutex);
        if (milliseconds < 0) m_condition.wait(lock, [this] { return m_signalled; });
        else if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                       [this] { return m_signalled; }))
            return false;
        m_signalled = false;
        return true;
    }
    // Takes a pending signal away without waiting; true when there was one.
    bool TryWait() { return Wait(0); }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};

} // namespace qlm
