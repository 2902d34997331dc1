/*
 * Turns scalars, strings and graphs of objects into little-endian bytes and back. Reads go through
 * Take, which checks the bounds and advances the position; writes append to the caller's vector.
 * Both directions number classes and objects alike: storing counts in m_mapCount and looks ids up
 * in two maps, while loading appends to m_loaded, where the index is the id. The two sides must
 * therefore register entries in the same order, a class before its first object and an object
 * before its fields.
 */
#include "archive.h"

#include "codepage.h"

#include <bit>
#include <cstring>

namespace {

constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
// Announces the long form, so short ids end at 0x7FFE. With the class bit that gives at most
// 0xFFFE, which keeps a short class tag distinct from kNewClassTag.
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000;
// Ids must stay clear of bit 31, which marks class ids in the long form.
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;
// Objects nest only a few levels in real records; a deeper chain in loaded
// bytes is refused before it can exhaust the stack.
constexpr int kMaxDepth = 256;

// String length prefix: a WORD of this value announces the wide form.
constexpr WORD kWideMarker = 0xFFFE;

} // namespace

CArchiveException::~CArchiveException() = default;

const char* CArchiveException::what() const noexcept {
    switch (m_cause) {
    case none: return "archive: no error";
    case generic: return "archive: invalid data";
    case readOnly: return "archive: write to a loading archive";
    case endOfFile: return "archive: unexpected end of data";
    case writeOnly: return "archive: read from a storing archive";
    case badIndex: return "archive: bad object index";
    case badClass: return "archive: bad class";
    case badSchema: return "archive: bad schema";
    }
    return "archive: error";
}

namespace qlm {
void ThrowArchiveException(CArchiveException::Cause cause) { throw CArchiveException(cause); }
} // namespace qlm

using qlm::ThrowArchiveException;

CArchive::CArchive(std::vector<BYTE>* out) : m_out(out) {}

CArchive::CArchive(std::span<const BYTE> in) : m_in(in) {
    m_loaded.emplace_back();  // id 0: the null tag
}

// Null data becomes an empty span whatever the size says, so the first read of a byte ends in
// endOfFile.
CArchive::CArchive(const void* data, std::size_t size)
    : CArchive(std::span<const BYTE>(static_cast<const BYTE*>(data), data ? size : 0)) {}

CArchive::~CArchive() = default;

void CArchive::RequireStoring() const {
    if (!IsStoring()) ThrowArchiveException(CArchiveException::readOnly);
}

void CArchive::RequireLoading() const {
    if (!IsLoading()) ThrowArchiveException(CArchiveException::writeOnly);
}

void CArchive::EnsureAvailable(std::uint64_t count, std::uint64_t elementSize) const {
    RequireLoading();
    const std::uint64_t remaining = GetBytesRemaining();
    if (elementSize == 0) return;
    // Dividing avoids the overflow that count * elementSize could have. With 10 bytes left and
    // elements of 4, 10 / 4 is 2, so a count of 3 is refused.
    if (count > remaining / elementSize) ThrowArchiveException(CArchiveException::endOfFile);
}

const BYTE* CArchive::Take(std::size_t size) {
    RequireLoading();
    // Comparing with the remaining bytes cannot overflow as m_pos + size could. A refused read
    // leaves m_pos where it was; a granted one returns a pointer into the caller's bytes, not a
    // copy.
    if (size > GetBytesRemaining()) ThrowArchiveException(CArchiveException::endOfFile);
    const BYTE* p = m_in.data() + m_pos;
    m_pos += size;
    return p;
}

void CArchive::Write(const void* data, std::size_t size) {
    RequireStoring();
    if (size == 0) return;
    const BYTE* p = static_cast<const BYTE*>(data);
    m_out->insert(m_out->end(), p, p + size);
}

void CArchive::Read(void* data, std::size_t size) {
    const BYTE* p = Take(size);
    // memcpy must not get null pointers even for zero bytes, and an empty span or destination may
    // be null.
    if (size) std::memcpy(data, p, size);
}

