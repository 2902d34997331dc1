#include "mask.h"

#include "archive.h"
#include "message.h"
#include "q32base.h"
#include "ui_settings.h"

#include <algorithm>
#include <cstdint>
#include <new>

QLM_IMPLEMENT_SERIAL(CMaskTransform, CObject, 0x28)
QLM_IMPLEMENT_SERIAL(CMask, CObject, 0x28)

namespace {

constexpr double kMinScale = 1e-11;

LONG Trunc(double v) {
    // Out-of-range doubles would be undefined as ints; masks never get near.
    return LONG(std::clamp(v, -2.0e9, 2.0e9));
}

void ReportMemory() { ReportError(1001, 0, 0, 0); }

} // namespace

// CMaskTransform ---------------------------------------------------------------

void CMaskTransform::ScalePoint(const POINT& in, POINT& out) const {
    out.x = Trunc(in.x * m_scaleX + 0.5);
    out.y = Trunc(in.y * m_scaleY + 0.5);
}

void CMaskTransform::MapRect(const RECT& in, RECT& out) const {
    POINT a{in.left, in.top}, b{in.right, in.bottom}, ma{}, mb{};
    MapPoint(a, ma);
    MapPoint(b, mb);
    out = RECT{ma.x, ma.y, mb.x, mb.y};
}

void CMaskTransform::MapPoint(const POINT& in, POINT& out) const {
    out.x = Trunc((in.x - m_offsetX) * m_scaleX + 0.5);
    out.y = Trunc((in.y - m_offsetY) * m_scaleY + 0.5);
}

void CMaskTransform::UnscalePoint(const POINT& in, POINT& out) const {
    if (m_scaleX < kMinScale || m_scaleY < kMinScale) {
        out = in;
        return;
    }
    out.x = Trunc(in.x / m_scaleX + 0.5);
    out.y = Trunc(in.y / m_scaleY + 0.5);
}

void CMaskTransform::UnmapRect(const RECT& in, RECT& out) const {
    POINT a{in.left, in.top}, b{in.right, in.bottom}, ua{}, ub{};
    UnmapPoint(a, ua);
    UnmapPoint(b, ub);
    out = RECT{ua.x, ua.y, ub.x, ub.y};
}

void CMaskTransform::UnmapPoint(const POINT& in, POINT& out) const {
    if (m_scaleX < kMinScale || m_scaleY < kMinScale) {
        out = in;
        return;
    }
    out.x = Trunc(in.x / m_scaleX + m_offsetX + 0.5);
    out.y = Trunc(in.y / m_scaleY + m_offsetY + 0.5);
}

void CMaskTransform::Reset() {
    m_scaleX = m_scaleY = 1.0;
    m_offsetX = m_offsetY = 0;
}

void CMaskTransform::SetFromCrop(int canvasWidth, int canvasHeight, double scaleX, double scaleY,
                                 const RECT& crop) {
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_offsetX = m_offsetY = 0;
    if (crop.left == 0 && crop.top == 0 && crop.right == 0 && crop.bottom == 0) return;
    if (scaleX != 1.0 || scaleY != 1.0) {
        m_offsetX = scaleX < kMinScale ? crop.left : int(Trunc(crop.left / scaleX + 0.5));
        m_offsetY = scaleY < kMinScale ? crop.top : int(Trunc(crop.top / scaleY + 0.5));
    } else {
        m_offsetX = crop.left;
        m_offsetY = crop.top;
    }
    m_offsetX = std::clamp(m_offsetX, 0, std::max(canvasWidth - 1, 0));
    m_offsetY = std::clamp(m_offsetY, 0, std::max(canvasHeight - 1, 0));
}

void CMaskTransform::Rescale(int oldWidth, int oldHeight, int newWidth, int newHeight) {
    if (oldWidth > 0) m_scaleX = m_scaleX * newWidth / oldWidth;
    if (oldHeight > 0) m_scaleY = m_scaleY * newHeight / oldHeight;
}

void CMaskTransform::SetFromRect(const RECT& rect) {
    POINT corner{rect.left, rect.top}, canvas{};
    UnmapPoint(corner, canvas);
    m_offsetX = canvas.x;
    m_offsetY = canvas.y;
}

void CMaskTransform::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_scaleX << m_scaleY << std::int32_t(m_offsetX) << std::int32_t(m_offsetY);
    } else {
        std::int32_t x = 0, y = 0;
        ar >> m_scaleX >> m_scaleY >> x >> y;
        m_offsetX = x;
        m_offsetY = y;
    }
}

// CMask -----------------------------------------------------------------------

CMask::CMask(std::vector<BYTE> bytes, int width, int height)
    : m_originalWidth(width), m_originalHeight(height), m_original(std::move(bytes)) {
    if (!m_original.empty() && width > 0 && height > 0 &&
        m_original.size() == std::size_t(width) * std::size_t(height)) {
        try {
            m_current = m_original;
            m_currentWidth = width;
            m_currentHeight = height;
        } catch (const std::bad_alloc&) {
            m_current.clear();
        }
    }
}

