/*
 * Holds one shape with its link and ALT text and turns them into an AREA tag. An area is filled by
 * loading, by copying another area or from the preferences; each of these drops the old shape
 * before it gets the new one, so a failure midway leaves the area without its former shape.
 * Writing the tag changes nothing in the area, and the kind of shape decides the form of the
 * coordinates.
 */
#include "image_map_area.h"

#include "archive.h"
#include "html_escape.h"
#include "preset_manager.h"
#include "shape_circle.h"
#include "shape_classes.h"
#include "shape_polygon.h"
#include "shape_rect.h"

#include <cstdint>
#include <initializer_list>

QLM_IMPLEMENT_SERIAL(CQIMArea, CObject, 10)

namespace {
// Shapes of any kind are loaded: every shape class must be linked in.
[[maybe_unused]] const auto kShapeClasses = qlm::ShapeClasses();
} // namespace

namespace {

// Kinds of GetDefaultLinkText for new image-map areas.
constexpr int kAreaUrlText = 4;
constexpr int kAreaTargetText = 5;
constexpr int kAreaAltText = 6;

// Coordinates relative to the cell, as decimal text.
std::string Coords(std::initializer_list<std::int64_t> values) {
    std::string text;
    for (std::int64_t v : values) {
        if (!text.empty())
            text += ",";
        text += std::to_string(v);
    }
    return text;
}

} // namespace

CQIMArea::CQIMArea() = default;

CQIMArea::~CQIMArea() = default;

void CQIMArea::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // Checked before the first write, so a refused area puts nothing into the archive.
        if (!m_shape)
            qlm::ThrowArchiveException();
        ar.WriteObject(m_shape.get());
        ar.WriteObject(&m_link);
        ar << m_alt;
        return;
    }
    DeleteShape();
    m_shape = ar.ReadOwnedObject<CQShape>();
    // The link arrives as an object of its own; its content is assigned to the member and the
    // temporary is freed on return.
    const std::unique_ptr<CQAnchor> link = ar.ReadOwnedObject<CQAnchor>();
    if (!link)
        qlm::ThrowArchiveException(CArchiveException::badIndex);
    m_link.Assign(*link);
    ar >> m_alt;
}

void CQIMArea::DeleteShape() {
    m_shape.reset();
}

void CQIMArea::CopyFrom(const CQIMArea* other) {
    DeleteShape();
    if (other->m_shape)
        m_shape = other->m_shape->Clone();
    m_link.Assign(other->m_link);
    m_alt = other->m_alt;
}

// A given shape wins over the source's shape, while link and text still come from the source.
// CQImageMap::AddArea relies on this, and CQImageMap::CopyFrom passes no shape to get a full copy.
BOOL CQIMArea::SetDefaults(const CQShape* shape, const CQIMArea* source) {
    DeleteShape();
    if (shape) {
        m_shape = shape->Clone();
        if (!m_shape)
            return FALSE;
    }
    if (source) {
        // With neither a given shape nor one in the source there is nothing to clone, and the link
        // and text stay as they were.
        if (!shape) {
            if (!source->m_shape)
                return FALSE;
            m_shape = source->m_shape->Clone();
            if (!m_shape)
                return FALSE;
        }
        m_link.Assign(source->m_link);
        m_alt = source->m_alt;
        return TRUE;
    }
    // Without a source the shape may still be null here; only link and text have defaults.
    std::string url, target, alt;
    GetDefaultLinkText(url, kAreaUrlText);
    GetDefaultLinkText(target, kAreaTargetText);
    GetDefaultLinkText(alt, kAreaAltText);
    m_link.SetStrings(url, target, "");
    m_alt = std::move(alt);
    return TRUE;
}

BOOL CQIMArea::WriteHtml(std::string* out, const RECT* cell) const {
    CRect r(*cell);
    r.NormalizeRect();
    // Tested against the normalized cell, so a cell with swapped edges works too.
    if (!m_shape || !m_shape->Intersects(&r))
        return FALSE;
    const CRect s = m_shape->GetRect();
    // Built in a local and moved to *out at the end, which leaves *out untouched on each FALSE
    // return.
    std::string text = "<AREA SHAPE=";
    if (m_shape->IsKindOf(QLM_RUNTIME_CLASS(CQRect))) {
        text += "rect COORDS=\"" +
                Coords({std::int64_t(s.left) - r.left, std::int64_t(s.top) - r.top,
                        std::int64_t(s.right) - r.left, std::int64_t(s.bottom) - r.top});
    } else if (m_shape->IsKindOf(QLM_RUNTIME_CLASS(CQCircle))) {
        // Half the width, rounded down, also serves to find the centre. With the cell at (100, 50)
        // and a shape at (110, 70) that is 41 wide, the radius is 20 and the output "30,40,20".
        const std::int64_t radius = s.Width() / 2;
        text += "circle COORDS=\"" + Coords({std::int64_t(s.left) - r.left + radius,
                                             std::int64_t(s.top) - r.top + radius, radius});
    } else if (const auto* polygon = dynamic_cast<const CQPolygon*>(m_shape.get())) {
        text += "poly COORDS=\"";
        bool first = true;
        // Coords puts the comma inside a pair; the loop adds the one between pairs.
        for (const POINT& p : polygon->GetPoints()) {
            if (!first)
                text += ",";
            text += Coords({std::int64_t(p.x) - r.left, std::int64_t(p.y) - r.top});
            first = false;
        }
    } else {
        return FALSE;
    }
    text += "\"";
    std::string link;
    // The separating blank is added only when the link has attributes to write.
    if (m_link.WriteAttributes(&link, FALSE))
        text += " " + link;
    if (!m_alt.empty())
        text += " ALT=\"" + qlm::EscapeHtmlAttribute(m_alt) + "\"";
    text += ">";
    *out = std::move(text);
    return TRUE;
}