namespace {

template <typename U> void PutLe(std::vector<BYTE>& out, U v) {
    // Shifting makes the byte order independent of the host: the WORD 0x1234 is stored as 34 12.
    for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(BYTE(v >> (8 * i)));
}

template <typename U> U GetLe(const BYTE* p) {
    U v = 0;
    // Each byte is widened to U before the shift, since a 64-bit value shifts by up to 56 bits,
    // more than an int holds.
    for (std::size_t i = 0; i < sizeof(U); ++i) v = U(v | (U(p[i]) << (8 * i)));
    return v;
}

} // namespace

CArchive& CArchive::operator<<(BYTE v) {
    RequireStoring();
    m_out->push_back(v);
    return *this;
}
CArchive& CArchive::operator<<(WORD v) {
    RequireStoring();
    PutLe(*m_out, v);
    return *this;
}
CArchive& CArchive::operator<<(std::int16_t v) { return *this << WORD(v); }
CArchive& CArchive::operator<<(std::uint32_t v) {
    RequireStoring();
    PutLe(*m_out, v);
    return *this;
}
CArchive& CArchive::operator<<(std::int32_t v) { return *this << std::uint32_t(v); }
// The bit pattern is stored, not a converted number, so negative zero and NaN payloads are kept.
CArchive& CArchive::operator<<(float v) { return *this << std::bit_cast<std::uint32_t>(v); }
CArchive& CArchive::operator<<(double v) {
    RequireStoring();
    PutLe(*m_out, std::bit_cast<std::uint64_t>(v));
    return *this;
}
CArchive& CArchive::operator<<(const RECT& v) {
    return *this << v.left << v.top << v.right << v.bottom;
}
CArchive& CArchive::operator<<(const POINT& v) { return *this << v.x << v.y; }
CArchive& CArchive::operator<<(const SIZE& v) { return *this << v.cx << v.cy; }

CArchive& CArchive::operator>>(BYTE& v) {
    v = *Take(1);
    return *this;
}
CArchive& CArchive::operator>>(WORD& v) {
    v = GetLe<WORD>(Take(2));
    return *this;
}
CArchive& CArchive::operator>>(std::int16_t& v) {
    v = std::int16_t(GetLe<WORD>(Take(2)));
    return *this;
}
CArchive& CArchive::operator>>(std::uint32_t& v) {
    v = GetLe<std::uint32_t>(Take(4));
    return *this;
}
CArchive& CArchive::operator>>(std::int32_t& v) {
    v = std::int32_t(GetLe<std::uint32_t>(Take(4)));
    return *this;
}
CArchive& CArchive::operator>>(float& v) {
    v = std::bit_cast<float>(GetLe<std::uint32_t>(Take(4)));
    return *this;
}
CArchive& CArchive::operator>>(double& v) {
    v = std::bit_cast<double>(GetLe<std::uint64_t>(Take(8)));
    return *this;
}
CArchive& CArchive::operator>>(RECT& v) {
    // Reading into a local leaves v untouched when the bytes end between two fields.
    RECT r;
    *this >> r.left >> r.top >> r.right >> r.bottom;
    v = r;
    return *this;
}
CArchive& CArchive::operator>>(POINT& v) {
    POINT p;
    *this >> p.x >> p.y;
    v = p;
    return *this;
}
CArchive& CArchive::operator>>(SIZE& v) {
    SIZE s;
    *this >> s.cx >> s.cy;
    v = s;
    return *this;
}

// Length prefix: < 255 in a BYTE; < 0xFFFE as 0xFF and a WORD; otherwise
// 0xFF, 0xFFFF and a DWORD. 0xFFFE in the WORD is the wide-form marker.
CArchive& CArchive::operator<<(std::string_view utf8) {
    RequireStoring();
    // The prefix counts the converted GB18030 bytes, so the length must be taken after the
    // conversion.
    const std::string gb = qlm::Utf8ToGb18030(utf8);
    const std::size_t length = gb.size();
    // 0xFFFFFFFF is kept free: later readers take it as a 64-bit length marker.
    if (length > 0xFFFFFFFEu) ThrowArchiveException();
    // Traced lengths: 254 gives FE; 255 gives FF FF 00; 65534 equals the wide marker and so takes
    // the long form, FF FF FF FE FF 00 00.
    if (length < 0xFF) {
        *this << BYTE(length);
    } else if (length < kWideMarker) {
        *this << BYTE(0xFF) << WORD(length);
    } else {
        *this << BYTE(0xFF) << WORD(0xFFFF) << DWORD(length);
    }
    Write(gb.data(), gb.size());
    return *this;
}

