/*
 * Keeps a mutex-guarded list of scanned images in step with a grid object that knows an image by
 * the number in gridItem. Scan, Clear and Sort raise the generation under the lock; ItemToMake,
 * Deliver, RequestIcon and SetIconPicture carry the generation they belong to and do nothing to
 * the items once it or the index no longer fits. Selection and visibility live in the grid and are
 * read back from it. The event functions run after the lock is released, so their handlers may
 * call back into the model.
 */
#include "image_model.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace qlm::vo {

namespace {

// Asks twice: with a null list the grid answers only the number of ids, which sizes the vector for
// the second call. A negative answer counts as none, and the count left in the list sets the final
// length.
std::vector<LONG> GridIds(HIIO grid, int operation) {
    std::vector<LONG> ids(std::size_t(std::max<std::intptr_t>(0, q32IIOAction(grid, operation, 0, nullptr))));
    Q32IdList list{DWORD(ids.size()), ids.data()};
    if (!ids.empty()) q32IIOAction(grid, operation, 0, &list);
    ids.resize(list.count);
    return ids;
}

void SetIdList(HIIO grid, int operation, std::intptr_t argument, std::vector<LONG>& ids) {
    Q32IdList list{DWORD(ids.size()), ids.data()};
    q32IIOAction(grid, operation, argument, &list);
}

} // namespace

// Makes a grid at once, set up from the member defaults, so the other methods have one to work on
// before the first Scan.
CImageFolder::CImageFolder() { NewGrid(); }

CImageFolder::~CImageFolder() {
    q32DestroyIIO(m_grid);
    if (m_placeholder) buf32Free(m_placeholder);
}

// The values are kept in members because NewGrid replaces the grid object and ConfigureGrid has to
// set up the new one alike.
void CImageFolder::SetGridSettings(Q32IIOCallback callback, bool multiSelect, bool dragOut) {
    m_callback = callback;
    m_multiSelect = multiSelect;
    m_dragOut = dragOut;
    ConfigureGrid();
}

void CImageFolder::SetLook(int thumbnailSize, COLORREF background) {
    m_thumbnailSize = thumbnailSize;
    m_background = background;
    ConfigureGrid();
}

void CImageFolder::SetPlaceholder(HBUF placeholder) {
    if (m_placeholder) buf32Free(m_placeholder);
    // Cleared before the copy, so a null argument leaves no freed handle behind for the destructor
    // to free again.
    m_placeholder = 0;
    if (placeholder) buf32DupBuf(placeholder, &m_placeholder);
}

// Scan and Clear call this with m_mutex held, so it must not lock: the mutex is not recursive.
// Grid item numbers handed out earlier are void afterwards.
void CImageFolder::NewGrid() {
    if (m_grid) q32DestroyIIO(m_grid);
    m_grid = q32CreateIIO(0);
    q32IIOAction(m_grid, kIioCreated, 1, nullptr);
    ConfigureGrid();
    q32IIOAction(m_grid, kIioSettingsDone, 1, nullptr);
}

void CImageFolder::ConfigureGrid() {
    Q32IIOSettings settings;
    // The current settings are read first, so fields not set below go back to the grid unchanged.
    q32IIOAction(m_grid, kIioGetSettings, 0, &settings);
    settings.style = 2;
    settings.labels = 1;
    settings.tips = 1;
    settings.frames = 1;
    settings.dragMode = m_dragOut ? 2 : 0;
    settings.selection = m_multiSelect ? -1 : -2;
    settings.spacing = 4;
    settings.maxWidth = kThumbnailBox;
    settings.maxHeight = kThumbnailBox;
    settings.callback = m_callback;
    q32IIOAction(m_grid, kIioSetSettings, 0, &settings);
    q32IIOAction(m_grid, kIioThumbnailSize, m_thumbnailSize, nullptr);
    q32IIOAction(m_grid, kIioBackground, std::intptr_t(m_background), nullptr);
}

