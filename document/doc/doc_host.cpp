#include "doc_host.h"

#include "slicer_doc.h"

namespace {

IDocHost g_nullHost;
IDocHost* g_host = nullptr;

} // namespace

void IDocHost::SetWorkMode(CQSlicerDoc& doc, int mode) { doc.SetWorkModeValue(mode); }

void IDocHost::ZoomPoint(const CQSlicerDoc& doc, POINT* point) {
    const int zoom = doc.GetSlicerZoom();
    if (zoom > 0) {
        point->x *= zoom;
        point->y *= zoom;
    } else {
        // Zoom 0 halves and -1 divides by 3, rounded: at zoom 0, 5 becomes (5 + 1) / 2 = 3.
        const int divisor = 2 - zoom;
        point->x = (point->x + divisor / 2) / divisor;
        point->y = (point->y + divisor / 2) / divisor;
    }
}

namespace qlm {

IDocHost& DocHost() { return g_host ? *g_host : g_nullHost; }

void SetDocHost(IDocHost* host) { g_host = host; }

} // namespace qlm
