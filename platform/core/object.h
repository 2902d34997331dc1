// Model objects with run-time class records: the class name and schema that
// archives store, a factory that creates an object when one is loaded, and
// the base class for kind tests.
//
// A class takes part with two macros:
//
//     class CQRect : public CQShape {
//         QLM_DECLARE_SERIAL(CQRect)   // leaves the access at public
//         ...
//     };
//     QLM_IMPLEMENT_SERIAL(CQRect, CQShape, 10)   // in one .cpp, at namespace scope
//
// Abstract bases use QLM_DECLARE_DYNAMIC / QLM_IMPLEMENT_DYNAMIC(Class, Base):
// they have a record for kind tests but no factory and are never looked up by
// name, so an archive can never create one.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <string_view>

class CArchive;
class CObject;

struct CRuntimeClass {
    // Schema of a class that cannot be stored (declared dynamic only).
    static constexpr WORD kNoSchema = 0xFFFF;
    // Longest class name an archive holds.
    static constexpr std::size_t kMaxNameLength = 64;

    const char* m_className;
    WORD m_schema;
    CObject* (*m_createObject)();  // null for abstract classes
    const CRuntimeClass* m_baseClass;  // null only for CObject

    // A new object of the class, owned by the caller; null for abstract classes.
    CObject* CreateObject() const;
    // True when this class is `base` or derives from it.
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    bool IsSerializable() const { return m_schema != kNoSchema && m_createObject != nullptr; }

    // The serialisable class registered under exactly this name, or null.
    // Safe to call from any thread.
    static const CRuntimeClass* FromName(std::string_view name);
};

// Adds a serialisable class to the process-wide name registry for as long as
// the module defining it is loaded. Created by QLM_IMPLEMENT_SERIAL.
class CRuntimeClassRegistrar {
public:
    explicit CRuntimeClassRegistrar(const CRuntimeClass* cls);
    ~CRuntimeClassRegistrar();
    CRuntimeClassRegistrar(const CRuntimeClassRegistrar&) = delete;
    CRuntimeClassRegistrar& operator=(const CRuntimeClassRegistrar&) = delete;

private:
    const CRuntimeClass* m_class;
};

class CObject {
public:
    static const CRuntimeClass kRuntimeClass;

    virtual ~CObject();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Stores or loads the object's own fields; the base has none.
    virtual void Serialize(CArchive& ar);

    bool IsKindOf(const CRuntimeClass* cls) const;
    bool IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define QLM_RUNTIME_CLASS(ClassName) (&ClassName::kRuntimeClass)

#define QLM_DECLARE_DYNAMIC(ClassName)                                                             \
public:                                                                                            \
    static const CRuntimeClass kRuntimeClass;                                                      \
    const CRuntimeClass* GetRuntimeClass() const override { return &ClassName::kRuntimeClass; }

#define QLM_DECLARE_SERIAL(ClassName)                                                              \
    QLM_DECLARE_DYNAMIC(ClassName)                                                                 \
    static CObject* CreateObject();

#define QLM_IMPLEMENT_DYNAMIC(ClassName, BaseName)                                                 \
    const CRuntimeClass ClassName::kRuntimeClass{#ClassName, CRuntimeClass::kNoSchema, nullptr,   \
                                                 &BaseName::kRuntimeClass};

#define QLM_IMPLEMENT_SERIAL(ClassName, BaseName, schema)                                          \
    static_assert(sizeof(#ClassName) - 1 <= CRuntimeClass::kMaxNameLength,                        \
                  "class name too long for an archive");                                          \
    static_assert((schema) >= 0 && (schema) < CRuntimeClass::kNoSchema, "invalid schema");         \
    CObject* ClassName::CreateObject() { return new ClassName; }                                   \
    const CRuntimeClass ClassName::kRuntimeClass{#ClassName, WORD(schema),                         \
                                                 &ClassName::CreateObject,                         \
                                                 &BaseName::kRuntimeClass};                        \
    static const CRuntimeClassRegistrar qlmRegistrar##ClassName(&ClassName::kRuntimeClass);
