#include "object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Registered classes in order of registration. A name may be registered by
// more than one module (the same class linked twice); lookups take the first
// still loaded. Never destroyed, so modules unloading at exit find it alive.
struct ClassRegistry {
    std::mutex mutex;
    std::vector<const CRuntimeClass*> classes;
};

ClassRegistry& Registry() {
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

} // namespace

const CRuntimeClass CObject::kRuntimeClass{"CObject", CRuntimeClass::kNoSchema, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const {
    return m_createObject ? m_createObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* cls = this; cls; cls = cls->m_baseClass)
        if (cls == base) return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (const CRuntimeClass* cls : registry.classes)
        if (name == cls->m_className) return cls;
    return nullptr;
}

CRuntimeClassRegistrar::CRuntimeClassRegistrar(const CRuntimeClass* cls) : m_class(cls) {
    if (!cls || !cls->IsSerializable() ||
        std::strlen(cls->m_className) > CRuntimeClass::kMaxNameLength)
        return;
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.classes.push_back(cls);
}

CRuntimeClassRegistrar::~CRuntimeClassRegistrar() {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto& classes = registry.classes;
    classes.erase(std::remove(classes.begin(), classes.end(), m_class), classes.end());
}

CObject::~CObject() = default;

const CRuntimeClass* CObject::GetRuntimeClass() const { return &CObject::kRuntimeClass; }

void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}
