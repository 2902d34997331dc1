// What cells, their holders and their image sources need of the document
// they belong to. The document implements ICellOwner and registers itself
// as the active owner while it is the open document; tests register fakes.
#pragma once

#include "wintypes.h"

#include <string>

class CLMEArea;
class CQAikImage;

class ICellOwner {
public:
    virtual ~ICellOwner() = default;
    // The page name without folder and extension ("LumivoPro" when untitled).
    virtual std::string GetTableKey() const = 0;
    virtual int GetCellCount() const = 0;
    virtual void SetModifiedFlag(BOOL modified) = 0;
    // The document's blank-table flag: a cell that loses its external image
    // then shows nothing instead of the document image.
    virtual BOOL IsBlankTable() const = 0;
    // TRUE in the rollover-cells scope (the document's multi-cell flag 0).
    virtual BOOL IsSingleCellRollover() const = 0;

    // What a cell's output file is made from. The defaults stand for a
    // document without images: every cell write then fails cleanly.
    // The index of the cell at row and column, or -1.
    virtual int GetCellIndex(int /*row*/, int /*column*/) const { return -1; }
    // A new image of the document image under the cell, all frames (the
    // caller's), or null.
    virtual CQAikImage* GetCellSourceImage(int /*cell*/) const { return nullptr; }
    // A new 24-bit backdrop image of the cell (the caller's), or null.
    virtual CQAikImage* MakeCellImage(int /*cell*/) { return nullptr; }
    // The document's emphasis area; null for none.
    virtual CLMEArea* GetDocumentEmphasisArea() { return nullptr; }
};

namespace qlm {

// The active document, or null when none is open. UI thread only.
ICellOwner* GetActiveCellOwner();
void SetActiveCellOwner(ICellOwner* owner);

// True while the program runs an automatic batch (launch modes 1 and 32),
// where sources never take the original format of their files. The
// application registers the query; without one the answer is false.
using AutomaticRunQuery = bool (*)();
void SetAutomaticRunQuery(AutomaticRunQuery query);
bool IsAutomaticRun();

// The folder of the page being saved: the document's save sets it while it
// writes, and background images are copied there.
const std::string& RememberedPageFolder();
void SetRememberedPageFolder(const std::string& folder);

// Output file names of cells stay in the page's folder or its image
// sub-folder: a name holding a path separator or a ".." part is refused.
bool IsSafeOutputName(const std::string& name);
// The name with what IsSafeOutputName refuses replaced by "_": path
// separators, and every "." that follows another.
std::string MakeSafeOutputName(std::string name);

} // namespace qlm

// Registers an owner as active for its own lifetime (tests and previews).
class ScopedActiveCellOwner {
public:
    explicit ScopedActiveCellOwner(ICellOwner* owner) : m_previous(qlm::GetActiveCellOwner()) {
        qlm::SetActiveCellOwner(owner);
    }
    ~ScopedActiveCellOwner() { qlm::SetActiveCellOwner(m_previous); }
    ScopedActiveCellOwner(const ScopedActiveCellOwner&) = delete;
    ScopedActiveCellOwner& operator=(const ScopedActiveCellOwner&) = delete;

private:
    ICellOwner* m_previous;
};
