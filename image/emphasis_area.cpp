/*
 * Keeps an ordered list of owned shapes with one current index and two levels, and turns the
 * shapes into bounds, a region or a byte mask. List order is stacking order: drawing runs forwards
 * and hit testing backwards. Methods that change the list also reset the current index, with -1
 * standing for an empty list. For a mask, GetBounds first finds the box, CreateRegion then limits
 * the shapes to it, and the region's spans are written as rows.
 */
#include "emphasis_area.h"

#include "archive.h"
#include "shape_classes.h"
#include "ui_settings.h"
#include "zoom_mapper.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>

QLM_IMPLEMENT_SERIAL(CLMEArea, CObject, 40)

namespace {
// Shapes of any kind are loaded: every shape class must be linked in.
[[maybe_unused]] const auto kShapeClasses = qlm::ShapeClasses();
} // namespace

CLMEArea::CLMEArea() : m_level1(UiSettings.emphasisLevel1), m_level2(UiSettings.emphasisLevel2) {}

CLMEArea::~CLMEArea() {
    RemoveAll();
}

void CLMEArea::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObjectArray(m_shapes);
        ar << std::int32_t(m_current) << std::int32_t(m_level1) << std::int32_t(m_level2);
        return;
    }
    std::vector<std::unique_ptr<CQShape>> shapes;
    // Everything is read into locals first, so an exception during reading leaves the present
    // shapes and levels as they were.
    ar.ReadObjectArray(shapes);
    std::int32_t current, level1, level2;
    ar >> current >> level1 >> level2;
    m_shapes = std::move(shapes);
    if (current >= GetShapeCount())
        current = 0;
    // The second test catches the 0 set just above when no shapes were loaded. Index 5 with 3
    // shapes gives 0, with none -1; a negative index also gives -1.
    m_current = current >= 0 && current < GetShapeCount() ? current : -1;
    m_level1 = level1;
    m_level2 = level2;
}

void CLMEArea::RemoveAll() {
    m_shapes.clear();
    m_current = -1;
}

void CLMEArea::Assign(const CLMEArea& other) {
    // Without this test RemoveAll would empty the source before it is copied.
    if (&other == this)
        return;
    RemoveAll();
    for (const auto& shape : other.m_shapes) {
        // A shape that cannot be cloned is left out and the others are still copied, so the index
        // below is checked against the number actually copied.
        try {
            if (auto copy = shape->Clone())
                m_shapes.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
        }
    }
    m_current = other.m_current >= GetShapeCount() ? 0 : other.m_current;
    if (m_current < 0 || m_current >= GetShapeCount())
        m_current = -1;
    m_level1 = other.m_level1;
    m_level2 = other.m_level2;
}

