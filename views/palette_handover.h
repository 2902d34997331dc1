// The rules by which the optimiser pane trims the palette of a written file
// before it hands it to the palette bar.
#pragma once

#include "wintypes.h"

#include <optional>
#include <vector>

// Drops every entry whose red, green and blue an earlier entry already has;
// the kept entries close up in their order.
void DropDuplicateEntries(std::vector<COLORREF>* entries);

// The transparent entry of a palette of more than one entry. With the
// transparent colour found in the image: when the last entry differs from it
// and the entry before the last equals it, the last entry goes; when neither
// equals it there is no transparent entry. Without a transparent pixel, an
// image of at most one frame whose last entry is black and that has no black
// pixel loses that entry. TRUE when the palette has a transparent entry.
BOOL SettleTransparentEntry(std::vector<COLORREF>* entries, std::optional<COLORREF> transparent,
                            bool singleFrameWithoutBlack);
