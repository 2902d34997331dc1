// CCellProp: the link of a cell (its anchor) and its ALT text.
#pragma once

#include "anchor.h"
#include "object.h"

#include <string>

class CCellProp : public CObject {
    QLM_DECLARE_SERIAL(CCellProp)

public:
    CCellProp() = default;
    ~CCellProp() override = default;
    CCellProp(const CCellProp&) = delete;
    CCellProp& operator=(const CCellProp&) = delete;

    // The anchor as an object, then the ALT text.
    void Serialize(CArchive& ar) override;
    void Assign(const CCellProp* other);
    // URL, target and ALT text from the preferences' default link texts;
    // the anchor name empty.
    void SetDefaults();

    CQAnchor& GetLink() { return m_anchor; }
    const CQAnchor& GetLink() const { return m_anchor; }
    std::string m_alt;

private:
    CQAnchor m_anchor;
};
