// The comment of an image: read from files by the loaders, written into
// optimised files when switched on, carried by cell settings.
#pragma once

#include "object.h"
#include "wintypes.h"

#include <string>

class CImgCom : public CObject {
    QLM_DECLARE_SERIAL(CImgCom)

public:
    CImgCom() = default;
    ~CImgCom() override = default;
    CImgCom(const CImgCom&) = default;
    CImgCom& operator=(const CImgCom&) = default;

    void SetEnabled(int on) { m_on = on; }
    int IsEnabled() const { return m_on; }
    BOOL GetText(std::string& text) const {
        text = m_text;
        return TRUE;
    }
    const std::string& Text() const { return m_text; }
    BOOL SetText(const char* text) {
        m_text = text ? text : "";
        return TRUE;
    }
    BOOL SetTextString(const std::string& text) {
        m_text = text;
        return TRUE;
    }
    void Assign(const CImgCom& other) {
        m_on = other.m_on;
        m_text = other.m_text;
    }
    void Clear() {
        m_on = 0;
        m_text.clear();
    }
    void Serialize(CArchive& ar) override;

private:
    int m_on = 0;
    std::string m_text; // UTF-8
};
