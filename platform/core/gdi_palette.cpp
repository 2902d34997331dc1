/*
 * Keeps each palette as a shared object in the process-wide handle table and finds it again by
 * handle and kind, so a handle of another kind counts as unknown. The entries are copied in on
 * creation and copied out on reading.
 */
#include "gdi_palette.h"

#include "handle_table.h"

#include <algorithm>
#include <memory>

namespace {

struct PaletteObject {
    WORD version = 0x300;
    std::vector<PALETTEENTRY> entries;
};

std::shared_ptr<PaletteObject> FindPalette(HPALETTE palette) {
    return qlm::HandleTable::Instance().Get<PaletteObject>(palette, qlm::HandleKind::Palette);
}

} // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // A vector shorter than palNumEntries must be refused, or the copy below would read past its
    // end.
    if (!palette || palette->palNumEntries == 0 ||
        palette->palPalEntry.size() < palette->palNumEntries)
        return 0;
    auto object = std::make_shared<PaletteObject>();
    object->version = palette->palVersion;
    object->entries.assign(palette->palPalEntry.begin(),
                           palette->palPalEntry.begin() + palette->palNumEntries);
    return qlm::HandleTable::Instance().Add(qlm::HandleKind::Palette, std::move(object));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    const auto object = FindPalette(palette);
    if (!object) return 0;
    const UINT size = UINT(object->entries.size());
    // Answered before start is checked, so a size query ignores start and count.
    if (!entries) return size;
    if (start >= size) return 0;
    // start is below size here, so the subtraction cannot wrap: size 256, start 250 and count 10
    // copy 6 entries.
    const UINT n = std::min(count, size - start);
    std::copy_n(object->entries.begin() + start, n, entries);
    return n;
}

BOOL DeleteObject(HPALETTE palette) {
    return qlm::HandleTable::Instance().Free(palette, qlm::HandleKind::Palette) ? TRUE : FALSE;
}
