/*
 * Keeps the hot areas in stacking order, so code that needs the topmost one walks the list from
 * its end. The list owns its areas; AddArea clones the shape it is given, while InsertArea takes
 * over a finished area. AddArea, RemoveCurrent and ClipToRect change the list first and then make
 * its last area current, which gives -1 for an empty list. Drawing, clipping and scaling work on
 * the stored shapes themselves, not on copies.
 */
#include "image_map.h"

#include "archive.h"
#include "html_escape.h"
#include "zoom_mapper.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>

QLM_IMPLEMENT_SERIAL(CQImageMap, CObject, 10)

CQImageMap::CQImageMap() = default;

CQImageMap::~CQImageMap() = default;

void CQImageMap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObjectArray(m_areas);
        ar << std::int32_t(m_current);
        return;
    }
    // Both parts are read into locals first: if a read throws, the map still has its old areas and
    // index.
    std::vector<std::unique_ptr<CQIMArea>> areas;
    ar.ReadObjectArray(areas);
    std::int32_t current;
    ar >> current;
    m_areas = std::move(areas);
    // An index past the areas names the first; a negative one is kept.
    m_current = current >= GetCount() ? 0 : current;
}

void CQImageMap::RemoveAll() {
    m_areas.clear();
    m_current = -1;
}

void CQImageMap::CopyFrom(const CQImageMap* other) {
    if (other == this)
        return;
    RemoveAll();
    // An area whose copy fails is left out and the loop goes on, so later areas may get lower
    // indexes than in the other map.
    for (const auto& area : other->m_areas) {
        try {
            auto copy = std::make_unique<CQIMArea>();
            if (copy->SetDefaults(nullptr, area.get()))
                m_areas.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
        }
    }
    // Needs the new count: with 5 areas, current 4 and one area dropped, this gives min(4, 3) = 3.
    m_current = std::min(other->m_current, GetCount() - 1);
}

void CQImageMap::SetCurrent(int index) {
    m_current = std::min(index, GetCount() - 1);
}

int CQImageMap::HitTest(const POINT* viewPoint, const CZoomMapper* mapper) const {
    for (int i = GetCount() - 1; i >= 0; --i) {
        const CQShape* shape = m_areas[std::size_t(i)]->GetShape();
        if (shape && shape->HitTest(viewPoint, mapper, kHitInside, TRUE))
            return i;
    }
    return -1;
}

int CQImageMap::AddArea(const CQShape* shape, const CQIMArea* source) {
    if (!shape)
        return 0;
    // Compared before anything is built, so a duplicate leaves the list and the current index
    // alone.
    for (const auto& area : m_areas)
        if (area->GetShape() && shape->IsEqual(area->GetShape()))
            return -1;
    try {
        auto area = std::make_unique<CQIMArea>();
        if (!area->SetDefaults(shape, source))
            return 0;
        m_areas.push_back(std::move(area));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_current = GetCount() - 1;
    return 1;
}

BOOL CQImageMap::InsertArea(std::unique_ptr<CQIMArea> area, int index) {
    if (!area || index < 0)
        return FALSE;
    // Keeps begin() + index within the vector; an index equal to the count appends.
    index = std::min(index, GetCount());
    try {
        m_areas.insert(m_areas.begin() + index, std::move(area));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_current = index;
    return TRUE;
}

void CQImageMap::Draw(QPainter* dc, int, COLORREF colour, const CZoomMapper* mapper) {
    if (!dc)
        return;
    const bool clipped = dc->hasClipping();
    const QRectF clip = clipped ? dc->clipBoundingRect() : QRectF();
    for (const auto& area : m_areas) {
        CQShape* shape = area->GetShape();
        if (!shape)
            continue;
        RECT r;
        shape->GetMappedRect(&r, mapper);
        // The + 1 counts the last pixel column and row: a shape with left = right = 5 becomes 1
        // wide, whereas QRectF reports no intersection for a zero width. Doubles keep the sums
        // from overflowing.
        if (clipped && !clip.intersects(QRectF(r.left, r.top, double(r.right) - r.left + 1,
                                               double(r.bottom) - r.top + 1)))
            continue;
        // The colour stays set on the shape after the drawing.
        shape->SetColour(colour);
        shape->Draw(dc, mapper);
    }
}

void CQImageMap::RemoveCurrent() {
    if (m_current >= 0 && m_current < GetCount())
        m_areas.erase(m_areas.begin() + m_current);
    // Also done when the index was out of range and nothing was erased.
    m_current = GetCount() - 1;
}

void CQImageMap::ClipToRect(const RECT* rect) {
    CRect r(*rect);
    r.NormalizeRect();
    // Negated in 64 bits, since the lowest 32-bit value has no positive counterpart. A rectangle
    // starting at (100, 50) gives (-100, -50), so a shape at (120, 60) ends at (20, 10).
    const SIZE delta{qlm::ClampShapeCoord(-std::int64_t(r.left)),
                     qlm::ClampShapeCoord(-std::int64_t(r.top))};
    // Walks backwards so that erasing an entry does not shift those still to be visited.
    for (int i = GetCount() - 1; i >= 0; --i) {
        CQShape* shape = m_areas[std::size_t(i)]->GetShape();
        if (shape && shape->Intersects(&r))
            shape->Offset(&delta, nullptr, FALSE);
        else
            m_areas.erase(m_areas.begin() + i);
    }
    m_current = GetCount() - 1;
}

void CQImageMap::ScaleAll(double sx, double sy) {
    if (sx == 1.0 && sy == 1.0)
        return;
    for (const auto& area : m_areas)
        if (CQShape* shape = area->GetShape())
            shape->Scale(sx, sy);
}

// The opening tag replaces *out even when the result is FALSE.
BOOL CQImageMap::WriteHtml(std::string* out, std::string_view mapName, const RECT* cell) const {
    *out = "<MAP NAME=\"" + qlm::EscapeHtmlAttribute(mapName) + "\">\r\n";
    BOOL any = FALSE;
    std::string tag;
    // Browsers take the first AREA that matches, so this order resolves overlaps as HitTest does.
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (m_areas[std::size_t(i)]->WriteHtml(&tag, cell)) {
            *out += tag + "\r\n";
            any = TRUE;
        }
    }
    return any;
}