int CLMEArea::AddShape(const CQShape* shape) {
    if (!shape)
        return 0;
    // A duplicate returns before anything changes, so the current shape stays as it was.
    for (const auto& existing : m_shapes)
        if (shape->IsEqual(existing.get()))
            return -1;
    try {
        auto copy = shape->Clone();
        if (!copy)
            return 0;
        m_shapes.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_current = GetShapeCount() - 1;
    return 1;
}

void CLMEArea::DeleteCurrent() {
    if (m_current >= 0 && m_current < GetShapeCount())
        m_shapes.erase(m_shapes.begin() + m_current);
    // This also runs when nothing was erased: with no current shape, the last one becomes current.
    m_current = GetShapeCount() - 1;
}

void CLMEArea::SetCurrent(int index) {
    // Only the upper end is limited; a negative index passes through and means no current shape.
    m_current = std::min(index, GetShapeCount() - 1);
}

int CLMEArea::HitTest(const POINT* viewPoint, const CZoomMapper* mapper) const {
    // Draw paints the last shape on top, so the search starts there.
    for (int i = GetShapeCount() - 1; i >= 0; --i)
        if (m_shapes[std::size_t(i)]->HitTest(viewPoint, mapper, kHitInside, TRUE))
            return i;
    return -1;
}

void CLMEArea::Draw(QPainter* dc, int, int penStyle, const CZoomMapper* mapper) {
    if (!dc)
        return;
    const bool clipped = dc->hasClipping();
    const QRectF clip = clipped ? dc->clipBoundingRect() : QRectF();
    for (const auto& shape : m_shapes) {
        RECT r;
        shape->GetMappedRect(&r, mapper);
        // The added 1 keeps a rectangle of zero width or height from counting as empty, which
        // QRectF would never report as intersecting. Working in double avoids integer overflow.
        if (clipped && !clip.intersects(QRectF(r.left, r.top, double(r.right) - r.left + 1,
                                               double(r.bottom) - r.top + 1)))
            continue;
        shape->SetPenStyle(penStyle);
        shape->Draw(dc, mapper);
    }
}

void CLMEArea::Scale(double sx, double sy) {
    if (sx == 1.0 && sy == 1.0)
        return;
    for (const auto& shape : m_shapes)
        shape->Scale(sx, sy);
}

void CLMEArea::ClipToRect(const RECT* rect) {
    CRect r(*rect);
    r.NormalizeRect();
    // Negating in 64 bits keeps the most negative coordinate from overflowing before it is
    // clamped. A rectangle starting at (100, 40) moves the shapes by (-100, -40).
    const SIZE delta{qlm::ClampShapeCoord(-std::int64_t(r.left)),
                     qlm::ClampShapeCoord(-std::int64_t(r.top))};
    // Going backwards, an erase shifts only shapes that have already been handled.
    for (int i = GetShapeCount() - 1; i >= 0; --i) {
        CQShape* shape = m_shapes[std::size_t(i)].get();
        if (shape->Intersects(&r))
            shape->Offset(&delta, nullptr, FALSE);
        else
            m_shapes.erase(m_shapes.begin() + i);
    }
    m_current = GetShapeCount() - 1;
}

BOOL CLMEArea::GetBounds(const RECT* clip, RECT* out) const {
    CRect bounds;
    for (const auto& shape : m_shapes) {
        if (!shape->Intersects(clip))
            continue;
        CRect part;
        if (part.IntersectRect(shape->GetRect(), *clip))
            bounds.UnionRect(bounds, part);
    }
    *out = bounds;
    return bounds.IsRectEmpty() ? FALSE : TRUE;
}

BOOL CLMEArea::CreateRegion(qlm::Region* out, const RECT* clip) const {
    if (m_shapes.empty())
        return FALSE;
    // The union is built in a local region, so the caller's region is replaced only on success.
    qlm::Region region;
    for (const auto& shape : m_shapes)
        region.Union(shape->CreateRegion(clip));
    *out = std::move(region);
    return TRUE;
}

BOOL CLMEArea::RenderMask(const RECT* cell, RECT* bounds, std::vector<BYTE>* mask, int* level1,
                          int* level2) const {
    *bounds = RECT{};
    mask->clear();
    *level1 = m_level1;
    *level2 = m_level2;
    if (m_shapes.empty())
        return TRUE;
    CRect box;
    if (!GetBounds(cell, &box))
        return TRUE;
    try {
        std::vector<BYTE> bytes(std::size_t(box.Width()) * std::size_t(box.Height()), 0);
        qlm::Region region;
        // Clipping to the box, not to the cell, keeps each span inside the rows allocated above.
        if (!CreateRegion(&region, &box))
            return FALSE;
        region.ForEachRow([&](LONG y, std::span<const qlm::PixelSpan> spans) {
            // Region rows are in image coordinates, so the box's origin is subtracted to find the
            // byte.
            BYTE* row = bytes.data() + std::size_t(y - box.top) * std::size_t(box.Width());
            for (const qlm::PixelSpan& s : spans)
                std::fill(row + (s.left - box.left), row + (s.right - box.left), BYTE(255));
        });
        *mask = std::move(bytes);
    } catch (const std::bad_alloc&) {
        mask->clear();
        return FALSE;
    }
    // For a cell at (100, 50) and a box from (110, 60) to (130, 70), the mask has 20 x 10 bytes
    // and the bounds become (10, 10) to (30, 20).
    CRect relative = box;
    relative.OffsetRect(-cell->left, -cell->top);
    *bounds = relative;
    return TRUE;
}
