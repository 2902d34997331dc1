/*
 * Trims a colour list in place: one function removes repeats, the other may shorten the tail by
 * one entry.
 */
#include "palette_handover.h"

#include <algorithm>

void DropDuplicateEntries(std::vector<COLORREF>* entries) {
    std::vector<COLORREF> kept;
    kept.reserve(entries->size());
    for (COLORREF c : *entries) {
        // The top byte is cleared, so 0x02112233 and 0x00112233 count as one colour.
        const COLORREF rgb = c & 0xFFFFFF;
        if (std::none_of(kept.begin(), kept.end(), [rgb](COLORREF k) { return k == rgb; }))
            kept.push_back(rgb);
    }
    *entries = std::move(kept);
}

BOOL SettleTransparentEntry(std::vector<COLORREF>* entries, std::optional<COLORREF> transparent,
                            bool singleFrameWithoutBlack) {
    const std::size_t n = entries->size();
    if (n <= 1)
        return FALSE;
    if (transparent) {
        const COLORREF t = *transparent & 0xFFFFFF;
        const COLORREF last = (*entries)[n - 1], before = (*entries)[n - 2];
        // Only the transparent colour was masked, so the entries must already have a clear top
        // byte, as DropDuplicateEntries leaves them.
        if (last == t)
            return TRUE;
        if (before == t) {
            entries->pop_back();
            return TRUE;
        }
        return FALSE;
    }
    if (singleFrameWithoutBlack && entries->back() == 0)
        entries->pop_back();
    return FALSE;
}
