// CQAnchor: a hyperlink (URL, target, name) of a cell or a hot area.
#pragma once

#include "object.h"

#include <string>
#include <string_view>

class CQAnchor : public CObject {
    QLM_DECLARE_SERIAL(CQAnchor)

    CQAnchor() = default;
    CQAnchor(const CQAnchor&) = default;
    CQAnchor& operator=(const CQAnchor&) = default;

    // URL, target and name as three strings.
    void Serialize(CArchive& ar) override;

    void Assign(const CQAnchor& other) { *this = other; }
    void SetStrings(std::string_view url, std::string_view target, std::string_view name);

    // HREF="url", then TARGET="..." and NAME="..." when not empty, with
    // "<A " before and ">" after when withTag; the texts escaped. FALSE, and
    // out untouched, when the URL is empty.
    BOOL WriteAttributes(std::string* out, BOOL withTag) const;
    // "<A HREF=..." as above (HREF="#" for an empty URL) without the closing ">".
    BOOL WriteTag(std::string* out) const;

    const std::string& GetUrl() const { return m_url; }
    const std::string& GetTarget() const { return m_target; }
    const std::string& GetName() const { return m_name; }

private:
    void AppendTargetAndName(std::string* out) const;

    std::string m_url;
    std::string m_target;
    std::string m_name;
};
