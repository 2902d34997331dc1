// The item model behind the thumbnail grid: the scanned items of the listed
// folder, their grid object, filtering, sorting and the hand-over of the
// worker's thumbnails. Every listing and every re-sort starts a new
// generation; what a stale pass hands over is dropped.
#pragma once

#include "image_folder.h"
#include "q32clips.h"
#include "thumbnail_worker.h"

#include <functional>
#include <mutex>

namespace qlm::vo {

class CImageFolder final : public IThumbnailTarget {
public:
    CImageFolder();
    ~CImageFolder() override;
    CImageFolder(const CImageFolder&) = delete;
    CImageFolder& operator=(const CImageFolder&) = delete;

    // Worker-side events, called on the worker thread; the owner posts them
    // to the UI thread.
    std::function<void(unsigned generation)> onPassEnded;
    std::function<void(unsigned generation, int index)> onIconWanted;
    std::function<void()> onPictureArrived;

    // The grid's settings: the event callback, selection and dragging.
    void SetGridSettings(Q32IIOCallback callback, bool multiSelect, bool dragOut);
    void SetLook(int thumbnailSize, COLORREF background);
    // The picture of items without a thumbnail (copied).
    void SetPlaceholder(HBUF placeholder);

    // Replaces the items with the folder's files of listedPattern (images
    // those of imagesPattern) and makes a new grid object for them; true
    // when items were found.
    bool Scan(const std::string& folder, const std::string& listedPattern,
              const std::string& imagesPattern);
    // Empties the model (a new grid object without items).
    void Clear();
    void AttachGrid(QWidget* window);
    void DetachGrid();
    HIIO Grid() const { return m_grid; }
    unsigned Generation() const;
    const std::string& Folder() const { return m_folder; }

    int Count() const;
    CImageInfo Item(int index) const;
    std::vector<CImageInfo> Items() const;
    // The model index of a grid item, or -1.
    int IndexOf(LONG gridItem) const;
    // Labels of the grid's selected items, in grid order.
    std::vector<std::string> SelectedNames() const;
    // Selects the items whose names are listed (exact names); nothing else.
    void SelectNames(const std::vector<std::string>& names);
    void SelectAll();
    // Number of items the grid shows.
    int ShownCount() const;
    // Shows exactly the items the test admits, hiding the others.
    void ShowOnly(const std::function<bool(const CImageInfo&)>& admit);
    // Orders the grid and the items by key and order; a new generation.
    void Sort(UINT sortKey, UINT order);
    bool AllMade() const { return m_allMade; }
    void SetAllMade(bool made) { m_allMade = made; }
    // The tool tip of a grid item ("" when it has none yet).
    std::string TipText(LONG gridItem) const;
    // An icon thumbnail made on the UI thread for an item of the generation.
    void SetIconPicture(unsigned generation, int index, HBUF picture, HPALETTE palette);

    // IThumbnailTarget
    bool ItemToMake(unsigned generation, int index, std::string* path, bool* imageFlag,
                    bool* done) override;
    void Deliver(unsigned generation, int index, Thumbnail thumbnail, const InfoText* info) override;
    void RequestIcon(unsigned generation, int index) override;
    void PassEnded(unsigned generation) override;

private:
    void NewGrid();
    void ConfigureGrid();

    mutable std::mutex m_mutex; // items, generation and the grid's pictures
    std::vector<CImageInfo> m_items;
    unsigned m_generation = 1;
    std::string m_folder;
    HIIO m_grid = 0;
    QWidget* m_window = nullptr;
    Q32IIOCallback m_callback = nullptr;
    bool m_multiSelect = false;
    bool m_dragOut = false;
    int m_thumbnailSize = 64;
    COLORREF m_background = kThumbnailBackground;
    HBUF m_placeholder = 0;
    bool m_allMade = false;
};

} // namespace qlm::vo
