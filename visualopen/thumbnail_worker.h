// The thumbnail worker: one thread per dialog, at the lowest priority, that
// makes the thumbnails of the listed items one by one. The UI thread starts
// a pass (StartPass) and stops it (Stop); the grid asks for the item the user
// looks at (RequestIndex). Data crosses only through the target's lock and
// the atomics here: every pass has a generation, and the target drops what a
// stale pass hands over.
#pragma once

#include "event_object.h"
#include "thumbnail_reader.h"

#include <atomic>
#include <string>
#include <thread>

namespace qlm::vo {

// What the worker works on; called on the worker thread. The target locks
// its own data and answers false for a stale generation.
class IThumbnailTarget {
public:
    virtual ~IThumbnailTarget() = default;
    // The item at index of the pass's listing: its path, whether it is an
    // image and whether its thumbnail was made. False past the end or when
    // the listing changed.
    virtual bool ItemToMake(unsigned generation, int index, std::string* path, bool* imageFlag,
                            bool* done) = 0;
    // Hands over the item's result in one step (the thumbnail, empty for the
    // placeholder, and its texts when known); the target owns it afterwards
    // and frees it when the generation is stale.
    virtual void Deliver(unsigned generation, int index, Thumbnail thumbnail,
                         const InfoText* info) = 0;
    // An item that is not an image: its icon is made on the UI thread; the
    // target counts the item as done from now on.
    virtual void RequestIcon(unsigned generation, int index) = 0;
    // A pass ran to its end (posted to the UI thread by the target).
    virtual void PassEnded(unsigned generation) = 0;
};

class ThumbnailWorker {
public:
    explicit ThumbnailWorker(IThumbnailTarget* target);
    ~ThumbnailWorker(); // stops a pass and ends the thread
    ThumbnailWorker(const ThumbnailWorker&) = delete;
    ThumbnailWorker& operator=(const ThumbnailWorker&) = delete;

    // Starts the thread; false when it cannot be made.
    bool Start();
    // Starts a pass over the listing of the generation.
    void StartPass(unsigned generation);
    // Stops a running pass: waits at most 1000 ms, returning as soon as the
    // worker has stopped; with no pass running it only takes a pending done
    // signal away. True when no pass runs afterwards.
    bool Stop();
    // The item the grid wants next (-1 none).
    void RequestIndex(int index) { m_requested.store(index); }
    // The colour transparent parts of pictures are composed over.
    void SetBackground(COLORREF colour) { m_background.store(colour); }
    bool Busy() const { return m_busy.load(); }
    bool Aborted() const { return m_abort.load(); }

private:
    void Run();
    // One pass from index 0; true when it jumped to a requested item.
    bool MakeThumbnails(unsigned generation);
    void MakeOne(unsigned generation, int index, const std::string& path, bool imageFlag);

    IThumbnailTarget* m_target;
    std::thread m_thread;
    AutoResetEvent m_start;
    AutoResetEvent m_done;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_requested{-1};
    std::atomic<unsigned> m_generation{0};
    std::atomic<COLORREF> m_background{kThumbnailBackground};
};

} // namespace qlm::vo
