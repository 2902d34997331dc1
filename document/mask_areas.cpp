/*
 * Turns a byte mask into hot areas by taking one outline at a time from the tracer, building a
 * shape in mask coordinates, moving it to its place in the image and adding it to the map. The
 * outline record is reused for each region. A failure stops the run and leaves the areas added
 * before it.
 */
#include "mask_areas.h"

#include "image_map.h"
#include "mask_outline.h"
#include "message.h"
#include "shape_polygon.h"
#include "shape_rect.h"

#include <memory>
#include <new>

namespace {

constexpr int kModule = 3002;
constexpr int kSub = 400;

} // namespace

int AddMaskAreas(CQImageMap* map, BYTE* mask, LONG width, LONG height, LONG x, LONG y, BOOL invert,
                 BOOL firstOnly) {
    if (!mask || !map)
        return -1;
    MaskOutline request;
    // Read once before the loop, so all shapes of one call get the same number: 3 if the map held
    // 3 areas.
    const int kind = map->GetCount();
    const SIZE minSize{kMaskAreaMinSize, kMaskAreaMinSize};
    const COLORREF white = RGB(255, 255, 255);
    int result = 1;
    // Thresholds (and inverts) the mask once; each region traced is erased.
    MaskRegionTracer tracer(mask, width, height, 0, invert);
    bool failed = false;
    while (tracer.Next(&request, 1.0, &failed)) {
        // Stays null for an outline of another kind, for refused points or when memory runs out;
        // one check below handles all three.
        std::unique_ptr<CQShape> shape;
        try {
            if (request.kind == kOutlineRectangle) {
                shape = std::make_unique<CQRect>(&request.rect, kind, &minSize, 0, 1,
                                                 kPenInsideFrame, FALSE, white, kHatchSolid);
            } else if (request.kind == kOutlinePolygon) {
                auto polygon =
                    std::make_unique<CQPolygon>(kind, &minSize, 0, 1, kPenInsideFrame, FALSE, white,
                                                kHatchSolid, qlm::kFillWinding);
                if (polygon->SetPoints(request.points.data(), int(request.points.size())))
                    shape = std::move(polygon);
            }
        } catch (const std::bad_alloc&) {
            shape.reset();
        }
        request.points.clear();
        if (!shape) {
            ReportError(1001, kModule, kSub, 20);
            return 0;
        }
        // A region whose left edge is 4 in the mask lands at 104 when x is 100.
        const SIZE offset{x, y};
        shape->Offset(&offset, nullptr, FALSE);
        // The map clones the shape, so this one is freed at the end of the round. Without a source
        // the area gets the preferences' link and text. A duplicate gives -1, which is no failure:
        // the loop goes on.
        result = map->AddArea(shape.get(), nullptr);
        if (result == 0) {
            ReportError(1001, kModule, kSub, 30);
            return 0;
        }
        // May hand out -1 when the first region equals an area already there.
        if (firstOnly)
            return result;
    }
    // No region left; a trace that failed ends the run with what the last add gave.
    return failed ? result : 1;
}
