// Metafiles: the bytes behind a handle, the record walk and the player.
#include "metafile.h"

#include "dib.h"
#include "global_memory.h"
#include "handle_table.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cstring>
#include <memory>
#include <optional>
#include <variant>

namespace {

constexpr std::size_t kHeaderBytes = 18;

// Built byte by byte, so neither alignment nor the byte order of the host matters: 34 12 reads as
// 0x1234.
WORD Le16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
// Coordinates are signed: FF FF reads as -1.
short S16(const BYTE* p) { return short(Le16(p)); }
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

struct Metafile {
    std::vector<BYTE> bytes;
};

// The returned pointer keeps the bytes alive while the caller holds it, even if the handle is
// freed meanwhile.
std::shared_ptr<Metafile> Find(HMETAFILE handle) {
    return qlm::HandleTable::Instance().Get<Metafile>(handle, qlm::HandleKind::Metafile);
}

// Red sits in the lowest byte, so 0x0000FF is pure red.
QColor ColourOf(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

} // namespace

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data) {
    // The size test must come first, because the header fields are read straight from data.
    if (!data || size < kHeaderBytes || size > kGlobalMaxBytes) return 0;
    const WORD type = Le16(data), headerWords = Le16(data + 2);
    // Nine words are the 18 bytes of kHeaderBytes, the offset at which EnumMetaFile expects the
    // first record.
    if ((type != 1 && type != 2) || headerWords != 9) return 0;
    auto metafile = std::make_shared<Metafile>();
    metafile->bytes.assign(data, data + size);
    return qlm::HandleTable::Instance().Add(qlm::HandleKind::Metafile, metafile);
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
    return metafile && qlm::HandleTable::Instance().Free(metafile, qlm::HandleKind::Metafile);
}

HANDLE32 WOWHandle32(HANDLE32 handle16, int) { return handle16; }

namespace qlm {

std::vector<BYTE> MetaFileBits(HMETAFILE metafile) {
    const auto m = Find(metafile);
    return m ? m->bytes : std::vector<BYTE>{};
}

BOOL EnumMetaFile(HMETAFILE metafile, MetaRecordProc proc, void* user) {
    // Held for the whole walk, since the params of each record point into these bytes and the
    // callback may free the handle.
    const auto m = Find(metafile);
    if (!m || !proc) return FALSE;
    const std::vector<BYTE>& b = m->bytes;
    std::size_t at = kHeaderBytes;
    // SetMetaFileBitsEx refuses fewer than 18 bytes and each step stays within the buffer, so the
    // subtraction cannot wrap. Six bytes are the smallest record: a 4-byte size and a 2-byte
    // function.
    while (b.size() - at >= 6) {
        const DWORD words = Le32(b.data() + at);
        // A size of 0 would keep the walk on the same record for ever. Halving the remaining bytes
        // avoids doubling a huge 32-bit count: with 20 bytes left, up to 10 words pass.
        if (words < 3 || words > (b.size() - at) / 2) break;
        MetaRecord record;
        record.sizeWords = words;
        record.function = Le16(b.data() + at + 4);
        record.params = b.data() + at + 6;
        // The size counts the record's own 6-byte head, so 5 words leave 4 parameter bytes.
        record.paramBytes = std::size_t(words) * 2 - 6;
        if (record.function == kMetaEof) break;
        if (!proc(record, user)) return FALSE;
        at += std::size_t(words) * 2;
    }
    // Reached by the end record, by a malformed size and by running out of bytes alike; the caller
    // cannot tell them apart.
    return TRUE;
}

// The player --------------------------------------------------------------------

namespace {

struct Pen {
    int style = 0; // 5: none
    int width = 0;
    COLORREF colour = 0;
};
struct Brush {
    int style = 0; // 1: none
    COLORREF colour = 0xFFFFFF;
    int hatch = 0;
};
struct Palette {
    std::vector<PALETTEENTRY> entries;
};
// Fills a slot for a created object that the player does not draw with.
struct Other {};
using Object = std::variant<Pen, Brush, Palette, Other>;

} // namespace

// The drawing state between records. The current pen and brush are copies, while the current
// palette is an index into the object slots, so deleting an object affects them differently.
struct MetaPlayback::Impl {
    QPainter* painter = nullptr;
    MetaMapping mapping;
    std::vector<std::optional<Object>> objects;
    Pen pen;
    Brush brush;
    int palette = -1;
    Qt::FillRule fill = Qt::OddEvenFill;
    QPointF position;

    // Records name objects by slot number, so a new object must take the lowest free slot: after
    // creating 0, 1 and 2 and deleting 1, the next one becomes 1.
    void Add(Object object) {
        for (auto& slot : objects)
            if (!slot) {
                slot = std::move(object);
                return;
            }
        objects.push_back(std::move(object));
    }