bool CMask::IsEmpty() const {
    return m_current.empty() || m_original.empty() || m_currentWidth <= 0 ||
           m_currentHeight <= 0 || m_originalWidth <= 0 || m_originalHeight <= 0;
}

void CMask::Clear() {
    std::vector<BYTE>().swap(m_current);
    std::vector<BYTE>().swap(m_original);
    m_currentWidth = m_currentHeight = m_originalWidth = m_originalHeight = 0;
    m_currentTransform.Reset();
    m_originalTransform.Reset();
}

BYTE* CMask::Create(int canvasWidth, int canvasHeight, int outputWidth, int outputHeight,
                    double scaleX, double scaleY, const RECT& crop) {
    Clear();
    if (outputWidth <= 0 || outputHeight <= 0) {
        ReportMemory();
        return nullptr;
    }
    try {
        const std::size_t n = std::size_t(outputWidth) * std::size_t(outputHeight);
        m_original.assign(n, 255);
        m_current.assign(n, 255);
    } catch (const std::bad_alloc&) {
        Clear();
        ReportMemory();
        return nullptr;
    }
    m_currentWidth = m_originalWidth = outputWidth;
    m_currentHeight = m_originalHeight = outputHeight;
    m_currentTransform.SetFromCrop(canvasWidth, canvasHeight, scaleX, scaleY, crop);
    m_originalTransform = m_currentTransform;
    return m_current.data();
}

BOOL CMask::CopyCurrent(std::vector<BYTE>* out) const {
    if (IsEmpty()) {
        out->clear();
        return TRUE;
    }
    try {
        *out = m_current;
    } catch (const std::bad_alloc&) {
        ReportMemory();
        return FALSE;
    }
    return TRUE;
}

BOOL CMask::Assign(const CMask& other) {
    if (&other == this) return TRUE;
    try {
        m_current = other.m_current;
        m_original = other.m_original;
    } catch (const std::bad_alloc&) {
        Clear();
        return FALSE;
    }
    m_currentWidth = other.m_currentWidth;
    m_currentHeight = other.m_currentHeight;
    m_currentTransform = other.m_currentTransform;
    m_originalWidth = other.m_originalWidth;
    m_originalHeight = other.m_originalHeight;
    m_originalTransform = other.m_originalTransform;
    return TRUE;
}

BOOL CMask::CommitCurrent() {
    try {
        m_original = m_current;
    } catch (const std::bad_alloc&) {
        Clear();
        return FALSE;
    }
    m_originalWidth = m_currentWidth;
    m_originalHeight = m_currentHeight;
    m_originalTransform = m_currentTransform;
    return TRUE;
}

BOOL CMask::Rebuild() {
    if (m_original.empty() || m_originalWidth <= 0 || m_originalHeight <= 0) {
        Clear();
        return FALSE;
    }
    std::vector<BYTE>().swap(m_current);
    if (m_currentWidth <= 0 || m_currentHeight <= 0) return FALSE;
    RECT canvas{}, source{};
    m_currentTransform.UnmapRect(RECT{0, 0, m_currentWidth, m_currentHeight}, canvas);
    m_originalTransform.MapRect(canvas, source);
    CRect r(std::clamp<LONG>(source.left, 0, m_originalWidth),
            std::clamp<LONG>(source.top, 0, m_originalHeight),
            std::clamp<LONG>(source.right, 0, m_originalWidth),
            std::clamp<LONG>(source.bottom, 0, m_originalHeight));
    r.NormalizeRect();
    if (r.IsRectEmpty()) return FALSE;
    try {
        std::vector<BYTE> cut;
        const int w = r.Width(), h = r.Height();
        if (w == m_originalWidth && h == m_originalHeight) {
            cut = m_original;
        } else {
            cut.resize(std::size_t(w) * std::size_t(h));
            if (!mem32GetMem(m_original.data(), r.left, r.top, w, h, 1, m_originalWidth,
                             cut.data()))
                throw std::bad_alloc();
        }
        if (w == m_currentWidth && h == m_currentHeight) {
            m_current = std::move(cut);
            return TRUE;
        }
        qlm::ScopedBuf source8, target8;
        if (!buf32Alloc(source8.Out(), 8, w, h, kBufKindShortLived, nullptr) ||
            !buf32MergeMem(source8.Get(), 0, 0, cut.data(), w, h))
            throw std::bad_alloc();
        const int size[2] = {m_currentWidth, m_currentHeight};
        if (!q32BufferResampleEx(size, source8.Get(), target8.Out(), 0, 0, GetResampleMethod()))
            throw std::bad_alloc();
        std::vector<BYTE> out(std::size_t(m_currentWidth) * std::size_t(m_currentHeight));
        if (!buf32GetMem(target8.Get(), 0, 0, m_currentWidth, m_currentHeight, out.data()))
            throw std::bad_alloc();
        m_current = std::move(out);
    } catch (const std::bad_alloc&) {
        std::vector<BYTE>().swap(m_current);
        ReportMemory();
        return FALSE;
    }
    return TRUE;
}

