// One palette rule: a colour the user locked or edited in an indexed output
// palette. Rules are kept as colours, not indexes, because every optimisation
// computes a new palette; the rules then claim the nearest entries again.
#pragma once

#include "object.h"
#include "wintypes.h"

struct PALETTEENTRY;

class CLockPal : public CObject {
    QLM_DECLARE_SERIAL(CLockPal)

public:
    // Bits of the flags byte; a rule with neither is removed.
    static constexpr BYTE kLocked = 0x01;
    static constexpr BYTE kEdited = 0x02;

    CLockPal() = default;
    CLockPal(BYTE flags, COLORREF originalColor, COLORREF newColor)
        : m_flags(flags), m_originalColor(originalColor), m_newColor(newColor) {}
    CLockPal(const CLockPal& other)
        : CObject(), m_flags(other.m_flags), m_originalColor(other.m_originalColor),
          m_newColor(other.m_newColor) {}
    CLockPal& operator=(const CLockPal& other);

    // Flags byte, original colour, new colour (32-bit each).
    void Serialize(CArchive& ar) override;

    void ToggleLock() { m_flags ^= kLocked; }
    bool IsLocked() const { return (m_flags & kLocked) != 0; }
    bool IsEdited() const { return (m_flags & kEdited) != 0; }
    bool HasFlags() const { return (m_flags & (kLocked | kEdited)) != 0; }
    // The new colour when edited, else the original colour.
    COLORREF GetCurrentColor() const { return IsEdited() ? m_newColor : m_originalColor; }

    bool operator==(const CLockPal& other) const;

    // The first of the count entries that has no flags yet and whose colour
    // is the rule's current colour; -1 when none.
    int Match(int count, const PALETTEENTRY* entries, const BYTE* flags) const;

    BYTE m_flags = 0;
    COLORREF m_originalColor = 0;
    COLORREF m_newColor = 0;
};