    // Called before each drawing step, because records may have changed the window, pen or brush
    // since the last one. A zero window extent is refused, as it would divide by zero.
    bool Ready() {
        if (!painter || mapping.windowExt.cx == 0 || mapping.windowExt.cy == 0) return false;
        const double sx = double(mapping.viewportExt.cx) / mapping.windowExt.cx;
        const double sy = double(mapping.viewportExt.cy) / mapping.windowExt.cy;
        // With window origin 100 and extent 200 on viewport origin 0 and extent 400, sx is 2 and
        // the offset -200, so x = 150 lands on 100.
        painter->setTransform(QTransform(sx, 0, 0, sy, mapping.viewportOrg.x - mapping.windowOrg.x * sx,
                                         mapping.viewportOrg.y - mapping.windowOrg.y * sy));
        if (pen.style == 5) {
            painter->setPen(Qt::NoPen);
        } else {
            QPen p(ColourOf(pen.colour));
            // Widths 0 and 1 give a cosmetic line, one device pixel wide at any scale; wider pens
            // grow with the transform.
            p.setWidthF(pen.width <= 1 ? 0.0 : double(pen.width));
            p.setCosmetic(pen.width <= 1);
            painter->setPen(p);
        }
        if (brush.style == 1) painter->setBrush(Qt::NoBrush);
        else painter->setBrush(QBrush(ColourOf(brush.colour),
                                      brush.style == 2 ? Qt::BrushStyle(Qt::HorPattern + std::min(brush.hatch, 5))
                                                       : Qt::SolidPattern));
        return true;
    }

    // Points of a polygon or polyline record; empty when the count does not fit.
    static QPolygonF Points(const BYTE* p, std::size_t bytes, std::size_t count) {
        QPolygonF poly;
        // A point takes four bytes, x before y, so three points need 12.
        if (count > bytes / 4) return poly;
        poly.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i) poly << QPointF(S16(p + i * 4), S16(p + i * 4 + 2));
        return poly;
    }

    // `fixed` is the byte length of the parameters before the bitmap: 4 skipped bytes, 2 more with
    // withUsage, then eight 16-bit values when stretched or six when not. That gives 22, 20 and 16
    // for the three callers, and the first test covers all the reads below.
    void Bitmap(const MetaRecord& r, std::size_t fixed, bool stretched, bool withUsage) {
        if (r.paramBytes < fixed) return;
        const BYTE* p = r.params + 4 + (withUsage ? 2 : 0);
        int srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst;
        if (stretched) {
            srcH = S16(p); srcW = S16(p + 2); ySrc = S16(p + 4); xSrc = S16(p + 6);
            dstH = S16(p + 8); dstW = S16(p + 10); yDst = S16(p + 12); xDst = S16(p + 14);
        } else {
            ySrc = S16(p); xSrc = S16(p + 2); dstH = S16(p + 4); dstW = S16(p + 6);
            yDst = S16(p + 8); xDst = S16(p + 10);
            // Without stretching the record carries one size, which serves source and target.
            srcH = dstH; srcW = dstW;
        }
        DibView dib;
        if (!ParseDib(r.params + fixed, r.paramBytes - fixed, &dib)) return;
        const QImage image = DibToImage(dib);
        if (image.isNull() || !Ready()) return;
        // Source rows count from the bottom of the bitmap.
        const int top = dib.topDown ? ySrc : dib.height - ySrc - srcH;
        // In a bottom-up bitmap of 100 rows, ySrc 10 and srcH 20 give top 70.
        const QRectF source(xSrc, top, srcW, srcH);
        const QRectF target(xDst, yDst, dstW, dstH);
        painter->drawImage(target.normalized(), image, source.normalized());
    }