BOOL CMask::Crop(int left, int top, int right, int bottom) {
    if (IsEmpty()) return FALSE;
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    m_currentWidth = r.Width();
    m_currentHeight = r.Height();
    m_currentTransform.SetFromRect(r);
    return Rebuild();
}

BOOL CMask::Resize(int width, int height) {
    if (IsEmpty()) return FALSE;
    m_currentTransform.Rescale(m_currentWidth, m_currentHeight, width, height);
    m_currentWidth = width;
    m_currentHeight = height;
    return Rebuild();
}

void CMask::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        const bool bytes = !m_original.empty();
        ar << std::int32_t(m_originalWidth) << std::int32_t(m_originalHeight)
           << std::int32_t(bytes ? std::int64_t(m_originalWidth) * m_originalHeight : 0);
        m_originalTransform.Serialize(ar);
        if (bytes) ar.Write(m_original.data(), m_original.size());
        ar << std::int32_t(m_currentWidth) << std::int32_t(m_currentHeight);
        m_currentTransform.Serialize(ar);
        return;
    }
    std::int32_t ow = 0, oh = 0, count = 0;
    ar >> ow >> oh >> count;
    CMaskTransform originalTransform;
    originalTransform.Serialize(ar);
    if (ow < 0 || oh < 0 || count < 0 ||
        (count != 0 && std::int64_t(count) != std::int64_t(ow) * oh))
        qlm::ThrowArchiveException();
    ar.EnsureAvailable(std::uint64_t(count));
    std::vector<BYTE> original;
    try {
        original.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        qlm::ThrowArchiveException();
    }
    if (count) ar.Read(original.data(), original.size());
    std::int32_t cw = 0, ch = 0;
    ar >> cw >> ch;
    CMaskTransform currentTransform;
    currentTransform.Serialize(ar);
    if (cw < 0 || ch < 0 || cw > kBufMaxSide || ch > kBufMaxSide) qlm::ThrowArchiveException();
    Clear();
    m_originalWidth = ow;
    m_originalHeight = oh;
    m_original = std::move(original);
    m_originalTransform = originalTransform;
    m_currentWidth = cw;
    m_currentHeight = ch;
    m_currentTransform = currentTransform;
    if (m_original.empty()) {
        Clear();
        return;
    }
    Rebuild();
}

// CMaskArray ------------------------------------------------------------------

bool CMaskArray::Missing(int i) const {
    if (i >= 0 && i < GetSize() && m_masks[std::size_t(i)]) return false;
    ReportError(20122, 0, 0, 0, i);
    return true;
}

CMask* CMaskArray::GetAt(int i) const {
    return i >= 0 && i < GetSize() ? m_masks[std::size_t(i)].get() : nullptr;
}

BOOL CMaskArray::HasAnyMask() const {
    for (const auto& m : m_masks)
        if (m && !m->IsEmpty()) return TRUE;
    return FALSE;
}

BOOL CMaskArray::HasMask(int i) const {
    const CMask* m = GetAt(i);
    return m && !m->IsEmpty();
}

void CMaskArray::ClearMask(int i) {
    if (!Missing(i)) m_masks[std::size_t(i)]->Clear();
}

BYTE* CMaskArray::GetMaskBytes(int i) const {
    if (Missing(i)) return nullptr;
    return m_masks[std::size_t(i)]->CurrentBytes();
}

BYTE* CMaskArray::CreateMask(int i, int canvasWidth, int canvasHeight, int outputWidth,
                             int outputHeight, double scaleX, double scaleY, const RECT& crop) {
    if (Missing(i)) return nullptr;
    return m_masks[std::size_t(i)]->Create(canvasWidth, canvasHeight, outputWidth, outputHeight,
                                           scaleX, scaleY, crop);
}

int CMaskArray::AddMask(std::vector<BYTE> bytes, int width, int height) {
    try {
        m_masks.push_back(std::make_unique<CMask>(std::move(bytes), width, height));
    } catch (const std::bad_alloc&) {
        ReportError(1001, 0, 0, 0);
        return -1;
    }
    return GetSize() - 1;
}

BOOL CMaskArray::CropAll(int left, int top, int right, int bottom) {
    for (auto& m : m_masks)
        if (m && !m->Crop(left, top, right, bottom)) m->Clear();
    return TRUE;
}

BOOL CMaskArray::ResizeAll(int width, int height) {
    for (auto& m : m_masks)
        if (m && !m->Resize(width, height)) m->Clear();
    return TRUE;
}

void CMaskArray::Assign(const CMaskArray& other) {
    if (&other == this) return;
    RemoveAll();
    for (const auto& m : other.m_masks) {
        try {
            auto copy = std::make_unique<CMask>();
            if (m && !copy->Assign(*m)) return;
            m_masks.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            return;
        }
    }
}

void CMaskArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObjectArray(m_masks);
    } else {
        RemoveAll();
        ar.ReadObjectArray(m_masks);
    }
}
