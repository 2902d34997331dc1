/*
 * Keeps an ordered list of palette rules and applies them to palettes. The editing methods read
 * the palette's colours, find the rule behind an entry with FindRule or append a new one, update
 * the caller's flag bytes and finish with RemoveDuplicates. They change rules, not the palette;
 * ApplyToPalette is the step that writes the rules' new colours into a fresh palette. Rule order
 * matters throughout: earlier rules win in searches, in duplicate removal and in ties for an
 * entry.
 */
#include "pal_op.h"

#include "archive.h"
#include "gdi_palette.h"
#include "message.h"
#include "qlmcvt.h"

#include <limits>

QLM_IMPLEMENT_SERIAL(CPalOP, CObject, 0x28)

namespace {

constexpr UINT kCannotCreatePalette = 5600;
constexpr UINT kCannotReadPalette = 5601;

// The palette's first entries (at most 256); empty when it cannot be read.
std::vector<PALETTEENTRY> ReadEntries(HPALETTE palette, int entryCount) {
    if (entryCount <= 0)
        return {};
    if (entryCount > CPalOP::kMaxEntries)
        entryCount = CPalOP::kMaxEntries;
    std::vector<PALETTEENTRY> entries(static_cast<size_t>(entryCount));
    const UINT got = GetPaletteEntries(palette, 0, UINT(entryCount), entries.data());
    // Cut to what was really read; after a failed read the list is empty and ValidEntry refuses
    // any index.
    entries.resize(got);
    return entries;
}

COLORREF EntryColor(const PALETTEENTRY& e) {
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

bool ValidEntry(int entry, const std::vector<PALETTEENTRY>& entries) {
    return entry >= 0 && size_t(entry) < entries.size();
}

} // namespace

int ColorDistance2(COLORREF a, COLORREF b) {
    const int dr = int(GetRValue(a)) - int(GetRValue(b));
    const int dg = int(GetGValue(a)) - int(GetGValue(b));
    const int db = int(GetBValue(a)) - int(GetBValue(b));
    // The largest result is 3 * 255 * 255 = 195075, well within an int. No root is taken, as only
    // the order of distances matters: (10, 20, 30) and (13, 16, 30) give 9 + 16 + 0 = 25.
    return dr * dr + dg * dg + db * db;
}

CPalOP::~CPalOP() = default;

void CPalOP::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObjectArray(m_rules);
    } else {
        RemoveAll();
        ar.ReadObjectArray(m_rules);
    }
}

BOOL CPalOP::IsEqual(const CPalOP& other) const {
    // Rules are compared position by position, so the same rules in another order count as
    // different.
    if (m_rules.size() != other.m_rules.size())
        return FALSE;
    for (size_t i = 0; i < m_rules.size(); ++i)
        if (!(*m_rules[i] == *other.m_rules[i]))
            return FALSE;
    return TRUE;
}

void CPalOP::Assign(const CPalOP& other) {
    if (&other == this)
        return;
    // The copy is complete before it replaces the list, so an allocation failure leaves the old
    // rules in place.
    std::vector<std::unique_ptr<CLockPal>> copy;
    copy.reserve(other.m_rules.size());
    for (const auto& rule : other.m_rules)
        copy.push_back(std::make_unique<CLockPal>(*rule));
    m_rules = std::move(copy);
}

CLockPal* CPalOP::Append(BYTE flags, COLORREF original, COLORREF newColor) {
    // The rule is allocated on its own, so the pointer returned survives growth of the list. It
    // does not survive RemoveDuplicates, if that drops the rule.
    m_rules.push_back(std::make_unique<CLockPal>(flags, original, newColor));
    return m_rules.back().get();
}

void CPalOP::GetFlags(int entryCount, HPALETTE palette, BYTE* flags) const {
    // The whole 256 bytes are cleared whatever entryCount says, so the caller's array must have
    // that size.
    std::fill(flags, flags + kMaxEntries, BYTE(0));
    const std::vector<PALETTEENTRY> entries = ReadEntries(palette, entryCount);
    for (const auto& rule : m_rules) {
        // Match is handed the flags as earlier rules have left them; a negative answer means the
        // rule has no entry.
        const int i = rule->Match(int(entries.size()), entries.data(), flags);
        if (i >= 0)
            flags[i] = rule->m_flags;
    }
}

CLockPal* CPalOP::FindRule(COLORREF colour) const {
    for (const auto& rule : m_rules) {
        // An edited rule is sought by its new colour because that is what the output palette
        // shows: a rule turning red into blue is found for a blue entry, not for a red one.
        if (rule->IsEdited() ? rule->m_newColor == colour
                             : rule->HasFlags() && rule->m_originalColor == colour)
            return rule.get();
    }
    return nullptr;
}