bool CImageFolder::Scan(const std::string& folder, const std::string& listedPattern,
                        const std::string& imagesPattern) {
    // The folder is read before the lock is taken, so the worker does not wait for the disk. The
    // generation, items and grid then change under one lock, and a worker call meets either the
    // old listing or the new one.
    std::vector<CImageInfo> items = ScanFolder(folder, listedPattern, imagesPattern);
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_allMade = false;
    m_folder = folder;
    m_items = std::move(items);
    NewGrid();
    for (CImageInfo& item : m_items) {
        Q32IIItem record;
        // One byte of the label is left for the closing NUL; a longer name is cut in the grid,
        // while item.name stays whole.
        std::memcpy(record.label, item.name.data(), std::min(item.name.size(), sizeof record.label - 1));
        item.gridItem = q32IIAction(m_grid, kIiAdd, 0, &record);
        // Adding stops at the first refusal, but the images stay in m_items; SelectNames and
        // ShowOnly pass over a negative item number.
        if (item.gridItem < 0) break;
        q32IIAction(m_grid, kIiNew, item.gridItem, nullptr);
    }
    // The window was attached to the grid object just destroyed, so the new one has to be attached
    // again.
    if (m_window) q32IIOAction(m_grid, kIioAttach, 1, m_window);
    return !m_items.empty();
}

void CImageFolder::Clear() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_allMade = false;
    m_items.clear();
    NewGrid();
    if (m_window) q32IIOAction(m_grid, kIioAttach, 1, m_window);
}

void CImageFolder::AttachGrid(QWidget* window) {
    m_window = window;
    q32IIOAction(m_grid, kIioAttach, 1, window);
}

void CImageFolder::DetachGrid() {
    q32IIOAction(m_grid, kIioAttach, 0, m_window);
    m_window = nullptr;
}

unsigned CImageFolder::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

int CImageFolder::Count() const {
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

// Returns a copy, since a reference could dangle once the lock is gone; an index out of range
// gives a default item.
CImageInfo CImageFolder::Item(int index) const {
    std::lock_guard lock(m_mutex);
    return index >= 0 && std::size_t(index) < m_items.size() ? m_items[std::size_t(index)] : CImageInfo();
}

std::vector<CImageInfo> CImageFolder::Items() const {
    std::lock_guard lock(m_mutex);
    return m_items;
}

// The index holds only until the next Scan, Clear or Sort, so it belongs together with the
// generation it was looked up in.
int CImageFolder::IndexOf(LONG gridItem) const {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].gridItem == gridItem) return int(i);
    return -1;
}

std::vector<std::string> CImageFolder::SelectedNames() const {
    std::vector<std::string> names;
    for (LONG id : GridIds(m_grid, kIioGetSelection)) {
        Q32IIItem record;
        if (q32IIAction(m_grid, kIiGet, id, &record)) names.push_back(record.label);
    }
    return names;
}

void CImageFolder::SelectNames(const std::vector<std::string>& names) {
    q32IIOAction(m_grid, kIioSelect, 0, nullptr);
    std::vector<LONG> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const CImageInfo& item : m_items)
            if (item.gridItem >= 0 && std::find(names.begin(), names.end(), item.name) != names.end())
                ids.push_back(item.gridItem);
    }
    if (!ids.empty()) SetIdList(m_grid, kIioSelect, 0, ids);
}

void CImageFolder::SelectAll() {
    std::vector<LONG> ids = GridIds(m_grid, kIioGetOrder);
    if (!ids.empty()) SetIdList(m_grid, kIioSelect, 0, ids);
}

int CImageFolder::ShownCount() const {
    return int(q32IIOAction(m_grid, kIioGetOrder, q32IIOAction(m_grid, kIioView, 0, nullptr), nullptr));
}

// The test runs with m_mutex held and must not call this object's locking methods, such as Count
// or Item. Hiding all items before showing the admitted ones makes the result independent of the
// filter before.
void CImageFolder::ShowOnly(const std::function<bool(const CImageInfo&)>& admit) {
    std::vector<LONG> all;
    std::vector<LONG> shown;
    {
        std::lock_guard lock(m_mutex);
        for (const CImageInfo& item : m_items) {
            if (item.gridItem < 0) continue;
            all.push_back(item.gridItem);
            if (admit(item)) shown.push_back(item.gridItem);
        }
    }
    if (!all.empty()) SetIdList(m_grid, kIioHide, 0, all);
    // Showing takes one id a call, carried in the pointer argument itself, where hiding takes a
    // list.
    for (LONG id : shown)
        q32IIOAction(m_grid, kIioShow, 0, reinterpret_cast<void*>(std::intptr_t(id)));
}

