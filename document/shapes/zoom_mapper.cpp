/*
 * Converts points, sizes and rectangles between document and view coordinates, clamping at the
 * LONG range instead of wrapping. Multiplication runs in 64-bit integers and is exact before
 * clamping; division runs in double and rounds, so a round trip through a reduced zoom can lose
 * detail.
 */
#include "zoom_mapper.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qlm {

LONG SaturateToLong(double v) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<LONG>::max()))
        return std::numeric_limits<LONG>::max();
    if (v <= double(std::numeric_limits<LONG>::min()))
        return std::numeric_limits<LONG>::min();
    return LONG(v);
}

namespace {

LONG SaturateToLong(std::int64_t v) {
    if (v > std::numeric_limits<LONG>::max())
        return std::numeric_limits<LONG>::max();
    if (v < std::numeric_limits<LONG>::min())
        return std::numeric_limits<LONG>::min();
    return LONG(v);
}

} // namespace

LONG ZoomToView(LONG v, int zoom) {
    if (zoom >= 1)
        return SaturateToLong(std::int64_t(v) * zoom);
    // Rounding is not symmetric around zero: at zoom 0, 3 gives 1.5 + 0.5 = 2, but -4 gives -2 +
    // 0.5 = -1.5 and so -1.
    return SaturateToLong(std::trunc(double(v) / (2.0 - zoom) + 0.5));
}

LONG ZoomToDocument(LONG v, int zoom) {
    if (zoom >= 1)
        return SaturateToLong(std::trunc(double(v) / zoom + 0.5));
    // Zoom is widened before the subtraction, as 2 - zoom would overflow an int near its lower
    // limit.
    return SaturateToLong(std::int64_t(v) * (2 - std::int64_t(zoom)));
}

double ZoomScaleLength(double length, int zoom) {
    return zoom > 0 ? length * zoom : length / (2.0 - zoom);
}

} // namespace qlm

int CZoomMapper::ScaleWidth(int* width) const {
    double v = *width;
    ScaleLength(&v);
    *width = qlm::SaturateToLong(std::trunc(v + 0.5));
    return *width;
}

void CZoomLevelMapper::ScaleLength(double* length) const {
    *length = qlm::ZoomScaleLength(*length, GetZoom());
}

void CZoomLevelMapper::ImageToViewPoint(POINT* point) const {
    point->x = qlm::ZoomToView(point->x, GetZoom());
    point->y = qlm::ZoomToView(point->y, GetZoom());
}

void CZoomLevelMapper::ViewToImagePoint(POINT* point) const {
    point->x = qlm::ZoomToDocument(point->x, GetZoom());
    point->y = qlm::ZoomToDocument(point->y, GetZoom());
}

void CZoomLevelMapper::ImageToViewSize(SIZE* size) const {
    size->cx = qlm::ZoomToView(size->cx, GetZoom());
    size->cy = qlm::ZoomToView(size->cy, GetZoom());
}

void CZoomLevelMapper::ViewToImageSize(SIZE* size) const {
    size->cx = qlm::ZoomToDocument(size->cx, GetZoom());
    size->cy = qlm::ZoomToDocument(size->cy, GetZoom());
}

void CZoomLevelMapper::ImageToViewRect(RECT* rect) const {
    // Corners are mapped on their own, not as origin plus size, so rectangles sharing an edge
    // still share it after rounding.
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ImageToViewPoint(&a);
    ImageToViewPoint(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CZoomLevelMapper::ViewToImageRect(RECT* rect) const {
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ViewToImagePoint(&a);
    ViewToImagePoint(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}
