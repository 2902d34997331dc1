/*
 * Makes thumbnails on a thread of its own, a pass at a time, and hands each result to the target.
 * Start must come before StartPass, which wakes the loop in Run; Run repeats MakeThumbnails until
 * a pass needs no jump, then reports the end. Stop raises the abort flag, which is checked between
 * items and inside the picture reads, and waits for the done signal.
 */
#include "thumbnail_worker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

namespace qlm::vo {

namespace {
constexpr int kStopWaitMs = 1000;
}

ThumbnailWorker::ThumbnailWorker(IThumbnailTarget* target) : m_target(target) {}

// The quit flag is set before the start signal, because Run looks at it only after waking; the
// other order could send the thread back to waiting and hang the join.
ThumbnailWorker::~ThumbnailWorker() {
    if (!m_thread.joinable()) return;
    Stop();
    m_quit.store(true);
    m_start.Set();
    m_thread.join();
}

bool ThumbnailWorker::Start() {
    if (m_thread.joinable()) return true;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Busy is set here, not only in Run, so that a Stop straight after this call sees a pass although
// the thread has not woken yet.
void ThumbnailWorker::StartPass(unsigned generation) {
    m_generation.store(generation);
    m_busy.store(true);
    m_start.Set();
}

bool ThumbnailWorker::Stop() {
    // A pass that ended by itself left its done signal set; it is taken away here, or the wait
    // below would return at once for the wrong pass.
    m_done.TryWait();
    if (!m_busy.load()) return true;
    m_abort.store(true);
    const bool stopped = m_done.Wait(kStopWaitMs) || !m_busy.load();
    m_abort.store(false);
    return stopped;
}

void ThumbnailWorker::Run() {
    // The lowest ordinary priority: below the UI, never starved outright.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
    for (;;) {
        m_start.Wait();
        if (m_quit.load()) return;
        if (!m_abort.load()) {
            m_busy.store(true);
            const unsigned generation = m_generation.load();
            while (MakeThumbnails(generation) && !m_abort.load()) {
            }
            if (!m_abort.load()) m_target->PassEnded(generation);
        }
        m_busy.store(false);
        m_done.Set();
    }
}

bool ThumbnailWorker::MakeThumbnails(unsigned generation) {
    bool jumped = false;
    int previous = -1;
    std::string path;
    bool imageFlag = false, done = false;
    // A request for item 40 while 3 is next makes 40, 41 and so on to the end; the true result
    // then brings another pass from 0, which skips finished items and fills 3 to 39.
    for (int index = 0;; ++index) {
        const int requested = m_requested.load();
        if (requested >= 0 && requested != previous) {
            previous = requested;
            if (m_target->ItemToMake(generation, requested, &path, &imageFlag, &done)) {
                index = requested;
                jumped = true;
                // Asked once: the next pass fills what the jump skipped.
                int asked = requested;
                // Cleared only if it still holds the item just taken, so a newer request from the
                // UI thread is not lost.
                m_requested.compare_exchange_strong(asked, -1);
            }
        }
        if (m_abort.load()) return false;
        if (!m_target->ItemToMake(generation, index, &path, &imageFlag, &done)) break;
        if (done) continue;
        MakeOne(generation, index, path, imageFlag);
    }
    return jumped;
}

void ThumbnailWorker::MakeOne(unsigned generation, int index, const std::string& path,
                              bool imageFlag) {
    if (!imageFlag) {
        m_target->RequestIcon(generation, index);
        return;
    }
    const AbortCheck aborted = [this] { return m_abort.load(); };
    Thumbnail thumbnail;
    InfoText info;
    bool haveInfo = false;
    if (ReadImageThumbnail(path, aborted, &thumbnail, m_background.load())) {
        haveInfo = MakeInfoText(path, &info);
        if (thumbnail.severalFrames &&
            !ReadFrames(path, aborted, &thumbnail.frames, &thumbnail.delays))
            thumbnail.frames.clear();
    }
    // An aborted item is freed here, since ownership passes to the target only with Deliver.
    if (m_abort.load()) {
        thumbnail.Free();
        return;
    }
    m_target->Deliver(generation, index, thumbnail, haveInfo ? &info : nullptr);
}

} // namespace qlm::vo
