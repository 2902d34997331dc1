// Counters of the document's image builds, so that tests can tell whether a
// derived image was built again or taken from its cache.
#pragma once

namespace qlm {

struct DocImageStats {
    int workImageBuilds = 0;  // BuildWorkImage passes that composed an image
    int frameImageBuilds = 0; // MakeFrameImage calls that made an image
    int cellImagesMade = 0;   // MakeCellImage results
    int cellSourcesCut = 0;   // GetCellSourceImage results
    int sourceBuilds = 0;     // image sources built again by the document
};

// The process-wide counters (UI thread only); tests reset them.
DocImageStats& DocImageCounters();

} // namespace qlm
