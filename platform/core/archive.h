// Object archives in the class library's byte format: little-endian scalars,
// length-prefixed strings and object pointers with run-time class records,
// byte-compatible with the image-map data files of the original platform.
//
// A storing archive appends to a byte vector (the caller writes files
// beside the target and renames them); a loading archive reads a byte span it
// does not own. Loaded bytes may come from any program: every length, count
// and class name is checked against the bytes that remain before anything
// is allocated, and every failure is a CArchiveException.
//
// Wire form of an object pointer (ids count classes and objects together,
// from 1, in the order they are met):
//   0x0000                               null
//   0xFFFF, schema, name length, name    first object of a class, then its fields
//   0x8000|class id                      later object of a known class, then its fields
//   object id                            an object already in the archive
// An id above 0x7FFE is written as 0x7FFF and a DWORD (class ids with bit 31 set).
#pragma once

#include "geometry.h"
#include "object.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CArchiveException : public std::exception {
public:
    enum Cause {
        none,
        generic,
        readOnly,   // a write to a loading archive
        endOfFile,  // the bytes end before the record does
        writeOnly,  // a read from a storing archive
        badIndex,
        badClass,
        badSchema,
    };

    explicit CArchiveException(Cause cause = none) : m_cause(cause) {}
    ~CArchiveException() override;
    const char* what() const noexcept override;

    Cause m_cause;
};

namespace qlm {
// For a class's own Serialize: rejects what it reads (generic unless the
// caller knows a better cause).
[[noreturn]] void ThrowArchiveException(
    CArchiveException::Cause cause = CArchiveException::generic);
} // namespace qlm

class CArchive {
public:
    // A storing archive that appends to *out.
    explicit CArchive(std::vector<BYTE>* out);
    // A loading archive over bytes that must outlive it.
    explicit CArchive(std::span<const BYTE> in);
    CArchive(const void* data, std::size_t size);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return m_out != nullptr; }
    bool IsLoading() const { return m_out == nullptr; }

    // Loading: bytes not read yet.
    std::size_t GetBytesRemaining() const { return m_in.size() - m_pos; }
    // Loading: throws endOfFile unless count elements of elementSize bytes
    // remain. Call before allocating for a count read from the archive.
    void EnsureAvailable(std::uint64_t count, std::uint64_t elementSize = 1) const;

    // Raw bytes; Read throws endOfFile unless all of them are there.
    void Write(const void* data, std::size_t size);
    void Read(void* data, std::size_t size);

    // Scalars with fixed sizes: BYTE 1, WORD and int16 2, int32/DWORD 4,
    // float 4, double 8; RECT, POINT and SIZE as their int32 fields.
    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(std::int16_t v);
    CArchive& operator<<(std::int32_t v);
    CArchive& operator<<(std::uint32_t v);
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const RECT& v);
    CArchive& operator<<(const POINT& v);
    CArchive& operator<<(const SIZE& v);
    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(std::int16_t& v);
    CArchive& operator>>(std::int32_t& v);
    CArchive& operator>>(std::uint32_t& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(RECT& v);
    CArchive& operator>>(POINT& v);
    CArchive& operator>>(SIZE& v);

    // Any other number (long, size_t, bool, char, enums ...) must be cast to
    // one of the widths above, so that no record changes size between builds.
    template <typename T>
        requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
    CArchive& operator<<(T) = delete;
    template <typename T>
        requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
    CArchive& operator>>(T&) = delete;

    // Strings are UTF-8 here and GB18030 in the archive, behind a length
    // prefix. Loading also takes the wide (UTF-16LE) form.
    CArchive& operator<<(std::string_view utf8);
    CArchive& operator>>(std::string& utf8);

    // Element counts of arrays: WORD, or 0xFFFF and a DWORD from 0xFFFF up.
    // ReadCount throws endOfFile when fewer bytes than elements remain.
    void WriteCount(DWORD count);
    DWORD ReadCount();

    // Writes an object pointer (null allowed) and, the first time the object
    // is met, its fields. The object must stay alive while the archive does.
    void WriteObject(const CObject* obj);

    // Reads an object pointer of class `expected` (or derived; null: any).
    // A newly created object belongs to the caller; if its Serialize throws it
    // is deleted before the exception goes on. A back-reference returns the
    // pointer an earlier call returned, which stays with its first owner.
    // Returns null for the null tag. A caller that may delete the object
    // while the archive is still read uses ReadOwnedObject instead.
    CObject* ReadObject(const CRuntimeClass* expected);

    // The same, typed.
    template <typename T> T* ReadObject() {
        return static_cast<T*>(ReadObjectImpl(QLM_RUNTIME_CLASS(T), false, &IsType<T>));
    }

    // Reads an object the caller takes sole ownership of: a back-reference is
    // refused (badIndex), and so is any later reference to the object, since
    // the owner may delete it while the archive is still read.
    template <typename T> std::unique_ptr<T> ReadOwnedObject() {
        return std::unique_ptr<T>(
            static_cast<T*>(ReadObjectImpl(QLM_RUNTIME_CLASS(T), true, &IsType<T>)));
    }

    // An owning array: the count, then each element as an object pointer.
    // Null elements are refused: generic when storing, badIndex when loading.
    // Loading replaces `items` only once the whole array has been read.
    template <typename T> void WriteObjectArray(const std::vector<std::unique_ptr<T>>& items);
    template <typename T> void ReadObjectArray(std::vector<std::unique_ptr<T>>& items);

private:
    struct LoadEntry {
        const CRuntimeClass* cls = nullptr;  // set for class entries
        CObject* obj = nullptr;              // set for live objects open to back-references
    };

    void RequireStoring() const;
    void RequireLoading() const;
    const BYTE* Take(std::size_t size);
    void WriteTag(DWORD id, bool isClass);
    DWORD NextId();
    const CRuntimeClass* ReadNewClass();
    // isType, when given, confirms the C++ type as well, which catches a
    // class that lacks its own record and so inherited its base's.
    CObject* ReadObjectImpl(const CRuntimeClass* expected, bool takeOwnership,
                            bool (*isType)(const CObject*));
    template <typename T> static bool IsType(const CObject* obj) {
        return dynamic_cast<const T*>(obj) != nullptr;
    }

    std::vector<BYTE>* m_out = nullptr;
    std::span<const BYTE> m_in;
    std::size_t m_pos = 0;
    DWORD m_mapCount = 1;  // next id; 0 is the null tag
    int m_depth = 0;
    std::unordered_map<const CRuntimeClass*, DWORD> m_storedClasses;
    std::unordered_map<const CObject*, DWORD> m_storedObjects;
    std::vector<LoadEntry> m_loaded;  // index = id
};

template <typename T>
void CArchive::WriteObjectArray(const std::vector<std::unique_ptr<T>>& items) {
    RequireStoring();
    if (items.size() > 0xFFFFFFFEu) qlm::ThrowArchiveException();
    for (const auto& item : items)
        if (!item) qlm::ThrowArchiveException();
    WriteCount(DWORD(items.size()));
    for (const auto& item : items) WriteObject(item.get());
}

template <typename T> void CArchive::ReadObjectArray(std::vector<std::unique_ptr<T>>& items) {
    const DWORD count = ReadCount();
    EnsureAvailable(count, 2);  // every element has at least its tag
    std::vector<std::unique_ptr<T>> loaded;
    loaded.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<T> item = ReadOwnedObject<T>();
        if (!item) qlm::ThrowArchiveException(CArchiveException::badIndex);
        loaded.push_back(std::move(item));
    }
    items = std::move(loaded);
}
