// The document's undo store: undo items keep a serialised snapshot of one
// part of the document and apply it by reading it back; undoing first makes
// (or re-uses) a redo partner holding the present state of the same part.
#pragma once

#include "object.h"
#include "wintypes.h"

#include <memory>
#include <string>
#include <vector>

class CArchive;
class CLMBaseImage;
class CQSlicerDoc;

// Action codes: they choose the item class and name the menu texts.
enum UndoAction : int {
    kUndoClearMap = 0,
    kUndoImportMap = 1,
    kUndoAddArea = 2,
    kUndoWandArea = 3,
    kUndoAreasFromTransparency = 4,
    kUndoAreasFromMaskFile = 5,
    kUndoDeleteArea = 6,
    kUndoMoveArea = 7,
    kUndoResizeArea = 8,
    kUndoAreaUrl = 9,
    kUndoAreaTarget = 10,
    kUndoAreaAlt = 11,
    kUndoEvenSlice = 20,
    kUndoClearSliceLines = 21,
    kUndoImportSliceTable = 22,
    kUndoAddSliceLine = 23,
    kUndoDeleteSliceLine = 24,
    kUndoMoveSliceLine = 25,
    kUndoPasteCellProps = 40,
    kUndoRepeatCellProps = 41,
    kUndoCellUrl = 42,
    kUndoCellTarget = 43,
    kUndoCellAlt = 44,
    kUndoTransparency = 60,
    kUndoCrop = 61,
    kUndoResize = 62,
    kUndoEmphasisArea = 63,
};

// The menu name of an action ("" for codes that record nothing): a string
// of the program's table or the text of a main-menu command.
std::string UndoActionName(int action);

class CQDoItem : public CObject {
    QLM_DECLARE_SERIAL(CQDoItem)

public:
    CQDoItem();
    ~CQDoItem() override;
    CQDoItem(const CQDoItem&) = delete;
    CQDoItem& operator=(const CQDoItem&) = delete;

    // Store: serialises into a new snapshot. Load: reads the snapshot back
    // into the document. FALSE when the archive failed (cleaned up).
    virtual BOOL Apply(BOOL store);
    virtual void FreeSnapshot();
    // A new item of the same class with the given before flag, kind and name.
    virtual CQDoItem* CloneWithKind(int before) const;
    void GetName(std::string* out) const { *out = m_name; }

    // Made by the factory for a code; null for codes that record nothing.
    // `image` is the image for codes 60 to 63 (null: the document image).
    static std::unique_ptr<CQDoItem> Create(CQSlicerDoc* doc, int action, CLMBaseImage* image);

    int m_before = 1;
    int m_singleStep = 0;
    int m_kind = -1;
    std::string m_name;
    std::vector<BYTE> m_snapshot;
    bool m_hasSnapshot = false;
    // Set only while a redo partner is filled: reads the undo item's snapshot.
    CArchive* m_source = nullptr;
    // The document the item acts on (not owned).
    CQSlicerDoc* m_doc = nullptr;
};

class CLMDoMap : public CQDoItem {
    QLM_DECLARE_SERIAL(CLMDoMap)
public:
    void Serialize(CArchive& ar) override;
};

class CLMDoSlice : public CQDoItem {
    QLM_DECLARE_SERIAL(CLMDoSlice)
public:
    void Serialize(CArchive& ar) override;
};

class CLMDoCell : public CQDoItem {
    QLM_DECLARE_SERIAL(CLMDoCell)
public:
    void Serialize(CArchive& ar) override;
};

class CLMDoFormat : public CQDoItem {
    QLM_DECLARE_SERIAL(CLMDoFormat)
public:
    CQDoItem* CloneWithKind(int before) const override;
    void Serialize(CArchive& ar) override;

    CLMBaseImage* m_image = nullptr; // not owned
    DWORD m_stamp = 0;
};

class CUndoManager {
public:
    CUndoManager() = default;
    ~CUndoManager();
    CUndoManager(const CUndoManager&) = delete;
    CUndoManager& operator=(const CUndoManager&) = delete;

    BOOL AddItem(std::unique_ptr<CQDoItem> item);
    BOOL Undo(int steps);
    BOOL Redo(int steps);
    void SetLimit(int levels);
    int GetLimit() const { return m_limit; }
    void SetRedoEnabled(BOOL on);
    void DiscardLast();
    void Clear();
    void ClearUndo();
    void ClearRedo();
    void TrimUndo();
    void DropOldest();
    BOOL PushRedo(CQDoItem* item);
    int GetUndoCount() const { return m_undoIndex + 1; }
    int GetRedoCount() const { return m_redoIndex + 1; }
    void GetUndoName(std::string* out, int back) const;
    void GetRedoName(std::string* out, int back) const;
    // The text of the main menu's item with that command, cut at the tab
    // and at "...", without its first "&"; "" when there is none.
    static void GetMenuText(std::string* out, UINT commandId);

private:
    int m_limit = 0;
    int m_redoEnabled = 1;
    std::vector<std::unique_ptr<CQDoItem>> m_undo;
    std::vector<std::unique_ptr<CQDoItem>> m_redo;
    int m_undoIndex = -1;
    int m_redoIndex = -1;
};
