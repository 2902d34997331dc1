// Mapping between document (image) coordinates and view coordinates. The
// slicer view and the image panes each hand a mapper to the shapes and the
// image map, which never know which window they are drawn in.
//
// The document's zoom level z: z >= 1 magnifies z times, z <= 0 reduces to
// 1 / (2 - z), so 0 is one half and -6 one eighth. A mapper reports its zoom
// in this encoding whatever its window keeps internally.
#pragma once

#include "geometry.h"

inline constexpr int kMinZoomLevel = -6;
inline constexpr int kMaxZoomLevel = 8;

namespace qlm {

// Document to view by a zoom level: v * z, or v / (2 - z) plus 0.5 truncated
// toward zero. Saturates at the LONG range.
LONG ZoomToView(LONG v, int zoom);
// View to document: v / z rounded the same way, or v * (2 - z).
LONG ZoomToDocument(LONG v, int zoom);
// A length times the zoom factor (z, or 1 / (2 - z)).
double ZoomScaleLength(double length, int zoom);
// The nearest LONG to a double, saturated; NaN gives 0.
LONG SaturateToLong(double v);

} // namespace qlm

class CZoomMapper {
public:
    virtual ~CZoomMapper() = default;

    // The eight operations every window's mapper provides. Sizes map as the
    // rectangle from (0, 0) to them; rectangles corner by corner.
    virtual int GetZoom() const = 0;
    virtual void ScaleLength(double* length) const = 0;
    virtual void ImageToViewSize(SIZE* size) const = 0;
    virtual void ImageToViewRect(RECT* rect) const = 0;
    virtual void ImageToViewPoint(POINT* point) const = 0;
    virtual void ViewToImageSize(SIZE* size) const = 0;
    virtual void ViewToImageRect(RECT* rect) const = 0;
    virtual void ViewToImagePoint(POINT* point) const = 0;

    // What the shapes call.
    void MapPoint(const POINT* in, POINT* out) const {
        *out = *in;
        ImageToViewPoint(out);
    }
    void MapPointInPlace(POINT* point) const { ImageToViewPoint(point); }
    void UnmapPointInPlace(POINT* point) const { ViewToImagePoint(point); }
    void MapSizeInPlace(SIZE* size) const { ImageToViewSize(size); }
    // The width scaled by the zoom, plus 0.5, truncated; stored back.
    int ScaleWidth(int* width) const;
};

// A mapper by a document zoom level alone (view coordinates start at the
// image's top-left corner): what the slicer view's scrolled coordinates are.
class CZoomLevelMapper : public CZoomMapper {
public:
    explicit CZoomLevelMapper(int zoom = 1) : m_zoom(zoom) {}

    void SetZoom(int zoom) { m_zoom = zoom; }

    int GetZoom() const override { return m_zoom; }
    void ScaleLength(double* length) const override;
    void ImageToViewSize(SIZE* size) const override;
    void ImageToViewRect(RECT* rect) const override;
    void ImageToViewPoint(POINT* point) const override;
    void ViewToImageSize(SIZE* size) const override;
    void ViewToImageRect(RECT* rect) const override;
    void ViewToImagePoint(POINT* point) const override;

private:
    int m_zoom;
};
