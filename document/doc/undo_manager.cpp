/*
 * Undoes and redoes edits of the slicer document by serializing snapshots of what an edit touches.
 * An item's Serialize writes the snapshot when storing; when loading it puts the state back and
 * updates the bars and the view. The manager keeps two stacks: undo items, filled before a change,
 * and their redo partners, filled just before an undo loads. A partner may find its target by
 * reading the head of the undo snapshot through m_source, so the two layouts depend on each other.
 * Undone items stay in m_undo above m_undoIndex for a later redo; a new edit drops them.
 */
#include "undo_manager.h"

#include "archive.h"
#include "cell_owner.h"
#include "command_ids.h"
#include "message.h"
#include "output_format_settings.h"
#include "resource_set.h"
#include "rollover_state.h"
#include "slicer_doc.h"

#include <cstdint>
#include <new>

// CloneWithKind creates a redo partner through the runtime class, so a new item type needs a line
// here as well as a code range in CQDoItem::Create.
QLM_IMPLEMENT_SERIAL(CQDoItem, CObject, 10)
QLM_IMPLEMENT_SERIAL(CLMDoMap, CQDoItem, 40)
QLM_IMPLEMENT_SERIAL(CLMDoSlice, CQDoItem, 40)
QLM_IMPLEMENT_SERIAL(CLMDoCell, CQDoItem, 40)
QLM_IMPLEMENT_SERIAL(CLMDoFormat, CQDoItem, 40)

namespace {

// Actions named by a main-menu command rather than a string of their own.
UINT ActionCommand(int action) {
    // 0 means the action has no command, which sends UndoActionName on to ActionString.
    switch (action) {
    case kUndoClearMap:
        return kCmdClearImageMap;
    case kUndoEvenSlice:
        return kCmdEvenSlice;
    case kUndoClearSliceLines:
        return kCmdClearSliceLines;
    case kUndoPasteCellProps:
        return kCmdPasteCellProps;
    case kUndoRepeatCellProps:
        return kCmdRepeatCellProps;
    case kUndoCrop:
        return kCmdCrop;
    case kUndoResize:
        return kCmdResize;
    default:
        return 0;
    }
}

// String ids follow the order of the action codes inside a range: kUndoImportSliceTable gives
// 10094, the code after it 10095. Inserting a code in the middle of a range shifts the names
// behind it unless the strings move too.
UINT ActionString(int action) {
    if (action >= kUndoImportMap && action <= kUndoAreaAlt)
        return UINT(10082 + action);
    if (action >= kUndoImportSliceTable && action <= kUndoMoveSliceLine)
        return UINT(10094 + action - kUndoImportSliceTable);
    if (action >= kUndoCellUrl && action <= kUndoCellAlt)
        return UINT(10107 + action - kUndoCellUrl);
    if (action == kUndoTransparency)
        return 10132;
    if (action == kUndoEmphasisArea)
        return 10133;
    return 0;
}

// Being noreturn, it lets callers use the checked pointer on the next line. The exception ends in
// CQDoItem::Apply, which turns it into FALSE.
[[noreturn]] void BadIndex() {
    qlm::ThrowArchiveException(CArchiveException::badIndex);
}

std::int32_t ReadInt(CArchive& ar) {
    std::int32_t v = 0;
    ar >> v;
    return v;
}

// A partner being filled reads what identifies its target from the undo
// item's snapshot.
std::int32_t ReadSourceInt(CArchive* source) {
    // m_source is set just while PushRedo fills a partner; a partner stored at another time fails
    // here instead of writing a made-up index.
    if (!source)
        qlm::ThrowArchiveException();
    return ReadInt(*source);
}

// Called with FALSE before a change and TRUE after it; outside the optimizer mode it does nothing.
void TellOptimizer(const CQSlicerDoc& doc, BOOL after) {
    if (doc.GetWorkMode() == kWorkModeOptimizer)
        qlm::DocHost().OptimizerRefresh(after);
}

// part 0 the URL, 1 the target.
void SetLinkPart(CQAnchor& link, int part, std::string text) {
    // SetStrings takes all three strings at once, so the two that stay are copied first and handed
    // back with the new one.
    std::string url = link.GetUrl();
    std::string target = link.GetTarget();
    const std::string name = link.GetName();
    (part == 0 ? url : target) = std::move(text);
    link.SetStrings(url, target, name);
}

// Reading a whole cell also reads the program-wide rollover event and
// enable flags; a properties-only load must leave them as they are.
class RolloverGlobalsKeeper {
public:
    RolloverGlobalsKeeper() : m_event(qlm::CurrentRolloverEvent()) {
        for (int e = 0; e < kRolloverEventCount; ++e)
            m_enabled[e] = qlm::RolloverEventEnabled(e);
    }
    // Running in the destructor, the restore also happens when reading the cell throws.
    ~RolloverGlobalsKeeper() {
        qlm::SetCurrentRolloverEvent(m_event);
        for (int e = 0; e < kRolloverEventCount; ++e)
            qlm::SetRolloverEventEnabled(e, m_enabled[e]);
    }
    RolloverGlobalsKeeper(const RolloverGlobalsKeeper&) = delete;
    RolloverGlobalsKeeper& operator=(const RolloverGlobalsKeeper&) = delete;

private:
    int m_event;
    int m_enabled[kRolloverEventCount] = {};
};

} // namespace