    // Each case checks the parameter length before reading, and a record that is too short is
    // ignored. `realized` belongs to the caller and receives a copy, so it outlives the palette
    // object.
    void Play(const MetaRecord& r, std::vector<PALETTEENTRY>& realized) {
        const BYTE* p = r.params;
        const std::size_t n = r.paramBytes;
        switch (r.function) {
        case kMetaSetWindowOrg:
            // Parameters are stored last argument first, so y comes before x here and in the line
            // and shape records.
            if (n >= 4) mapping.windowOrg = {S16(p + 2), S16(p)};
            break;
        case kMetaSetWindowExt:
            if (n >= 4) mapping.windowExt = {S16(p + 2), S16(p)};
            break;
        case kMetaCreatePenIndirect:
            // The width is stored as a point; its second half, bytes 4 and 5, is skipped.
            if (n >= 10) Add(Pen{Le16(p), S16(p + 2), Le32(p + 6)});
            break;
        case kMetaCreateBrushIndirect:
            if (n >= 8) Add(Brush{Le16(p), Le32(p + 2), Le16(p + 6)});
            break;
        case kMetaCreatePalette: {
            if (n < 4) break;
            const std::size_t count = Le16(p + 2);
            // Entries of four bytes follow two leading words, so 12 parameter bytes hold at most
            // two.
            if (count > (n - 4) / 4) break;
            Palette palette;
            for (std::size_t i = 0; i < count; ++i)
                palette.entries.push_back({p[4 + i * 4], p[5 + i * 4], p[6 + i * 4], 0});
            Add(std::move(palette));
            break;
        }
        case 0x02FB: case 0x06FF: case 0x01F9: case 0x0142: // font, region, pattern brushes
            // The slot must still be taken, or the numbers of all later objects would shift.
            Add(Other{});
            break;
        case kMetaSelectObject:
        case kMetaSelectPalette: {
            if (n < 2) break;
            const std::size_t i = Le16(p);
            // A slot number out of range or already deleted leaves the current selection as it
            // was.
            if (i >= objects.size() || !objects[i]) break;
            if (const auto* pe = std::get_if<Pen>(&*objects[i])) pen = *pe;
            else if (const auto* b = std::get_if<Brush>(&*objects[i])) brush = *b;
            else if (std::holds_alternative<Palette>(*objects[i])) palette = int(i);
            break;
        }
        case kMetaDeleteObject:
            if (n >= 2 && Le16(p) < objects.size()) {
                // The slot is emptied, not erased, so the other objects keep their numbers. A
                // selected pen or brush stays in use through its copy.
                objects[Le16(p)].reset();
                // The index must be dropped with the object, since realizing the palette
                // dereferences that slot unchecked.
                if (palette == int(Le16(p))) palette = -1;
            }
            break;
        case kMetaRealizePalette:
            if (palette >= 0) realized = std::get<Palette>(*objects[std::size_t(palette)]).entries;
            break;
        case kMetaSetPolyFillMode:
            if (n >= 2) fill = Le16(p) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
            break;
        case kMetaMoveTo:
            if (n >= 4) position = QPointF(S16(p + 2), S16(p));
            break;
        case kMetaLineTo:
            if (n >= 4 && Ready()) {
                const QPointF to(S16(p + 2), S16(p));
                painter->drawLine(position, to);
                // The end point starts the next line, so several of these records after one move
                // draw a connected run.
                position = to;
            }
            break;
        case kMetaRectangle:
        case kMetaEllipse:
            if (n >= 8 && Ready()) {
                // The order is bottom, right, top, left; normalizing copes with swapped corners.
                const QRectF box = QRectF(QPointF(S16(p + 6), S16(p + 4)), QPointF(S16(p + 2), S16(p)))
                                       .normalized();
                if (r.function == kMetaRectangle) painter->drawRect(box);
                else painter->drawEllipse(box);
            }
            break;
        case kMetaPolygon:
        case kMetaPolyline:
            if (n >= 2) {
                const QPolygonF poly = Points(p + 2, n - 2, Le16(p));
                if (poly.isEmpty() || !Ready()) break;
                if (r.function == kMetaPolygon) painter->drawPolygon(poly, fill);
                else painter->drawPolyline(poly);
            }
            break;
        // The layout is the number of polygons, one point count for each, then all the points.
        // With counts 3 and 4 the points start at byte 6, the second polygon at 18, and the data
        // ends at 34.
        case kMetaPolyPolygon: {
            if (n < 2) break;
            const std::size_t polys = Le16(p);
            // Keeps the table of counts inside the record, so `n - at` cannot wrap.
            if (polys > (n - 2) / 2) break;
            std::size_t at = 2 + polys * 2;
            QPainterPath path;
            path.setFillRule(fill);
            for (std::size_t i = 0; i < polys; ++i) {
                const std::size_t count = Le16(p + 2 + i * 2);
                const QPolygonF poly = Points(p + at, n - at, count);
                // One count that does not fit drops the whole shape; nothing has been painted by
                // then. A count of 0 is let through.
                if (count && poly.isEmpty()) return;
                path.addPolygon(poly);
                path.closeSubpath();
                at += count * 4;
            }
            // All polygons go into one path, so the fill rule applies across them and an inner
            // polygon can cut a hole.
            if (Ready()) painter->drawPath(path);
            break;
        }
        case kMetaStretchDib: Bitmap(r, 22, true, true); break;
        case kMetaDibStretchBlt: Bitmap(r, 20, true, false); break;
        case kMetaDibBitBlt: Bitmap(r, 16, false, false); break;
        default: break;
        }
    }
};

MetaPlayback::MetaPlayback() : m_impl(std::make_unique<Impl>()) {}
MetaPlayback::~MetaPlayback() = default;

// The mapping is copied: window records change only this copy, not the caller's. The painter is
// borrowed and must stay valid while records are played.
void MetaPlayback::SetPainter(QPainter* painter, const MetaMapping& mapping) {
    m_impl->painter = painter;
    m_impl->mapping = mapping;
}

void MetaPlayback::Play(const MetaRecord& record) { m_impl->Play(record, m_realized); }

BOOL PlayMetaFile(HMETAFILE metafile, QPainter& painter, const MetaMapping& mapping) {
    MetaPlayback playback;
    playback.SetPainter(&painter, mapping);
    // Drawing replaces the painter's transform, pen and brush, so the caller's state is put back
    // afterwards.
    painter.save();
    const BOOL found = Find(metafile) != nullptr;
    EnumMetaFile(
        metafile,
        [](const MetaRecord& r, void* user) {
            static_cast<MetaPlayback*>(user)->Play(r);
            return 1;
        },
        &playback);
    painter.restore();
    return found;
}

} // namespace qlm
