// The frame list of the full-screen preview: every cell of the document with
// holders of its own, so that writing, rewriting and dropping the preview's
// files leaves the cells and the document untouched.
#include "frame_list.h"

#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_image_provider.h"
#include "message.h"
#include "owned_ptr.h"

#include <new>

BOOL CFrameList::BuildFromBar(CellImageProvider* bar, int count) {
    RemoveAll();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<CFrameItem> item(new (std::nothrow) CFrameItem);
        if (!bar || !item || !item->InitFromBarOwned(bar, i)) {
            ReportError(1001, 0, 0, 0);
            return FALSE;
        }
        Add(std::move(item));
    }
    SetCurrent(0);
    UpdateUnionRect();
    return SaveAllItems();
}

BOOL CFrameList::RefreshOriginals() {
    for (int i = 0; i < GetCount(); ++i) {
        CFrameItem* item = GetItem(i);
        if (item->IsIncomplete())
            continue;
        COwnedPtr* piece = item->GetSourcePieceHolder();
        piece->Reset();
        if (CellImageProvider* bar = item->GetBar())
            if (std::unique_ptr<CQAikImage> image = bar->GetCellPiece(item->GetEntryIndex(), piece))
                piece->Attach(image.release());
        item->GetFileHolder()->Clear(TRUE);
    }
    return SaveAllItems();
}

BOOL CFrameList::GetItemParts(int index, CQAikImage** image, CQAikImage** piece,
                              RECT* rect) const {
    CFrameItem* item = GetItem(index);
    if (!item)
        return FALSE;
    item->GetFileImage(image);
    item->GetSourcePiece(piece);
    item->GetSourceRect(rect);
    return TRUE;
}

BOOL CFrameList::IsItemIncomplete(int index) const {
    const CFrameItem* item = GetItem(index);
    return !item || item->IsIncomplete();
}