// The command is tried first, so an action that has one shows the same wording as its menu entry.
// The name is empty when the action has neither a command nor a string, or when the string cannot
// be loaded.
std::string UndoActionName(int action) {
    if (const UINT command = ActionCommand(action)) {
        std::string text;
        CUndoManager::GetMenuText(&text, command);
        return text;
    }
    if (const UINT id = ActionString(action)) {
        const char* text = qlm::LoadOwnString(id);
        return text ? std::string(text) : std::string();
    }
    return {};
}

// CQDoItem --------------------------------------------------------------------

CQDoItem::CQDoItem() = default;
CQDoItem::~CQDoItem() = default;

// Stores the snapshot from the document, or loads it back into the document. FALSE covers a
// missing document, a load without a snapshot and an exception from Serialize; callers get no
// reason.
BOOL CQDoItem::Apply(BOOL store) {
    if (!m_doc)
        return FALSE;
    try {
        if (store) {
            // Written to a local buffer first: if Serialize throws halfway, the item keeps the
            // snapshot and the flag it had. The inner block ends the archive before its buffer is
            // moved away.
            std::vector<BYTE> bytes;
            {
                CArchive ar(&bytes);
                Serialize(ar);
            }
            m_snapshot = std::move(bytes);
            m_hasSnapshot = true;
        } else {
            if (!m_hasSnapshot)
                return FALSE;
            // The archive reads over the snapshot without consuming it, so the same item can be
            // applied again after a redo.
            CArchive ar(std::span<const BYTE>(m_snapshot.data(), m_snapshot.size()));
            Serialize(ar);
        }
    } catch (const std::exception&) {
        // The archive's own exceptions and running out of memory alike.
        return FALSE;
    }
    return TRUE;
}

// clear() alone would keep the capacity, hence shrink_to_fit. With the flag down, Apply(FALSE)
// refuses, and AddItem would take a new snapshot.
void CQDoItem::FreeSnapshot() {
    m_snapshot.clear();
    m_snapshot.shrink_to_fit();
    m_hasSnapshot = false;
}

// Makes an item of the same dynamic type, name, action and document, but without the snapshot,
// which the caller has to fill. before is 1 for an undo item and 0 for a redo partner. The caller
// owns the result; null means it could not be created.
CQDoItem* CQDoItem::CloneWithKind(int before) const {
    CQDoItem* item = nullptr;
    try {
        item = dynamic_cast<CQDoItem*>(GetRuntimeClass()->CreateObject());
        if (!item)
            return nullptr;
        item->m_name = m_name;
    } catch (const std::bad_alloc&) {
        delete item;
        return nullptr;
    }
    item->m_before = before;
    item->m_kind = m_kind;
    item->m_doc = m_doc;
    return item;
}

