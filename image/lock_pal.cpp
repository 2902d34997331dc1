#include "lock_pal.h"

#include "archive.h"
#include "gdi_palette.h"

QLM_IMPLEMENT_SERIAL(CLockPal, CObject, 0x28)

CLockPal& CLockPal::operator=(const CLockPal& other) {
    m_flags = other.m_flags;
    m_originalColor = other.m_originalColor;
    m_newColor = other.m_newColor;
    return *this;
}

void CLockPal::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_flags << std::uint32_t(m_originalColor) << std::uint32_t(m_newColor);
    } else {
        std::uint32_t original = 0, newColor = 0;
        ar >> m_flags >> original >> newColor;
        m_originalColor = original;
        m_newColor = newColor;
    }
}

bool CLockPal::operator==(const CLockPal& other) const {
    return m_flags == other.m_flags && m_originalColor == other.m_originalColor &&
           m_newColor == other.m_newColor;
}

int CLockPal::Match(int count, const PALETTEENTRY* entries, const BYTE* flags) const {
    const COLORREF colour = GetCurrentColor();
    for (int i = 0; i < count; ++i) {
        if (flags[i] != 0)
            continue;
        if (RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue) == colour)
            return i;
    }
    return -1;
}
