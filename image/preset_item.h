// One named preset: an identifier, a name and, for the optimisation presets,
// an option block.
#pragma once

#include "option_blocks.h"

#include <array>
#include <string>

class CPresetItem {
public:
    CPresetItem() = default;
    virtual ~CPresetItem() = default;
    CPresetItem(const CPresetItem&) = default;
    CPresetItem& operator=(const CPresetItem&) = default;

    // Empties the item, then takes the id: a user id needs a non-empty name,
    // a built-in id takes its own name (the argument is ignored), and any
    // other id (or a built-in without a name) leaves the item empty. The
    // block (length bytes, at most 20) is copied when given. Returns 1; 0
    // is kept for running out of memory.
    int Set(int id, const char* name, const BYTE* block, int length);
    // Zero-fills out (length 6, 20 or 17), then copies the stored block of
    // a user preset or the built-in options of a built-in one.
    void GetOptions(BYTE* out, int length) const;
    // Whether the block counts as this preset (see the rule in the source).
    bool Matches(const BYTE* block, int length) const;
    // Frees name and block; the identifier becomes 0.
    void Clear();

    int Id() const { return m_id; }
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    void SetBlock(const BYTE* block, int length);
    bool HasBlock() const { return m_hasBlock; }
    bool IsEmpty() const { return m_id <= 0; }

private:
    int m_id = -1;
    std::string m_name;
    std::array<BYTE, kMaxOptionSize> m_block{};
    bool m_hasBlock = false;
};
