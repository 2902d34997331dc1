/*
 * Stores and loads a comment's switch and text; both branches must keep the same order and the
 * 32-bit switch.
 */
#include "img_com.h"

#include "archive.h"

#include <cstdint>

QLM_IMPLEMENT_SERIAL(CImgCom, CObject, 0x28)

void CImgCom::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << std::int32_t(m_on) << std::string_view(m_text);
    } else {
        std::int32_t on = 0;
        std::string text;
        ar >> on >> text;
        m_on = on;
        m_text = std::move(text);
    }
}
