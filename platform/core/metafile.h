// Windows metafiles (the documented standard format: an 18-byte header and
// records of size in words, function and parameters) kept as handle ids of
// the handle table. 16-bit and 32-bit handles are the same ids here.
#pragma once

#include "geometry.h"
#include "gdi_palette.h"
#include "wintypes.h"

#include <cstddef>
#include <memory>
#include <vector>

class QPainter;

using HMETAFILE = HANDLE32;
constexpr int WOW_TYPE_HMETAFILE = 11;

// A metafile holding a copy of the bytes; 0 when they do not start with a
// metafile header or are larger than the memory limit.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
// Frees the metafile; FALSE for a handle that names none.
BOOL DeleteMetaFile(HMETAFILE metafile);
// The 32-bit handle of a 16-bit one: the same id.
HANDLE32 WOWHandle32(HANDLE32 handle16, int type);

namespace qlm {

// One record: its function and its parameter bytes (inside the metafile).
struct MetaRecord {
    DWORD sizeWords = 0;
    WORD function = 0;
    const BYTE* params = nullptr;
    std::size_t paramBytes = 0;
};

// Called for each record in order; nonzero goes on.
using MetaRecordProc = int (*)(const MetaRecord& record, void* user);
// Walks the records up to the end record. The walk stops at a record that
// claims more bytes than remain (or fewer than its own header). FALSE for an
// unknown handle or when the callback stopped it.
BOOL EnumMetaFile(HMETAFILE metafile, MetaRecordProc proc, void* user);
// The bytes of the metafile (empty for an unknown handle).
std::vector<BYTE> MetaFileBits(HMETAFILE metafile);

// Record functions.
constexpr WORD kMetaEof = 0x0000;
constexpr WORD kMetaRealizePalette = 0x0035;   // 53
constexpr WORD kMetaCreatePalette = 0x00F7;    // 247
constexpr WORD kMetaSetPolyFillMode = 0x0106;
constexpr WORD kMetaSelectObject = 0x012D;
constexpr WORD kMetaDeleteObject = 0x01F0;
constexpr WORD kMetaSetWindowOrg = 0x020B;
constexpr WORD kMetaSetWindowExt = 0x020C;
constexpr WORD kMetaLineTo = 0x0213;
constexpr WORD kMetaMoveTo = 0x0214;
constexpr WORD kMetaSelectPalette = 0x0234;    // 564
constexpr WORD kMetaCreatePenIndirect = 0x02FA;
constexpr WORD kMetaCreateBrushIndirect = 0x02FC;
constexpr WORD kMetaPolygon = 0x0324;
constexpr WORD kMetaPolyline = 0x0325;
constexpr WORD kMetaEllipse = 0x0418;
constexpr WORD kMetaRectangle = 0x041B;
constexpr WORD kMetaPolyPolygon = 0x0538;
constexpr WORD kMetaDibBitBlt = 0x0940;
constexpr WORD kMetaDibStretchBlt = 0x0B41;
constexpr WORD kMetaStretchDib = 0x0F43;

// How logical coordinates map onto the painter: window origin and extents
// onto viewport origin and extents (anisotropic). The metafile's own window
// records change the window while it plays.
struct MetaMapping {
    POINT windowOrg{};
    SIZE windowExt{1, 1};
    POINT viewportOrg{};
    SIZE viewportExt{1, 1};
};

// What playing leaves behind: the palettes the metafile created and the
// entries of the one realised last.
class MetaPlayback {
public:
    MetaPlayback();
    ~MetaPlayback();
    MetaPlayback(const MetaPlayback&) = delete;
    MetaPlayback& operator=(const MetaPlayback&) = delete;

    // Plays one record (pens, brushes, objects, lines, shapes, bitmaps,
    // palettes); every other record is skipped. Without a painter only the
    // object and palette records have an effect.
    void Play(const MetaRecord& record);
    void SetPainter(QPainter* painter, const MetaMapping& mapping);
    const std::vector<PALETTEENTRY>& RealizedPalette() const { return m_realized; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<PALETTEENTRY> m_realized;
};

// Plays the whole metafile on the painter; FALSE for an unknown handle.
BOOL PlayMetaFile(HMETAFILE metafile, QPainter& painter, const MetaMapping& mapping);

} // namespace qlm
