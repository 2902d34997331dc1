// CQImageMap: the document's image map, an ordered list of hot areas with a
// current index (-1 for none). Later areas lie on top. The page writer turns
// the areas that fall into a cell into that cell's MAP element.
#pragma once

#include "image_map_area.h"
#include "object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CZoomMapper;
class QPainter;

class CQImageMap : public CObject {
    QLM_DECLARE_SERIAL(CQImageMap)

    CQImageMap();
    ~CQImageMap() override;
    CQImageMap(const CQImageMap&) = delete;
    CQImageMap& operator=(const CQImageMap&) = delete;

    // The areas as an object array, then the current index. A loaded index
    // outside the map becomes -1.
    void Serialize(CArchive& ar) override;

    virtual void RemoveAll();
    // A copy of every area of the other (areas that cannot be copied are
    // dropped) and its current index.
    void CopyFrom(const CQImageMap* other);
    // The smaller of index and count - 1.
    void SetCurrent(int index);
    // The topmost area whose shape holds the view point; -1 for none.
    int HitTest(const POINT* viewPoint, const CZoomMapper* mapper) const;
    // Appends an area with a copy of the shape and the link and ALT text of
    // source (or the preferences' defaults) and makes it current: 1. A shape
    // equal to an existing area's gives -1 and changes nothing; a null shape
    // or a failure gives 0.
    int AddArea(const CQShape* shape, const CQIMArea* source);
    // Takes the area and inserts it at index (at most the count); it becomes
    // current. FALSE for a null area or a negative index.
    BOOL InsertArea(std::unique_ptr<CQIMArea> area, int index);
    // Draws every area whose view rectangle meets the painter's clip in the colour.
    void Draw(QPainter* dc, int unused, COLORREF colour, const CZoomMapper* mapper);
    // Deletes the current area; the last area becomes current.
    void RemoveCurrent();
    // Keeps the areas that share a pixel with the rectangle, moved into its
    // coordinates (whole, not cut), and deletes the others.
    void ClipToRect(const RECT* rect);
    void ScaleAll(double sx, double sy);
    // "<MAP NAME=...>" and the cell's AREA tags, topmost first, each followed
    // by CR LF; TRUE when at least one area was written. The caller adds the
    // whole-cell area and "</MAP>".
    BOOL WriteHtml(std::string* out, std::string_view mapName, const RECT* cell) const;

    int GetCount() const { return int(m_areas.size()); }
    CQIMArea* GetArea(int index) const {
        return index >= 0 && index < GetCount() ? m_areas[std::size_t(index)].get() : nullptr;
    }
    int GetCurrent() const { return m_current; }

private:
    std::vector<std::unique_ptr<CQIMArea>> m_areas;
    int m_current = -1;
};
