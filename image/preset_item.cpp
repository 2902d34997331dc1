/*
 * Holds the data of one preset and decides when an option block counts as equal to it. Set fills
 * an item by the kind of its id: a user preset carries its own name and stored block, a built-in
 * one takes both from fixed lookups. GetOptions hides that difference behind a zero-padded copy,
 * and Matches compares through that copy. Clear leaves identifier 0, which IsEmpty reads as empty.
 */
#include "preset_item.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte ranges [first, last] that must be equal.
struct Span {
    int first;
    int last;
};

bool SpansEqual(const BYTE* a, const BYTE* b, std::initializer_list<Span> spans) {
    for (const Span& s : spans) {
        // Both ends count, so {6, 10} compares 10 - 6 + 1 = 5 bytes.
        if (std::memcmp(a + s.first, b + s.first, size_t(s.last - s.first + 1)) != 0)
            return false;
    }
    return true;
}

} // namespace

int CPresetItem::Set(int id, const char* name, const BYTE* block, int length) {
    // Clearing first means the early returns below leave an item with id 0, not the old preset.
    Clear();
    if (IsUserPresetId(id)) {
        if (!name || !*name) return 1;
        m_name = name;
    } else if (IsBuiltInPresetId(id)) {
        const char* own = BuiltInPresetName(id);
        if (!own) return 1;
        m_name = own;
    } else {
        return 1;
    }
    m_id = id;
    if (block) SetBlock(block, length);
    return 1;
}

void CPresetItem::SetBlock(const BYTE* block, int length) {
    m_block.fill(0);
    if (block && length > 0)
        std::memcpy(m_block.data(), block, size_t(std::min(length, kMaxOptionSize)));
    // A null block clears the flag, so GetOptions then gives zeros for a user preset.
    m_hasBlock = block != nullptr;
}

void CPresetItem::GetOptions(BYTE* out, int length) const {
    if (!out || length <= 0) return;
    std::memset(out, 0, size_t(length));
    // A length beyond the buffer copies what there is; the rest of out stays zero.
    const size_t n = size_t(std::min(length, kMaxOptionSize));
    std::array<BYTE, kMaxOptionSize> builtIn{};
    if (IsUserPresetId(m_id)) {
        if (m_hasBlock) std::memcpy(out, m_block.data(), n);
    } else if (BuiltInPresetOptions(m_id, &builtIn)) {
        std::memcpy(out, builtIn.data(), n);
    }
}

bool CPresetItem::Matches(const BYTE* block, int length) const {
    if (!block) return false;
    std::array<BYTE, kMaxOptionSize> own{};
    switch (length) {
    case JpegOptions::kSize:
        GetOptions(own.data(), length);
        return std::memcmp(own.data(), block, size_t(length)) == 0;
    case GifOptions::kSize:
        GetOptions(own.data(), length);
        // Byte 0 decides which other bytes matter, so it must agree before they are looked at.
        if (own[0] != block[0]) return false;
        if (own[0] == 1) return std::memcmp(own.data(), block, size_t(length)) == 0;
        // Greyscale: palette, emphasis channel and web snap do not count.
        if (own[0] == 2) return SpansEqual(own.data(), block, {{1, 3}, {6, 10}, {15, 19}});
        return false;
    case PngOptions::kSize:
        GetOptions(own.data(), length);
        if (own[0] != block[0]) return false;
        // Indexed: the alpha channel does not count.
        if (own[0] == 1) return SpansEqual(own.data(), block, {{1, 6}, {8, 16}});
        // Greyscale: nor palette, emphasis channel and web snap.
        if (own[0] == 2) return SpansEqual(own.data(), block, {{1, 3}, {6, 12}});
        // True colour: only soften, interlace, filter and alpha.
        if (own[0] == 0) return SpansEqual(own.data(), block, {{1, 2}, {6, 7}});
        return false;
    default:
        return false;
    }
}

void CPresetItem::Clear() {
    m_id = 0;
    m_name.clear();
    m_block.fill(0);
    m_hasBlock = false;
}
