// The whole-document presets: a slicing preset (slice-line block and the
// cells' records), a JavaScript preset (slice-line block, the cells' rollover
// records, the rollover target records, the current event and the four
// enable flags) and an image-map preset (the image-map stream). Their
// contents are the records of the data files, kept and compared as bytes.
#pragma once

#include "preset_item.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Sizes of the stored records.
inline constexpr std::size_t kPresetLineBlockBytes = 4096;
inline constexpr std::size_t kPresetSliceRecordBytes = 1315;
inline constexpr std::size_t kPresetRolloverCellBytes = 3411;
inline constexpr std::size_t kPresetRolloverTargetBytes = 272;
inline constexpr int kPresetRolloverEvents = 4;
// Rollover target records at most: one per source cell, target cell and
// event, and never more than this, whatever the counts say.
inline constexpr std::int64_t kMaxPresetRolloverTargets = 65536;

struct DocPresetData {
    // Slicing and JavaScript: kPresetLineBlockBytes; may be empty in a
    // search, which then compares no lines.
    std::vector<BYTE> lineBlock;
    // Slicing: cellCount x kPresetSliceRecordBytes; JavaScript: cellCount x
    // kPresetRolloverCellBytes.
    std::vector<BYTE> cells;
    int cellCount = 0;
    // JavaScript: rolloverCount x kPresetRolloverTargetBytes.
    std::vector<BYTE> rollovers;
    int rolloverCount = 0;
    // JavaScript: the current event plus 10 x the rollover scope (0 the
    // preference's default, 1 single cell, 2 multiple cells).
    int stateWord = 0;
    std::array<int, kPresetRolloverEvents> enabled{};
    // Image map: the stream.
    std::vector<BYTE> mapData;
};

// The most cells a slice-line block can make: one more than its interior
// vertical segments times one more than its horizontal ones; 0 for a block
// whose counts do not fit it.
int MaxCellsOfLineBlock(std::span<const BYTE> block);

// Whether the data is well formed for its table (sizes agree with counts,
// counts within what the line block allows).
bool IsValidSlicerData(const DocPresetData& data);
bool IsValidJavaScriptData(const DocPresetData& data);
bool IsValidImageMapData(const DocPresetData& data);
// A rollover state word: event (word mod 10) 0..3, scope (word / 10) 0..2.
bool IsValidRolloverStateWord(std::int64_t word);

// An item of the slicing, JavaScript and image-map tables. The item owns
// its data.
class CDocPresetItem : public CPresetItem {
public:
    const DocPresetData& Data() const { return m_data; }
    void TakeData(DocPresetData data) { m_data = std::move(data); }

private:
    DocPresetData m_data;
};