void CImageFolder::Sort(UINT sortKey, UINT order) {
    const std::intptr_t view = q32IIOAction(m_grid, kIioView, 0, nullptr);
    std::vector<LONG> ids = GridIds(m_grid, kIioGetOrder);
    std::lock_guard lock(m_mutex);
    // Indexes the worker was given would point at other images after the reorder, so its calls
    // from before must go stale.
    ++m_generation;
    std::vector<int> indexes;
    // Translates grid ids to item indexes, since SortIndexes compares the items; ids without an
    // item drop out.
    for (LONG id : ids)
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].gridItem == id) indexes.push_back(int(i));
    SortIndexes(&indexes, m_items, sortKey, order);
    std::vector<LONG> sorted;
    for (int i : indexes) sorted.push_back(m_items[std::size_t(i)].gridItem);
    if (!sorted.empty()) SetIdList(m_grid, kIioSetOrder, view, sorted);
    // The items are reordered only when the grid's order names all of them. With 5 items and 3
    // ids, moving just the 3 would lose the other 2, so then only the grid is sorted.
    if (indexes.size() == m_items.size()) {
        std::vector<CImageInfo> items;
        for (int i : indexes) items.push_back(std::move(m_items[std::size_t(i)]));
        m_items = std::move(items);
    }
}

std::string CImageFolder::TipText(LONG gridItem) const {
    std::lock_guard lock(m_mutex);
    for (const CImageInfo& item : m_items)
        if (item.gridItem == gridItem) return item.infoText;
    return "";
}

void CImageFolder::SetIconPicture(unsigned generation, int index, HBUF picture, HPALETTE palette) {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || index < 0 || std::size_t(index) >= m_items.size()) return;
    CImageInfo& item = m_items[std::size_t(index)];
    Q32IIItem record;
    record.buffer = picture ? picture : m_placeholder;
    // The palette belongs to the picture, so the placeholder goes without one. The picture is not
    // freed here and stays the caller's.
    record.palette = picture ? palette : 0;
    q32IIAction(m_grid, kIiSetImage, item.gridItem, &record);
    item.pending = false;
    item.done = true;
}

// Copies out what is needed to read the file, so the worker can work without the lock. The results
// are untouched when it returns false.
bool CImageFolder::ItemToMake(unsigned generation, int index, std::string* path, bool* imageFlag,
                              bool* done) {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || index < 0 || std::size_t(index) >= m_items.size()) return false;
    // A folder ending in a slash gets no second one: "/" and "a.png" give "/a.png". An empty
    // folder leaves the bare name.
    const CImageInfo& item = m_items[std::size_t(index)];
    *path = m_folder.empty() || m_folder.back() == '/' ? m_folder + item.name : m_folder + "/" + item.name;
    *imageFlag = item.imageFlag;
    *done = item.done;
    return true;
}

// Takes over the thumbnail's handles and frees them even when the delivery is stale, so the caller
// must not free or use them afterwards. A null info leaves the item's texts and size as they were.
void CImageFolder::Deliver(unsigned generation, int index, Thumbnail thumbnail, const InfoText* info) {
    {
        std::lock_guard lock(m_mutex);
        if (generation == m_generation && index >= 0 && std::size_t(index) < m_items.size()) {
            CImageInfo& item = m_items[std::size_t(index)];
            if (info) {
                item.infoText = info->infoText;
                item.typeText = info->typeText;
                item.width = info->width;
                item.height = info->height;
            }
            if (!thumbnail.frames.empty()) {
                // Delays are passed only when there is one for each frame; 3 frames with 2 delays
                // go in with a null pointer, so the delays are not read past their end.
                Q32IIFrames frames{LONG(thumbnail.frames.size()), thumbnail.frames.data(),
                                   thumbnail.delays.size() == thumbnail.frames.size()
                                       ? thumbnail.delays.data()
                                       : nullptr};
                q32IIAction(m_grid, kIiSetFrames, item.gridItem, &frames);
            } else {
                Q32IIItem record;
                record.buffer = thumbnail.buffer ? thumbnail.buffer : m_placeholder;
                record.palette = thumbnail.buffer ? thumbnail.palette : 0;
                q32IIAction(m_grid, kIiSetImage, item.gridItem, &record);
            }
            item.pending = false;
            item.done = true;
        }
    }
    thumbnail.Free();
    if (onPictureArrived) onPictureArrived();
}

void CImageFolder::RequestIcon(unsigned generation, int index) {
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation || index < 0 || std::size_t(index) >= m_items.size()) return;
        // Marked done when the icon is asked for, before SetIconPicture brings it, so ItemToMake
        // already reports it as done.
        m_items[std::size_t(index)].done = true;
    }
    if (onIconWanted) onIconWanted(generation, index);
}

// Passes on the end of stale passes too; the receiver has to compare the number with Generation.
void CImageFolder::PassEnded(unsigned generation) {
    if (onPassEnded) onPassEnded(generation);
}

} // namespace qlm::vo
