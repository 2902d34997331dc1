/*
 * Stores, loads, copies and resets the link and ALT text of a cell. Loading reads both values into
 * locals and assigns them last, so an exception while reading leaves the object as it was.
 */
#include "cell_prop.h"

#include "archive.h"
#include "preset_manager.h"

QLM_IMPLEMENT_SERIAL(CCellProp, CObject, 40)

void CCellProp::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObject(&m_anchor);
        ar << m_alt;
        return;
    }
    // A stored null anchor is refused like damaged data.
    std::unique_ptr<CQAnchor> anchor = ar.ReadOwnedObject<CQAnchor>();
    if (!anchor)
        qlm::ThrowArchiveException();
    std::string alt;
    ar >> alt;
    m_anchor.Assign(*anchor);
    m_alt = std::move(alt);
}

void CCellProp::Assign(const CCellProp* other) {
    if (!other || other == this)
        return;
    m_anchor.Assign(other->m_anchor);
    m_alt = other->m_alt;
}

void CCellProp::SetDefaults() {
    std::string url, target, alt;
    GetDefaultLinkText(url, 1);
    GetDefaultLinkText(target, 2);
    GetDefaultLinkText(alt, 3);
    m_anchor.SetStrings(url, target, "");
    m_alt = alt;
}