// Picks the item type by the range an action code falls in, so the order of the codes matters; a
// code outside the ranges gives null. The item has no snapshot yet: AddItem takes it, and that
// must happen before the document changes.
std::unique_ptr<CQDoItem> CQDoItem::Create(CQSlicerDoc* doc, int action, CLMBaseImage* image) {
    if (!doc)
        return nullptr;
    std::unique_ptr<CQDoItem> item;
    if (action >= kUndoClearMap && action <= kUndoAreaAlt) {
        item.reset(new (std::nothrow) CLMDoMap);
    } else if (action >= kUndoEvenSlice && action <= kUndoMoveSliceLine) {
        item.reset(new (std::nothrow) CLMDoSlice);
    } else if (action >= kUndoPasteCellProps && action <= kUndoCellAlt) {
        item.reset(new (std::nothrow) CLMDoCell);
    } else if (action >= kUndoTransparency && action <= kUndoEmphasisArea) {
        auto* format = new (std::nothrow) CLMDoFormat;
        if (format) {
            // The stamp is remembered beside the pointer because another image could later live at
            // the same address; Serialize checks both through OwnsImage.
            format->m_image = image ? image : &doc->DocImage();
            format->m_stamp = format->m_image->GetStamp();
        }
        item.reset(format);
    }
    if (!item)
        return nullptr;
    try {
        item->m_name = UndoActionName(action);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    item->m_kind = action;
    item->m_doc = doc;
    return item;
}

// CLMDoMap --------------------------------------------------------------------

void CLMDoMap::Serialize(CArchive& ar) {
    CQSlicerDoc& doc = *m_doc;
    CQImageMap& map = doc.ImageMap();
    // Undo item and redo partner share this method but differ in layout. The store and load
    // branches must test the same flag and keep the same field order.
    const bool partner = m_before == 0;
    if (ar.IsStoring()) {
        switch (m_kind) {
        case kUndoClearMap:
        case kUndoImportMap:
        case kUndoAreasFromTransparency:
        case kUndoAreasFromMaskFile:
            map.Serialize(ar);
            break;
        case kUndoAddArea:
        case kUndoWandArea:
            // Before an add, an undo item needs no more than the selection, as undoing removes the
            // last area. The partner is stored while the added area is still there, so it saves
            // that area for the redo.
            if (partner) {
                const CQIMArea* last = map.GetArea(map.GetCount() - 1);
                if (!last)
                    BadIndex();
                ar.WriteObject(last);
            }
            ar << std::int32_t(map.GetCurrent());
            break;
        case kUndoDeleteArea:
            if (partner) {
                // The index comes from the undo snapshot, since by now the area is gone and the
                // selection may be elsewhere. This works because the undo item writes its index
                // first.
                ar << ReadSourceInt(m_source) << std::int32_t(map.GetCurrent());
            } else {
                const CQIMArea* area = map.GetArea(map.GetCurrent());
                if (!area)
                    BadIndex();
                ar << std::int32_t(map.GetCurrent());
                ar.WriteObject(area);
            }
            break;
        default: { // 7 to 11: one area's payload
            // At the time of the edit the current area is the edited one; by the time of the undo
            // the user may have selected another, so the partner takes the index from the undo
            // snapshot.
            const std::int32_t index = partner ? ReadSourceInt(m_source) : map.GetCurrent();
            CQIMArea* area = map.GetArea(index);
            if (!area)
                BadIndex();
            // Has to stay the first value, because the partner reads it back as the head of this
            // snapshot. The partner adds the selection after it, which the load branch reads in
            // the same place.
            ar << index;
            if (partner)
                ar << std::int32_t(map.GetCurrent());
            if (m_kind == kUndoMoveArea || m_kind == kUndoResizeArea)
                area->Serialize(ar);
            else if (m_kind == kUndoAreaUrl)
                ar << area->GetLink().GetUrl();
            else if (m_kind == kUndoAreaTarget)
                ar << area->GetLink().GetTarget();
            else
                ar << area->GetAlt();
            break;
        }
        }
        return;
    }

    switch (m_kind) {
    case kUndoClearMap:
    case kUndoImportMap:
    case kUndoAreasFromTransparency:
    case kUndoAreasFromMaskFile: {
        // Read into a map of its own, so an archive that breaks off leaves the document's map
        // untouched.
        CQImageMap loaded;
        loaded.Serialize(ar);
        map.CopyFrom(&loaded);
        break;
    }
    case kUndoAddArea:
    case kUndoWandArea:
        if (partner) {
            // Appending restores the old order, because areas are added at the end: with three
            // areas and a fourth added, the undo removes index 3 and the redo inserts at count 3
            // again.
            std::unique_ptr<CQIMArea> area = ar.ReadOwnedObject<CQIMArea>();
            const std::int32_t select = ReadInt(ar);
            if (!area || !map.InsertArea(std::move(area), map.GetCount()))
                qlm::ThrowArchiveException();
            map.SetCurrent(select);
        } else {
            const std::int32_t select = ReadInt(ar);
            if (map.GetCount() <= 0)
                BadIndex();
            // RemoveCurrent works on the selection, so the last area is selected first and the
            // stored selection is set afterwards.
            map.SetCurrent(map.GetCount() - 1);
            map.RemoveCurrent();
            map.SetCurrent(select);
        }
        break;
    case kUndoDeleteArea:
        if (partner) {
            const std::int32_t index = ReadInt(ar);
            const std::int32_t select = ReadInt(ar);
            if (!map.GetArea(index))
                BadIndex();
            map.SetCurrent(index);
            map.RemoveCurrent();
            map.SetCurrent(select);
        } else {
            const std::int32_t index = ReadInt(ar);
            // An index equal to the count is valid here: deleting area 2 of three leaves two, and
            // the undo inserts at 2, the end.
            if (index < 0 || index > map.GetCount())
                BadIndex();
            std::unique_ptr<CQIMArea> area = ar.ReadOwnedObject<CQIMArea>();
            if (!area || !map.InsertArea(std::move(area), index))
                qlm::ThrowArchiveException();
            map.SetCurrent(index);
        }
        break;
    default: {
        const std::int32_t index = ReadInt(ar);
        CQIMArea* area = map.GetArea(index);
        if (!area)
            BadIndex();
        // An undo selects the area it changed; a redo returns to the selection that was current
        // when the undo ran.
        const std::int32_t select = partner ? ReadInt(ar) : index;
        if (m_kind == kUndoMoveArea || m_kind == kUndoResizeArea) {
            CQIMArea loaded;
            loaded.Serialize(ar);
            area->CopyFrom(&loaded);
        } else {
            std::string text;
            ar >> text;
            if (m_kind == kUndoAreaUrl)
                SetLinkPart(area->GetLink(), 0, std::move(text));
            else if (m_kind == kUndoAreaTarget)
                SetLinkPart(area->GetLink(), 1, std::move(text));
            else
                area->SetAlt(std::move(text));
        }
        map.SetCurrent(select);
        break;
    }
    }

    // Reached on loading only, as storing returned above. The map mode is shown so that the user
    // sees what changed.
    IDocHost& host = qlm::DocHost();
    host.SetWorkMode(doc, kWorkModeImageMap);
    host.RefreshView(FALSE);
    host.UpdatePropertyBar();
}

// CLMDoSlice ------------------------------------------------------------------

void CLMDoSlice::Serialize(CArchive& ar) {
    CQSlicerDoc& doc = *m_doc;
    if (ar.IsStoring()) {
        // Undo item and partner store the same full state, so neither m_before nor m_source
        // matters for slice actions.
        doc.StoreCellsAndLines(ar);
        return;
    }
    // Reading changes nothing in the document. A broken snapshot therefore throws before the work
    // mode is switched or any cell is replaced.
    CQSlicerDoc::SnapshotCells state = doc.ReadCellsAndLines(ar);
    IDocHost& host = qlm::DocHost();
    // The JavaScript mode is kept; from any other mode the view goes to the slicer mode.
    host.SetWorkMode(doc, doc.GetWorkMode() == kWorkModeJavaScript ? kWorkModeJavaScript
                                                                   : kWorkModeSlicer);
    doc.CommitCellsAndLines(std::move(state));
    doc.RefreshRolloverImages();
    host.UpdateCellNavigator(2, 2);
    doc.InvalidateImages(1);
    host.RefreshView(FALSE);
    host.UpdatePropertyBar();
    host.UpdateRolloverBar(2, 1);
}

// CLMDoCell -------------------------------------------------------------------

void CLMDoCell::Serialize(CArchive& ar) {
    CQSlicerDoc& doc = *m_doc;
    const bool partner = m_before == 0;
    if (ar.IsStoring()) {
        std::int32_t index = doc.GetCurrentCell();
        // The partner writes the target cell, then the current one, then the target's data. If
        // cell 5 was edited and cell 2 is selected at the undo, it writes 5, 2 and the data of
        // cell 5.
        if (partner) {
            const std::int32_t target = ReadSourceInt(m_source);
            ar << target << index;
            index = target;
        } else {
            ar << index;
        }
        CCell* cell = doc.GetCell(index);
        if (!cell)
            BadIndex();
        switch (m_kind) {
        case kUndoPasteCellProps: {
            ScopedActiveCellOwner owner(&doc);
            cell->Serialize(ar);
            break;
        }
        case kUndoRepeatCellProps:
            // Repeating properties reaches beyond the current cell, so the whole array is saved;
            // the index in front is still written and checked on loading.
            doc.StoreCellArray(ar);
            break;
        case kUndoCellUrl:
            ar << cell->Prop().GetLink().GetUrl();
            break;
        case kUndoCellTarget:
            ar << cell->Prop().GetLink().GetTarget();
            break;
        default:
            ar << cell->Prop().m_alt;
            break;
        }
        return;
    }

    const std::int32_t index = ReadInt(ar);
    if (!doc.GetCell(index))
        BadIndex();
    // The partner's second number, the selection, is read to reach the data behind it and then
    // dropped; cell actions leave the selection alone.
    if (partner)
        ReadInt(ar);
    IDocHost& host = qlm::DocHost();
    switch (m_kind) {
    case kUndoPasteCellProps: {
        TellOptimizer(doc, FALSE);
        CCell* cell = doc.GetCell(index);
        // Kind and sources stay: the properties-only load leaves them alone.
        {
            RolloverGlobalsKeeper keep;
            ScopedActiveCellOwner owner(&doc);
            // The flag must come down on both paths. Left on after an exception, it would make
            // later full loads of this cell skip its kind and sources.
            cell->SetPropertiesOnly(1);
            try {
                cell->Serialize(ar);
            } catch (...) {
                cell->SetPropertiesOnly(0);
                throw;
            }
            cell->SetPropertiesOnly(0);
        }
        // An external image carries output settings of its own, which have to follow the cell's.
        // Both sides are cast to the base, so just the OutputFormatSettings part is copied and the
        // rest of the image's CCellOpti stays.
        if (CCellImageSource* external = cell->GetExternalSource()) {
            if (CCellOpti* settings = external->GetSettings())
                static_cast<OutputFormatSettings&>(*settings) =
                    static_cast<const OutputFormatSettings&>(cell->Opti());
        }
        break;
    }
    case kUndoRepeatCellProps: {
        // The array is read in full before the optimizer is told and before the cells are
        // replaced. LoadCellArray detaches the sources first, and the commit gives them back.
        std::vector<std::unique_ptr<CCell>> cells = doc.LoadCellArray(ar);
        TellOptimizer(doc, FALSE);
        doc.CommitCellArray(std::move(cells));
        // External images take back the settings their cells kept.
        for (int i = 0; i < doc.GetCellCount(); ++i) {
            CCell* cell = doc.GetCell(i);
            CCellImageSource* external = cell ? cell->GetExternalSource() : nullptr;
            if (external && external->GetSettings() && cell->GetKind() == kCellExternalImage)
                static_cast<OutputFormatSettings&>(*external->GetSettings()) =
                    static_cast<const OutputFormatSettings&>(cell->Opti());
        }
        break;
    }
    default: {
        host.SetWorkMode(doc, doc.GetWorkMode() == kWorkModeJavaScript ? kWorkModeJavaScript
                                                                       : kWorkModeSlicer);
        std::string text;
        ar >> text;
        CCell* cell = doc.GetCell(index);
        if (!cell)
            BadIndex();
        if (m_kind == kUndoCellUrl)
            SetLinkPart(cell->Prop().GetLink(), 0, std::move(text));
        else if (m_kind == kUndoCellTarget)
            SetLinkPart(cell->Prop().GetLink(), 1, std::move(text));
        else
            cell->Prop().m_alt = std::move(text);
        break;
    }
    }

    // Shared by the three cases above: the derived images are dropped before the bars, the
    // optimizer and the view are brought up to date.
    doc.InvalidateImages(1);
    host.UpdatePropertyBar();
    host.UpdateRolloverBar(2, 1);
    host.UpdateCellNavigator(0, 2);
    TellOptimizer(doc, TRUE);
    host.RefreshView(FALSE);
}

// CLMDoFormat -----------------------------------------------------------------

CQDoItem* CLMDoFormat::CloneWithKind(int before) const {
    // The base copies just the common fields. Without the image and its stamp, the partner would
    // fail the ownership check as soon as it is stored. A null from the base passes through as
    // null.
    CQDoItem* item = CQDoItem::CloneWithKind(before);
    if (auto* format = dynamic_cast<CLMDoFormat*>(item)) {
        format->m_image = m_image;
        format->m_stamp = m_stamp;
    }
    return item;
}

void CLMDoFormat::Serialize(CArchive& ar) {
    CQSlicerDoc& doc = *m_doc;
    // An image that no longer belongs to the document (or was replaced at
    // the same address) cannot be undone.
    if (!m_image || !doc.OwnsImage(m_image, m_stamp))
        qlm::ThrowArchiveException();
    CLMBaseImage* image = m_image;
    // m_image does not change between store and load, so these flags come out the same both times
    // and the load reads the parts that were written.
    const bool docImage = image == &doc.DocImage();
    const bool wholeImage = m_kind == kUndoCrop || m_kind == kUndoResize;
    CLMEArea* area = nullptr;
    if (m_kind == kUndoEmphasisArea || wholeImage) {
        area = doc.FindEmphasisArea(image);
        if (!area)
            qlm::ThrowArchiveException();
    }

    // Transparency stores the image, the emphasis area stores the area, and crop and resize store
    // both. A crop or resize of the document image also moves lines, cells and map areas, so those
    // go in as well.
    if (ar.IsStoring()) {
        if (m_kind != kUndoEmphasisArea)
            image->Serialize(ar);
        if (area)
            area->Serialize(ar);
        if (wholeImage && docImage) {
            doc.StoreCellsAndLines(ar);
            doc.ImageMap().Serialize(ar);
        }
        return;
    }

    IDocHost& host = qlm::DocHost();
    TellOptimizer(doc, FALSE);
    // Everything is read before the document changes.
    CLMBaseImage loadedImage;
    CLMEArea loadedArea;
    CQImageMap loadedMap;
    CQSlicerDoc::SnapshotCells state;
    if (m_kind != kUndoEmphasisArea)
        loadedImage.Serialize(ar);
    if (area)
        loadedArea.Serialize(ar);
    if (wholeImage && docImage) {
        state = doc.ReadCellsAndLines(ar);
        loadedMap.Serialize(ar);
        // The commit comes first because it can still refuse: it then throws with the document as
        // it was, before the map, scale, crop or masks have been touched.
        doc.CommitCellsAndLines(std::move(state));
        doc.ImageMap().CopyFrom(&loadedMap);
    }
    if (m_kind != kUndoEmphasisArea) {
        // loadedImage is just a carrier: scale, crop and masks are taken from it, and the image
        // object stays the same, so pointers to it and the stored m_image remain valid.
        image->SetScaleCrop(loadedImage.ScaleX(), loadedImage.ScaleY(), loadedImage.Crop());
        image->Masks().Assign(loadedImage.Masks());
    }
    if (area)
        area->Assign(loadedArea);

    switch (m_kind) {
    case kUndoTransparency:
        doc.InvalidateImages(5, image);
        break;
    case kUndoEmphasisArea:
        doc.InvalidateImages(6, image);
        break;
    default:
        // Scale and crop change the frame itself, so it is made again first and the work image is
        // then built from it; the || keeps that order and skips the second step when the first
        // fails.
        doc.InvalidateImages(4, image);
        if (!doc.MakeFrameImage() || !doc.BuildWorkImage())
            qlm::ThrowArchiveException();
        break;
    }

    doc.InvalidateImages(1);
    host.UpdatePropertyBar();
    host.UpdateRolloverBar(2, 1);
    host.UpdateCellNavigator(0, 2);
    TellOptimizer(doc, TRUE);
    host.RefreshView(TRUE);
}

// CUndoManager ----------------------------------------------------------------

CUndoManager::~CUndoManager() {
    Clear();
}

// Takes over the item and records the state before the change, unless the item brings a snapshot.
// A new edit ends the redo path, so undone items and partners go first. On FALSE the item is
// deleted.
BOOL CUndoManager::AddItem(std::unique_ptr<CQDoItem> item) {
    if (!item)
        return FALSE;
    ClearRedo();
    TrimUndo();
    if (m_limit > 0) {
        // Makes room for the new item: with a limit of 3 and three items stored, one is dropped
        // and the new one becomes the third.
        while (m_limit <= GetUndoCount())
            DropOldest();
    }
    if (!item->m_hasSnapshot) {
        item->m_before = 1;
        if (!item->Apply(TRUE))
            return FALSE;
    }
    try {
        m_undo.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    ++m_undoIndex;
    return TRUE;
}

// steps counts from 0: 0 undoes one action, 2 undoes three. A value out of range changes nothing
// and still returns TRUE; FALSE means a step could not be applied.
BOOL CUndoManager::Undo(int steps) {
    if (steps < 0 || steps >= GetUndoCount())
        return TRUE;
    for (int i = 0; i <= steps; ++i) {
        CQDoItem* item = m_undo[std::size_t(m_undoIndex)].get();
        --m_undoIndex;
        if (!item)
            return FALSE;
        // The partner must be stored before Apply changes the document, as it saves the state a
        // redo returns to. If that fails, the older partners are dropped too: with one step absent
        // they would be redone from the wrong state. The undo itself goes on.
        if (m_redoEnabled && !PushRedo(item))
            ClearRedo();
        item->m_before = 1;
        item->m_singleStep = steps == 0 ? 1 : 0;
        if (!item->Apply(FALSE))
            return FALSE;
    }
    return TRUE;
}

// Partners lie in the order of undoing. Undoing C and then B gives [C, B] with m_redoIndex 1;
// redoing B lowers it to 0 but keeps the partner, and undoing B again just raises it to 1.
BOOL CUndoManager::PushRedo(CQDoItem* item) {
    if (!item)
        return FALSE;
    // The partner an earlier undo of this very step made is still there.
    if (m_redoIndex < int(m_redo.size()) - 1) {
        ++m_redoIndex;
        return TRUE;
    }
    std::unique_ptr<CQDoItem> partner(item->CloneWithKind(0));
    if (!partner)
        return FALSE;
    // Lets the partner read the target index from the undo item's snapshot while it stores its
    // own.
    CArchive source(std::span<const BYTE>(item->m_snapshot.data(), item->m_snapshot.size()));
    partner->m_source = &source;
    const BOOL stored = partner->Apply(TRUE);
    // The source archive lives on this stack frame, so the pointer is cleared before any return.
    partner->m_source = nullptr;
    if (!stored)
        return FALSE;
    try {
        m_redo.push_back(std::move(partner));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    ++m_redoIndex;
    return TRUE;
}

// Counts steps as Undo does. It loads the partner and moves m_undoIndex up to the undo item kept
// there, whose snapshot still holds the state before the edit, so no new one is taken.
BOOL CUndoManager::Redo(int steps) {
    if (!m_redoEnabled || steps < 0 || steps >= GetRedoCount())
        return TRUE;
    for (int i = 0; i <= steps; ++i) {
        CQDoItem* item = m_redo[std::size_t(m_redoIndex)].get();
        --m_redoIndex;
        // A partner is of use only with its undo item still above m_undoIndex; otherwise the
        // redone step could not be undone again.
        if (!item || m_undoIndex + 1 >= int(m_undo.size()))
            return FALSE;
        ++m_undoIndex;
        item->m_before = 0;
        item->m_singleStep = steps == 0 ? 1 : 0;
        if (!item->Apply(FALSE))
            return FALSE;
    }
    return TRUE;
}

// 0 or less means no limit. A lower limit drops the oldest items at once, after clearing the redo
// side, so that the stack holds just items that can be undone.
void CUndoManager::SetLimit(int levels) {
    if (levels <= 0) {
        m_limit = 0;
        return;
    }
    m_limit = levels;
    if (levels < GetUndoCount()) {
        ClearRedo();
        TrimUndo();
        while (GetUndoCount() > levels)
            DropOldest();
    }
}

// Switching in either direction starts without redo steps: partners are not made while redo is
// off, so old ones would no longer fit the undo stack.
void CUndoManager::SetRedoEnabled(BOOL on) {
    ClearRedo();
    TrimUndo();
    m_redoEnabled = on ? 1 : 0;
}

// Removes the newest item without applying it, for an action recorded beforehand that then failed
// or changed nothing. The redo steps cleared when it was recorded do not come back.
void CUndoManager::DiscardLast() {
    ClearRedo();
    TrimUndo();
    if (m_undoIndex < 0)
        return;
    m_undo.erase(m_undo.begin() + m_undoIndex);
    --m_undoIndex;
}

void CUndoManager::Clear() {
    ClearUndo();
    ClearRedo();
}

void CUndoManager::ClearUndo() {
    m_undo.clear();
    m_undoIndex = -1;
}

// Leaves the undone items in m_undo; callers that want those gone as well call TrimUndo after it.
void CUndoManager::ClearRedo() {
    m_redo.clear();
    m_redoIndex = -1;
}

// Cuts off the undone items above m_undoIndex. With five items and m_undoIndex 2, three remain.
void CUndoManager::TrimUndo() {
    if (int(m_undo.size()) > m_undoIndex + 1)
        m_undo.resize(std::size_t(m_undoIndex + 1));
}

// The index moves down with the items, so it still points at the same next item to undo.
void CUndoManager::DropOldest() {
    if (m_undo.empty())
        return;
    m_undo.erase(m_undo.begin());
    if (m_undoIndex >= 0)
        --m_undoIndex;
}

// back 0 names the next action to undo, 1 the one before it. Outside the stack the name is empty;
// out itself must not be null.
void CUndoManager::GetUndoName(std::string* out, int back) const {
    out->clear();
    const int index = m_undoIndex - back;
    if (back < 0 || index < 0 || index >= int(m_undo.size()) || !m_undo[std::size_t(index)])
        return;
    m_undo[std::size_t(index)]->GetName(out);
}

void CUndoManager::GetRedoName(std::string* out, int back) const {
    out->clear();
    const int index = m_redoIndex - back;
    if (back < 0 || index < 0 || index >= int(m_redo.size()) || !m_redo[std::size_t(index)])
        return;
    m_redo[std::size_t(index)]->GetName(out);
}

// Strips what belongs to the menu and not the name: the shortcut after the tab, then the dots,
// then the access-key mark. A text such as "C&rop...\tCtrl+R" becomes "Crop".
void CUndoManager::GetMenuText(std::string* out, UINT commandId) {
    std::string text = qlm::FindCommandText(commandId);
    if (const std::size_t tab = text.find('\t'); tab != std::string::npos)
        text.resize(tab);
    if (const std::size_t dots = text.find("..."); dots != std::string::npos)
        text.resize(dots);
    // Erases one ampersand, the first, so a doubled "&&" comes out as a single one.
    if (const std::size_t amp = text.find('&'); amp != std::string::npos)
        text.erase(amp, 1);
    *out = std::move(text);
}
