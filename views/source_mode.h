// What the emphasis-area and mask modes share: the navigator's source image,
// one frame of it at output size as packed 24-bit rows (the working pixels),
// the picture the bar shows behind it (the backdrop copy), and the undo
// records and repaints their commands make.
#pragma once

#include "geometry.h"
#include "opt_mode.h"
#include "wintypes.h"
#include "zoom_mapper.h"

#include <QPoint>

#include <vector>

class CDlgOptimizer;
class CImagePane;
class CLMBaseImage;
class CLMEArea;
class CQSlicerDoc;

class CSourceOptMode : public COptMode {
public:
    explicit CSourceOptMode(CDlgOptimizer* pane) : m_pane(pane) {}

    // The bar's current source image is another one.
    BOOL IsStale() const override;
    // Source, working pixels and backdrop copy present.
    BOOL IsReady() const override;

    CDlgOptimizer* GetPane() const { return m_pane; }
    CLMBaseImage* GetSource() const { return m_source; }
    int GetFrameIndex() const { return m_frame; }
    // The working data's size: the part of the source frame the entry shows.
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const BYTE* GetPixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    const BYTE* GetBackdrop() const { return m_backdrop.empty() ? nullptr : m_backdrop.data(); }
    // Where the working data lies in the source frame (a cell's offset in a
    // whole-page image; 0, 0 for a source shown whole).
    POINT GetOrigin() const { return POINT{m_part.left, m_part.top}; }
    // The working pixel's colour at the point of the working data; -1 outside.
    LONG GetPixelColour(const POINT& point) const;
    CQSlicerDoc* Document() const;

protected:
    // Releases the previous data, then takes the source, its area, the frame
    // the bar selects and its pixels and backdrop. FALSE (reported through
    // ReportError with the module, except for a missing source) when the mode
    // cannot be entered; checkSize refuses a side below 6 pixels.
    bool LoadSource(int module, bool checkSize, CLMEArea** area);
    void ReleaseSource();
    // The working data is a part of the source frame, not all of it.
    bool IsCut() const;
    // The part's rows of a source-frame-sized buffer of channels bytes a
    // pixel, and back into it.
    void CropPart(const BYTE* whole, int channels, std::vector<BYTE>* out) const;
    void PastePart(const BYTE* part, int channels, BYTE* whole) const;
    // Undo record of the action for the source image, and its removal.
    void RecordUndo(int action);
    void DiscardUndo();
    void SetModified();
    // Repaints the panes of the mode's tools.
    void RepaintToolPanes();

    CDlgOptimizer* m_pane;
    int m_frame = 0;
    CLMBaseImage* m_source = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    RECT m_part{};
    std::vector<BYTE> m_pixels;
    std::vector<BYTE> m_backdrop;
};

// A pane's mapping for shapes kept in source-frame coordinates while the pane
// shows the part from origin on.
class COffsetZoomMapper final : public CZoomMapper {
public:
    COffsetZoomMapper(const CZoomMapper& pane, POINT origin) : m_pane(pane), m_origin(origin) {}

    int GetZoom() const override { return m_pane.GetZoom(); }
    void ScaleLength(double* length) const override { m_pane.ScaleLength(length); }
    void ImageToViewSize(SIZE* size) const override { m_pane.ImageToViewSize(size); }
    void ImageToViewRect(RECT* rect) const override;
    void ImageToViewPoint(POINT* point) const override;
    void ViewToImageSize(SIZE* size) const override { m_pane.ViewToImageSize(size); }
    void ViewToImageRect(RECT* rect) const override;
    void ViewToImagePoint(POINT* point) const override;

private:
    const CZoomMapper& m_pane;
    POINT m_origin;
};

// Whether the client point lies in the pane's image client rectangle.
bool InImageClientRect(const CImagePane& pane, const QPoint& point);

// A picture file read as an 8-bit mask. Its first frame's mask is taken when
// it has one, else its pixels made grey. fit: the result is width x height
// (mask and pixels resampled when the sizes differ); otherwise the result is
// at most that big (the mask's top-left block, the pixels resampled to the
// smaller size). 0 on success with the size in *outWidth, *outHeight; else
// the step that failed: 1 load, 2 memory, 3 mask, 4 resample, 5 grey.
int LoadFileMask(const char* path, int width, int height, bool fit, std::vector<BYTE>* out,
                 int* outWidth, int* outHeight);
