/*
 * Tests whether a preset's counts agree with its bytes. The line block limits the number of cells,
 * the cells and a fixed cap limit the rollover targets, and each record vector must be exactly as
 * long as its count requires.
 */
#include "doc_preset_item.h"

#include "byte_order.h"

#include <algorithm>
#include <cstdint>

namespace {

bool SizeIs(const std::vector<BYTE>& bytes, int count, std::size_t recordBytes) {
    return count >= 0 && bytes.size() == std::size_t(count) * recordBytes;
}

} // namespace

int MaxCellsOfLineBlock(std::span<const BYTE> block) {
    if (block.size() < 16) return 0;
    // The horizontal count lies behind the 12-byte vertical records, so the vertical count is
    // checked before it is used as an offset. With 2 vertical and 1 horizontal, the second count
    // is at byte 36, 52 bytes are needed and the result is 6.
    const std::int64_t vertical = qlm::GetLe32s(block.data() + 8);
    if (vertical < 0 || 12 + 12 * vertical + 4 > std::int64_t(block.size())) return 0;
    const std::int64_t horizontal = qlm::GetLe32s(block.data() + 12 + 12 * vertical);
    if (horizontal < 0 || 16 + 12 * (vertical + horizontal) > std::int64_t(block.size())) return 0;
    return int((vertical + 1) * (horizontal + 1));
}

namespace {

bool CellsFitLines(const DocPresetData& data, std::size_t recordBytes) {
    if (data.lineBlock.size() != kPresetLineBlockBytes) return false;
    return data.cellCount > 0 && data.cellCount <= MaxCellsOfLineBlock(data.lineBlock) &&
           SizeIs(data.cells, data.cellCount, recordBytes);
}

} // namespace

bool IsValidSlicerData(const DocPresetData& data) {
    return CellsFitLines(data, kPresetSliceRecordBytes);
}

bool IsValidJavaScriptData(const DocPresetData& data) {
    if (!CellsFitLines(data, kPresetRolloverCellBytes)) return false;
    const std::int64_t cells = data.cellCount;
    // 3 cells allow 36 targets; from 128 cells on the cap decides. A negative count passes this
    // limit but fails in SizeIs.
    const std::int64_t most =
        std::min(kMaxPresetRolloverTargets, cells * cells * kPresetRolloverEvents);
    return data.rolloverCount <= most &&
           SizeIs(data.rollovers, data.rolloverCount, kPresetRolloverTargetBytes) &&
           IsValidRolloverStateWord(data.stateWord);
}

bool IsValidRolloverStateWord(std::int64_t word) {
    // 12 passes as event 2, scope 1; 24 fails on its event, 30 on its scope.
    return word >= 0 && word % 10 < kPresetRolloverEvents && word / 10 <= 2;
}

bool IsValidImageMapData(const DocPresetData& data) { return !data.mapData.empty(); }
