/*
 * Keeps a link's three strings, stores them in an archive and turns them into HTML attributes.
 * Both writers build their text locally and then replace the caller's string, while the shared
 * helper for target and name appends to it.
 */
#include "anchor.h"

#include "archive.h"
#include "html_escape.h"

QLM_IMPLEMENT_SERIAL(CQAnchor, CObject, 10)

void CQAnchor::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_url << m_target << m_name;
    } else {
        // Read into locals first, so an exception halfway through leaves the anchor as it was.
        std::string url, target, name;
        ar >> url >> target >> name;
        m_url = std::move(url);
        m_target = std::move(target);
        m_name = std::move(name);
    }
}

void CQAnchor::SetStrings(std::string_view url, std::string_view target, std::string_view name) {
    m_url = url;
    m_target = target;
    m_name = name;
}

void CQAnchor::AppendTargetAndName(std::string* out) const {
    if (!m_target.empty())
        *out += " TARGET=\"" + qlm::EscapeHtmlAttribute(m_target) + "\"";
    if (!m_name.empty())
        *out += " NAME=\"" + qlm::EscapeHtmlAttribute(m_name) + "\"";
}

BOOL CQAnchor::WriteAttributes(std::string* out, BOOL withTag) const {
    if (m_url.empty())
        return FALSE;
    std::string text = withTag ? "<A " : "";
    text += "HREF=\"" + qlm::EscapeHtmlAttribute(m_url) + "\"";
    AppendTargetAndName(&text);
    if (withTag)
        text += ">";
    *out = std::move(text);
    return TRUE;
}

BOOL CQAnchor::WriteTag(std::string* out) const {
    std::string text = "<A HREF=\"";
    // Unlike WriteAttributes, an empty URL still yields a tag, left open so that the caller can
    // add attributes.
    text += m_url.empty() ? std::string("#") : qlm::EscapeHtmlAttribute(m_url);
    text += "\"";
    AppendTargetAndName(&text);
    *out = std::move(text);
    return TRUE;
}
