// The palette rules of a cell's output settings: the locked and edited
// colours of its indexed palette. Operations take the cell's current output
// palette and its entry count; those that report flags fill a 256-byte array
// with, per palette entry, the flags of the rule attached to it (0 none).
// After every change, rules left without flags and later duplicates of a
// colour are removed, so a stored list holds only live rules.
#pragma once

#include "lock_pal.h"
#include "object.h"
#include "wintypes.h"

#include <memory>
#include <vector>

class CPalOP : public CObject {
    QLM_DECLARE_SERIAL(CPalOP)

public:
    static constexpr int kMaxEntries = 256;

    CPalOP() = default;
    ~CPalOP() override;
    CPalOP(const CPalOP&) = delete;
    CPalOP& operator=(const CPalOP&) = delete;

    // The rule array; loading replaces the list.
    void Serialize(CArchive& ar) override;

    void RemoveAll() { m_rules.clear(); }
    BOOL HasRules() const { return !m_rules.empty(); }
    int GetCount() const { return int(m_rules.size()); }
    const CLockPal& GetRule(int i) const { return *m_rules[size_t(i)]; }
    // Same count and equal rules, in order.
    BOOL IsEqual(const CPalOP& other) const;
    // Deep copy.
    void Assign(const CPalOP& other);

    // Clears flags, then attaches each rule, in list order, to its match.
    void GetFlags(int entryCount, HPALETTE palette, BYTE* flags) const;
    // The first rule that is not edited, has flags and this original colour,
    // or is edited with this new colour; null when none.
    CLockPal* FindRule(COLORREF colour) const;
    void RemoveDuplicates();

    // Entry indexes outside the palette are skipped. TRUE when an existing
    // rule changed (new locks alone answer FALSE).
    BOOL ToggleLock(int count, const int* entries, int entryCount, HPALETTE palette, BYTE* flags);
    // FALSE when the entry is not in the palette.
    BOOL EditColor(int entry, COLORREF newColor, int entryCount, HPALETTE palette, BYTE* flags);
    BOOL EditColors(int count, const int* entries, const COLORREF* colors, int entryCount,
                    HPALETTE palette, BYTE* flags);
    BOOL UndoEdit(int entry, int entryCount, HPALETTE palette, BYTE* flags);
    BOOL WebSnapColors(int count, const int* entries, int entryCount, HPALETTE palette,
                       BYTE* flags);
    // FALSE when an entry already has the colour or a rule is found for it.
    BOOL AddColor(COLORREF colour, int entryCount, HPALETTE palette);
    BOOL ResetColors(int count, const int* entries, int entryCount, HPALETTE palette, BYTE* flags);

    BOOL ApplyToPaletteIfAny(HPALETTE* palette, int* transparentIndex);
    // Every rule claims the nearest free entry (least squared RGB distance
    // of its original colour) and writes its new colour there; the palette
    // is replaced by a new one. The transparent entry takes no part and keeps
    // its place. FALSE (error recorded, palette unchanged) when the palette
    // cannot be read or made.
    BOOL ApplyToPalette(HPALETTE* palette, int* transparentIndex);

private:
    CLockPal* Append(BYTE flags, COLORREF original, COLORREF newColor);

    std::vector<std::unique_ptr<CLockPal>> m_rules;
};

// dr² + dg² + db².
int ColorDistance2(COLORREF a, COLORREF b);
