// CLMEArea: the emphasis area of a cell: shapes marking the parts of the
// image that deserve better quality, and two levels: the JPEG quality raise
// inside the area and the share of the palette (percent) reserved for it.
// Rendered to a byte mask over a cell for the optimiser.
#pragma once

#include "geometry.h"
#include "object.h"
#include "region.h"
#include "shape.h"

#include <memory>
#include <vector>

class CZoomMapper;
class QPainter;

class CLMEArea : public CObject {
    QLM_DECLARE_SERIAL(CLMEArea)

    // Levels from the interface settings, no shapes.
    CLMEArea();
    ~CLMEArea() override;
    CLMEArea(const CLMEArea&) = delete;
    CLMEArea& operator=(const CLMEArea&) = delete;

    // The shapes as an object array, then the current index, level 1 and
    // level 2. A loaded current index at or beyond the count becomes 0 (-1
    // when there are no shapes).
    void Serialize(CArchive& ar) override;

    void RemoveAll();
    // Clones of the other's shapes, its current index and levels.
    void Assign(const CLMEArea& other);
    // Appends a clone and makes it current: 1. A shape equal to an existing
    // one (same class and rectangle) gives -1; null or a failure gives 0.
    int AddShape(const CQShape* shape);
    // Deletes the current shape; the last becomes current.
    void DeleteCurrent();
    // The smaller of index and count - 1.
    void SetCurrent(int index);
    // The topmost shape holding the view point; -1 for none.
    int HitTest(const POINT* viewPoint, const CZoomMapper* mapper) const;
    // Draws every shape whose view rectangle meets the painter's clip, with
    // the given pen style.
    void Draw(QPainter* dc, int unused, int penStyle, const CZoomMapper* mapper);
    void Scale(double sx, double sy);
    // Keeps the shapes that meet the rectangle, moved into its coordinates.
    void ClipToRect(const RECT* rect);
    // The union of the parts inside clip of the shapes that meet it; FALSE
    // when empty.
    BOOL GetBounds(const RECT* clip, RECT* out) const;
    // The union of the shapes' pixels (within clip when given); FALSE when
    // there are no shapes.
    BOOL CreateRegion(qlm::Region* out, const RECT* clip = nullptr) const;
    // The mask of the area over the cell: 255 inside, 0 outside, over the
    // bounds of the shapes within the cell, handed out relative to the cell.
    // TRUE with no mask (empty bounds) when no shape meets the cell; FALSE
    // when memory runs out. The levels are handed out in every case.
    BOOL RenderMask(const RECT* cell, RECT* bounds, std::vector<BYTE>* mask, int* level1,
                    int* level2) const;

    int GetLevel1() const { return m_level1; }
    int GetLevel2() const { return m_level2; }
    void SetLevels(int level1, int level2) {
        m_level1 = level1;
        m_level2 = level2;
    }
    int GetShapeCount() const { return int(m_shapes.size()); }
    CQShape* GetShape(int index) const {
        return index >= 0 && index < GetShapeCount() ? m_shapes[std::size_t(index)].get() : nullptr;
    }
    int GetCurrent() const { return m_current; }

private:
    int m_level1;
    int m_level2;
    std::vector<std::unique_ptr<CQShape>> m_shapes;
    int m_current = -1;
};
