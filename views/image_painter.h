// The composite painter of the optimiser's image panes: every item of a frame
// list at its own rectangle in one 24-bit work image with a mask and a
// backdrop, drawn at a zoom in client tiles of 128 x 128 through the display
// queue, transparency shown over the backdrop or over a checkerboard.
// PlanePainter draws three plain planes the same way.
//
// Painter zoom z: z >= 1 enlarges z times, z <= 0 reduces by 2 - z.
#pragma once

#include "aik_image.h"
#include "geometry.h"
#include "q32base.h"
#include "wintypes.h"

#include <memory>
#include <vector>

class CFrameItem;
class CFrameList;
class CZoomMapper;

// What the painter asks of the pane it paints for.
class CPainterPane {
public:
    virtual ~CPainterPane() = default;
    // The image the pane shows for the item; FALSE when it has none.
    virtual BOOL GetFrameImage(CFrameItem* item, CQAikImage** out) = 0;
    // The pane's mapping between image and client coordinates; its GetZoom
    // is in the painter's convention.
    virtual CZoomMapper* GetZoomMapper() = 0;
};

// The work image: one 24-bit frame whose mask the frame owns, and a 24-bit
// backdrop buffer of the same size.
class CPainterImage : public CQAikImage {
public:
    CPainterImage() = default;
    ~CPainterImage() override;

    HBUF m_backdrop = 0;
};

// An item's rectangle in image coordinates; empty while the item has no
// image in the work image.
struct CRectRecord {
    CRect rect;
    BOOL empty = TRUE;
};
using CRectList = std::vector<std::unique_ptr<CRectRecord>>;

class CImagePainter {
public:
    CImagePainter();
    ~CImagePainter();
    CImagePainter(const CImagePainter&) = delete;
    CImagePainter& operator=(const CImagePainter&) = delete;

    // Rebuilds the work image of width x height (0 becomes 3) from every
    // item; the number of items, or what the out-of-memory message returned.
    int BuildComposite(CPainterPane* pane, CFrameList* list, int frame, int width, int height);
    // Merges the item again when its rectangle is unchanged, else rebuilds.
    int UpdateItem(CPainterPane* pane, CFrameList* list, int frame, int width, int height,
                   int item);
    // Drops the work image and the records; nothing is drawn until the next
    // build.
    void Clear();
    // Draws the client rectangle; (x, y) is the client position of image
    // point 0, 0.
    void Paint(HWND window, HDC dc, const RECT* rect, int x, int y, CZoomMapper* mapper);
    // R | G << 8 | B << 16 of the work image at the image point, or -1 when
    // the item's record is missing or empty or the point is outside it.
    LONG GetPixel(int item, int x, int y) const;

    const CPainterImage* GetWorkImage() const { return m_image.get(); }
    const CRectList& GetRectList() const { return m_rects; }

private:
    bool ShareOnlyItem(CPainterPane* pane, CFrameList* list, int frame, int width, int height);
    // Copies the item's image, mask and backdrop into its rectangle; FALSE
    // when the item has nothing to show.
    BOOL MergeItem(CPainterPane* pane, CFrameItem* item, int frame, const CRect& rect);

    std::unique_ptr<CPainterImage> m_image;
    CRectList m_rects;
};

class PlanePainter {
public:
    int m_width = 0;
    int m_height = 0;
    const BYTE* m_image = nullptr;    // packed 24-bit rows
    const BYTE* m_mask = nullptr;     // a byte a pixel; null reads 255
    const BYTE* m_backdrop = nullptr; // packed 24-bit rows; null shows the checkerboard

    BOOL IsComplete() const { return m_width > 0 && m_height > 0 && m_image; }
    void Paint(HWND window, HDC dc, const RECT* rect, CZoomMapper* mapper, int x, int y, int zoom,
               BOOL dither, BOOL secondFlag) const;
};