CArchive& CArchive::operator>>(std::string& utf8) {
    bool wide = false;
    auto readLength = [&](bool allowWide) -> DWORD {
        BYTE b;
        *this >> b;
        if (b < 0xFF) return b;
        WORD w;
        *this >> w;
        // The wide form is FF FE FF followed by a complete second prefix. In that second pass
        // allowWide is false, so a WORD of 0xFFFE there is an ordinary length of 65534.
        if (w == kWideMarker && allowWide) {
            wide = true;
            return ~DWORD(0);  // read again below
        }
        if (w < 0xFFFF) return w;
        DWORD d;
        *this >> d;
        return d;
    };
    DWORD length = readLength(true);
    if (wide) length = readLength(false);
    // A wide length counts 16-bit units. The product is formed in 64 bits because doubling a large
    // DWORD would wrap and pass the check below with too small a size.
    const std::uint64_t bytes = std::uint64_t(length) * (wide ? 2 : 1);
    EnsureAvailable(bytes);
    const char* p = reinterpret_cast<const char*>(Take(std::size_t(bytes)));
    const std::string_view raw(p, std::size_t(bytes));
    utf8 = wide ? qlm::Utf16LeToUtf8(raw) : qlm::Gb18030ToUtf8(raw);
    return *this;
}

void CArchive::WriteCount(DWORD count) {
    // 65534 is written as FE FF, while 65535 needs the escape and becomes FF FF FF FF 00 00.
    if (count < 0xFFFF) {
        *this << WORD(count);
    } else {
        *this << WORD(0xFFFF) << count;
    }
}

DWORD CArchive::ReadCount() {
    WORD w;
    *this >> w;
    DWORD count = w;
    if (w == 0xFFFF) *this >> count;
    // Every element takes at least one byte.
    EnsureAvailable(count);
    return count;
}

DWORD CArchive::NextId() {
    // The limit matches the one loading applies to m_loaded.size(), as both values are the next id
    // to be given.
    if (m_mapCount >= kMaxMapCount) ThrowArchiveException(CArchiveException::badIndex);
    return m_mapCount++;
}

void CArchive::WriteTag(DWORD id, bool isClass) {
    // Class id 5 becomes the WORD 0x8005. Object id 0x7FFF no longer fits and becomes 0x7FFF
    // followed by the DWORD 0x00007FFF.
    if (id < kBigObjectTag) {
        *this << WORD(isClass ? (kClassTag | id) : id);
    } else {
        *this << kBigObjectTag << DWORD(isClass ? (kBigClassTag | id) : id);
    }
}