void CPalOP::RemoveDuplicates() {
    // Runs from the end and only zeroes flags, so indexes stay valid and an earlier rule still
    // counts when compared. With rules 1→2, 1→3 and 4→3, the third falls to the second, then the
    // second to the first, and only 1→2 is left.
    for (size_t i = m_rules.size(); i-- > 1;) {
        CLockPal& rule = *m_rules[i];
        if (!rule.HasFlags())
            continue;
        for (size_t j = 0; j < i; ++j) {
            const CLockPal& earlier = *m_rules[j];
            if (earlier.HasFlags() && (earlier.m_originalColor == rule.m_originalColor ||
                                       earlier.m_newColor == rule.m_newColor)) {
                rule.m_flags = 0;
                break;
            }
        }
    }
    // This also drops rules whose flags a caller has cleared, which is how UndoEdit and
    // ResetColors get rid of a rule.
    std::erase_if(m_rules, [](const std::unique_ptr<CLockPal>& r) { return !r->HasFlags(); });
}

BOOL CPalOP::ToggleLock(int count, const int* entries, int entryCount, HPALETTE palette,
                        BYTE* flags) {
    const std::vector<PALETTEENTRY> colours = ReadEntries(palette, entryCount);
    BOOL changed = FALSE;
    for (int k = 0; k < count; ++k) {
        const int entry = entries[k];
        if (!ValidEntry(entry, colours))
            continue;
        const COLORREF c = EntryColor(colours[size_t(entry)]);
        // A nonzero byte says that a rule is attached, so one is looked up; a zero byte starts a
        // new lock with the same original and new colour.
        if (flags[entry] != 0) {
            CLockPal* rule = FindRule(c);
            if (!rule)
                continue;
            rule->ToggleLock();
            flags[entry] = rule->m_flags;
            changed = TRUE;
        } else {
            Append(CLockPal::kLocked, c, c);
            flags[entry] = CLockPal::kLocked;
        }
    }
    // Left until the loop is over, so rules are not removed while entries are still being worked
    // through.
    RemoveDuplicates();
    return changed;
}

BOOL CPalOP::EditColor(int entry, COLORREF newColor, int entryCount, HPALETTE palette,
                       BYTE* flags) {
    const std::vector<PALETTEENTRY> colours = ReadEntries(palette, entryCount);
    if (!ValidEntry(entry, colours))
        return FALSE;
    const COLORREF c = EntryColor(colours[size_t(entry)]);
    CLockPal* rule = FindRule(c);
    if (!rule)
        rule = Append(CLockPal::kEdited, c, newColor);
    // The original colour is left alone, so editing red to blue and then to green leaves one rule,
    // red to green.
    rule->m_newColor = newColor;
    rule->m_flags |= CLockPal::kEdited;
    // The flags must be read before RemoveDuplicates, which may delete the rule.
    flags[entry] = rule->m_flags;
    RemoveDuplicates();
    return TRUE;
}

BOOL CPalOP::EditColors(int count, const int* entries, const COLORREF* colors, int entryCount,
                        HPALETTE palette, BYTE* flags) {
    BOOL all = TRUE;
    // A failed entry does not stop the others; the answer is TRUE only if they all succeeded.
    for (int k = 0; k < count; ++k)
        if (!EditColor(entries[k], colors[k], entryCount, palette, flags))
            all = FALSE;
    return all;
}

BOOL CPalOP::UndoEdit(int entry, int entryCount, HPALETTE palette, BYTE* flags) {
    const std::vector<PALETTEENTRY> colours = ReadEntries(palette, entryCount);
    if (!ValidEntry(entry, colours))
        return FALSE;
    CLockPal* rule = FindRule(EntryColor(colours[size_t(entry)]));
    if (rule) {
        // Only the edit bit goes. A rule that was also locked stays, with its original colour
        // back; one that was merely edited has no flags left and is removed below.
        rule->m_flags &= BYTE(~CLockPal::kEdited);
        rule->m_newColor = rule->m_originalColor;
        flags[entry] = rule->m_flags;
    }
    RemoveDuplicates();
    return TRUE;
}

BOOL CPalOP::WebSnapColors(int count, const int* entries, int entryCount, HPALETTE palette,
                           BYTE* flags) {
    const std::vector<PALETTEENTRY> colours = ReadEntries(palette, entryCount);
    for (int k = 0; k < count; ++k) {
        const int entry = entries[k];
        if (!ValidEntry(entry, colours))
            continue;
        const COLORREF c = EntryColor(colours[size_t(entry)]);
        CLockPal* rule = nullptr;
        if (flags[entry] != 0) {
            rule = FindRule(c);
            if (!rule)
                continue;
        } else {
            rule = Append(CLockPal::kEdited, c, c);
        }
        // An existing rule keeps its other flags and its original colour; the snap starts from the
        // colour the entry shows now.
        rule->m_flags |= CLockPal::kEdited;
        COLORREF snapped = c;
        WebSnap(c, &snapped, 100.0);
        rule->m_newColor = snapped;
        flags[entry] = rule->m_flags;
    }
    RemoveDuplicates();
    return TRUE;
}

