// The optimiser's frame list: one entry per frame or cell image of the
// current source, each with its output settings, its source images, its
// emphasis area and its last written output file.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <memory>
#include <string>
#include <vector>

class CCellImageHolder;
class CCellOpti;
class CLMEArea;
class CObject;
class COwnedPtr;
class CQAikImage;
class CellImageProvider;
struct JpegOptions;

// What one write of an entry needs; the images stay the entry's.
struct CSaveJob {
    CQAikImage* image = nullptr;  // the source image
    CQAikImage* source = nullptr; // the source piece whose first frame is written
    std::string path;
};

class CFrameItem {
public:
    CFrameItem();
    // Forgets the objects it points to; only holders it was given to keep
    // (TakeOwnHolders) are deleted.
    ~CFrameItem();
    CFrameItem(const CFrameItem&) = delete;
    CFrameItem& operator=(const CFrameItem&) = delete;

    // Fills the entry from the bar; FALSE when it is incomplete or its
    // rectangle is empty.
    BOOL InitFromBar(CellImageProvider* bar, int entry);
    // The same for a cell of the document with holders given by the caller;
    // only an empty rectangle gives FALSE.
    BOOL InitFromBarWith(CellImageProvider* bar, int cell, CCellImageHolder* file,
                         COwnedPtr* sourceImage, COwnedPtr* sourcePiece);
    // InitFromBarWith with a file holder and two image holders that the entry
    // makes and owns. The file holder never marks the document modified.
    BOOL InitFromBarOwned(CellImageProvider* bar, int cell);

    BOOL IsIncomplete() const;
    BOOL GetOriginalImage(CQAikImage** out) const;
    // The piece is made on the first ask unless the source image has a mask.
    BOOL GetSourcePiece(CQAikImage** out) const;
    BOOL GetFileImage(CQAikImage** out) const;
    CCellOpti* GetSettings() const { return m_settings; }
    CCellImageHolder* GetFileHolder() const { return m_file; }
    COwnedPtr* GetSourceImageHolder() const { return m_sourceImage; }
    COwnedPtr* GetSourcePieceHolder() const { return m_sourcePiece; }
    CLMEArea* GetEmphasisArea() const { return m_area; }
    int GetEntryIndex() const { return m_entryIndex; }
    CellImageProvider* GetBar() const { return m_bar; }
    BOOL IsInPlace() const { return m_inPlace; }

    // The layout rectangle (the entry's place among the entries).
    void GetSourceRect(RECT* out) const { *out = m_layoutRect; }
    void SetSourceRect(const RECT* in) { m_layoutRect = *in; }
    // The write rectangle, moved to 0,0 unless the pixels are in place.
    void GetDisplayRect(RECT* out) const;

    // The file holder's parts; FALSE for an index out of range or no holder.
    BOOL GetPart(int i, CObject** out) const;
    BOOL GetParts(std::vector<std::unique_ptr<CObject>>** out) const;

    BOOL GetFilePath(std::string* out) const;
    BOOL IsFileEmpty() const;
    int GetFileSize() const;
    int GetOriginalFileSize() const { return m_sourceFileSize; }
    BOOL GetOriginalSize(int* width, int* height) const;
    BOOL IsAtLeast(int width, int height) const;

    // 0 JPEG, 1 GIF, 2 PNG; TRUE.
    BOOL SetFormat(int format);
    // Hands a written file and its image to the file holder.
    void SetFile(const char* path, int kept, std::unique_ptr<CQAikImage> image);

    // Writes the file when none is held; FALSE for an incomplete entry.
    BOOL Save();
    // Writes the file again from the source piece.
    BOOL Optimize();
    // Searches the JPEG quality that meets the target size for the source
    // piece; on success the settings become JPEG, their JPEG block is copied
    // out and the file is read back.
    BOOL CompressJpegToSize(long long target, JpegOptions* out);
    // Stores the format and option block in the settings, then Optimize.
    BOOL ApplyOptions(int format, const void* block);
    // Takes the source images again from the bar the entry was filled from.
    void Reload();

    // The steps of a write, for callers that write the job's file themselves
    // (the size search): PrepareJob empties the file holder and names a new
    // temporary file; LoadResult reads the file at the job's path back and
    // hands it to the file holder. Both record their failure.
    BOOL PrepareJob(CSaveJob* job);
    BOOL LoadResult(const CSaveJob* job);

private:
    BOOL PrepareJobAs(CSaveJob* job, const char* extension);
    // Asks the bar for the piece while the holder is empty.
    void FillPiece() const;
    void ForgetObjects();
    BOOL FinishInit(BOOL cells, BOOL incompleteResult);

    int m_width = 0;
    int m_height = 0;
    CCellOpti* m_settings = nullptr;
    CCellImageHolder* m_file = nullptr;
    COwnedPtr* m_sourceImage = nullptr;
    COwnedPtr* m_sourcePiece = nullptr;
    CLMEArea* m_area = nullptr;
    int m_state1 = 1;
    int m_sourceFileSize = -1;
    CRect m_layoutRect;
    CRect m_writeRect;
    int m_entryIndex = 0;
    int m_state2 = 1;
    BOOL m_inPlace = 1;
    BOOL m_cells = FALSE;
    CellImageProvider* m_bar = nullptr;

    std::unique_ptr<CCellImageHolder> m_ownFile;
    std::unique_ptr<COwnedPtr> m_ownSourceImage;
    std::unique_ptr<COwnedPtr> m_ownSourcePiece;
};

class CFrameList {
public:
    CFrameList() = default;
    ~CFrameList();
    CFrameList(const CFrameList&) = delete;
    CFrameList& operator=(const CFrameList&) = delete;

    void Add(std::unique_ptr<CFrameItem> item);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CFrameItem* GetItem(int i) const;

    // Current = the smaller of i and count - 1; -1 for none.
    void SetCurrent(int i);
    int GetCurrent() const { return m_current; }
    BOOL GetCurrentItem(CFrameItem** out) const;
    CCellOpti* GetCurrentSettings() const;

    // Writes every complete entry that holds no file; TRUE when all succeed.
    BOOL SaveAll();
    // Width and height of the union rectangle; TRUE.
    BOOL GetSize(int* size) const;
    BOOL AnyFileEmpty() const;
    // A single entry is moved to 0,0; then the union of the layout
    // rectangles is stored.
    void UpdateUnionRect();
    void ReloadAll();
    const RECT& GetUnionRect() const { return m_union; }

    // The list of the full-screen preview (preview_frame_list.cpp): one
    // entry per cell, each with holders of its own that never mark the
    // document modified.
    // Builds the entries of cells 0 .. count - 1, makes the first current
    // and writes every entry; FALSE (message 1001 recorded) when an entry
    // cannot be made, the list then holding the entries before it.
    BOOL BuildFromBar(CellImageProvider* bar, int count);
    // Takes every complete entry's source piece again from the bar (the
    // backdrop under transparent pixels), drops its file, then writes all.
    BOOL RefreshOriginals();
    BOOL SaveAllItems() { return SaveAll(); }
    // Deletes the entries with their holders and files.
    void FreeItems() { RemoveAll(); }
    // The written image, the source piece and the layout rectangle of the
    // entry; FALSE when there is no entry at index.
    BOOL GetItemParts(int index, CQAikImage** image, CQAikImage** piece, RECT* rect) const;
    // TRUE for a missing or incomplete entry.
    BOOL IsItemIncomplete(int index) const;

private:
    std::vector<std::unique_ptr<CFrameItem>> m_items;
    int m_current = -1;
    CRect m_union;
};