void CArchive::WriteObject(const CObject* obj) {
    RequireStoring();
    if (!obj) {
        *this << kNullTag;
        return;
    }
    // Objects are recognised by address, so one reached through several pointers has its fields
    // written once. This also ends cycles, because an object is registered before its Serialize
    // runs.
    if (auto it = m_storedObjects.find(obj); it != m_storedObjects.end()) {
        WriteTag(it->second, false);
        return;
    }
    const CRuntimeClass* cls = obj->GetRuntimeClass();
    if (!cls->IsSerializable()) ThrowArchiveException(CArchiveException::badClass);
    if (auto it = m_storedClasses.find(cls); it != m_storedClasses.end()) {
        WriteTag(it->second, true);
    } else {
        const std::size_t nameLength = std::strlen(cls->m_className);
        if (nameLength == 0 || nameLength > CRuntimeClass::kMaxNameLength)
            ThrowArchiveException(CArchiveException::badClass);
        *this << kNewClassTag << cls->m_schema << WORD(nameLength);
        Write(cls->m_className, nameLength);
        // The class takes its id before the object does: in a fresh archive the first class is 1
        // and its first object 2. ReadNewClass keeps the same order.
        m_storedClasses.emplace(cls, NextId());
    }
    // The object's id comes before its fields, so nested objects get later ids.
    m_storedObjects.emplace(obj, NextId());
    // Serialize is the same non-const method that loading calls to fill an object, hence the cast.
    const_cast<CObject*>(obj)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadNewClass() {
    WORD schema, nameLength;
    *this >> schema >> nameLength;
    if (nameLength == 0 || nameLength > CRuntimeClass::kMaxNameLength)
        ThrowArchiveException(CArchiveException::badClass);
    const char* name = reinterpret_cast<const char*>(Take(nameLength));
    // The name lies in the input without a terminating zero, so it is passed with its length.
    const CRuntimeClass* cls = CRuntimeClass::FromName(std::string_view(name, nameLength));
    if (!cls) ThrowArchiveException(CArchiveException::badClass);
    if (cls->m_schema != schema) ThrowArchiveException(CArchiveException::badSchema);
    if (m_loaded.size() >= kMaxMapCount) ThrowArchiveException(CArchiveException::badIndex);
    m_loaded.push_back({cls, nullptr});
    return cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
    return ReadObjectImpl(expected, false, nullptr);
}

// Reads a tag and ends in one of three ways: null, an object loaded earlier, or a new object of a
// class that is either described here or named by its id. The first two return early; the rest of
// the method creates and fills the new object.
CObject* CArchive::ReadObjectImpl(const CRuntimeClass* expected, bool takeOwnership,
                                  bool (*isType)(const CObject*)) {
    WORD tag;
    *this >> tag;
    const CRuntimeClass* cls = nullptr;
    if (tag == kNewClassTag) {
        cls = ReadNewClass();
    } else {
        DWORD id;
        bool isClass;
        if (tag == kBigObjectTag) {
            DWORD big;
            *this >> big;
            isClass = (big & kBigClassTag) != 0;
            id = big & ~kBigClassTag;
        } else {
            isClass = (tag & kClassTag) != 0;
            id = tag & ~DWORD(kClassTag);
        }
        if (!isClass) {
            if (id == 0) return nullptr;
            // Class entries, objects handed to an owner and objects whose
            // loading failed have no object to refer to.
            if (id >= m_loaded.size() || !m_loaded[id].obj)
                ThrowArchiveException(CArchiveException::badIndex);
            // The object already has an owner, and a second one would delete it twice.
            if (takeOwnership) ThrowArchiveException(CArchiveException::badIndex);
            CObject* obj = m_loaded[id].obj;
            if ((expected && !obj->IsKindOf(expected)) || (isType && !isType(obj)))
                ThrowArchiveException(CArchiveException::badClass);
            return obj;
        }
        // Object entries have a null cls, so a class tag carrying an object's id is refused here,
        // as is id 0.
        if (id == 0 || id >= m_loaded.size() || !m_loaded[id].cls)
            ThrowArchiveException(CArchiveException::badIndex);
        cls = m_loaded[id].cls;
    }
    // Checked before CreateObject, so an object of an unexpected class is not even constructed.
    if (expected && !cls->IsDerivedFrom(expected))
        ThrowArchiveException(CArchiveException::badClass);
    if (m_depth >= kMaxDepth) ThrowArchiveException();

    std::unique_ptr<CObject> obj(cls->CreateObject());
    if (!obj || (isType && !isType(obj.get()))) ThrowArchiveException(CArchiveException::badClass);
    if (m_loaded.size() >= kMaxMapCount) ThrowArchiveException(CArchiveException::badIndex);
    // Nested reads append to m_loaded and may move its storage, so the entry is remembered by
    // index, not by reference.
    const std::size_t id = m_loaded.size();
    // Registered before Serialize so that a child can refer back to its parent, which is then only
    // partly loaded. An owned object still uses up an id, keeping later ids in step, but its null
    // obj makes references to it fail.
    m_loaded.push_back({nullptr, takeOwnership ? nullptr : obj.get()});

    // The destructor lowers the depth on normal return and when Serialize throws.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_depth);
    try {
        obj->Serialize(*this);
    } catch (...) {
        m_loaded[id].obj = nullptr;  // about to be deleted: no later reference may reach it
        throw;
    }
    // Until here the unique_ptr deletes the object on any exception; now it passes to the caller.
    return obj.release();
}
