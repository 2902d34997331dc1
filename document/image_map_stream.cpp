/*
 * Frames an image map with a leading mark and turns archive and memory exceptions into return
 * values, so callers need no handlers for those. Reading checks the mark before any map data is
 * loaded. Import adds clipping on a private map, and the block form is the writer aimed at a byte
 * vector.
 */
#include "image_map_stream.h"

BOOL WriteImageMapArchive(CArchive& ar, CQImageMap& map) {
    try {
        ar << std::uint32_t(kImageMapFileMark);
        map.Serialize(ar);
        return TRUE;
    } catch (const CArchiveException&) {
        // The mark and some areas may already be in the archive at this point.
        return FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

ImageMapStreamResult ReadImageMapArchive(CArchive& ar, CQImageMap* out,
                                         CArchiveException::Cause* cause) {
    if (cause)
        *cause = CArchiveException::none;
    try {
        std::uint32_t mark;
        ar >> mark;
        if (mark != kImageMapFileMark)
            return ImageMapStreamResult::kBadMark;
        // Loading replaces the areas only once all of them were read.
        out->Serialize(ar);
        return ImageMapStreamResult::kOk;
    } catch (const CArchiveException& e) {
        if (cause)
            *cause = e.m_cause;
        return ImageMapStreamResult::kBadStream;
    } catch (const std::bad_alloc&) {
        // Running out of memory has no archive cause of its own, so it is handed out as generic.
        if (cause)
            *cause = CArchiveException::generic;
        return ImageMapStreamResult::kBadStream;
    }
}

ImageMapStreamResult ImportImageMapStream(std::span<const BYTE> bytes, LONG width, LONG height,
                                          CQImageMap* out, CArchiveException::Cause* cause) {
    CArchive ar(bytes);
    // Loaded and clipped apart from *out, which is touched only once an area is known to remain.
    CQImageMap map;
    const ImageMapStreamResult result = ReadImageMapArchive(ar, &map, cause);
    if (result != ImageMapStreamResult::kOk)
        return result;
    const RECT image{0, 0, width, height};
    // The rectangle starts at (0, 0), so for a positive size the kept areas are not moved.
    map.ClipToRect(&image);
    if (map.GetCount() == 0)
        return ImageMapStreamResult::kNothingInside;
    out->CopyFrom(&map);
    return ImageMapStreamResult::kOk;
}

std::vector<BYTE> ImageMapToBlock(CQImageMap& map) {
    std::vector<BYTE> bytes;
    if (map.GetCount() == 0)
        return bytes;
    CArchive ar(&bytes);
    // Drops a half-written stream, so the block is either complete or empty.
    if (!WriteImageMapArchive(ar, map))
        bytes.clear();
    return bytes;
}
