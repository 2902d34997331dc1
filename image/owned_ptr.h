// Holds one owned polymorphic object (the source images of cells and of
// optimiser entries); deleting goes through the object's virtual destructor.
#pragma once

#include "object.h"

#include <memory>

class COwnedPtr {
public:
    COwnedPtr() = default;
    virtual ~COwnedPtr() { Reset(); }
    COwnedPtr(const COwnedPtr&) = delete;
    COwnedPtr& operator=(const COwnedPtr&) = delete;

    void Reset() {
        m_object.reset();
        m_empty = true;
    }
    // Taking the object already held deletes nothing; another one replaces
    // (and deletes) the old. The holder counts as set afterwards, even for null.
    void Attach(CObject* object) {
        if (m_object.get() != object) m_object.reset(object);
        m_empty = false;
    }
    CObject** Get(CObject** out) const {
        *out = m_empty ? nullptr : m_object.get();
        return out;
    }
    bool IsEmpty() const { return m_empty; }

private:
    bool m_empty = true;
    std::unique_ptr<CObject> m_object;
};