BOOL CPalOP::AddColor(COLORREF colour, int entryCount, HPALETTE palette) {
    for (const PALETTEENTRY& e : ReadEntries(palette, entryCount))
        if (EntryColor(e) == colour)
            return FALSE;
    if (FindRule(colour))
        return FALSE;
    // The colour is in no entry yet. Being both original and new colour of the rule, it is written
    // over the nearest free entry once ApplyToPalette runs.
    Append(CLockPal::kLocked, colour, colour);
    RemoveDuplicates();
    return TRUE;
}

BOOL CPalOP::ResetColors(int count, const int* entries, int entryCount, HPALETTE palette,
                         BYTE* flags) {
    const std::vector<PALETTEENTRY> colours = ReadEntries(palette, entryCount);
    for (int k = 0; k < count; ++k) {
        const int entry = entries[k];
        if (!ValidEntry(entry, colours) || flags[entry] == 0)
            continue;
        if (CLockPal* rule = FindRule(EntryColor(colours[size_t(entry)])))
            rule->m_flags = 0;
        // The byte is cleared even when no rule was found for the entry.
        flags[entry] = 0;
    }
    RemoveDuplicates();
    return TRUE;
}

BOOL CPalOP::ApplyToPaletteIfAny(HPALETTE* palette, int* transparentIndex) {
    return HasRules() ? ApplyToPalette(palette, transparentIndex) : TRUE;
}

BOOL CPalOP::ApplyToPalette(HPALETTE* palette, int* transparentIndex) {
    // Called without a buffer, GetPaletteEntries returns the number of entries.
    const int n = int(GetPaletteEntries(*palette, 0, 0, nullptr));
    const int transparent = transparentIndex ? *transparentIndex : -1;
    // With no entry besides the transparent one there is nothing to recolour, and the palette
    // stays as it is.
    if (n - (transparent >= 0 ? 1 : 0) <= 0)
        return TRUE;

    LOGPALETTE log;
    log.palNumEntries = WORD(n);
    log.palPalEntry.resize(size_t(n));
    if (int(GetPaletteEntries(*palette, 0, UINT(n), log.palPalEntry.data())) < n) {
        ReportError(kCannotReadPalette, 0, 0, 0);
        return FALSE;
    }

    // The entries that take part, by palette index. The transparent entry
    // stays where it is, so the index the caller holds still names it.
    std::vector<int> slots;
    // A slot number is a position in this list, not a palette index: with 4 entries and
    // transparent index 1 the slots are 0, 2, 3, so slot 1 means entry 2.
    slots.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        if (i != transparent)
            slots.push_back(i);

    // AssignLockedColors: rounds of the globally nearest free (rule, entry)
    // pair; rules in list order and entries in palette order, a later pair
    // wins only when strictly nearer.
    const size_t ruleCount = m_rules.size();
    // One row per rule, one column per slot. The distances come from the palette as read, before
    // any new colour is written, so one rule's result cannot draw another rule to it.
    std::vector<int> dist(ruleCount * slots.size());
    for (size_t r = 0; r < ruleCount; ++r)
        for (size_t s = 0; s < slots.size(); ++s)
            dist[r * slots.size() + s] = ColorDistance2(
                m_rules[r]->m_originalColor, EntryColor(log.palPalEntry[size_t(slots[s])]));
    std::vector<int> ruleSlot(ruleCount, -1);
    std::vector<bool> slotTaken(slots.size(), false);
    // A round settles one pair. Take rules with reds 10 and 12 and entries with reds 12 and 20,
    // other channels equal: the second rule gets entry 12 at distance 0, then the first must take
    // 20 at distance 100, though 12 was nearer.
    for (size_t round = 0; round < ruleCount; ++round) {
        int best = std::numeric_limits<int>::max();
        size_t bestRule = 0, bestSlot = 0;
        bool found = false;
        for (size_t r = 0; r < ruleCount; ++r) {
            if (ruleSlot[r] >= 0)
                continue;
            for (size_t s = 0; s < slots.size(); ++s) {
                if (slotTaken[s])
                    continue;
                if (dist[r * slots.size() + s] < best) {
                    best = dist[r * slots.size() + s];
                    bestRule = r;
                    bestSlot = s;
                    found = true;
                }
            }
        }
        if (!found)
            break; // more rules than entries
        ruleSlot[bestRule] = int(bestSlot);
        slotTaken[bestSlot] = true;
    }

    for (size_t r = 0; r < ruleCount; ++r) {
        // A rule that found no free entry changes nothing.
        if (ruleSlot[r] < 0)
            continue;
        PALETTEENTRY& e = log.palPalEntry[size_t(slots[size_t(ruleSlot[r])])];
        const COLORREF c = m_rules[r]->m_newColor;
        e.peRed = GetRValue(c);
        e.peGreen = GetGValue(c);
        e.peBlue = GetBValue(c);
    }

    const HPALETTE replaced = CreatePalette(&log);
    if (!replaced) {
        ReportError(kCannotCreatePalette, 0, 0, 0);
        return FALSE;
    }
    // The old palette is deleted only once the new one exists, so on failure the caller's handle
    // is still good. On success other copies of the old handle are dead, and the caller holds the
    // new one.
    DeleteObject(*palette);
    *palette = replaced;
    return TRUE;
}
